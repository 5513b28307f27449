// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes the audio of an m4a/mp4 file (AAC, ALAC, whatever FFmpeg knows) to
// interleaved signed 16-bit little-endian PCM, one piece at a time, with
// sample-exact random access by byte offset into the decoded audio. Serves
// m4a_stream.h; the program's own decoding is AudioDecoder's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace velmora {

class M4aDecoder {
public:
    // The decoder for the file's audio, or nullptr with *error set when the
    // file cannot be opened, has no decodable audio or no known length.
    static std::unique_ptr<M4aDecoder> open(const std::string& path, std::string* error);
    ~M4aDecoder();
    M4aDecoder(const M4aDecoder&) = delete;
    M4aDecoder& operator=(const M4aDecoder&) = delete;

    int sample_rate() const { return out_rate_; }
    int channels() const { return out_channels_; }
    int bytes_per_frame() const { return out_channels_ * 2; }
    // Length taken from the container; the decoded audio may end a little
    // earlier (or, for a damaged file, much earlier).
    int64_t frame_count() const { return frame_count_; }

    // Copies up to `len` bytes of PCM that start `offset` bytes into the
    // decoded audio. Returns fewer only at the end of the audio (0 there).
    // Sequential reads decode on; any other offset seeks.
    size_t read(int64_t offset, uint8_t* dst, size_t len);

    // How many seeks the container had to do; lets tests tell sequential
    // reading from seeking.
    int seek_count() const { return seek_count_; }

private:
    M4aDecoder() = default;
    bool decode_next();    // appends the next decoded frame to the buffer
    bool receive_frame();  // one frame from the codec into the buffer, or false
    bool convert_frame();  // the codec's frame through the resampler into buf_
    bool seek_to(int64_t offset);
    bool setup_resampler();
    int64_t pts_to_offset(int64_t pts) const;

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int stream_index_ = -1;
    int64_t start_pts_ = 0;

    int out_rate_ = 0;
    int out_channels_ = 0;
    int64_t frame_count_ = 0;

    // The resampler's input format, to notice a change mid-stream.
    int in_rate_ = 0;
    int in_format_ = -1;
    int in_channels_ = 0;

    // Decoded PCM of the current frame: bytes [buf_begin_, buf_begin_ + size).
    std::vector<uint8_t> buf_;
    int64_t buf_begin_ = 0;
    int64_t last_pts_ = 0;     // timestamp of the frame last decoded
    bool input_done_ = false;  // no more packets; the codec is being drained
    bool codec_done_ = false;  // the codec has given its last frame
    int seek_count_ = 0;
};

}  // namespace velmora
