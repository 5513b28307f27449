// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mixer over SDL2_mixer, which owns the output. Every song is decoded by
// AudioDecoder (FFmpeg) straight into the output's rate and format and handed
// to SDL2_mixer as its one music stream (Mix_HookMusic); SDL's own rate
// conversion is never used. The next song of the play order can be queued
// so that it begins at the sample after the current one ends.
//
// The output may be missing at start-up or lost later (a device unplugged, a
// sound server restarted): the program runs on without it, a start tries to
// open it again, and a lost output is reopened every few seconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "playback/audio_decoder.h"
#include "playback/mixer.h"

namespace velmora {

// How often a lost output is tried again.
inline constexpr double OUTPUT_RETRY_SECONDS = 3.0;

// Names the program's stream for the sound server, then opens the output
// with the mixer's default settings (16-bit stereo; the device's own rate is
// taken so that nothing but our converter changes the rate). Called once at
// start-up before the window exists; a failure returns its reason, and the
// program runs on without sound until an output can be opened.
std::optional<std::string> open_audio_device();
// Closes what open_audio_device opened. Destroy every SdlMixer first.
void close_audio_device();

class SdlMixer : public Mixer {
public:
    // Loads run in place.
    SdlMixer();
    // Loads run on a thread of their own and come back through `ui` (a
    // queued call to the user-interface thread). `ui` must outlive every
    // load handed to a thread; the program's lives as long as the process.
    explicit SdlMixer(TaskPoster& ui);
    ~SdlMixer() override;
    SdlMixer(const SdlMixer&) = delete;
    SdlMixer& operator=(const SdlMixer&) = delete;

    bool load(const std::string& path) override;
    void load_async(const std::string& path, std::function<void(bool)> done) override;
    bool play() override;
    bool play_from(double seconds) override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool is_busy() const override;
    bool set_volume(double fraction) override;
    std::string last_error() const override { return last_error_; }

    bool queue_next(const std::string& path) override;
    void drop_next() override;
    bool has_joined() const override;
    std::optional<double> adopt(const std::string& path) override;
    OutputState poll_output() override;

private:
    struct Track {
        std::unique_ptr<AudioDecoder> decoder;
        std::string path;
        int64_t frames_out = 0;  // output frames read from it so far
    };
    static void fill(void* self, uint8_t* stream, int len);
    void fill(int16_t* out, int frames);
    bool fail(std::string message);
    // Drops the loaded, queued and left songs.
    void unload();
    // Opens the output if it is not open, and hooks the stream to it.
    bool ensure_output();
    // After a join, the song it left: back as the loaded stream.
    void undo_join_locked();
    void set_device_paused(bool paused);

    mutable std::mutex mutex_;  // everything below; the audio thread reads under it
    Track current_;
    Track next_;
    Track previous_;  // the song a join left, until the engine adopts the new one
    bool busy_ = false;
    bool paused_ = false;
    bool joined_ = false;
    double gain_ = 1.0;

    TaskPoster* poster_ = nullptr;  // none: loads run in place
    // Loads and queueings handed to a thread: only the latest one's result
    // is taken. Posted results find the mixer through `alive_`.
    unsigned long long load_token_ = 0;
    unsigned long long queue_token_ = 0;
    std::shared_ptr<SdlMixer*> alive_;

    std::string last_error_;
    bool lost_ = false;
    bool lost_untold_ = false;  // found lost by a resume, not yet told by the poll
    // The output was closed by a pause and opens again at the resume.
    bool closed_for_pause_ = false;
    std::string lost_reason_;
    double last_retry_ = 0;  // steady seconds
};

}  // namespace velmora
