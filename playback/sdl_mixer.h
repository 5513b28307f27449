// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mixer over SDL2_mixer's single music stream.
#include <optional>
#include <string>

#include "playback/mixer.h"

struct _Mix_Music;
struct SDL_RWops;

namespace velmora {

// Opens the audio device with the mixer's default output settings. Called
// once at start-up before the window exists; the program cannot run without
// audio, so a failure returns its reason and start-up ends.
std::optional<std::string> open_audio_device();
// Closes what open_audio_device opened. Destroy every SdlMixer first.
void close_audio_device();

// True for the files our own decoder serves to the mixer (m4a/mp4 and wav by
// their names): the mixer cannot decode AAC, and seeks in its WAV reader
// land on the whole second below.
bool uses_decoded_stream(const std::string& path);

class SdlMixer : public Mixer {
public:
    SdlMixer() = default;
    ~SdlMixer() override;
    SdlMixer(const SdlMixer&) = delete;
    SdlMixer& operator=(const SdlMixer&) = delete;

    bool load(const std::string& path) override;
    bool play() override;
    bool play_from(double seconds) override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool is_busy() const override;
    bool set_volume(double fraction) override;
    std::string last_error() const override { return last_error_; }

private:
    bool fail(std::string message);
    void free_music();

    _Mix_Music* music_ = nullptr;
    // The stream of music_ when our decoder serves it; owned by the music.
    SDL_RWops* decoded_stream_ = nullptr;
    std::string last_error_;
};

}  // namespace velmora
