// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "library/formats/audio_formats.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velmora {

namespace {

// Decoded before a seek target and thrown away, so that codecs whose frames
// overlap (MP3's bit reservoir, AAC, Vorbis) give the samples they give when
// played from the start.
constexpr int64_t PREROLL_SAMPLES = 8192;
// Packets the codec may reject in a row before the rest counts as unplayable.
constexpr int MAX_BAD_PACKETS = 64;
// How far one packet may be from the last; beyond it the file is taken for
// something else than audio. How far the first sound may be is the format's.
constexpr int64_t PACKET_WITHIN_BYTES = 16 << 20;

std::string av_error_text(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

struct Sniffed {
    const AudioFormatInfo* format = nullptr;
    int64_t tag_bytes = 0;  // a leading ID3v2 tag
    std::string error;
};

Sniffed sniff(const std::string& path) {
    Sniffed s;
    const auto stream = TagFdStream::open(path);
    if (!stream) {
        std::error_code ec;
        s.error = std::filesystem::exists(path, ec) ? "not a regular file: " + path : "cannot open " + path;
        return s;
    }
    const std::string ext = lower_extension(path);
    const AudioFormatInfo* content = detect_format(*stream, ext);
    s.tag_bytes = leading_id3v2_bytes(*stream);
    if (content && content->playback.audio_starts && !content->playback.audio_starts(*stream, s.tag_bytes)) {
        s.error = path + ": not an audio file";
        return s;
    }
    // A name fits the formats that share its demuxer.
    const AudioFormatInfo* named = format_named(ext);
    const bool fits = content && (!named || named->playback.demuxer == content->playback.demuxer);
    if (!fits) {
        s.error = path + (!content ? ": not an audio file" : ": not a " + ext + " file");
        return s;
    }
    s.format = content;
    return s;
}

}  // namespace

std::string sniff_audio_file(const std::string& path) { return sniff(path).error; }

int AudioDecoder::over_budget(void* self) {
    const auto* d = static_cast<const AudioDecoder*>(self);
    return d->fmt_ && d->fmt_->pb && avio_tell(d->fmt_->pb) > d->read_budget_end_ ? 1 : 0;
}

AudioDecoder::~AudioDecoder() { close_codec(); }

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, const DecoderOptions& options,
                                                 std::string* error) {
    std::unique_ptr<AudioDecoder> d(new AudioDecoder());
    d->options_ = options;
    std::string why;
    if (!d->open_codec(path, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    return d;
}

void AudioDecoder::close_codec() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&fmt_);
    pending_pos_ = pending_len_ = 0;
    input_done_ = codec_done_ = drained_ = ended_ = false;
}

bool AudioDecoder::open_codec(const std::string& path, std::string* error) {
    const Sniffed s = sniff(path);
    if (!s.error.empty()) {
        *error = s.error;
        return false;
    }
    path_ = path;
    // The "file:" prefix keeps a name with a colon from being taken for a protocol.
    const std::string url = "file:" + path;
    // FFmpeg inflates a compressed ID3v2 frame to the size the frame claims
    // (up to 256 MB from a file of a few KB); the tag holds nothing we play,
    // so the demuxer starts behind it.
    AVDictionary* opts = nullptr;
    if (s.tag_bytes > 0) av_dict_set_int(&opts, "skip_initial_bytes", s.tag_bytes, 0);
    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        *error = path + ": out of memory";
        return false;
    }
    // Every read asks whether it has gone too far: a demuxer searching a
    // large file of garbage for its next frame stops there.
    fmt_->interrupt_callback.callback = &AudioDecoder::over_budget;
    fmt_->interrupt_callback.opaque = this;
    const PlaybackRoute& route = s.format->playback;
    read_budget_end_ = s.tag_bytes + route.first_sound_within_bytes;
    const std::string demuxer(route.demuxer);
    int rc = avformat_open_input(&fmt_, url.c_str(), av_find_input_format(demuxer.c_str()), &opts);
    av_dict_free(&opts);
    if (rc >= 0) rc = avformat_find_stream_info(fmt_, nullptr);
    if (rc < 0) {
        *error = path + ": " + av_error_text(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (rc < 0 || !codec) {
        *error =
            path + (rc == AVERROR_DECODER_NOT_FOUND ? ": no decoder for its audio" : ": no audio stream");
        return false;
    }
    stream_index_ = rc;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_index_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = fmt_->streams[stream_index_];
    codec_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_) {
        *error = path + ": out of memory";
        return false;
    }
    rc = avcodec_parameters_to_context(codec_, st->codecpar);
    if (rc >= 0) {
        codec_->pkt_timebase = st->time_base;
        rc = avcodec_open2(codec_, codec, nullptr);
    }
    if (rc < 0) {
        *error = path + ": " + av_error_text(rc);
        return false;
    }
    source_rate_ = st->codecpar->sample_rate;
    end_sample_ = -1;
    if (route.ends_at_stream_duration && st->duration > 0 && source_rate_ > 0)
        end_sample_ = av_rescale_q(st->duration, st->time_base, AVRational{1, source_rate_});
    if (source_rate_ <= 0 || st->codecpar->ch_layout.nb_channels <= 0 || options_.out_rate <= 0) {
        *error = path + ": invalid audio format";
        return false;
    }
    // The first frame now: a file whose audio does not decode fails here
    // instead of playing silence.
    opening_ = true;
    const bool decoded = next_frame();
    opening_ = false;
    if (!decoded) {
        *error = path + ": no decodable audio";
        return false;
    }
    const int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
    origin_pts_ = pts != AV_NOPTS_VALUE ? pts : 0;
    next_position_ = frame_->nb_samples;
    if (!make_resampler()) {
        *error = path + ": cannot convert its audio";
        return false;
    }
    convert(0, frame_->nb_samples);
    return true;
}

int AudioDecoder::samples_before_end(int64_t pos, int n) const {
    if (end_sample_ < 0) return n;
    return static_cast<int>(std::clamp<int64_t>(end_sample_ - pos, 0, n));
}

bool AudioDecoder::make_resampler() {
    swr_free(&swr_);
    AVChannelLayout in_layout{};
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, frame_->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in_layout, &frame_->ch_layout) < 0)
        return false;
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    const int in_channels = in_layout.nb_channels;
    for (const bool soxr : {true, false}) {
        swr_free(&swr_);
        if (swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, options_.out_rate, &in_layout,
                                static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0,
                                nullptr) < 0)
            break;
        if (soxr) av_opt_set_int(swr_, "resampler", SWR_ENGINE_SOXR, 0);
        if (options_.dither) av_opt_set_int(swr_, "dither_method", SWR_DITHER_TRIANGULAR, 0);
        // Mono sounds at its own level from both speakers, as a mono file
        // always has here (the default matrix would lower it by 3 dB).
        if (in_channels == 1) {
            const double both[2] = {1.0, 1.0};
            swr_set_matrix(swr_, both, 1);
        }
        if (swr_init(swr_) >= 0) break;
        swr_free(&swr_);
    }
    av_channel_layout_uninit(&in_layout);
    if (!swr_) return false;
    swr_in_rate_ = frame_->sample_rate;
    swr_in_format_ = frame_->format;
    swr_in_channels_ = frame_->ch_layout.nb_channels;
    return true;
}

bool AudioDecoder::next_frame() {
    int bad_packets = 0;
    for (;;) {
        const int got = avcodec_receive_frame(codec_, frame_);
        if (got == 0) {
            if (frame_->nb_samples > 0) return true;
            av_frame_unref(frame_);
            continue;
        }
        if (got == AVERROR_EOF || (got != AVERROR(EAGAIN) && input_done_)) {
            codec_done_ = true;
            return false;
        }
        if (input_done_) {
            codec_done_ = true;
            return false;
        }
        // Sixteen megabytes for one packet (and, when opening, for the first
        // sound): beyond that it is not audio, however it begins.
        if (!opening_ && fmt_->pb) read_budget_end_ = avio_tell(fmt_->pb) + PACKET_WITHIN_BYTES;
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

int64_t AudioDecoder::frame_position() const {
    const int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return next_position_;
    return av_rescale_q(pts - origin_pts_, fmt_->streams[stream_index_]->time_base,
                        AVRational{1, frame_->sample_rate});
}

void AudioDecoder::convert(int first, int count) {
    pending_pos_ = pending_len_ = 0;
    if (!swr_ || frame_->sample_rate != swr_in_rate_ || frame_->format != swr_in_format_ ||
        frame_->ch_layout.nb_channels != swr_in_channels_) {
        // After a seek, or a chained stream that changed its format: a fresh
        // conversion from here.
        if (!make_resampler()) {
            av_frame_unref(frame_);
            return;
        }
    }
    const auto fmt = static_cast<AVSampleFormat>(frame_->format);
    const int bps = av_get_bytes_per_sample(fmt);
    const int channels = frame_->ch_layout.nb_channels;
    const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
    if (av_sample_fmt_is_planar(fmt)) {
        for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
            in[c] = frame_->extended_data[c] + static_cast<size_t>(first) * bps;
    } else {
        in[0] = frame_->extended_data[0] + static_cast<size_t>(first) * bps * channels;
    }
    const int cap = swr_get_out_samples(swr_, count);
    if (cap > pending_cap_) {
        pending_.reset(new int16_t[static_cast<size_t>(cap) * OUTPUT_CHANNELS]);
        pending_cap_ = cap;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(pending_.get());
    const int n = cap > 0 ? swr_convert(swr_, &out, cap, in, count) : 0;
    pending_len_ = std::max(n, 0);
    av_frame_unref(frame_);
}

void AudioDecoder::drain() {
    drained_ = true;
    pending_pos_ = pending_len_ = 0;
    if (!swr_) return;
    const int cap = swr_get_out_samples(swr_, 0) + 64;
    if (cap > pending_cap_) {
        pending_.reset(new int16_t[static_cast<size_t>(cap) * OUTPUT_CHANNELS]);
        pending_cap_ = cap;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(pending_.get());
    pending_len_ = std::max(swr_convert(swr_, &out, cap, nullptr, 0), 0);
}

int AudioDecoder::read(int16_t* dst, int frames) {
    int done = 0;
    while (done < frames) {
        if (pending_pos_ < pending_len_) {
            const int n = std::min(frames - done, pending_len_ - pending_pos_);
            std::memcpy(dst + static_cast<size_t>(done) * OUTPUT_CHANNELS,
                        pending_.get() + static_cast<size_t>(pending_pos_) * OUTPUT_CHANNELS,
                        static_cast<size_t>(n) * OUTPUT_CHANNELS * sizeof(int16_t));
            pending_pos_ += n;
            done += n;
        } else if (drained_) {
            ended_ = true;
            break;
        } else if (!codec_done_ && next_frame()) {
            const int64_t pos = frame_position();
            next_position_ = pos + frame_->nb_samples;
            const int keep = samples_before_end(pos, frame_->nb_samples);
            if (keep > 0) {
                convert(0, keep);
            } else {
                av_frame_unref(frame_);
                codec_done_ = true;  // the rest is the encoder's padding
            }
        } else {
            drain();
        }
    }
    return done;
}

bool AudioDecoder::seek(double seconds) {
    if (!(seconds >= 0)) return false;
    const int64_t target = static_cast<int64_t>(seconds * source_rate_ + 0.5);
    const int64_t from = target - PREROLL_SAMPLES;
    if (from <= 0) {
        // Near the start: open the file afresh, so that the encoder's delay
        // is dropped exactly as when the song began (a demuxer's seek to the
        // first sample may leave out the priming packet).
        const std::string path = path_;
        close_codec();
        std::string error;
        if (!open_codec(path, &error)) return false;
        return skip_to(target);
    }
    AVStream* st = fmt_->streams[stream_index_];
    const int64_t ts = origin_pts_ + av_rescale_q(from, AVRational{1, source_rate_}, st->time_base);
    // A seek may read far (an index built by reading up to the target).
    read_budget_end_ = INT64_MAX;
    if (av_seek_frame(fmt_, stream_index_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codec_);
    // Samples the converter still holds belong to the old place.
    swr_free(&swr_);
    input_done_ = codec_done_ = drained_ = ended_ = false;
    pending_pos_ = pending_len_ = 0;
    next_position_ = from;
    while (next_frame()) {
        const int64_t pos = frame_position();
        const int n = frame_->nb_samples;
        next_position_ = pos + n;
        if (pos + n <= target) {
            av_frame_unref(frame_);
            continue;
        }
        // A frame that begins after the target (a coarse index) is taken as
        // beginning at it, so that the position always moves forward.
        const int first = static_cast<int>(std::clamp<int64_t>(target - pos, 0, n));
        const int keep = samples_before_end(pos, n);
        if (keep <= first) break;
        convert(first, keep - first);
        return true;
    }
    // At or past the end: the song has nothing more to play.
    drained_ = ended_ = true;
    return true;
}

bool AudioDecoder::skip_to(int64_t target) {
    // The decoder holds the first frame, converted; drop output up to the
    // target (at the output rate) so that the conversion stays the same as
    // from the start.
    int64_t drop = av_rescale(target, options_.out_rate, source_rate_);
    std::unique_ptr<int16_t[]> scratch(new int16_t[4096 * OUTPUT_CHANNELS]);
    while (drop > 0) {
        const int n = read(scratch.get(), static_cast<int>(std::min<int64_t>(drop, 4096)));
        if (n <= 0) break;
        drop -= n;
    }
    return true;
}

}  // namespace velmora
