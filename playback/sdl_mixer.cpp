// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/sdl_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "library/audio_formats.h"
#include "playback/m4a_stream.h"

namespace velmora {

namespace {

// SDL_mixer counts plays: 1 (like 0) means once, no looping.
constexpr int PLAY_ONCE = 1;
constexpr int DEFAULT_CHUNK_SIZE = 2048;

}  // namespace

std::optional<std::string> open_audio_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
    // Decoders that fail to initialise here only make their files fail to load.
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, DEFAULT_CHUNK_SIZE) !=
        0) {
        std::string error = Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return error;
    }
    return std::nullopt;
}

void close_audio_device() {
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool uses_decoded_stream(const std::string& path) {
    return playback_route(path) == PlaybackRoute::DecodedStream;
}

SdlMixer::~SdlMixer() { free_music(); }

bool SdlMixer::fail(std::string message) {
    last_error_ = std::move(message);
    return false;
}

void SdlMixer::free_music() {
    if (!music_) return;
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
    decoded_stream_ = nullptr;
}

bool SdlMixer::load(const std::string& path) {
    // The old stream goes even when the new file fails, so that a later seek
    // cannot play the previous song under the new one's name.
    free_music();
    // Both decoders open the path for reading, which never returns on a named
    // pipe (a stored song replaced by one) and would freeze the window.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("cannot open " + path);
    if (!S_ISREG(st.st_mode)) return fail("not a regular file: " + path);
    switch (playback_route(path)) {
        case PlaybackRoute::DecodedStream: {
            std::string error;
            const DecodedMusic decoded = load_decoded_music(path, &error);
            if (!decoded.music) return fail(error.empty() ? "cannot decode " + path : error);
            music_ = decoded.music;
            decoded_stream_ = decoded.stream;
            return true;
        }
        case PlaybackRoute::MixerOpus:
            // By its name alone the mixer would take an .ogg file for Vorbis.
            music_ = Mix_LoadMUSType_RW(SDL_RWFromFile(path.c_str(), "rb"), MUS_OPUS, 1);
            if (!music_) return fail(Mix_GetError());
            return true;
        case PlaybackRoute::Mixer:
            break;
    }
    music_ = Mix_LoadMUS(path.c_str());
    if (!music_) return fail(Mix_GetError());
    return true;
}

bool SdlMixer::play() {
    if (!music_) return fail("no music loaded");
    set_stream_start(decoded_stream_, 0);
    if (Mix_PlayMusic(music_, PLAY_ONCE) != 0) return fail(Mix_GetError());
    return true;
}

bool SdlMixer::play_from(double seconds) {
    if (!music_) return fail("no music loaded");
    if (!std::isfinite(seconds) || seconds < 0) return fail("invalid position");
    if (decoded_stream_) {
        // Our stream begins at the sample and the mixer plays it from there.
        set_stream_start(decoded_stream_, seconds);
        if (Mix_PlayMusic(music_, PLAY_ONCE) != 0) return fail(Mix_GetError());
        return true;
    }
    if (Mix_FadeInMusicPos(music_, PLAY_ONCE, 0, seconds) != 0) return fail(Mix_GetError());
    return true;
}

void SdlMixer::stop() { Mix_HaltMusic(); }

void SdlMixer::pause() { Mix_PauseMusic(); }

void SdlMixer::resume() { Mix_ResumeMusic(); }

bool SdlMixer::is_busy() const { return Mix_PlayingMusic() != 0; }

bool SdlMixer::set_volume(double fraction) {
    if (std::isnan(fraction)) return fail("volume is not a number");
    fraction = std::clamp(fraction, 0.0, 1.0);
    Mix_VolumeMusic(static_cast<int>(fraction * MIX_MAX_VOLUME));
    return true;
}

}  // namespace velmora
