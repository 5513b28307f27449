// SPDX-License-Identifier: GPL-3.0-or-later
// The playback engine against a fake mixer and a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/song_database.h"
#include "library/song_library.h"
#include "playback/play_order.h"
#include "playback/playback.h"
#include "playback/playback_engine.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using Log = std::vector<std::string>;

// Behaves as the engine relies on: busy from a successful play until the
// stream ends or is stopped; a paused stream still counts as busy.
class FakeMixer : public Mixer {
public:
    // The log is held by reference and shared with the listeners and the wiring, so it has to
    // outlive the mixer. Calls are written to it in the order they arrive, which lets a test check
    // that an event came before or after a mixer call.
    explicit FakeMixer(Log& log) : log_(log) {}

    // The call is logged before its outcome is known, so a refused file still counts as an attempt
    // in Harness::loads(). The former song is forgotten first: after a failed load, play() answers
    // "no music loaded" instead of playing the old file again. A stream that is running keeps its
    // busy flag, as loading by itself stops nothing here.
    bool load(const std::string& path) override {
        log_.push_back("load " + path);
        loaded_.clear();
        if (unloadable.count(path)) return fail("cannot open " + path);
        loaded_ = path;
        return true;
    }
    // Needs a load that succeeded. A fresh play lifts an earlier pause, so a song started while
    // the last one was paused sounds at once.
    bool play() override {
        log_.push_back("play");
        if (loaded_.empty()) return fail("no music loaded");
        busy_ = true;
        paused_ = false;
        position_ = 0;
        return true;
    }
    // A missing song is refused before the seek failure is looked at, and that refusal leaves the
    // busy flag alone. The seek failure clears it, so the engine's next poll finds a stream that
    // is no longer busy.
    bool play_from(double seconds) override {
        log_.push_back("play_from " + std::to_string(seconds));
        if (loaded_.empty()) return fail("no music loaded");
        if (seek_fails) {
            busy_ = false;  // like SDL_mixer: a failed position leaves nothing playing
            return fail("position not supported");
        }
        busy_ = true;
        paused_ = false;
        position_ = seconds;
        return true;
    }
    // The paused flag is left standing, which does no harm: sounding() needs the busy flag as
    // well, and the next play() or play_from() resets the pause.
    void stop() override {
        log_.push_back("stop");
        busy_ = false;
    }
    void pause() override {
        log_.push_back("pause");
        // Without a running stream the call is logged and changes nothing, so a later song cannot
        // inherit a pause meant for nobody. resume() follows the same rule, which is why a press
        // while resting logs "resume" and still plays nothing.
        if (busy_) paused_ = true;
    }
    void resume() override {
        log_.push_back("resume");
        if (busy_) paused_ = false;
    }
    bool is_busy() const override {
        // Counted even though the method is const, hence the mutable counter: one test holds the
        // poll to a single busy query.
        ++busy_queries;
        return busy_;
    }
    bool set_volume(double fraction) override {
        log_.push_back("volume " + std::to_string(fraction));
        // NaN is the one value that differs from itself. Both refusals come before the assignment,
        // so `volume` keeps the last level that was accepted.
        if (fraction != fraction) return fail("volume is not a number");
        if (refuse_volume) return fail("volume refused");
        volume = fraction;
        return true;
    }
    std::string last_error() const override { return error_; }

    // With `async` off the file is loaded and `done` runs before this returns, so a whole start
    // happens inside one engine call. With it on, the callback is kept until the test calls
    // open_done(). The log entry then begins with "load_async", which Harness::loads() does not
    // count because it looks for "load " with the space.
    void load_async(const std::string& path, std::function<void(bool)> done) override {
        if (!async) {
            done(load(path));
            return;
        }
        log_.push_back("load_async " + path);
        // Forgotten at once, so a play() that does not wait for the file to open fails instead of
        // sounding the old song.
        loaded_.clear();
        // Entries stay in the list after they have been answered, so an index keeps its meaning
        // through a test: the fourth load asked for is index 3, whatever has opened before.
        opening.push_back({path, std::move(done)});
    }
    // The file of the i-th load still opening is open (or failed).
    void open_done(size_t i) {
        // The pair is copied out, not referenced. `done` runs engine code that may ask for another
        // load, and the push_back would move the entries while the callback is still running.
        auto [path, done] = opening.at(i);
        // An answer goes through only for the newest load. With a at index 0 and b at index 1,
        // open_done(1) passes because 1 + 1 equals the size 2, while open_done(0) gives 1 and
        // returns without a trace.
        if (i + 1 != opening.size()) return;  // superseded: its done never runs
        const bool ok = !unloadable.count(path);
        if (ok)
            loaded_ = path;
        else
            error_ = "cannot open " + path;
        // Called last, when loaded_ or error_ is already set, because the engine may play or ask
        // for last_error() from inside the callback.
        done(ok);
    }
    bool async = false;
    std::vector<std::pair<std::string, std::function<void(bool)>>> opening;

    // One song fits in the queue: a second call replaces the first, so a changed play order needs
    // no drop_next() in between.
    bool queue_next(const std::string& path) override {
        log_.push_back("queue " + path);
        queued_ = path;
        return true;
    }
    void drop_next() override {
        log_.push_back("drop");
        queued_.clear();
    }
    bool has_joined() const override { return joined_; }
    std::optional<double> adopt(const std::string& path) override {
        // Accepts only a stream that has gone on by itself, and only for the song it went into. A
        // refusal is not logged and leaves the join standing, so a test that finds no "adopt"
        // entry knows the stream was not kept.
        if (!joined_ || path != loaded_) return std::nullopt;
        log_.push_back("adopt " + path);
        // The join is used up by the first adoption; asking again gives no value until the next
        // join().
        joined_ = false;
        return join_played;
    }
    OutputState poll_output() override {
        // `changed` is handed out once and then cleared, while the rest of the state stays. A loss
        // set by a test is therefore news to the first poll and an old fact to those after it.
        OutputState now = output;
        output.changed = false;
        return now;
    }

    // The stream reaches its end by itself.
    void finish() { busy_ = false; }
    // The stream goes on into the queued song by itself.
    void join() {
        // The busy flag is not touched, since to the outside the stream has not stopped.
        // has_joined() is what tells the engine that the sound now belongs to another song.
        loaded_ = queued_;
        queued_.clear();
        joined_ = true;
    }
    // Seconds of the joined song that have already been heard when the engine adopts it; adopt()
    // returns this as the song's position.
    double join_played = 0;
    OutputState output;
    bool sounding() const { return busy_ && !paused_; }
    bool paused() const { return paused_; }
    const std::string& loaded() const { return loaded_; }

    std::set<std::string> unloadable;
    bool seek_fails = false;
    bool refuse_volume = false;
    // Starts below any real fraction, so a test can tell a volume that was set from one that was
    // not.
    double volume = -1;
    mutable int busy_queries = 0;

private:
    // Keeps the message for last_error() and returns false, so a refusing method can do both in
    // one return statement. A later success does not clear the message.
    bool fail(std::string e) {
        error_ = std::move(e);
        return false;
    }
    Log& log_;
    std::string loaded_;
    std::string queued_;
    bool joined_ = false;
    std::string error_;
    bool busy_ = false;
    bool paused_ = false;
    double position_ = 0;
};

// Time stands still until a test moves `t`, so positions come out exact and do not depend on the
// machine's speed. The reads are counted to show which polls look at the clock.
class FakeClock : public Clock {
public:
    double now() const override {
        ++reads;
        return t;
    }
    double t = 1000;  // any origin: only differences count
    mutable int reads = 0;
};

// The artist is made from the title, so either field shows which record reached the display: "Song
// B" goes with "Artist of Song B".
SongRecord record(const std::string& path, const std::string& title, const std::string& album, int track) {
    return {path, "/music", title, album, "Artist of " + title, "Genre", track, "X", ""};
}

// The switch has no default, so compilers that warn about unhandled enumerators point here when a
// state is added. The "?" is reached only by a value outside the enumeration.
std::string state_name(PlayState s) {
    switch (s) {
        case PlayState::PLAYING:
            return "playing";
        case PlayState::PAUSED:
            return "paused";
        case PlayState::STOPPED:
            return "stopped";
    }
    return "?";
}

std::string change_name(PositionChange c) {
    switch (c) {
        case PositionChange::SONG_START:
            return "start";
        case PositionChange::PLAYING:
            return "playing";
        case PositionChange::SEEK:
            return "seek";
        case PositionChange::CLEARED:
            return "cleared";
    }
    return "?";
}

// Writes every event it hears to a log, with a name in front so that the
// order between several listeners shows.
class RecordingListener : public PlaybackListener {
public:
    // A name becomes a prefix, so "1" gives lines such as "1: state playing". Without a name the
    // lines carry no prefix and can be compared directly with the mixer's entries in the same log.
    RecordingListener(Log& log, std::string name = "")
        : log_(log), prefix_(name.empty() ? "" : name + ": ") {}

    void on_song_started(const SongStart& s) noexcept override {
        // std::to_string writes six decimals, so a length of 200.5 appears as "200.500000". The
        // tests build their expected lines with the same function instead of spelling the digits
        // out.
        log_.push_back(prefix_ + "song " + s.path + " length=" + std::to_string(s.length));
        // A copy, because the tests look at the song's info after the event is over.
        last_start = s;
    }
    void on_play_state(PlayState st) noexcept override {
        log_.push_back(prefix_ + "state " + state_name(st));
    }
    void on_stream_stopped() noexcept override { log_.push_back(prefix_ + "stopped"); }
    void on_position_changed(const PlaybackPosition& p) noexcept override {
        // A seek to 42.5 in a song of 180 s reads "position 42.500000/180.000000 seek". When no
        // song is current, "nosong" stands before the kind of change.
        log_.push_back(prefix_ + "position " + std::to_string(p.seconds) + "/" + std::to_string(p.length) +
                       (p.has_song ? " " : " nosong ") + change_name(p.change));
        ++positions;
    }
    void on_volume_changed(int v) noexcept override {
        log_.push_back(prefix_ + "volume " + std::to_string(v));
    }
    void on_volume_applied(int v) noexcept override {
        log_.push_back(prefix_ + "volume applied " + std::to_string(v));
    }
    void on_shuffle_changed(bool on) noexcept override {
        log_.push_back(prefix_ + (on ? "shuffle on" : "shuffle off"));
    }
    void on_repeat_changed(RepeatMode m) noexcept override {
        // The mode is logged as its number in the enumeration, so RepeatMode::ONE reads "repeat
        // 2". Reordering the enumerators would change the lines the tests expect.
        log_.push_back(prefix_ + "repeat " + std::to_string(static_cast<int>(m)));
    }

    std::optional<SongStart> last_start;
    int positions = 0;

private:
    Log& log_;
    std::string prefix_;
};

// Engine, play order and library wired as the composer wires them, with
// every mixer call and every event written to one log so that the order shows.
struct Harness {
    // The table must exist before the records go in, and they must be in before the library reads
    // them. The engine is built in the body, after the members have been constructed, because it
    // is given references to many of them. The shown list starts as the whole library.
    explicit Harness(std::vector<SongRecord> records = default_records())
        : db((dir.path() / "music_db.db").string()), library(db) {
        db.init_db();
        db.insert_batch(records);
        library.load_songs_from_db();
        filtered = library.all_songs_data();
        build_engine();
        engine->add_listener(listener);
    }

    // The engine's parts, answered from the harness's fields.
    struct Wiring : SongFiles, NextSongs, Scheduler {
        explicit Wiring(Harness& h) : h(h) {}
        Harness& h;
        // Songs without an entry in `durations` last 180 s, the length most of the scripts below
        // calculate with. The read is logged, so its place before the mixer calls can be checked.
        double read_duration(const std::string& p) const override {
            h.log.push_back("duration " + p);
            auto it = h.durations.find(p);
            return it == h.durations.end() ? 180.0 : it->second;
        }
        // Closes the circle at the end of a song: the engine's poll calls this, the play order
        // picks the song, and Order::start_song() calls back into play_song_direct(), all within
        // the same poll.
        void play_next_song() override { h.order.play_next_song(); }
        std::optional<std::string> peek_next_song() override {
            // With `gapless` off the engine is given no song to queue, so songs change by the
            // plain stop, load and play that most tests expect in the log.
            if (!h.gapless) return std::nullopt;
            return h.order.peek_next_song();
        }
        // Without `stamped`, each call gives a number not given before, so the engine can never
        // conclude that the order is unchanged.
        std::uint64_t play_order_stamp() const override { return h.stamped ? h.stamp : ++unstamped; }
        std::vector<Song> filtered_songs() const override { return h.filtered; }
        // The poll re-arms itself with PROGRESS_POLL_MS: recorded, and run by
        // hand; every other timer runs as the clock passes it.
        void run_later(int ms, std::function<void()> task) override {
            // The poll's task is thrown away and only its delay noted; tests call
            // update_progress() themselves. Kept as a timer it would arm itself again at each run,
            // and run_deferred() would not come to an end. Any other task with exactly this delay
            // would be dropped as well.
            if (ms == PROGRESS_POLL_MS)
                h.armed.push_back(ms);
            else
                h.deferred.push_back({h.clock.t + ms / 1000.0, std::move(task)});
        }
        mutable std::uint64_t unstamped = 0;
    };

    PlaybackEngine& build_engine() {
        // The wiring is passed three times because it fills three roles. emplace() destroys an
        // engine that is already there together with its subscriptions, so a test that rebuilds
        // the engine has to add its listeners again.
        engine.emplace(state, mixer, clock, library, wiring, wiring, wiring, out);
        return *engine;
    }

    // The info carried by the last start event, which is what a display would show. It is empty
    // until a song has been started.
    const std::optional<Song> shown_info() const {
        if (!listener.last_start) return std::nullopt;
        return listener.last_start->info;
    }

    static std::vector<SongRecord> default_records() {
        return {record("/music/a.mp3", "Song A", "Album", 1), record("/music/b.mp3", "Song B", "Album", 2),
                record("/music/c.mp3", "Song C", "Album", 3)};
    }

    PlaybackEngine& eng() { return *engine; }
    // Every file handed to load(), refused ones included, in order. The prefix ends in a space, so
    // "load_async" entries are left out, and substr(5) cuts exactly those five characters.
    std::vector<std::string> loads() const {
        std::vector<std::string> r;
        for (const auto& l : log)
            if (l.rfind("load ", 0) == 0) r.push_back(l.substr(5));
        return r;
    }
    // Polls once and returns the position the poll left behind, so a script can move the clock and
    // check the result in one expression.
    double shown_after_poll() {
        eng().update_progress();
        return state.current_seek_position;
    }

    bool gapless = false;  // the peek answers
    // The play order's stamp, as the composer makes it from the library and
    // the filter and sort; tests move it with `filtered`. Without it the
    // stamp changes at every call, so the order is asked at every poll.
    bool stamped = true;
    std::uint64_t stamp = 0;
    test::TempDir dir;
    SongDatabase db;
    SongLibrary library;
    PlaybackState state;
    // Declared before the mixer and the listener, which bind to it as they are constructed;
    // members are built in the order of declaration.
    Log log;
    FakeMixer mixer{log};
    FakeClock clock;
    std::ostringstream out;
    std::vector<Song> filtered;
    std::map<std::string, double> durations;
    // The delays with which the poll asked to be run again, one entry for each request.
    std::vector<int> armed;
    // Timers handed to the event loop, by the clock reading they are due at.
    std::vector<std::pair<double, std::function<void()>>> deferred;
    // Lets `seconds` pass, running each timer when it falls due.
    void advance(double seconds) {
        const double end = clock.t + seconds;
        for (;;) {
            // Searched afresh in every round, because a task may add timers that are due within
            // the same stretch. min_element returns the first of equals, so timers due at the same
            // moment run in the order they were handed in. One due exactly at `end` still runs.
            auto due = std::min_element(deferred.begin(), deferred.end(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
            if (due == deferred.end() || due->first > end) break;
            auto task = std::move(due->second);
            // A test may have set the clock past a timer by hand. The timer then runs late, at the
            // present time, rather than turning the clock back.
            clock.t = std::max(clock.t, due->first);
            // The task has been moved out and its entry goes before it runs. A task that hands in
            // another timer grows the vector, which could leave `due` pointing at freed memory.
            deferred.erase(due);
            task();
        }
        // Set even when the last timer ran earlier: with one timer due after 0.04 s, advance(0.1)
        // runs it at 0.04 and leaves the clock at 0.1.
        clock.t = end;
    }
    // Lets time pass until no timer is left.
    void run_deferred() {
        while (!deferred.empty()) advance(1.0);
    }
    RecordingListener listener{log};
    Wiring wiring{*this};
    std::optional<PlaybackEngine> engine;
    // The play order over `filtered`, starting songs directly; shuffle draws 0.
    struct Order : ShownSongs, SongStarter, RandomIndex {
        explicit Order(Harness& h) : h(h) {}
        Harness& h;
        std::vector<Song> filtered_songs() const override { return h.filtered; }
        std::uint64_t stamp() const override { return h.stamp; }
        // Starts at once, without the wait for quick presses. Tests about that wait bring their
        // own starter, which calls request_song_start().
        void start_song(const std::string& p, const std::optional<Song>& i) override {
            h.eng().play_song_direct(p, i);
        }
        std::size_t below(std::size_t) override { return 0; }
    } order_parts{*this};
    PlayOrder order{state, order_parts, nullptr, order_parts, order_parts};
};

TEST(PlaybackEngine, StartTellsTheListenersBeforeTheMixerIsTouched) {
    Harness h;
    // The state begins with leftovers, a seek position of 77 and a pause offset of 12, so that a
    // start which forgot to reset them would show. Volume 55 must reach the mixer as 0.55.
    h.state.current_volume_val = 55;
    h.state.current_seek_position = 77;
    h.state.pause_offset = 12;
    h.durations["/music/a.mp3"] = 200.5;
    std::optional<std::string> file_when_started;
    double offset_when_positioned = -1;
    // A listener that also looks at the state at the moment it hears.
    struct Probe : PlaybackListener {
        Harness& h;
        std::optional<std::string>& file;
        double& offset;
        Probe(Harness& h, std::optional<std::string>& f, double& o) : h(h), file(f), offset(o) {}
        // Reads the state from inside the event. It shows that the new path is already current
        // when listeners hear of the song, so a display may look at the state and not only at the
        // event's data.
        void on_song_started(const SongStart&) noexcept override { file = h.state.current_file_path; }
        void on_position_changed(const PlaybackPosition&) noexcept override { offset = h.state.pause_offset; }
    } probe(h, file_when_started, offset_when_positioned);
    h.eng().add_listener(probe);

    h.clock.t = 5000;
    h.eng().play_song_direct("/music/a.mp3");

    const Log expected = {"duration /music/a.mp3",
                          "song /music/a.mp3 length=" + std::to_string(200.5),
                          "position " + std::to_string(0.0) + "/" + std::to_string(200.5) + " start",
                          "stop",
                          "load /music/a.mp3",
                          "volume " + std::to_string(0.55),
                          "play",
                          "state playing"};
    // The whole log is compared, so an extra mixer call or event fails the test as well as a wrong
    // order. The length is read first because the start event carries it, and the listeners hear
    // of the song before the old stream is stopped.
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(file_when_started, "/music/a.mp3");
    EXPECT_EQ(offset_when_positioned, 0.0);
    EXPECT_EQ(h.state.song_start_time, 5000);
    EXPECT_TRUE(h.state.was_playing);
    EXPECT_FALSE(h.state.is_paused);
    EXPECT_TRUE(h.out.str().empty());
    ASSERT_TRUE(h.shown_info());
    EXPECT_EQ(h.shown_info()->title, "Song A");
}

TEST(PlaybackEngine, SongInfoIsTheCallersOrTheLibraryRecord) {
    Song given;
    given.title = "Row title";
    Song only_genre;
    only_genre.genre = "Jazz";
    struct Case {
        const char* name;
        std::string path;
        std::optional<Song> info;
        std::string shown_title;
        std::string shown_artist;
    };
    const std::vector<Case> cases = {
        {"no info: library record", "/music/b.mp3", std::nullopt, "Song B", "Artist of Song B"},
        {"empty info: library record", "/music/b.mp3", Song{}, "Song B", "Artist of Song B"},
        {"given info is kept", "/music/b.mp3", given, "Row title", ""},
        {"one field makes it non-empty", "/music/b.mp3", only_genre, "", ""},
        {"not in the library: empty record", "/elsewhere/x.mp3", std::nullopt, "", ""},
    };
    // Given info is taken as a whole or not at all. A Song with only a genre is not empty, so its
    // blank title and artist are shown as they are and not filled in from the library record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.eng().play_song_direct(c.path, c.info);
        ASSERT_TRUE(h.shown_info());
        EXPECT_EQ(h.shown_info()->title, c.shown_title);
        EXPECT_EQ(h.shown_info()->artist, c.shown_artist);
    }
}

TEST(PlaybackEngine, MixerGetsThePathInNormalForm) {
    Harness h;
    // The path is cleaned by its text: "." and the doubled slash drop out and "x/.." cancels
    // itself. The state keeps the caller's spelling, so a comparison with the path that was asked
    // for still matches.
    h.eng().play_song_direct("/music/./sub//x/../a.mp3");
    EXPECT_EQ(h.loads(), std::vector<std::string>{"/music/sub/a.mp3"});
    EXPECT_EQ(h.state.current_file_path, "/music/./sub//x/../a.mp3");
}

TEST(PlaybackEngine, FailedStartPrintsTheMixerErrorAndKeepsWhatCameBefore) {
    // Two places where a start can fail, the load and the volume after it. Both come after the
    // listeners have been told and before play(), so song B is shown while nothing sounds.
    struct Case {
        const char* name;
        double volume;
        bool unloadable;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"file cannot be loaded", 20, true, "再生エラー: cannot open /music/b.mp3\n"},
        {"volume not a number", std::nan(""), false, "再生エラー: volume is not a number\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.clock.t = 100;
        h.eng().play_song_direct("/music/a.mp3");
        h.clock.t = 130;
        h.eng().toggle_play_pause();  // paused at 30 s
        // NaN stays NaN when it is turned into a fraction, so the mixer refuses the volume after
        // the file has loaded well.
        h.state.current_volume_val = c.volume;
        if (c.unloadable) h.mixer.unloadable.insert("/music/b.mp3");
        h.log.clear();
        h.clock.t = 150;

        h.eng().play_song_direct("/music/b.mp3");

        EXPECT_EQ(h.out.str(), c.line);
        EXPECT_EQ(h.state.current_file_path, "/music/b.mp3");
        EXPECT_EQ(h.state.current_seek_position, 0.0);
        EXPECT_EQ(h.state.pause_offset, 0);
        EXPECT_EQ(h.state.current_song_length, 180);
        // The failed start leaves these as they were and regenerates no icons.
        EXPECT_TRUE(h.state.is_paused);
        EXPECT_TRUE(h.state.was_playing);
        // Still the start of song A at 100 and not 150: the time of a start is taken over only
        // when the song plays. The pause offset, 30 s after the pause, has gone back to 0 because
        // it belonged to the old song.
        EXPECT_EQ(h.state.song_start_time, 100);
        // The last entry is the step that failed, so play() was not tried after it.
        EXPECT_EQ(h.log.back(), c.unloadable ? "load /music/b.mp3" : "volume nan");
        EXPECT_FALSE(h.mixer.sounding());
    }
}

TEST(PlaybackEngine, PollCostsOneBusyQueryAndReadsTheClockOnlyWhilePlaying) {
    Harness h;
    h.eng().update_progress();  // no song
    // Two polls without a song ask the mixer twice, leave the clock alone and send no position.
    // Each still arms the next poll, otherwise the display would stand still once a song starts.
    h.eng().update_progress();
    EXPECT_EQ(h.mixer.busy_queries, 2);
    EXPECT_EQ(h.clock.reads, 0);
    EXPECT_EQ(h.listener.positions, 0);
    EXPECT_EQ(h.armed, (std::vector<int>{200, 200}));

    h.eng().play_song_direct("/music/a.mp3");
    // The start has read the clock and sent a position of its own, so the costs of the poll are
    // taken as differences from here.
    const int reads = h.clock.reads, draws = h.listener.positions, queries = h.mixer.busy_queries;
    h.eng().update_progress();
    EXPECT_EQ(h.mixer.busy_queries - queries, 1);
    EXPECT_EQ(h.clock.reads - reads, 1);
    EXPECT_EQ(h.listener.positions - draws, 1);
    EXPECT_EQ(h.armed.size(), 3u);
}

// The edge cases of the engine's life, each a short script of user actions
// and polls, with the state it must end in.
TEST(PlaybackEngine, EdgeCaseTable) {
    // What must hold once the script has run. An optional without a value is not checked, while
    // the loads and the output are compared in every case.
    struct Expect {
        std::optional<double> position;   // current_seek_position after the script
        std::optional<bool> paused;       // is_paused
        std::optional<bool> sounding;     // the fake stream plays and is not paused
        std::optional<std::string> file;  // current_file_path ("" = no value)
        std::vector<std::string> loads;   // every file handed to the mixer, in order
        std::string out;                  // standard output
    };
    struct Case {
        const char* name;
        std::function<void(Harness&)> script;
        Expect expect;
    };
    const std::string A = "/music/a.mp3", B = "/music/b.mp3", C = "/music/c.mp3";
    const std::vector<Case> cases = {
        {"pause at 30 s, resume a minute later: shows 30 s",
         [&](Harness& h) {
             // The minute of pause drops out of the position. The song plays from 0 to 30 and
             // again from 90, so the poll at 95 shows 30 + 5 = 35.
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 20;
             EXPECT_DOUBLE_EQ(h.shown_after_poll(), 20.0);
             h.clock.t = 30;
             h.eng().toggle_play_pause();
             h.clock.t = 60;
             EXPECT_EQ(h.shown_after_poll(), 20.0) << "a paused poll moves nothing";
             h.clock.t = 90;
             h.eng().toggle_play_pause();
             EXPECT_DOUBLE_EQ(h.shown_after_poll(), 30.0);
             h.clock.t = 95;
             h.eng().update_progress();
         },
         {35.0, false, true, A, {A}, ""}},
        {"two pauses add up",
         [&](Harness& h) {
             // Played from 0 to 30 and from 90 to 100, which makes 40. The last poll comes at the
             // very moment of the second resume, so nothing is added to that.
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 30;
             h.eng().toggle_play_pause();
             h.clock.t = 90;
             h.eng().toggle_play_pause();
             h.clock.t = 100;
             h.eng().toggle_play_pause();
             h.clock.t = 200;
             h.eng().toggle_play_pause();
             h.eng().update_progress();
         },
         {40.0, false, true, A, {A}, ""}},
        {"seek while paused restarts there and stays paused",
         [&](Harness& h) {
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 10;
             h.eng().toggle_play_pause();
             h.state.is_seeking = true;
             h.state.current_seek_position = 100;  // the seek bar's drag
             h.eng().seek_to_position(100);
             h.state.is_seeking = false;
             // A seek starts the stream at the new place, so the pause has to follow straight
             // after it. The listeners are told when both are done, and no play state is sent
             // because the song was paused before and still is.
             EXPECT_EQ(std::vector<std::string>(h.log.end() - 3, h.log.end()),
                       (std::vector<std::string>{
                           "play_from " + std::to_string(100.0), "pause",
                           "position " + std::to_string(100.0) + "/" + std::to_string(180.0) + " seek"}));
             h.clock.t = 50;
             EXPECT_EQ(h.shown_after_poll(), 100.0);
             h.eng().toggle_play_pause();
             h.clock.t = 52;
             h.eng().update_progress();
         },
         {102.0, false, true, A, {A}, ""}},
        {"clock ahead of the stream: position stops at the length",
         [&](Harness& h) {
             // The end of a song is the mixer's to tell, not the clock's. At 185 s the stream is
             // still busy, so the position rests at the length of 180 and no next song is started.
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 179.9;
             EXPECT_DOUBLE_EQ(h.shown_after_poll(), 179.9);
             h.clock.t = 185;
             h.eng().update_progress();
         },
         {180.0, false, true, A, {A}, ""}},
        {"length 0: position stays 0 and seeking is refused",
         [&](Harness& h) {
             // A length of 0 also caps the position at 0. The loop over the log shows that the
             // seek to 20 did not reach the mixer, and the song itself plays on.
             h.durations[A] = 0;
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 50;
             h.eng().update_progress();
             h.eng().seek_to_position(20);
             for (const auto& l : h.log) EXPECT_EQ(l.rfind("play_from", 0), std::string::npos);
             h.clock.t = 60;
             h.eng().update_progress();
         },
         {0.0, false, true, A, {A}, ""}},
        {"end while the button is held on the seek strip: the release restarts, no end handled",
         [&](Harness& h) {
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 170;
             h.eng().update_progress();
             // While the pointer holds the strip, the poll neither moves the knob nor handles the
             // end. The two polls at 181 therefore leave was_playing set, and the release starts
             // the finished song again at 40. Four seconds later, at 185, the position is 44.
             h.state.is_seeking = true;  // press
             h.mixer.finish();
             h.clock.t = 181;
             h.state.current_seek_position = 40;  // drag
             h.eng().update_progress();
             h.eng().update_progress();
             EXPECT_EQ(h.state.current_seek_position, 40) << "the poll leaves the knob to the pointer";
             EXPECT_TRUE(h.state.was_playing);
             h.eng().seek_to_position(40);  // release
             h.state.is_seeking = false;
             h.clock.t = 185;
             h.eng().update_progress();
         },
         {44.0, false, true, A, {A}, ""}},
        {"repeat one restarts the song from 0 with its library record",
         [&](Harness& h) {
             h.state.repeat_mode = RepeatMode::ONE;
             // The first start carries a title that is not in the library. The repeat does not
             // reuse it and shows "Song B" from the record.
             Song row;
             row.title = "Row title";
             h.clock.t = 0;
             h.eng().play_song_direct(B, row);
             h.clock.t = 180;
             h.eng().update_progress();
             h.mixer.finish();
             h.clock.t = 181;
             h.eng().update_progress();
             // An ASSERT inside a lambda leaves only the lambda. The checks after the script still
             // run for this case.
             ASSERT_TRUE(h.shown_info());
             EXPECT_EQ(h.shown_info()->title, "Song B");
             // The restart counts from the poll that noticed the end, at 181, and not from the
             // calculated end at 180.
             EXPECT_EQ(h.state.song_start_time, 181);
             EXPECT_TRUE(h.state.was_playing);
             h.mixer.finish();
             h.clock.t = 400;
             h.eng().update_progress();
         },
         {0.0, false, true, B, {B, B, B}, ""}},
        {"repeat off: the end of the last song starts the first",
         [&](Harness& h) {
             h.eng().play_song_direct(C);
             h.mixer.finish();
             h.eng().update_progress();
         },
         {0.0, false, true, A, {C, A}, ""}},
        {"repeat all: the end goes on to the next song",
         [&](Harness& h) {
             h.state.repeat_mode = RepeatMode::ALL;
             h.eng().play_song_direct(A);
             h.mixer.finish();
             h.eng().update_progress();
         },
         {0.0, false, true, B, {A, B}, ""}},
        {"failed start while playing is skipped at the next poll",
         [&](Harness& h) {
             // The failed start has stopped song A but left was_playing set. The next poll finds
             // the mixer idle, takes this for the end of a song and steps on from B, which is
             // current, to C.
             h.mixer.unloadable.insert(B);
             h.eng().play_song_direct(A);
             h.eng().play_song_direct(B);
             EXPECT_EQ(h.state.current_file_path, B);
             h.eng().update_progress();
         },
         {0.0, false, true, C, {A, B, C}, "再生エラー: cannot open /music/b.mp3\n"}},
        {"failed start with repeat one: tried once more, then resting",
         [&](Harness& h) {
             // The first poll takes the idle mixer for an end and tries B again. That failure
             // leaves was_playing false, so the two polls after it try nothing. Hence three loads
             // and two lines, and no endless retry of a broken file.
             h.state.repeat_mode = RepeatMode::ONE;
             h.mixer.unloadable.insert(B);
             h.eng().play_song_direct(A);
             h.eng().play_song_direct(B);
             h.eng().update_progress();
             h.eng().update_progress();
             h.eng().update_progress();
             EXPECT_FALSE(h.state.was_playing);
         },
         {0.0,
          false,
          false,
          B,
          {A, B, B},
          "再生エラー: cannot open /music/b.mp3\n再生エラー: cannot open /music/b.mp3\n"}},
        {"all folders removed while playing: the end finds nothing to play",
         [&](Harness& h) {
             // Removing the song stops the stream and clears the path but keeps the last position,
             // 10 s. The poll then finds an end with an empty list and comes to rest.
             h.eng().play_song_direct(A);
             h.clock.t += 10;
             h.eng().update_progress();
             h.eng().clear_current_song();
             h.filtered.clear();  // the reloaded, empty library
             h.eng().update_progress();
             EXPECT_FALSE(h.state.was_playing);
             h.eng().update_progress();
         },
         {10.0, false, false, "", {A}, ""}},
        {"all folders removed while playing in repeat one: nothing starts",
         [&](Harness& h) {
             // The shown list still has its three songs here. An end that fell through from repeat
             // one to the play order would start one of them, and the list of loads would show it.
             h.state.repeat_mode = RepeatMode::ONE;
             h.eng().play_song_direct(A);
             h.eng().clear_current_song();
             h.eng().update_progress();
             EXPECT_FALSE(h.state.was_playing);
         },
         {0.0, false, false, "", {A}, ""}},
        {"all folders removed while paused: first press only unpauses, the next starts the list",
         [&](Harness& h) {
             // The pause outlives the song it belonged to: the poll skips a paused engine, so the
             // first press can only lift the pause. After that there is no current file, and the
             // second press starts the first song of the new list.
             h.eng().play_song_direct(A);
             h.eng().toggle_play_pause();
             h.eng().clear_current_song();
             h.filtered.clear();
             h.eng().update_progress();
             EXPECT_TRUE(h.state.is_paused);
             h.eng().toggle_play_pause();
             EXPECT_FALSE(h.state.is_paused);
             EXPECT_FALSE(h.mixer.sounding());
             EXPECT_EQ(h.loads().size(), 1u);
             h.filtered = {*h.library.get_song_by_filepath(C)};  // a new scan
             h.eng().toggle_play_pause();
         },
         {0.0, false, true, C, {A, C}, ""}},
        {"play/pause while resting plays nothing",
         [&](Harness& h) {
             // A direct start does not need the song to be in the shown list. The list matters at
             // the end, where the empty one leaves A current but silent; the press then resumes a
             // stream that is not there and tells "stopped".
             h.filtered.clear();  // the end finds an empty play order
             h.eng().play_song_direct(A);
             h.mixer.finish();
             h.eng().update_progress();
             h.eng().toggle_play_pause();
             EXPECT_EQ(h.log.back(), "state stopped");
             EXPECT_EQ(h.log[h.log.size() - 2], "resume");
         },
         {0.0, false, false, A, {A}, ""}},
        {"failed seek: console line, times kept, the end is handled next",
         [&](Harness& h) {
             // The failed seek leaves the start time and the pause offset at 0, yet the mixer has
             // nothing playing any more. The next poll handles that as the end of A and starts B,
             // with the seek error as the only line printed.
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 20;
             h.mixer.seek_fails = true;
             h.eng().seek_to_position(90);
             EXPECT_EQ(h.state.song_start_time, 0);
             EXPECT_EQ(h.state.pause_offset, 0);
             h.eng().update_progress();
         },
         {0.0, false, true, B, {A, B}, "シークエラー: position not supported\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each script, so that no clock, log or setting carries over from the
        // case before.
        Harness h;
        c.script(h);
        const Expect& e = c.expect;
        if (e.position) EXPECT_DOUBLE_EQ(h.state.current_seek_position, *e.position);
        if (e.paused) EXPECT_EQ(h.state.is_paused, *e.paused);
        if (e.sounding) EXPECT_EQ(h.mixer.sounding(), *e.sounding);
        if (e.file) EXPECT_EQ(h.state.current_file_path.value_or(""), *e.file);
        EXPECT_EQ(h.loads(), e.loads);
        EXPECT_EQ(h.out.str(), e.out);
    }
}

TEST(PlaybackEngine, PlayPauseWithNoFileStartsTheFirstFilteredSong) {
    struct Case {
        const char* name;
        bool empty_list;
        PlaybackMode mode;
        std::vector<std::string> loads;
    };
    const std::vector<Case> cases = {
        {"list mode", false, PlaybackMode::LIST, {"/music/c.mp3"}},
        {"album mode: starts the list's first song, mode unchanged",
         false,
         PlaybackMode::ALBUM,
         {"/music/c.mp3"}},
        {"empty list: nothing starts", true, PlaybackMode::LIST, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.state.playback_mode = c.mode;
        // Sorted so that the library's last song comes first; the whole Song
        // goes along as the song info.
        h.filtered = {h.library.all_songs_data()[2], h.library.all_songs_data()[0]};
        // This title is in the shown list but not in the library. Finding it in the start event
        // proves that the list's own Song was passed along and not looked up again by its path.
        h.filtered[0].title = "Shown title";
        if (c.empty_list) h.filtered.clear();
        h.eng().toggle_play_pause();
        EXPECT_EQ(h.loads(), c.loads);
        EXPECT_EQ(h.state.playback_mode, c.mode);
        EXPECT_EQ(h.log.back(), c.empty_list ? "state stopped" : "state playing")
            << "the play state is told in every case";
        if (!c.empty_list) {
            ASSERT_TRUE(h.shown_info());
            EXPECT_EQ(h.shown_info()->title, "Shown title");
        }
    }
}

// Every command through the engine, with the events each listener hears, in
// the order the listeners subscribed.
TEST(PlaybackEvents, EachCommandTellsEveryListenerInSubscriptionOrder) {
    const std::string A = "/music/a.mp3", B = "/music/b.mp3";
    auto num = [](double v) { return std::to_string(v); };
    // Builds the line RecordingListener writes, with the default length of 180 s.
    auto pos = [&](double s, const char* change, bool has_song = true) {
        return "position " + num(s) + "/" + num(180.0) + (has_song ? " " : " nosong ") + change;
    };
    auto song = [&](const std::string& p) { return "song " + p + " length=" + num(180.0); };
    // `before` brings the engine into position and what it causes is discarded; `command` is the
    // one step whose events are compared. A press that starts a song lists "state playing" twice,
    // because the start tells it and the press tells it again at its end.
    struct Case {
        const char* name;
        std::function<void(Harness&)> before;
        std::function<void(Harness&)> command;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"start",
         [](Harness&) {},
         [&](Harness& h) { h.eng().play_song_direct(A); },
         {song(A), pos(0, "start"), "state playing"}},
        {"failed start: shown, but no play state",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.mixer.unloadable.insert(B);
         },
         [&](Harness& h) { h.eng().play_song_direct(B); },
         {song(B), pos(0, "start")}},
        {"pause",
         [&](Harness& h) { h.eng().play_song_direct(A); },
         [](Harness& h) { h.eng().toggle_play_pause(); },
         {"state paused"}},
        {"resume",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.eng().toggle_play_pause();
         },
         [](Harness& h) { h.eng().toggle_play_pause(); },
         {"state playing"}},
        {"press while resting",
         [&](Harness& h) {
             h.filtered.clear();
             h.eng().play_song_direct(A);
             h.mixer.finish();
             h.eng().update_progress();
         },
         [](Harness& h) { h.eng().toggle_play_pause(); },
         {"state stopped"}},
        {"press with nothing loaded starts the list's first song",
         [](Harness&) {},
         [](Harness& h) { h.eng().toggle_play_pause(); },
         {song(A), pos(0, "start"), "state playing", "state playing"}},
        {"seek",
         [&](Harness& h) { h.eng().play_song_direct(A); },
         [](Harness& h) { h.eng().seek_to_position(42.5); },
         {pos(42.5, "seek")}},
        {"seek while paused",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.eng().toggle_play_pause();
         },
         [](Harness& h) { h.eng().seek_to_position(6.5); },
         {pos(6.5, "seek")}},
        {"failed seek tells nothing",
         [&](Harness& h) {
             // Nothing was moved, so a position event would send the displays to a place that is
             // not playing.
             h.eng().play_song_direct(A);
             h.mixer.seek_fails = true;
         },
         [](Harness& h) { h.eng().seek_to_position(42); },
         {}},
        {"poll while playing",
         [&](Harness& h) {
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 20;
         },
         [](Harness& h) { h.eng().update_progress(); },
         {pos(20, "playing")}},
        {"poll while paused tells nothing",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.eng().toggle_play_pause();
         },
         [](Harness& h) { h.eng().update_progress(); },
         {}},
        {"poll while seeking tells nothing",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.eng().set_seeking(true);
             h.eng().set_seek_position(99);
         },
         [](Harness& h) { h.eng().update_progress(); },
         {}},
        {"end followed by the next song",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.mixer.finish();
         },
         [](Harness& h) { h.eng().update_progress(); },
         {song(B), pos(0, "start"), "state playing"}},
        {"end with nothing to follow",
         [&](Harness& h) {
             h.eng().play_song_direct(A);
             h.filtered.clear();
             h.mixer.finish();
         },
         [](Harness& h) { h.eng().update_progress(); },
         {"stopped"}},
        {"volume",
         [](Harness&) {},
         [](Harness& h) { EXPECT_TRUE(h.eng().set_volume(35)); },
         {"volume 35", "volume applied 35"}},
        // Shown, but not worth keeping: no "applied".
        {"volume the mixer refuses",
         [](Harness& h) { h.mixer.refuse_volume = true; },
         [](Harness& h) { EXPECT_FALSE(h.eng().set_volume(35)); },
         {"volume 35"}},
        {"shuffle", [](Harness&) {}, [](Harness& h) { h.eng().set_shuffle(true); }, {"shuffle on"}},
        {"repeat",
         [](Harness&) {},
         [](Harness& h) { h.eng().set_repeat_mode(RepeatMode::ONE); },
         {"repeat 2"}},
        {"all folders removed",
         [&](Harness& h) {
             // The last position and length go along with the "cleared" event, marked as having no
             // song. "stopped" comes before it.
             h.clock.t = 0;
             h.eng().play_song_direct(A);
             h.clock.t = 10;
             h.eng().update_progress();
         },
         [](Harness& h) { h.eng().clear_current_song(); },
         {"stopped", pos(10, "cleared", false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // A log apart from the harness's own, so that mixer calls and the harness's listener do
        // not mix with the two under test.
        Log heard;
        RecordingListener first(heard, "1"), second(heard, "2");
        h.eng().add_listener(first);
        h.eng().add_listener(second);
        c.before(h);
        heard.clear();
        c.command(h);
        Log expected;
        for (const auto& e : c.events) {
            // Both listeners hear one event before the next is sent. Two events expected are four
            // lines in the order 1, 2, 1, 2 and not 1, 1, 2, 2.
            expected.push_back("1: " + e);
            expected.push_back("2: " + e);
        }
        EXPECT_EQ(heard, expected);
        // A removed listener hears nothing more.
        h.eng().remove_listener(first);
        heard.clear();
        // Sent after `first` has been removed, so the one line expected comes from the listener
        // that is left.
        h.eng().set_shuffle(false);
        EXPECT_EQ(heard, Log{"2: shuffle off"});
    }
}

// A listener that removes another (say, a window closing an add-on) from
// inside an event: the removed one is not called for that event any more.
TEST(PlaybackEvents, AListenerRemovedDuringAnEventIsNotCalled) {
    struct Remover : PlaybackListener {
        PlaybackEngine* engine = nullptr;
        PlaybackListener* victim = nullptr;
        // Runs in the middle of the engine's walk over its listeners. The walk has to survive the
        // removal of an entry it has not reached yet, and still get to the one behind it.
        void on_shuffle_changed(bool) noexcept override { engine->remove_listener(*victim); }
    };
    Harness h;
    Log heard;
    Remover remover;
    RecordingListener removed(heard, "removed"), kept(heard, "kept");
    remover.engine = &h.eng();
    remover.victim = &removed;
    // Subscribed first, so that it is called before the listener it removes; the other way round
    // the victim would already have heard the event.
    h.eng().add_listener(remover);
    h.eng().add_listener(removed);
    h.eng().add_listener(kept);
    h.eng().set_shuffle(true);
    EXPECT_EQ(heard, Log{"kept: shuffle on"});
}

TEST(PlaybackEvents, SettersWriteTheStateAndTheMixer) {
    Harness h;
    EXPECT_TRUE(h.eng().set_volume(35));
    EXPECT_EQ(h.state.current_volume_val, 35);
    EXPECT_DOUBLE_EQ(h.mixer.volume, 0.35);
    // 140 is brought down to 100 before it is stored, and the call still counts as a success.
    EXPECT_TRUE(h.eng().set_volume(140));  // clamped like the bar
    EXPECT_EQ(h.state.current_volume_val, 100);
    h.mixer.refuse_volume = true;
    EXPECT_FALSE(h.eng().set_volume(20));  // refused, and still the one shown
    // The state follows the control even when the mixer refuses, so the engine shows 20 while the
    // mixer keeps its former level. The false result is how a caller learns of the difference.
    EXPECT_EQ(h.state.current_volume_val, 20);
    h.eng().set_shuffle(true);
    EXPECT_TRUE(h.state.is_shuffle);
    h.eng().set_repeat_mode(RepeatMode::ALL);
    EXPECT_EQ(h.state.repeat_mode, RepeatMode::ALL);
    h.eng().set_seeking(true);
    h.eng().set_seek_position(12.25);
    EXPECT_TRUE(h.state.is_seeking);
    EXPECT_EQ(h.state.current_seek_position, 12.25);
    // The three modes form a ring, so pressing the repeat button three times comes back to where
    // it began.
    EXPECT_EQ(next_repeat_mode(RepeatMode::OFF), RepeatMode::ALL);
    EXPECT_EQ(next_repeat_mode(RepeatMode::ALL), RepeatMode::ONE);
    EXPECT_EQ(next_repeat_mode(RepeatMode::ONE), RepeatMode::OFF);
}

// Presses quicker than songs load: each press steps the play order at once,
// and only the song the last press points at is loaded. The end state, the
// play order and the console match the same presses handled one by one.
TEST(QuickPresses, ThousandPressesLoadOnlyTheLastSong) {
    // Songs a to d are in Album X and e to g in Album Y. Track numbers run against the names, from
    // 7 for a down to 1 for g, so an order by track differs from an order by name.
    std::vector<SongRecord> records;
    for (int i = 0; i < 7; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        records.push_back(
            record("/music/" + name + ".mp3", "Song " + name, i < 4 ? "Album X" : "Album Y", 7 - i));
    }
    struct Case {
        const char* name;
        bool album_mode;
        bool shuffle;
        int direction;  // +1 next, -1 previous
        // 0.002 and 0.039 lie within the engine's wait, so each press replaces the start before
        // it. 0.05 lies past it, so every press gets its own load, 1000 in all.
        double apart;   // seconds between presses
        std::set<std::string> unloadable;
        std::size_t loads;  // expected of the coalesced run
    };
    const std::vector<Case> cases = {
        {"next in list order", false, false, +1, 0.002, {}, 1},
        {"previous in list order", false, false, -1, 0.002, {}, 1},
        {"next in album order", true, false, +1, 0.002, {}, 1},
        {"shuffle", false, true, +1, 0.002, {}, 1},
        {"the last song fails to load", false, false, +1, 0.002, {"/music/g.mp3"}, 1},
        {"just quicker than the wait", false, false, +1, 0.039, {}, 1},
        {"presses slower than the wait each start their song", false, false, +1, 0.05, {}, 1000},
    };
    // With seven songs listed from a to g, 1000 steps are 142 rounds and 6 more. Going forward
    // from a, the last press lands on g, the song that one case makes unloadable.
    const int presses = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What a user could notice after the presses, taken from both runs so that they can be
        // compared field by field.
        struct Run {
            std::string file;
            std::vector<std::string> loads;
            std::string out;
            std::optional<std::string> shown_title;
            bool playing = false;
            PlaybackMode mode = PlaybackMode::LIST;
            double started_after = -1;  // seconds from the last press to the last load
        };
        // Plays the same presses on a fresh harness. The two runs differ only in how a song is
        // started, so a difference in the result comes from gathering the presses.
        auto run = [&](bool coalesced) {
            Harness h(records);
            h.mixer.unloadable = c.unloadable;
            // Starts as the program does (coalesced) or one by one; shuffle
            // draws a fixed sequence.
            struct Parts : ShownSongs, SongStarter, RandomIndex {
                // Stands in for the harness's own order parts, which start songs directly and draw
                // 0 in shuffle.
                Parts(Harness& h, bool coalesced) : h(h), coalesced(coalesced) {}
                Harness& h;
                bool coalesced;
                std::size_t draws = 0;
                std::vector<Song> filtered_songs() const override { return h.filtered; }
                std::uint64_t stamp() const override { return 0; }
                void start_song(const std::string& p, const std::optional<Song>& i) override {
                    if (coalesced)
                        h.eng().request_song_start(p, i);
                    else
                        h.eng().play_song_direct(p, i);
                }
                // A fixed sequence that does not repeat too soon: for n = 7 it draws 3, 1, 6, 4,
                // 2, 0, 5. The counter starts at 0 in both runs, so both shuffle alike as long as
                // each press draws equally often.
                std::size_t below(std::size_t n) override { return (draws++ * 5 + 3) % n; }
            } parts(h, coalesced);
            PlayOrder order(h.state, parts, nullptr, parts, parts);
            h.state.is_shuffle = c.shuffle;
            if (c.album_mode)
                order.play_album_by_name("Album X");
            else
                order.play_music_by_item(
                    {"01", "Song a", "Album X", "Artist of Song a", "Genre", "/music/a.mp3"});
            // Lets the first song start fully. Its load is then wiped from the log, which leaves
            // the loads caused by the presses.
            h.run_deferred();
            h.log.clear();
            for (int i = 0; i < presses; ++i) {
                // The pause lies between two presses, so none is added before the first and the
                // clock stands at the last press when the loop ends.
                if (i > 0) h.advance(c.apart);
                if (c.direction > 0)
                    order.play_next_song();
                else
                    order.play_prev_song();
            }
            const double last_press = h.clock.t;
            Run r;
            while (h.eng().has_pending_start() && h.clock.t - last_press < 1) h.advance(0.001);
            // Measured in steps of 1 ms and before run_deferred(), which moves the clock by whole
            // seconds and would spoil the figure.
            r.started_after = h.clock.t - last_press;
            h.run_deferred();
            r.file = h.state.current_file_path.value_or("");
            r.loads = h.loads();
            r.out = h.out.str();
            if (h.shown_info()) r.shown_title = h.shown_info()->title;
            r.playing = h.mixer.sounding();
            r.mode = h.state.playback_mode;
            return r;
        };
        const Run one_by_one = run(false);
        const Run quick = run(true);
        EXPECT_EQ(quick.file, one_by_one.file);
        EXPECT_EQ(quick.shown_title, one_by_one.shown_title);
        EXPECT_EQ(quick.playing, one_by_one.playing);
        EXPECT_EQ(quick.mode, one_by_one.mode);
        // Handled one by one, each press loads its song, so this also proves that the comparison
        // run did not gather any.
        EXPECT_EQ(one_by_one.loads.size(), static_cast<std::size_t>(presses));
        ASSERT_EQ(quick.loads.size(), c.loads);
        // The file loaded last is the current one: gathering the presses must not leave the state
        // on one song and the mixer on another.
        EXPECT_EQ(quick.loads.back(), quick.file);
        if (c.loads == 1) {
            // Only the last song is tried, so only its line can show.
            const std::string line =
                c.unloadable.count(quick.file) ? "再生エラー: cannot open " + quick.file + "\n" : "";
            EXPECT_EQ(quick.out, line);
            // The single run may have printed a line at each pass over the broken song, so only
            // the end of its output is compared. The size is checked first because the subtraction
            // is unsigned and would wrap round.
            EXPECT_TRUE(one_by_one.out.size() >= line.size() &&
                        one_by_one.out.compare(one_by_one.out.size() - line.size(), line.size(), line) == 0);
        } else {
            // When every press has its own load, the two runs must agree in the whole list of
            // files and in the whole output.
            EXPECT_EQ(quick.loads, one_by_one.loads);
            EXPECT_EQ(quick.out, one_by_one.out);
        }
        // Well inside the 100 ms in which the window is to answer.
        EXPECT_LE(quick.started_after, START_COALESCE_MS / 1000.0 + 0.005) << "the last song starts soon";
    }
}

// While a start is on its way, other commands see the new song: they run the
// pending start first, and the poll does not take the old stream's end or
// position for the new song's.
TEST(QuickPresses, OtherCommandsRunAPendingStartFirst) {
    const std::string A = "/music/a.mp3", B = "/music/b.mp3";
    struct Case {
        const char* name;
        std::function<void(Harness&)> command;
        // Taken before any timer runs. {A, B} means the command itself ran the pending start, {A}
        // that it left it waiting, and {A, A} that B was given up without being opened.
        std::vector<std::string> loads;  // after the command, before the event loop turns
        std::optional<bool> paused;
        double position = 0;  // after the event loop has turned
    };
    const std::vector<Case> cases = {
        {"pause pauses the new song", [](Harness& h) { h.eng().toggle_play_pause(); }, {A, B}, true},
        {"seek seeks in the new song", [](Harness& h) { h.eng().seek_to_position(30); }, {A, B}, false, 30},
        {"removal of all folders stops the new song",
         [](Harness& h) { h.eng().clear_current_song(); },
         {A, B},
         std::nullopt},
        {"a poll waits", [](Harness& h) { h.eng().update_progress(); }, {A}, std::nullopt},
        {"a direct start wins over the request",
         [&](Harness& h) { h.eng().play_song_direct(A); },
         {A, A},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.clock.t = 0;
        h.eng().play_song_direct(A);
        h.clock.t = 170;
        // The request makes B current at once while the mixer still has A. Finishing A below
        // creates the trap: idle mixer, new path, old start time of 0 with the clock at 170.
        h.eng().request_song_start(B);
        EXPECT_EQ(h.state.current_file_path, B) << "current at once";
        EXPECT_TRUE(h.eng().has_pending_start());
        h.mixer.finish();  // the old song ends meanwhile
        c.command(h);
        EXPECT_EQ(h.loads(), c.loads);
        if (c.paused) EXPECT_EQ(h.state.is_paused, *c.paused);
        const std::size_t loaded = h.loads().size();
        h.run_deferred();
        // Only the poll leaves a single load behind, and the timer must then add B's. In the other
        // cases the start has been run or replaced, so the timer must add nothing.
        EXPECT_EQ(h.loads().size(), loaded == 1 ? 2u : loaded) << "the pending start ran exactly once";
        // Zero wherever the case names no position: a poll that mistook A's clock for B's would
        // show 170 here.
        EXPECT_EQ(h.state.current_seek_position, c.position);
        EXPECT_EQ(h.out.str(), "");
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Matches by prefix, so "play" also finds "play_from" and "stop" also finds the listener's
// "stopped". A check that something is absent is strict because of this; a check for one exact
// call compares whole entries instead.
bool logged(const Log& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The next song is queued in the mixer once the end is near; when the stream
// has gone on into it, the poll handles the end as always, and the start of
// that song keeps the stream that already plays it.
TEST(Gapless, TheJoinedSongPlaysOnAndEveryDisplayFollows) {
    Harness h;
    h.gapless = true;
    h.durations["/music/a.mp3"] = 30;
    h.eng().play_song_direct("/music/a.mp3");
    // Of 30 s, 11 are left at this poll and nothing is queued. At the next one 9.5 are left and b
    // goes into the queue, so the lead lies between the two.
    h.clock.t += 19;
    h.eng().update_progress();
    EXPECT_FALSE(logged(h.log, "queue ")) << "queued long before the end";
    h.clock.t += 1.5;
    h.eng().update_progress();
    EXPECT_TRUE(logged(h.log, "queue /music/b.mp3"));

    h.log.clear();
    h.clock.t += 9.6;
    h.mixer.join();
    // The clock now stands at 19 + 1.5 + 9.6 = 30.1 s, which fits a song of 30 s and a tenth
    // already heard of the next.
    h.mixer.join_played = 0.1;
    h.eng().update_progress();
    EXPECT_TRUE(logged(h.log, "adopt /music/b.mp3"));
    EXPECT_TRUE(logged(h.log, "song /music/b.mp3"));
    EXPECT_TRUE(logged(h.log, "state playing"));
    for (const char* cut : {"stop", "load ", "play"})
        EXPECT_FALSE(logged(h.log, cut)) << cut << ": the join was cut";
    EXPECT_EQ(h.state.current_file_path, "/music/b.mp3");
    // The start is dated back by what has been heard, so that the position begins at 0.1 and not
    // at 0, behind the sound.
    EXPECT_DOUBLE_EQ(h.state.song_start_time, h.clock.t - 0.1);
    EXPECT_NEAR(h.state.current_seek_position, 0.1, 1e-9);
    EXPECT_TRUE(h.out.str().empty());
}

// What the end starts is decided at the end: a play order changed since the
// queueing (the queued song filtered out) or repeat one cut to the right song.
TEST(Gapless, AJoinIntoAnotherSongThanThePlayOrdersIsCut) {
    struct Case {
        const char* name;
        bool filter_b_out;
        RepeatMode repeat;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"filtered out after the queue", true, RepeatMode::OFF, "/music/c.mp3"},
        {"repeat one set after the queue", false, RepeatMode::ONE, "/music/a.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.gapless = true;
        // Five seconds are less than the lead for queueing, so b is queued as soon as a starts and
        // no poll is needed before the join.
        h.durations["/music/a.mp3"] = 5;
        h.eng().play_song_direct("/music/a.mp3");
        ASSERT_TRUE(logged(h.log, "queue /music/b.mp3")) << "a short song is queued behind at its start";
        h.mixer.join();
        // Index 1 is b, which leaves a and c in the list. The stream is already playing b, but the
        // play order asked at the end answers c.
        if (c.filter_b_out) h.filtered.erase(h.filtered.begin() + 1);
        if (c.repeat != RepeatMode::OFF) h.state.repeat_mode = c.repeat;
        h.clock.t += 5.1;
        h.eng().update_progress();
        // The fake logs an adoption only when it is accepted, so no entry means the joined stream
        // was given up. The right song then comes through an ordinary load.
        EXPECT_FALSE(logged(h.log, "adopt "));
        EXPECT_EQ(h.loads().back(), c.expected);
        EXPECT_EQ(h.state.current_file_path, c.expected);
    }
}

// A play order changed between the queueing and the end (a file of the
// library deleted, a filter, a sort) has the song it now gives queued within
// a poll, so the join goes into that one; an order that gives the same song
// leaves the queued one alone.
TEST(Gapless, AChangedPlayOrderIsQueuedAgainBeforeTheJoin) {
    struct Case {
        const char* name;
        bool stamped;            // the stamp moves only with `filtered`
        // Positions in the list a, b, c. With {2, 1, 0} the list reads c, b, a, so a is last and
        // the order wraps round to c; with {0, 2}, c simply moves up behind a.
        std::vector<int> order;  // default records left in the list, in list order
        const char* next;        // what the end goes on into; empty: nothing
        // The first queueing of b counts, so 2 means it was replaced once and 1 that it was left
        // alone or dropped without a successor.
        int queueings;           // queue calls in all
    };
    const std::vector<Case> cases = {
        {"queued song gone from the library", true, {0, 2}, "/music/c.mp3", 2},
        {"list sorted backwards", true, {2, 1, 0}, "/music/c.mp3", 2},
        {"sorted backwards, stamp moving at every poll", false, {2, 1, 0}, "/music/c.mp3", 2},
        {"reloaded, same order", true, {0, 1, 2}, "/music/b.mp3", 1},
        {"stamp moving at every poll, same order", false, {0, 1, 2}, "/music/b.mp3", 1},
        {"everything filtered out", true, {}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.gapless = true;
        h.stamped = c.stamped;
        // Builds the engine anew with the case's way of stamping. The listener has to subscribe
        // again, since the subscriptions went with the old engine.
        h.build_engine();
        h.engine->add_listener(h.listener);
        const std::vector<Song> all = h.filtered;
        h.durations["/music/a.mp3"] = 30;
        h.eng().play_song_direct("/music/a.mp3");
        // Nine of the 30 seconds are left, near enough to the end for b to be queued.
        h.clock.t += 21;
        h.eng().update_progress();
        ASSERT_TRUE(logged(h.log, "queue /music/b.mp3"));

        h.filtered.clear();
        for (int i : c.order) h.filtered.push_back(all[i]);
        // The stamp moves even where the list comes out the same. This separates a reload from a
        // real change: the engine has to ask again, and must not queue the same song twice.
        ++h.stamp;
        h.clock.t += 0.2;
        h.eng().update_progress();
        // The poll before this loop has to do the queueing again. These five must add nothing,
        // even when the stamp differs at each of them.
        for (int i = 0; i < 5; ++i) {
            h.clock.t += 0.2;
            h.eng().update_progress();
        }
        EXPECT_EQ(std::count_if(h.log.begin(), h.log.end(),
                                [](const std::string& l) { return l.rfind("queue ", 0) == 0; }),
                  c.queueings);

        // 21 + 1.2 + 8 makes 30.2 s, just past the end of song a.
        h.clock.t += 8;
        if (*c.next) {
            h.mixer.join();
            h.eng().update_progress();
            EXPECT_TRUE(logged(h.log, std::string("adopt ") + c.next)) << "the join was cut";
            EXPECT_EQ(h.state.current_file_path, c.next);
        } else {
            EXPECT_TRUE(logged(h.log, "drop"));
            h.mixer.finish();
            h.eng().update_progress();
        }
        // Compares whole entries, so the listener's "stopped" does not count. A second "stop"
        // would mean that the change of songs went through an ordinary start.
        EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "stop"), 1) << "only the first start stops";
    }
}

// The last run's song at start-up: with an output it is loaded, paused and
// moved to its place in silence; without one it is shown there all the
// same, quietly, and each Play tries again from there, with one line per
// failure, until it plays.
TEST(Restore, TheSongWaitsAtItsPlaceUntilPlayCanLoadIt) {
    const std::string A = "/music/a.mp3";
    for (const bool async : {false, true}) {
        for (const bool output : {true, false}) {
            SCOPED_TRACE(std::string(async ? "opening away" : "in place") + (output ? ", output" : ", none"));
            Harness h;
            h.mixer.async = async;
            h.durations[A] = 30;
            // A missing output is played by a file that will not load; all the engine sees in
            // either case is a failed load and its message.
            if (!output) h.mixer.unloadable.insert(A);
            std::size_t opens = 0;
            // Finishes the load asked for last, if there is a new one. A press that merely resumes
            // a loaded song opens nothing, hence the check of the size, and with files opened in
            // place the call does nothing.
            auto opened = [&] {
                if (async && h.mixer.opening.size() > opens) h.mixer.open_done(opens++);
            };
            h.eng().restore_song(A, std::nullopt, 12.5);
            opened();
            EXPECT_TRUE(h.out.str().empty()) << "nothing printed at start";
            EXPECT_EQ(h.state.current_file_path, A);
            // The same with and without an output: a failure at start-up must cost neither the
            // song nor its place.
            EXPECT_DOUBLE_EQ(h.state.current_seek_position, 12.5);
            EXPECT_DOUBLE_EQ(h.state.pause_offset, 12.5);
            EXPECT_EQ(h.eng().play_state(), PlayState::PAUSED);
            EXPECT_TRUE(logged(h.log, "state paused"));
            // The stream is moved into place in silence, but that concerns the mixer's level
            // alone. The user's setting must not be left at 0.
            EXPECT_DOUBLE_EQ(h.state.current_volume_val, 20);
            EXPECT_FALSE(h.mixer.sounding());
            EXPECT_EQ(logged(h.log, "play_from " + std::to_string(12.5)), output);

            if (!output) {
                h.eng().toggle_play_pause();
                opened();
                EXPECT_EQ(h.out.str(), "再生エラー: cannot open /music/a.mp3\n");
                // The press failed, yet the engine is still paused at 12.5, so the next press
                // takes the same road again. A state of stopped would lose the place.
                EXPECT_EQ(h.eng().play_state(), PlayState::PAUSED);
                EXPECT_DOUBLE_EQ(h.state.current_seek_position, 12.5) << "the place is kept";
                h.mixer.unloadable.clear();  // an output now
            }
            // From here the log holds the final press alone, so the next check cannot be met by
            // the play_from of the restore.
            h.log.clear();
            h.eng().toggle_play_pause();
            opened();
            EXPECT_TRUE(h.mixer.sounding());
            EXPECT_EQ(h.eng().play_state(), PlayState::PLAYING);
            // With an output the stream has been waiting, paused, at 12.5 and only needs to be
            // resumed. Without one nothing was loaded, so this press has to start it from there.
            EXPECT_EQ(logged(h.log, "play_from " + std::to_string(12.5)), !output)
                << "started from its place";
            EXPECT_DOUBLE_EQ(h.mixer.volume, 0.2);
            h.clock.t += 1;
            // One second after 12.5. The start time must have been dated back by the restored
            // place, or the poll would show 1.
            EXPECT_NEAR(h.shown_after_poll(), 13.5, 1e-9);
            const std::string printed = h.out.str();
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), output ? 0 : 1);
        }
    }
}

// A lost output pauses the song with one console line; its return resumes
// it, but never a song the user paused.
TEST(OutputLoss, PausesWithOneLineAndResumesWhenTheOutputReturns) {
    for (const bool user_paused : {false, true}) {
        SCOPED_TRACE(user_paused ? "paused by the user first" : "playing");
        Harness h;
        h.eng().play_song_direct("/music/a.mp3");
        h.clock.t += 3;
        if (user_paused) h.eng().toggle_play_pause();
        h.log.clear();
        // Set once and polled three times. The fake reports the change to the first poll only, so
        // the single line expected shows that the later polls do not report the loss again.
        h.mixer.output = {true, true, "the audio output was lost"};
        h.eng().update_progress();
        h.clock.t += 2;
        h.eng().update_progress();
        h.eng().update_progress();
        EXPECT_EQ(h.out.str(), "再生エラー: the audio output was lost\n");
        EXPECT_TRUE(h.state.is_paused);
        EXPECT_EQ(h.eng().play_state(), PlayState::PAUSED);
        // Two more seconds pass on the clock without output, and they must not count as played. A
        // song the user paused was already at 3 and stays there.
        EXPECT_NEAR(h.state.pause_offset, 3, 1e-9) << "the position waits where the output went";
        // A song that was already paused changes no state, so its listeners are told nothing and
        // the controls do not flicker.
        EXPECT_EQ(logged(h.log, "state paused"), !user_paused);

        h.mixer.output = {false, true, ""};
        h.eng().update_progress();
        // The engine has to remember who paused. The loss looks the same in is_paused either way,
        // but only a pause made by the loss may be lifted when the output is back.
        EXPECT_EQ(h.state.is_paused, user_paused);
        EXPECT_EQ(h.mixer.sounding(), !user_paused);
        EXPECT_EQ(logged(h.log, "state playing"), !user_paused);
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Files open away from the user-interface thread: a start goes on when its
// file is open, only the latest start's result counts, the poll waits, and a
// press meanwhile applies once the song plays.
TEST(OpeningAway, OnlyTheLatestStartGoesOnAndPressesWaitForIt) {
    Harness h;
    h.mixer.async = true;
    h.eng().play_song_direct("/music/a.mp3");
    h.eng().play_song_direct("/music/b.mp3");
    EXPECT_TRUE(h.eng().has_pending_start());
    EXPECT_EQ(h.state.current_file_path, "/music/b.mp3");
    // The old stream is stopped and the new file is not open, so the mixer is idle while a song is
    // current. Taken for an end, this would start the next song before b had a chance to play.
    h.eng().update_progress();  // the poll waits: no end, no position
    EXPECT_FALSE(logged(h.log, "play"));

    h.mixer.open_done(1);  // b opens first
    h.mixer.open_done(0);  // a's result comes late and is dropped
    EXPECT_EQ(h.mixer.loaded(), "/music/b.mp3");
    // Compares the whole entry. The late answer for a must not lead to a second play, nor replace
    // b as the loaded file.
    EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "play"), 1);
    EXPECT_TRUE(h.mixer.sounding());
    EXPECT_FALSE(h.eng().has_pending_start());

    // A press and a seek while the next file opens: it starts there, paused.
    h.eng().play_song_direct("/music/c.mp3");
    // Neither the seek nor the press has a stream to act on yet. Both are kept and applied when
    // the file opens, so they are not lost and do not wait for the opening either.
    h.eng().seek_to_position(42);
    h.eng().toggle_play_pause();
    EXPECT_EQ(h.eng().play_state(), PlayState::STOPPED) << "nothing is paused before it plays";
    h.log.clear();
    h.mixer.open_done(2);
    // Silent until paused: nothing of it reaches the output.
    const Log quiet_start = {"volume " + std::to_string(0.0), "play"};
    // Checked with ASSERT because the next line takes iterators two entries into the log.
    ASSERT_GE(h.log.size(), 2u);
    EXPECT_EQ(Log(h.log.begin(), h.log.begin() + 2), quiet_start);
    const auto paused_at = std::find(h.log.begin(), h.log.end(), "pause");
    ASSERT_NE(paused_at, h.log.end());
    // Searched from the pause onwards, because the order is the point: a volume restored before
    // the pause would let a moment of the song's beginning be heard.
    EXPECT_NE(
        std::find(paused_at, h.log.end(), "volume " + std::to_string(h.state.current_volume_val / 100.0)),
        h.log.end())
        << "the volume comes back once paused";
    EXPECT_TRUE(h.state.is_paused);
    EXPECT_TRUE(h.mixer.paused());
    EXPECT_DOUBLE_EQ(h.state.pause_offset, 42);
    EXPECT_TRUE(logged(h.log, "play_from " + std::to_string(42.0)));
    EXPECT_TRUE(h.out.str().empty());

    // A file that fails to open says so once.
    h.mixer.unloadable.insert("/music/a.mp3");
    h.eng().play_song_direct("/music/a.mp3");
    // The fourth load of this test, after a, b and c, and the newest one, so its failure is passed
    // on to the engine.
    h.mixer.open_done(3);
    EXPECT_EQ(h.out.str(), "再生エラー: cannot open /music/a.mp3\n");
}

// The engine and the play order built together as the program builds them:
// each command a control sends lands where it must, a start asked for from
// a control waits for the quick presses to settle, and the end of a song
// starts the next one of the shown order.
TEST(Playback, CommandsReachTheEngineAndThePlayOrder) {
    const std::string A = "/music/a.mp3", B = "/music/b.mp3", C = "/music/c.mp3";
    struct Shown : ShownSongs {
        explicit Shown(Harness& h) : h(h) {}
        Harness& h;
        std::vector<Song> filtered_songs() const override { return h.filtered; }
        std::uint64_t stamp() const override { return h.stamp; }
    };
    auto row = [](const Song& s) { return make_row_values(s, 1); };
    struct Case {
        std::string name;
        // Works on the Playback object under test. The harness is handed in for the shown list,
        // the clock and the mixer's end.
        std::function<void(Harness&, Playback&)> command;
        Log loads;
        PlaybackMode mode;
        std::string shown_title;
    };
    const std::vector<Case> cases = {
        {"play/pause with nothing loaded: the first shown song",
         [](Harness&, Playback& p) { p.toggle_play_pause(); },
         {A},
         PlaybackMode::LIST,
         "Song A"},
        {"a row of the list",
         [&](Harness& h, Playback& p) { p.play_row(row(h.filtered[1])); },
         {B},
         PlaybackMode::LIST,
         "Song B"},
        {"an album of the grid: its first track",
         [](Harness&, Playback& p) { p.play_album("Album"); },
         {A},
         PlaybackMode::ALBUM,
         "Song A"},
        {"next after a row",
         [&](Harness& h, Playback& p) {
             p.play_row(row(h.filtered[0]));
             // Lets the first start happen before the next press. Without this the two would be
             // gathered into one, as in the case of quick presses, and A would be missing from the
             // loads.
             h.run_deferred();
             p.play_next();
         },
         {A, B},
         PlaybackMode::LIST,
         "Song B"},
        {"previous after a row",
         [&](Harness& h, Playback& p) {
             p.play_row(row(h.filtered[2]));
             h.run_deferred();
             p.play_previous();
         },
         {C, B},
         PlaybackMode::LIST,
         "Song B"},
        {"quick presses: only the last one starts",
         [&](Harness& h, Playback& p) {
             p.play_row(row(h.filtered[0]));
             p.play_row(row(h.filtered[2]));
         },
         {C},
         PlaybackMode::LIST,
         "Song C"},
        {"the end of a song: the next of the shown order",
         [&](Harness& h, Playback& p) {
             p.play_row(row(h.filtered[0]));
             h.run_deferred();
             h.mixer.finish();
             // Polls the engine inside Playback, not the harness's own. The end then goes through
             // the play order built along with it, which reads the list from `shown`.
             p.engine().update_progress();
         },
         {A, B},
         PlaybackMode::LIST,
         "Song B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Shown shown(h);
        // Brings an engine and a play order of its own. Those of the harness share the state but
        // are given no commands here, so only this object drives the mixer.
        Playback p(h.state, h.mixer, h.clock, h.library, h.wiring, h.wiring, shown, nullptr, h.out);
        // The harness's listener is subscribed to the harness's engine and would hear nothing, so
        // the started song is read from this one.
        RecordingListener heard(h.log);
        p.add_listener(heard);
        c.command(h, p);
        // Needed after every command, since a start asked for by a control waits on a timer before
        // the file is loaded.
        h.run_deferred();
        EXPECT_EQ(h.loads(), c.loads);
        EXPECT_EQ(h.state.current_file_path, c.loads.back());
        EXPECT_EQ(h.state.playback_mode, c.mode);
        ASSERT_TRUE(heard.last_start);
        EXPECT_EQ(heard.last_start->path, c.loads.back());
        EXPECT_EQ(heard.last_start->info.title, c.shown_title);
        EXPECT_TRUE(h.mixer.sounding());
    }
}

// Controls' setters reach the engine's state, and their events come back.
TEST(Playback, SettersGoToTheEngine) {
    Harness h;
    struct NoSongs : ShownSongs {
        std::vector<Song> filtered_songs() const override { return {}; }
        std::uint64_t stamp() const override { return 0; }
    } none;
    Playback p(h.state, h.mixer, h.clock, h.library, h.wiring, h.wiring, none, nullptr, h.out);
    Log log;
    RecordingListener heard(log);
    p.add_listener(heard);
    // Called through the interface the controls hold, so the test also covers the way from there
    // to the engine.
    PlaybackCommands& commands = p;
    commands.set_volume(40);
    commands.set_shuffle(true);
    commands.set_repeat_mode(RepeatMode::ONE);
    commands.set_seeking(true);
    commands.set_seek_position(3.5);
    EXPECT_EQ(h.state.current_volume_val, 40);
    EXPECT_DOUBLE_EQ(h.mixer.volume, 0.4);
    EXPECT_TRUE(h.state.is_shuffle);
    EXPECT_EQ(h.state.repeat_mode, RepeatMode::ONE);
    EXPECT_TRUE(h.state.is_seeking);
    EXPECT_EQ(h.state.current_seek_position, 3.5);
    // Five setters and four lines: the volume tells two, shuffle and repeat one each. Holding or
    // moving the seek knob tells nothing, as the full comparison shows.
    EXPECT_EQ(log, (Log{"volume 40", "volume applied 40", "shuffle on", "repeat 2"}));
    // Nothing shown: play/pause has nothing to start.
    commands.toggle_play_pause();
    // Runs any timers before looking, so that a start which was merely put off could not slip past
    // the check.
    h.run_deferred();
    EXPECT_TRUE(h.loads().empty());
}

}  // namespace
}  // namespace velmora
