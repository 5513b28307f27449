// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/sdl_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace velmora {

namespace {

constexpr int CHUNK_FRAMES = 2048;
// Highest device id probed for the one the mixer opened.
constexpr SDL_AudioDeviceID MAX_DEVICE_ID = 64;

// The one output; the UI thread opens and closes it.
struct Output {
    bool sdl_ready = false;
    bool open = false;
    SDL_AudioDeviceID device = 0;
    int rate = 0;
};
Output output;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the sound settings show: our name, icon and role instead of SDL's
// "Audio Stream". Set before the first open; a value the user set wins.
void name_the_stream() {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Velmora");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
    // SDL has no hint for the icon; the PulseAudio client (also PipeWire's)
    // takes client properties from the environment.
    setenv("PULSE_PROP_application.icon_name", "velmora", 0);
}

// The id SDL gave the device the mixer opened (SDL2_mixer keeps it to itself;
// it is the only one open, and open devices are never stopped).
SDL_AudioDeviceID find_open_device() {
    for (SDL_AudioDeviceID id = 2; id <= MAX_DEVICE_ID; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
    return 0;
}

std::optional<std::string> open_output() {
    if (output.open) return std::nullopt;
    if (!output.sdl_ready) {
        // Events too: SDL tells a lost device through its event queue.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) return std::string(SDL_GetError());
        output.sdl_ready = true;
    }
    // 16-bit stereo as the mixer's defaults; the rate the device runs at, so
    // that SDL converts nothing.
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_S16SYS, OUTPUT_CHANNELS, CHUNK_FRAMES, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
        std::string error = Mix_GetError();
        // The driver may come back later (a sound server started): let the
        // next attempt initialise it again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        output.sdl_ready = false;
        return error.empty() ? std::string("no audio output") : error;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    output.open = true;
    output.rate = rate;
    output.device = find_open_device();
    return std::nullopt;
}

void close_output() {
    if (!output.open) return;
    Mix_HookMusic(nullptr, nullptr);
    Mix_CloseAudio();
    output.open = false;
    output.device = 0;
}

}  // namespace

std::optional<std::string> open_audio_device() {
    // A sound server or a pipe that goes away must end a write with an
    // error, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    name_the_stream();
    return open_output();
}

void close_audio_device() {
    close_output();
    if (output.sdl_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    output.sdl_ready = false;
}

SdlMixer::SdlMixer(TaskPoster& ui) : SdlMixer() { poster_ = &ui; }

SdlMixer::SdlMixer() : alive_(std::make_shared<SdlMixer*>(this)) {
    if (output.open) Mix_HookMusic(&SdlMixer::fill, this);
}

SdlMixer::~SdlMixer() {
    *alive_ = nullptr;
    if (output.open) Mix_HookMusic(nullptr, nullptr);
}

bool SdlMixer::fail(std::string message) {
    last_error_ = std::move(message);
    return false;
}

bool SdlMixer::ensure_output() {
    if (output.open) return true;
    const int old_rate = output.rate;
    if (auto error = open_output()) return fail("cannot open the audio device: " + *error);
    {
        std::lock_guard lock(mutex_);
        if (old_rate != 0 && output.rate != old_rate && current_.decoder) {
            // Another device at another rate: the song goes on from where it
            // was, converted to the new rate.
            const double at = static_cast<double>(current_.frames_out) / old_rate;
            std::string error;
            auto d = AudioDecoder::open(current_.path, DecoderOptions{output.rate}, &error);
            if (d && d->seek(at)) {
                current_.decoder = std::move(d);
                current_.frames_out = std::llround(at * output.rate);
            } else {
                current_ = {};
                busy_ = false;
            }
        }
        if (output.rate != old_rate) {
            next_ = {};
            previous_ = {};
        }
    }
    Mix_HookMusic(&SdlMixer::fill, this);
    set_device_paused(paused_ || !busy_);
    return true;
}

void SdlMixer::set_device_paused(bool paused) {
    // Never under mutex_: SDL takes the device lock, which the audio thread
    // holds while it waits for mutex_.
    if (output.open && output.device) SDL_PauseAudioDevice(output.device, paused ? 1 : 0);
}

void SdlMixer::fill(void* self, uint8_t* stream, int len) {
    static_cast<SdlMixer*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                       len / static_cast<int>(OUTPUT_CHANNELS * sizeof(int16_t)));
}

void SdlMixer::fill(int16_t* out, int frames) {
    std::lock_guard lock(mutex_);
    int done = 0;
    if (busy_ && !paused_) {
        while (done < frames && current_.decoder) {
            const int n =
                current_.decoder->read(out + static_cast<size_t>(done) * OUTPUT_CHANNELS, frames - done);
            current_.frames_out += n;
            done += n;
            if (done == frames) break;
            if (!next_.decoder) {
                busy_ = false;  // the end: the song stays loaded
                break;
            }
            // The next song begins at the sample after this one's last.
            previous_ = std::move(current_);
            current_ = std::move(next_);
            next_ = {};
            joined_ = true;
        }
    }
    std::memset(out + static_cast<size_t>(done) * OUTPUT_CHANNELS, 0,
                static_cast<size_t>(frames - done) * OUTPUT_CHANNELS * sizeof(int16_t));
    if (gain_ != 1.0) {
        const size_t samples = static_cast<size_t>(done) * OUTPUT_CHANNELS;
        for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::lround(out[i] * gain_));
    }
}

void SdlMixer::undo_join_locked() {
    if (!joined_) return;
    // The queued song had begun; the command is about the one it followed.
    current_ = std::move(previous_);
    previous_ = {};
    next_ = {};
    joined_ = false;
}

void SdlMixer::unload() {
    // The old stream goes even when the new file fails, so that a later
    // seek cannot play the previous song under the new one's name.
    std::lock_guard lock(mutex_);
    current_ = {};
    next_ = {};
    previous_ = {};
    busy_ = joined_ = false;
}

void SdlMixer::load_async(const std::string& path, std::function<void(bool)> done) {
    if (!poster_) {
        done(load(path));
        return;
    }
    ++load_token_;
    unload();
    if (!ensure_output()) {
        done(false);
        return;
    }
    // The file is opened and its first sound decoded on a thread of its own;
    // the result comes back to this thread in order, the latest one only.
    const auto token = load_token_;
    const int rate = output.rate;
    std::weak_ptr<SdlMixer*> alive = alive_;
    std::thread([path, rate, token, alive, poster = poster_, done = std::move(done)]() mutable {
        auto error = std::make_shared<std::string>();
        // Shared, so that the task can be copied; a task never run frees it.
        auto decoder = std::make_shared<std::unique_ptr<AudioDecoder>>(
            AudioDecoder::open(path, DecoderOptions{rate}, error.get()));
        poster->post([path, rate, token, alive, decoder, error, done = std::move(done)]() mutable {
            const auto self = alive.lock();
            if (!self || !*self) return;
            SdlMixer& m = **self;
            if (token != m.load_token_) return;  // a later load superseded it
            if (!*decoder) {
                done(m.fail(error->empty() ? "cannot decode " + path : *error));
                return;
            }
            if (rate != output.rate) {
                // The output changed meanwhile: open it again at the new rate.
                done(m.load(path));
                return;
            }
            {
                std::lock_guard lock(m.mutex_);
                m.current_ = Track{std::move(*decoder), path, 0};
            }
            done(true);  // the engine goes on with the mixer: not under the lock
        });
    }).detach();
}

bool SdlMixer::load(const std::string& path) {
    ++load_token_;
    unload();
    if (!ensure_output()) return false;
    std::string error;
    auto decoder = AudioDecoder::open(path, DecoderOptions{output.rate}, &error);
    if (!decoder) return fail(error.empty() ? "cannot decode " + path : error);
    std::lock_guard lock(mutex_);
    current_ = Track{std::move(decoder), path, 0};
    return true;
}

bool SdlMixer::play() {
    if (!output.open && !ensure_output()) return false;
    closed_for_pause_ = false;
    {
        std::lock_guard lock(mutex_);
        undo_join_locked();
        if (!current_.decoder) return fail("no music loaded");
        if (current_.frames_out > 0 || current_.decoder->at_end()) {
            if (!current_.decoder->seek(0)) return fail("cannot return to the start");
            current_.frames_out = 0;
        }
        busy_ = true;
        paused_ = false;
    }
    set_device_paused(false);
    return true;
}

bool SdlMixer::play_from(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return fail("invalid position");
    // A seek while paused stays closed: the pause that follows keeps it so.
    if (!output.open && !closed_for_pause_ && !ensure_output()) return false;
    {
        std::lock_guard lock(mutex_);
        undo_join_locked();
        if (!current_.decoder) return fail("no music loaded");
        if (!current_.decoder->seek(seconds)) {
            busy_ = false;
            return fail("cannot seek to " + std::to_string(seconds) + " s");
        }
        current_.frames_out = std::llround(seconds * current_.decoder->out_rate());
        busy_ = true;
        paused_ = false;
    }
    set_device_paused(false);
    return true;
}

void SdlMixer::stop() {
    {
        std::lock_guard lock(mutex_);
        undo_join_locked();
        next_ = {};
        busy_ = false;
        paused_ = false;
    }
    set_device_paused(true);
}

void SdlMixer::pause() {
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
    }
    // Paused, the output is closed: a paused SDL device still wakes its
    // thread for every buffer of silence. The song stays where it was.
    if (output.open && !lost_) {
        close_output();
        closed_for_pause_ = true;
    }
}

void SdlMixer::resume() {
    {
        std::lock_guard lock(mutex_);
        if (!busy_) return;  // ended or stopped: nothing to continue
        paused_ = false;
    }
    if (closed_for_pause_ && !output.open) {
        closed_for_pause_ = false;
        if (!ensure_output()) {
            // Gone meanwhile: the poll tells it as a lost output, and retries.
            lost_ = true;
            lost_reason_ = last_error_;
            lost_untold_ = true;
            last_retry_ = steady_seconds();
            return;
        }
    }
    set_device_paused(false);
}

bool SdlMixer::is_busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

bool SdlMixer::set_volume(double fraction) {
    if (std::isnan(fraction)) return fail("volume is not a number");
    std::lock_guard lock(mutex_);
    gain_ = std::clamp(fraction, 0.0, 1.0);
    return true;
}

bool SdlMixer::queue_next(const std::string& path) {
    if (!output.open) return false;
    {
        std::lock_guard lock(mutex_);
        next_ = {};
    }
    const int rate = output.rate;
    const auto load_token = load_token_;
    const auto token = ++queue_token_;
    // Taken only while the same song plays and nothing was queued since.
    auto install = [this, path, rate, load_token, token](std::unique_ptr<AudioDecoder> decoder) {
        if (!decoder || rate != output.rate || load_token != load_token_ || token != queue_token_)
            return false;
        std::lock_guard lock(mutex_);
        if (!busy_ || joined_) return false;
        next_ = Track{std::move(decoder), path, 0};
        return true;
    };
    if (!poster_) {
        std::string error;
        return install(AudioDecoder::open(path, DecoderOptions{rate}, &error));
    }
    std::weak_ptr<SdlMixer*> alive = alive_;
    std::thread([path, rate, alive, install, poster = poster_]() {
        std::string error;
        auto decoder = std::make_shared<std::unique_ptr<AudioDecoder>>(
            AudioDecoder::open(path, DecoderOptions{rate}, &error));
        poster->post([alive, install, decoder]() {
            const auto self = alive.lock();
            if (self && *self) install(std::move(*decoder));
        });
    }).detach();
    return true;
}

void SdlMixer::drop_next() {
    ++queue_token_;  // a queueing still opening is not installed
    std::lock_guard lock(mutex_);
    next_ = {};
}

bool SdlMixer::has_joined() const {
    std::lock_guard lock(mutex_);
    return joined_;
}

std::optional<double> SdlMixer::adopt(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!joined_ || current_.path != path || !current_.decoder) return std::nullopt;
    joined_ = false;
    previous_ = {};
    return static_cast<double>(current_.frames_out) / current_.decoder->out_rate();
}

Mixer::OutputState SdlMixer::poll_output() {
    bool removed = false;
    if (output.open) {
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) > 0)
            if (!ev.adevice.iscapture && ev.adevice.which == output.device) removed = true;
        // A device that stopped without telling is lost all the same.
        if (output.device && SDL_GetAudioDeviceStatus(output.device) == SDL_AUDIO_STOPPED) removed = true;
    }
    if (lost_untold_) {
        lost_untold_ = false;
        return {true, true, lost_reason_};
    }
    if (removed && !lost_) {
        lost_ = true;
        const char* why = SDL_GetError();
        lost_reason_ =
            std::string("the audio output was lost") + (why && *why ? std::string(" (") + why + ")" : "");
        close_output();
        last_retry_ = steady_seconds();
        return {true, true, lost_reason_};
    }
    if (lost_ && steady_seconds() - last_retry_ >= OUTPUT_RETRY_SECONDS) {
        last_retry_ = steady_seconds();
        if (ensure_output()) {
            lost_ = false;
            return {false, true, {}};
        }
    }
    return {lost_, false, lost_reason_};
}

}  // namespace velmora
