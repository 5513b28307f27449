// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seams to the outside world that the playback engine reads: the one
// music stream of the audio mixer, a clock and the event loop's timers and
// hand-off. Tests substitute fakes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// One music stream. Operations that can fail return false and leave the
// reason in last_error().
class Mixer {
public:
    virtual ~Mixer() = default;

    // Replaces the stream loaded before (the old one is dropped even when
    // the new file fails to load).
    virtual bool load(const std::string& path) = 0;
    // Like load, away from the caller's thread where the mixer can: `done`
    // runs later on the caller's thread with load's result (at once, here,
    // for a mixer that loads in place). A later load supersedes an earlier
    // one, whose `done` never runs.
    virtual void load_async(const std::string& path, std::function<void(bool loaded)> done) {
        done(load(path));
    }
    // Plays the loaded stream once from its start; no looping.
    virtual bool play() = 0;
    // Plays the loaded stream once from `seconds`, whatever state it was in,
    // as long as it is still loaded.
    virtual bool play_from(double seconds) = 0;
    // The stream stays loaded after a stop.
    virtual void stop() = 0;
    virtual void pause() = 0;
    // Continues a paused stream; does nothing on an ended or stopped one.
    virtual void resume() = 0;
    // True from a successful play until the stream ends or is stopped.
    virtual bool is_busy() const = 0;
    // Music volume as a fraction 0.0 .. 1.0; larger values count as 1.0.
    virtual bool set_volume(double fraction) = 0;
    virtual std::string last_error() const = 0;

    // Gapless play: opens `path` (possibly on another thread) to follow the
    // loaded stream at its last sample. Replaces a song queued before; false
    // when it cannot be queued. A song that fails to open is simply not
    // joined: the end then comes as a stop. Mixers without it never join.
    virtual bool queue_next(const std::string& /*path*/) { return false; }
    // Forgets the song queued behind the loaded stream: the end then comes
    // as a stop. Nothing changes after a join.
    virtual void drop_next() {}
    // True once the stream has gone on into the queued song by itself.
    virtual bool has_joined() const { return false; }
    // After a join into `path`: keeps that song playing as the loaded stream
    // and gives the seconds of it already played. No value (and nothing
    // changes) when the stream has not joined into `path`.
    virtual std::optional<double> adopt(const std::string& /*path*/) { return std::nullopt; }

    // The state of the output, asked once per poll. `changed` says it was
    // lost or came back since the last call; while lost nothing is heard
    // and the mixer retries on its own.
    struct OutputState {
        bool lost = false;
        bool changed = false;
        std::string reason;
    };
    virtual OutputState poll_output() { return {}; }
};

// Seconds with a fraction; only differences between readings are used.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// Monotonic, so that a change of the system time cannot move the shown
// position.
class SteadyClock : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// The event loop of the user-interface thread.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `task` once after `delay_ms`, from the event loop (a single-shot
    // timer); called on that thread.
    virtual void run_later(int delay_ms, std::function<void()> task) = 0;
};

// Hands a task from any thread to the user-interface thread (a queued call).
class TaskPoster {
public:
    virtual ~TaskPoster() = default;
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace velmora
