// The playback engine against a fake mixer and a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/song_database.h"
#include "library/song_library.h"
#include "playback/play_order.h"
#include "playback/playback_engine.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using Log = std::vector<std::string>;

// Behaves as the engine relies on: busy from a successful play until the
// stream ends or is stopped; a paused stream still counts as busy.
class FakeMixer : public Mixer {
public:
    explicit FakeMixer(Log& log) : log_(log) {}

    bool load(const std::string& path) override {
        log_.push_back("load " + path);
        loaded_.clear();
        if (unloadable.count(path)) return fail("cannot open " + path);
        loaded_ = path;
        return true;
    }
    bool play() override {
        log_.push_back("play");
        if (loaded_.empty()) return fail("no music loaded");
        busy_ = true;
        paused_ = false;
        position_ = 0;
        return true;
    }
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
    void stop() override {
        log_.push_back("stop");
        busy_ = false;
    }
    void pause() override {
        log_.push_back("pause");
        if (busy_) paused_ = true;
    }
    void resume() override {
        log_.push_back("resume");
        if (busy_) paused_ = false;
    }
    bool is_busy() const override {
        ++busy_queries;
        return busy_;
    }
    bool set_volume(double fraction) override {
        log_.push_back("volume " + std::to_string(fraction));
        if (fraction != fraction) return fail("volume is not a number");
        volume = fraction;
        return true;
    }
    std::string last_error() const override { return error_; }

    // The stream reaches its end by itself.
    void finish() { busy_ = false; }
    bool sounding() const { return busy_ && !paused_; }
    bool paused() const { return paused_; }
    const std::string& loaded() const { return loaded_; }

    std::set<std::string> unloadable;
    bool seek_fails = false;
    double volume = -1;
    mutable int busy_queries = 0;

private:
    bool fail(std::string e) {
        error_ = std::move(e);
        return false;
    }
    Log& log_;
    std::string loaded_;
    std::string error_;
    bool busy_ = false;
    bool paused_ = false;
    double position_ = 0;
};

class FakeClock : public Clock {
public:
    double now() const override {
        ++reads;
        return t;
    }
    double t = 1000;  // any origin: only differences count
    mutable int reads = 0;
};

SongRecord record(const std::string& path, const std::string& title, const std::string& album, int track) {
    return {path, "/music", title, album, "Artist of " + title, "Genre", track, "X", ""};
}

// Engine, play order and library wired as the composer wires them, with
// every upward call written to one log so that the order shows.
struct Harness {
    explicit Harness(std::vector<SongRecord> records = default_records())
        : db((dir.path() / "music_db.db").string()), library(db) {
        db.init_db();
        db.insert_batch(records);
        library.load_songs_from_db();
        filtered = library.all_songs_data();

        PlaybackEngineHooks hooks;
        hooks.sync_treeview_selection = [this](const std::string& p) { log.push_back("select " + p); };
        hooks.extract_image_data = [this](const std::string& p) -> std::optional<std::string> {
            log.push_back("extract " + p);
            return "cover of " + p;
        };
        hooks.set_preview_raw_image_data = [this](const std::optional<std::string>& b) {
            log.push_back("preview " + b.value_or("none"));
        };
        hooks.redraw_left_jacket = [this] { log.push_back("left_jacket"); };
        hooks.update_now_playing_display = [this](const std::string& p, const Song& info) {
            log.push_back("now_playing " + p);
            shown_info = info;
        };
        hooks.read_duration = [this](const std::string& p) {
            log.push_back("duration " + p);
            auto it = durations.find(p);
            return it == durations.end() ? 180.0 : it->second;
        };
        hooks.draw_seek_bar = [this] {
            log.push_back("seek_bar");
            ++seek_bar_draws;
        };
        hooks.update_control_buttons = [this] { log.push_back("buttons"); };
        hooks.play_next_song = [this] { order.play_next_song(); };
        hooks.get_filtered_songs = [this] { return filtered; };
        hooks.arm_poll_timer = [this](int ms) { armed.push_back(ms); };
        engine.emplace(state, mixer, clock, library, std::move(hooks), out);
    }

    static std::vector<SongRecord> default_records() {
        return {record("/music/a.mp3", "Song A", "Album", 1), record("/music/b.mp3", "Song B", "Album", 2),
                record("/music/c.mp3", "Song C", "Album", 3)};
    }

    PlaybackEngine& eng() { return *engine; }
    std::vector<std::string> loads() const {
        std::vector<std::string> r;
        for (const auto& l : log)
            if (l.rfind("load ", 0) == 0) r.push_back(l.substr(5));
        return r;
    }
    double shown_after_poll() {
        eng().update_progress();
        return state.current_seek_position;
    }

    test::TempDir dir;
    SongDatabase db;
    SongLibrary library;
    PlaybackState state;
    Log log;
    FakeMixer mixer{log};
    FakeClock clock;
    std::ostringstream out;
    std::vector<Song> filtered;
    std::map<std::string, double> durations;
    std::optional<Song> shown_info;
    std::vector<int> armed;
    int seek_bar_draws = 0;
    std::optional<PlaybackEngine> engine;
    PlayOrder order{
        state, [this] { return filtered; }, nullptr,
        [this](const std::string& p, const std::optional<Song>& i) { eng().play_song_direct(p, i); },
        [](std::size_t) { return std::size_t{0}; }};
};

TEST(PlaybackEngine, StartRunsItsStepsInOrderAndTouchesTheMixerLast) {
    std::optional<std::string> file_when_selected;
    double position_when_drawn = -1, length_when_drawn = -1;
    // Hooks that also look at the state at the moment they run.
    Harness h2;
    h2.state.current_volume_val = 55;
    h2.state.current_seek_position = 77;
    h2.state.pause_offset = 12;
    h2.engine.reset();
    PlaybackEngineHooks probe;
    probe.sync_treeview_selection = [&](const std::string& p) {
        file_when_selected = h2.state.current_file_path;
        h2.log.push_back("select " + p);
    };
    probe.extract_image_data = [&](const std::string& p) -> std::optional<std::string> {
        h2.log.push_back("extract " + p);
        return std::nullopt;
    };
    probe.set_preview_raw_image_data = [&](const std::optional<std::string>& b) {
        h2.log.push_back("preview " + b.value_or("none"));
    };
    probe.redraw_left_jacket = [&] { h2.log.push_back("left_jacket"); };
    probe.update_now_playing_display = [&](const std::string& p, const Song&) {
        h2.log.push_back("now_playing " + p);
    };
    probe.read_duration = [&](const std::string& p) {
        h2.log.push_back("duration " + p);
        return 200.5;
    };
    probe.draw_seek_bar = [&] {
        position_when_drawn = h2.state.current_seek_position + h2.state.pause_offset;
        length_when_drawn = h2.state.current_song_length;
        h2.log.push_back("seek_bar");
    };
    probe.update_control_buttons = [&] { h2.log.push_back("buttons"); };
    h2.engine.emplace(h2.state, h2.mixer, h2.clock, h2.library, std::move(probe), h2.out);

    h2.clock.t = 5000;
    h2.eng().play_song_direct("/music/a.mp3");

    const Log expected = {
        "select /music/a.mp3",      "extract /music/a.mp3",           "preview none", "left_jacket",
        "now_playing /music/a.mp3", "duration /music/a.mp3",          "seek_bar",     "stop",
        "load /music/a.mp3",        "volume " + std::to_string(0.55), "play",         "buttons"};
    EXPECT_EQ(h2.log, expected);
    EXPECT_EQ(file_when_selected, "/music/a.mp3");
    EXPECT_EQ(position_when_drawn, 0.0);
    EXPECT_EQ(length_when_drawn, 200.5);
    EXPECT_EQ(h2.state.song_start_time, 5000);
    EXPECT_TRUE(h2.state.was_playing);
    EXPECT_FALSE(h2.state.is_paused);
    EXPECT_TRUE(h2.out.str().empty());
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.eng().play_song_direct(c.path, c.info);
        ASSERT_TRUE(h.shown_info);
        EXPECT_EQ(h.shown_info->title, c.shown_title);
        EXPECT_EQ(h.shown_info->artist, c.shown_artist);
    }
}

TEST(PlaybackEngine, MixerGetsThePathInNormalForm) {
    Harness h;
    h.eng().play_song_direct("/music/./sub//x/../a.mp3");
    EXPECT_EQ(h.loads(), std::vector<std::string>{"/music/sub/a.mp3"});
    EXPECT_EQ(h.state.current_file_path, "/music/./sub//x/../a.mp3");
}

TEST(PlaybackEngine, FailedStartPrintsTheMixerErrorAndKeepsWhatCameBefore) {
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
        EXPECT_EQ(h.state.song_start_time, 100);
        EXPECT_EQ(h.log.back(), c.unloadable ? "load /music/b.mp3" : "volume nan");
        EXPECT_FALSE(h.mixer.sounding());
    }
}

TEST(PlaybackEngine, PollCostsOneBusyQueryAndReadsTheClockOnlyWhilePlaying) {
    Harness h;
    h.eng().update_progress();  // no song
    h.eng().update_progress();
    EXPECT_EQ(h.mixer.busy_queries, 2);
    EXPECT_EQ(h.clock.reads, 0);
    EXPECT_EQ(h.seek_bar_draws, 0);
    EXPECT_EQ(h.armed, (std::vector<int>{200, 200}));

    h.eng().play_song_direct("/music/a.mp3");
    const int reads = h.clock.reads, draws = h.seek_bar_draws, queries = h.mixer.busy_queries;
    h.eng().update_progress();
    EXPECT_EQ(h.mixer.busy_queries - queries, 1);
    EXPECT_EQ(h.clock.reads - reads, 1);
    EXPECT_EQ(h.seek_bar_draws - draws, 1);
    EXPECT_EQ(h.armed.size(), 3u);
}

// The edge cases of the engine's life, each a short script of user actions
// and polls, with the state it must end in.
TEST(PlaybackEngine, EdgeCaseTable) {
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
             EXPECT_EQ(std::vector<std::string>(h.log.end() - 2, h.log.end()),
                       (std::vector<std::string>{"play_from " + std::to_string(100.0), "pause"}));
             h.clock.t = 50;
             EXPECT_EQ(h.shown_after_poll(), 100.0);
             h.eng().toggle_play_pause();
             h.clock.t = 52;
             h.eng().update_progress();
         },
         {102.0, false, true, A, {A}, ""}},
        {"clock ahead of the stream: position stops at the length",
         [&](Harness& h) {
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
             h.state.repeat_mode = REPEAT_ONE;
             Song row;
             row.title = "Row title";
             h.clock.t = 0;
             h.eng().play_song_direct(B, row);
             h.clock.t = 180;
             h.eng().update_progress();
             h.mixer.finish();
             h.clock.t = 181;
             h.eng().update_progress();
             ASSERT_TRUE(h.shown_info);
             EXPECT_EQ(h.shown_info->title, "Song B");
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
             h.state.repeat_mode = REPEAT_ALL;
             h.eng().play_song_direct(A);
             h.mixer.finish();
             h.eng().update_progress();
         },
         {0.0, false, true, B, {A, B}, ""}},
        {"failed start while playing is skipped at the next poll",
         [&](Harness& h) {
             h.mixer.unloadable.insert(B);
             h.eng().play_song_direct(A);
             h.eng().play_song_direct(B);
             EXPECT_EQ(h.state.current_file_path, B);
             h.eng().update_progress();
         },
         {0.0, false, true, C, {A, B, C}, "再生エラー: cannot open /music/b.mp3\n"}},
        {"failed start with repeat one: tried once more, then resting",
         [&](Harness& h) {
             h.state.repeat_mode = REPEAT_ONE;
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
             h.state.repeat_mode = REPEAT_ONE;
             h.eng().play_song_direct(A);
             h.eng().clear_current_song();
             h.eng().update_progress();
             EXPECT_FALSE(h.state.was_playing);
         },
         {0.0, false, false, "", {A}, ""}},
        {"all folders removed while paused: first press only unpauses, the next starts the list",
         [&](Harness& h) {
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
             h.filtered.clear();  // the end finds an empty play order
             h.eng().play_song_direct(A);
             h.mixer.finish();
             h.eng().update_progress();
             h.eng().toggle_play_pause();
             EXPECT_EQ(h.log.back(), "buttons");
             EXPECT_EQ(h.log[h.log.size() - 2], "resume");
         },
         {0.0, false, false, A, {A}, ""}},
        {"failed seek: console line, times kept, the end is handled next",
         [&](Harness& h) {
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
        h.filtered[0].title = "Shown title";
        if (c.empty_list) h.filtered.clear();
        h.eng().toggle_play_pause();
        EXPECT_EQ(h.loads(), c.loads);
        EXPECT_EQ(h.state.playback_mode, c.mode);
        EXPECT_EQ(h.log.back(), "buttons") << "the icons are regenerated in every case";
        if (!c.empty_list) {
            ASSERT_TRUE(h.shown_info);
            EXPECT_EQ(h.shown_info->title, "Shown title");
        }
    }
}

}  // namespace
}  // namespace velmora
