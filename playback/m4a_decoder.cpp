// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/m4a_decoder.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "library/audio_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace velmora {

namespace {

// Decoded before a seek target and thrown away, so that codecs whose frames
// overlap (AAC, HE-AAC) give the same samples as when played from the start.
constexpr int64_t PREROLL_FRAMES = 8192;

// A forward jump shorter than this is decoded through instead of seeking.
constexpr int64_t DECODE_THROUGH_SECONDS = 1;

// Packets the codec may reject in a row before the rest counts as unplayable.
constexpr int MAX_BAD_PACKETS = 64;

std::string av_error_text(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Bytes taken by an ID3v2 tag at the start of the file (header, body and
// footer), or 0 when the file does not start with one.
int64_t leading_id3_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[10] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
    const auto header = parse_id3v2_header(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
    return header ? header->total_size() : 0;
}

}  // namespace

M4aDecoder::~M4aDecoder() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&fmt_);
}

std::unique_ptr<M4aDecoder> M4aDecoder::open(const std::string& path, std::string* error) {
    std::unique_ptr<M4aDecoder> d(new M4aDecoder());

    // The "file:" prefix keeps a name with a colon from being taken for a protocol.
    const std::string url = "file:" + path;
    // FFmpeg inflates a compressed ID3v2 frame to the size the frame claims
    // (up to 256 MB from a file of a few KB); a tag in front of the audio
    // holds nothing we read here, so the demuxer starts behind it.
    AVDictionary* options = nullptr;
    if (const int64_t tag = leading_id3_size(path); tag > 0)
        av_dict_set_int(&options, "skip_initial_bytes", tag, 0);
    int rc = avformat_open_input(&d->fmt_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        set_error(error, path + ": " + av_error_text(rc));
        return nullptr;
    }
    rc = avformat_find_stream_info(d->fmt_, nullptr);
    if (rc < 0) {
        set_error(error, path + ": " + av_error_text(rc));
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(d->fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (rc < 0 || !codec) {
        set_error(
            error,
            path + ": " + (rc == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio" : "no audio stream"));
        return nullptr;
    }
    d->stream_index_ = rc;
    for (unsigned i = 0; i < d->fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != d->stream_index_) d->fmt_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = d->fmt_->streams[d->stream_index_];

    d->codec_ = avcodec_alloc_context3(codec);
    d->packet_ = av_packet_alloc();
    d->frame_ = av_frame_alloc();
    if (!d->codec_ || !d->packet_ || !d->frame_) {
        set_error(error, path + ": out of memory");
        return nullptr;
    }
    rc = avcodec_parameters_to_context(d->codec_, st->codecpar);
    if (rc >= 0) {
        d->codec_->pkt_timebase = st->time_base;
        rc = avcodec_open2(d->codec_, codec, nullptr);
    }
    if (rc < 0) {
        set_error(error, path + ": " + av_error_text(rc));
        return nullptr;
    }

    d->out_rate_ = st->codecpar->sample_rate;
    d->out_channels_ = std::min(st->codecpar->ch_layout.nb_channels, 2);
    if (d->out_rate_ <= 0 || d->out_channels_ <= 0) {
        set_error(error, path + ": invalid audio format");
        return nullptr;
    }
    d->start_pts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

    const AVRational per_frame{1, d->out_rate_};
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        d->frame_count_ = av_rescale_q(st->duration, st->time_base, per_frame);
    else if (d->fmt_->duration != AV_NOPTS_VALUE && d->fmt_->duration > 0)
        d->frame_count_ = av_rescale_q(d->fmt_->duration, AV_TIME_BASE_Q, per_frame);
    if (d->frame_count_ <= 0) {
        set_error(error, path + ": unknown length");
        return nullptr;
    }

    // Decode the first frame now: a file whose audio cannot be decoded fails
    // here instead of playing silence.
    if (!d->decode_next() || d->buf_.empty()) {
        set_error(error, path + ": no decodable audio");
        return nullptr;
    }
    if (d->last_pts_ != AV_NOPTS_VALUE) d->buf_begin_ = std::max<int64_t>(0, d->pts_to_offset(d->last_pts_));
    return d;
}

int64_t M4aDecoder::pts_to_offset(int64_t pts) const {
    const AVRational tb = fmt_->streams[stream_index_]->time_base;
    return av_rescale_q(pts - start_pts_, tb, AVRational{1, out_rate_}) * bytes_per_frame();
}

bool M4aDecoder::setup_resampler() {
    swr_free(&swr_);
    AVChannelLayout in_layout{};
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, frame_->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in_layout, &frame_->ch_layout) < 0)
        return false;
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, out_channels_);
    int rc =
        swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, out_rate_, &in_layout,
                            static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (rc < 0 || swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    in_rate_ = frame_->sample_rate;
    in_format_ = frame_->format;
    in_channels_ = frame_->ch_layout.nb_channels;
    return true;
}

bool M4aDecoder::convert_frame() {
    last_pts_ = frame_->best_effort_timestamp;
    bool ok = true;
    if (!swr_ || frame_->sample_rate != in_rate_ || frame_->format != in_format_ ||
        frame_->ch_layout.nb_channels != in_channels_)
        ok = setup_resampler();
    if (ok && frame_->nb_samples > 0) {
        const int max_out = swr_get_out_samples(swr_, frame_->nb_samples);
        buf_.resize(static_cast<size_t>(std::max(max_out, 0)) * bytes_per_frame());
        uint8_t* out = buf_.data();
        const int n = swr_convert(swr_, &out, max_out, const_cast<const uint8_t**>(frame_->extended_data),
                                  frame_->nb_samples);
        buf_.resize(n > 0 ? static_cast<size_t>(n) * bytes_per_frame() : 0);
    }
    av_frame_unref(frame_);
    return ok;
}

bool M4aDecoder::receive_frame() {
    for (;;) {
        const int rc = avcodec_receive_frame(codec_, frame_);
        if (rc == AVERROR(EAGAIN)) return false;
        if (rc == AVERROR_EOF) {
            codec_done_ = true;
            return false;
        }
        if (rc < 0) {
            // A broken frame: drop it; once draining, nothing more will come.
            if (input_done_) codec_done_ = true;
            return false;
        }
        if (convert_frame() && !buf_.empty()) return true;
    }
}

bool M4aDecoder::decode_next() {
    buf_begin_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    int bad_packets = 0;
    for (;;) {
        if (receive_frame()) return true;
        if (codec_done_) return false;
        if (input_done_) {
            // Draining and the codec asked for input it will never get.
            codec_done_ = true;
            return false;
        }
        const int rc = av_read_frame(fmt_, packet_);
        if (rc < 0) {
            // End of file, or a read error: either way the audio ends here.
            input_done_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_);
            continue;
        }
        const int sent = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            if (++bad_packets > MAX_BAD_PACKETS) {
                input_done_ = codec_done_ = true;
                return false;
            }
        } else {
            bad_packets = 0;
        }
    }
}

bool M4aDecoder::seek_to(int64_t offset) {
    const int bpf = bytes_per_frame();
    const int64_t end = buf_begin_ + static_cast<int64_t>(buf_.size());
    if (offset >= end && offset - end < DECODE_THROUGH_SECONDS * out_rate_ * bpf) {
        while (buf_begin_ + static_cast<int64_t>(buf_.size()) <= offset)
            if (!decode_next()) return false;
        return true;
    }

    ++seek_count_;
    AVStream* st = fmt_->streams[stream_index_];
    const int64_t target = offset / bpf;
    // Before the first sample too: the demuxer then starts at the very first
    // packet, with the encoder's priming that the codec skips.
    const int64_t from = target - PREROLL_FRAMES;
    const int64_t ts = start_pts_ + av_rescale_q(from, AVRational{1, out_rate_}, st->time_base);
    if (av_seek_frame(fmt_, stream_index_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fmt_, stream_index_, start_pts_, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(codec_);
    swr_free(&swr_);  // drop samples the resampler still holds
    input_done_ = codec_done_ = false;
    buf_.clear();
    buf_begin_ = 0;
    if (!decode_next()) return false;

    // Place the first frame by its timestamp. One that lands after the
    // target (a coarse index) is taken as starting at it, so that a read
    // always moves forward.
    int64_t begin = last_pts_ != AV_NOPTS_VALUE ? pts_to_offset(last_pts_) : std::max<int64_t>(0, from) * bpf;
    if (begin > offset) begin = offset - offset % bpf;
    buf_begin_ = begin;
    while (buf_begin_ + static_cast<int64_t>(buf_.size()) <= offset)
        if (!decode_next()) return false;
    return true;
}

size_t M4aDecoder::read(int64_t offset, uint8_t* dst, size_t len) {
    size_t done = 0;
    while (done < len) {
        const int64_t pos = offset + static_cast<int64_t>(done);
        const int64_t end = buf_begin_ + static_cast<int64_t>(buf_.size());
        if (pos >= buf_begin_ && pos < end) {
            const size_t n = std::min<size_t>(len - done, static_cast<size_t>(end - pos));
            std::memcpy(dst + done, buf_.data() + (pos - buf_begin_), n);
            done += n;
        } else if (pos == end) {
            if (codec_done_ || !decode_next()) break;
        } else if (!seek_to(pos)) {
            break;
        }
    }
    return done;
}

}  // namespace velmora
