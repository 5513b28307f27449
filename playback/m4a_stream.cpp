// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/m4a_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "playback/m4a_decoder.h"

namespace velmora {

namespace {

constexpr int64_t WAV_HEADER_SIZE = 44;
// The RIFF size field is 32 bits; a longer song is cut at what it can say.
constexpr int64_t MAX_DATA_SIZE = 0xFFFFFFFFLL - WAV_HEADER_SIZE;

void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What the RWops reads: a fixed header followed by decoded PCM. Reads come
// from the mixer's audio thread, seeks and the close from the caller's
// thread; the mutex keeps the decoder to one of them at a time.
class WavSource {
public:
    explicit WavSource(std::unique_ptr<M4aDecoder> decoder) : decoder_(std::move(decoder)) {
        const int bpf = decoder_->bytes_per_frame();
        data_size_ = std::min(decoder_->frame_count() * bpf, MAX_DATA_SIZE - MAX_DATA_SIZE % bpf);
        uint8_t* h = header_;
        std::memcpy(h, "RIFF", 4);
        put_le(h + 4, static_cast<uint32_t>(WAV_HEADER_SIZE - 8 + data_size_), 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put_le(h + 16, 16, 4);
        put_le(h + 20, 1, 2);  // PCM
        put_le(h + 22, decoder_->channels(), 2);
        put_le(h + 24, decoder_->sample_rate(), 4);
        put_le(h + 28, decoder_->sample_rate() * bpf, 4);
        put_le(h + 32, bpf, 2);
        put_le(h + 34, 16, 2);
        std::memcpy(h + 36, "data", 4);
        put_le(h + 40, static_cast<uint32_t>(data_size_), 4);
    }

    int64_t size() const { return WAV_HEADER_SIZE + data_size_; }

    void set_start(double seconds) {
        std::lock_guard lock(mutex_);
        const double frames = std::max(0.0, seconds) * decoder_->sample_rate();
        const int64_t frame = frames >= static_cast<double>(decoder_->frame_count())
                                  ? decoder_->frame_count()
                                  : static_cast<int64_t>(std::llround(frames));
        start_ = frame * decoder_->bytes_per_frame();
    }

    int64_t seek(int64_t offset, int whence) {
        std::lock_guard lock(mutex_);
        int64_t base = whence == RW_SEEK_CUR ? pos_ : whence == RW_SEEK_END ? size() : 0;
        const int64_t target = base + offset;
        if (target < 0) return -1;
        // Only the position moves; decoding happens at the next read.
        pos_ = target;
        return pos_;
    }

    size_t read(uint8_t* dst, size_t len) {
        std::lock_guard lock(mutex_);
        size_t done = 0;
        if (pos_ < WAV_HEADER_SIZE && len > 0) {
            const size_t n = std::min<size_t>(len, static_cast<size_t>(WAV_HEADER_SIZE - pos_));
            std::memcpy(dst, header_ + pos_, n);
            done = n;
            pos_ += static_cast<int64_t>(n);
        }
        if (done < len && pos_ < size()) {
            const size_t want = std::min<size_t>(len - done, static_cast<size_t>(size() - pos_));
            // The data run on from start_; the header's length stays, and the
            // decoder's end of audio ends the stream.
            const size_t got = decoder_->read(start_ + pos_ - WAV_HEADER_SIZE, dst + done, want);
            done += got;
            pos_ += static_cast<int64_t>(got);
        }
        return done;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<M4aDecoder> decoder_;
    uint8_t header_[WAV_HEADER_SIZE] = {};
    int64_t data_size_ = 0;
    int64_t pos_ = 0;
    int64_t start_ = 0;  // bytes into the decoded audio where the data begin
};

WavSource* source_of(SDL_RWops* rw) { return static_cast<WavSource*>(rw->hidden.unknown.data1); }

Sint64 SDLCALL rw_size(SDL_RWops* rw) { return source_of(rw)->size(); }

Sint64 SDLCALL rw_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    const int64_t pos = source_of(rw)->seek(offset, whence);
    if (pos < 0) return SDL_SetError("seek before the start of the stream");
    return pos;
}

size_t SDLCALL rw_read(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
    if (size == 0 || maxnum == 0) return 0;
    return source_of(rw)->read(static_cast<uint8_t*>(ptr), size * maxnum) / size;
}

size_t SDLCALL rw_write(SDL_RWops*, const void*, size_t, size_t) {
    SDL_SetError("the decoded stream is read-only");
    return 0;
}

int SDLCALL rw_close(SDL_RWops* rw) {
    delete source_of(rw);
    SDL_FreeRW(rw);
    return 0;
}

}  // namespace

SDL_RWops* open_m4a_wav_rwops(const std::string& path, std::string* error) {
    std::unique_ptr<M4aDecoder> decoder = M4aDecoder::open(path, error);
    if (!decoder) return nullptr;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = rw_size;
    rw->seek = rw_seek;
    rw->read = rw_read;
    rw->write = rw_write;
    rw->close = rw_close;
    rw->hidden.unknown.data1 = new WavSource(std::move(decoder));
    return rw;
}

DecodedMusic load_decoded_music(const std::string& path, std::string* error) {
    SDL_RWops* rw = open_m4a_wav_rwops(path, error);
    if (!rw) return {};
    // With freesrc set the mixer closes the stream, also when it fails.
    Mix_Music* music = Mix_LoadMUSType_RW(rw, MUS_WAV, 1);
    if (!music) {
        if (error) *error = Mix_GetError();
        return {};
    }
    return {music, rw};
}

Mix_Music* load_m4a_music(const std::string& path, std::string* error) {
    return load_decoded_music(path, error).music;
}

void set_stream_start(SDL_RWops* stream, double seconds) {
    if (stream) source_of(stream)->set_start(seconds);
}

}  // namespace velmora
