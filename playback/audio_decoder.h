// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One song decoded with FFmpeg into the output's own format: interleaved
// signed 16-bit stereo at the output rate. Every format takes this one path:
// the rate is converted by libswresample's soxr engine, sources with more
// than 16 bits get triangular dither, and more than two channels go through
// libswresample's default downmix (centre and surrounds at -3 dB, no LFE).
// The encoder's delay and padding are dropped where the file states them
// (FFmpeg honours the LAME/Xing header, MP4 edit lists and Opus pre-skip), so
// two songs cut from one recording join without a gap.
//
// The content is recognised from the file's first bytes before FFmpeg reads
// on: a file that is not what its name says, or no audio at all, fails at
// once instead of being searched through.
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace velmora {

inline constexpr int OUTPUT_CHANNELS = 2;

struct DecoderOptions {
    int out_rate = 44100;
    // Triangular dither when the source has more than 16 bits (or is float).
    bool dither = true;
};

// Why a file is refused before any decoder sees it; empty when its first
// bytes are a format its name allows.
std::string sniff_audio_file(const std::string& path);

class AudioDecoder {
public:
    // nullptr with *error set when the file is not audio its name allows, or
    // cannot be opened or decoded.
    static std::unique_ptr<AudioDecoder> open(const std::string& path, const DecoderOptions& options,
                                              std::string* error);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int out_rate() const { return options_.out_rate; }
    int source_rate() const { return source_rate_; }

    // Up to `frames` stereo frames into dst; fewer only at the end (0 there).
    int read(int16_t* dst, int frames);
    // Moves to the source sample nearest `seconds`; the next read starts
    // there. False when the position cannot be reached.
    bool seek(double seconds);
    bool at_end() const { return ended_; }

private:
    AudioDecoder() = default;
    bool open_codec(const std::string& path, std::string* error);
    // FFmpeg's interrupt callback: reading has gone past read_budget_end_.
    static int over_budget(void* self);
    void close_codec();
    // Reads and drops the output before source sample `target`.
    bool skip_to(int64_t target);
    // How many of the n samples from source sample `pos` come before the end.
    int samples_before_end(int64_t pos, int n) const;
    bool make_resampler();
    // Decodes the next frame into frame_; false at the end of the audio.
    bool next_frame();
    // The source sample at which frame_ begins.
    int64_t frame_position() const;
    // Converts `count` samples of frame_ from `first` on into pending output.
    void convert(int first, int count);
    void drain();

    DecoderOptions options_;
    std::string path_;
    // Source sample where the audio ends, when the file says (-1: its end).
    int64_t end_sample_ = -1;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int stream_index_ = -1;
    int source_rate_ = 0;
    int swr_in_rate_ = 0, swr_in_format_ = -1, swr_in_channels_ = 0;
    // Timestamp of the first frame decoded from the start: source sample 0.
    int64_t origin_pts_ = 0;
    // Source samples after the last decoded frame when it has no timestamp.
    int64_t next_position_ = 0;
    // Output waiting to be read: frames [pending_pos_, pending_len_).
    std::unique_ptr<int16_t[]> pending_;
    int pending_cap_ = 0, pending_len_ = 0, pending_pos_ = 0;
    bool opening_ = false;                 // the first frame is being looked for
    int64_t read_budget_end_ = INT64_MAX;  // file offset reads may not pass
    bool input_done_ = false;
    bool codec_done_ = false;
    bool drained_ = false;
    bool ended_ = false;
};

}  // namespace velmora
