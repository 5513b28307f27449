// SPDX-License-Identifier: GPL-3.0-or-later
// The media-player commands on top of the window's controls: which control
// each command presses, in which state, with which value.
#include "desktop/remote_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A player whose controls only record what was pressed.
struct FakePlayer : PlaybackCommands, RemoteStateSource, RemoteWindow {
    // Set by the test before the command runs. No control here changes it, so a pause that records
    // "toggle" still leaves is_playing true, and a command that reads the state again afterwards
    // sees the old values.
    RemoteState state;
    // One entry for each press, in order, with the value written into the text. set_seek_position
    // is the exception: it leaves no entry and shows up only through seek_to.
    std::vector<std::string> calls;
    // Where the seek bar's knob was put before the release.
    double knob = -1;

    // Hands out a copy, so what a command does with its snapshot cannot alter the state the test
    // set.
    RemoteState remote_state() const override { return state; }
    void toggle_play_pause() override { calls.push_back("toggle"); }
    void play_next() override { calls.push_back("next"); }
    void play_previous() override { calls.push_back("prev"); }
    // Drops the flag and records only that the call happened. No case expects "seeking", so a
    // command that reaches this control fails its case.
    void set_seeking(bool) override { calls.push_back("seeking"); }
    // Must come before seek_to with exactly the same double, since the two are compared with ==.
    // The knob starts at -1, which no expected seek uses, so even a seek to 0 is reported as "seek
    // without the knob" if this call was left out.
    void set_seek_position(double s) override { knob = s; }
    void seek_to(double s) override {
        // The knob stands where the seek goes, as after a release.
        calls.push_back(knob == s ? "seek " + std::to_string(std::lround(s * 1000))
                                  : "seek without the knob");
    }
    // Takes whole percent, so the conversion from a fraction has to be finished before this call.
    // It reports success for any value, and range errors show only in the recorded number.
    bool set_volume(int v) override {
        calls.push_back("volume " + std::to_string(v));
        return true;
    }
    void set_shuffle(bool on) override { calls.push_back(on ? "shuffle on" : "shuffle off"); }
    // Records the enum's number, which ties the cases to the numbering: RepeatMode::ONE has to be
    // 2 for "repeat 2" to match.
    void set_repeat_mode(RepeatMode m) override {
        calls.push_back("repeat " + std::to_string(static_cast<int>(m)));
    }
    void play_selected_row() override { calls.push_back("row"); }
    void raise_window() override { calls.push_back("raise"); }
    void close_window() override { calls.push_back("close"); }
};

// NOTHING and ENDED both leave is_playing and is_paused false. They differ only in whether a file
// path is set.
enum class Playing { NOTHING, PLAYING, PAUSED, ENDED };

// The cases pass only a length, so the position is 50 in each of them, even where the length is 0.
// That is where the seek results come from: 50 + 10.5 gives 60.5 s, recorded as "seek 60500", and
// 50 - 90 is held to 0.
RemoteState make_state(Playing p, double length = 200, double position = 50) {
    RemoteState s;
    if (p != Playing::NOTHING) s.current_file_path = "/music/a.mp3";
    s.is_playing = p == Playing::PLAYING;
    s.is_paused = p == Playing::PAUSED;
    s.length = length;
    s.position = position;
    return s;
}

// One row of the table: the state to start from, the command to give and the exact presses it must
// cause.
struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    Playing playing;
    // In seconds; 0 stands for a song whose length is not known. SeekWithNothing pairs NOTHING
    // with 200, so its refusal has to come from the missing file and not from the length.
    double length;
    // A plain function pointer, so the lambdas in the table cannot capture anything. A command's
    // return value is not passed back, which is why the seek cases check it inside the lambda.
    void (*command)(RemoteControl&);
    // An empty list means that the command must press nothing at all.
    std::vector<std::string> want;
};

class RemoteCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(RemoteCommands, PressTheMatchingControls) {
    const CommandCase& c = GetParam();
    FakePlayer player;
    player.state = make_state(c.playing, c.length);
    // The one fake stands in for all three interfaces, so presses from each side land in a single
    // list and their order can be checked. It is declared before the remote and therefore outlives
    // it.
    RemoteControl remote(player, player, player);
    c.command(remote);
    // Compares the whole list, so an extra, missing or swapped press fails: stopping a playing
    // song must give "toggle" and then "seek 0".
    EXPECT_EQ(player.calls, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RemoteCommands,
    ::testing::Values(
        // Play and pause press the play button only when it would do that.
        CommandCase{"PlayWhilePlaying", Playing::PLAYING, 200, [](RemoteControl& r) { r.play(); }, {}},
        CommandCase{"PlayWhilePaused", Playing::PAUSED, 200, [](RemoteControl& r) { r.play(); }, {"toggle"}},
        // With nothing loaded the play button starts the list's first song.
        CommandCase{"PlayWithNothing", Playing::NOTHING, 0, [](RemoteControl& r) { r.play(); }, {"toggle"}},
        CommandCase{
            "PauseWhilePlaying", Playing::PLAYING, 200, [](RemoteControl& r) { r.pause(); }, {"toggle"}},
        CommandCase{"PauseWhilePaused", Playing::PAUSED, 200, [](RemoteControl& r) { r.pause(); }, {}},
        CommandCase{"PauseWhenEnded", Playing::ENDED, 200, [](RemoteControl& r) { r.pause(); }, {}},
        CommandCase{"PlayPauseAlwaysPresses",
                    Playing::PAUSED,
                    200,
                    [](RemoteControl& r) { r.play_pause(); },
                    {"toggle"}},
        // Stop: pause, then back to the start, as a release at the bar's left end.
        CommandCase{"StopWhilePlaying",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { r.stop(); },
                    {"toggle", "seek 0"}},
        CommandCase{"StopWhilePaused", Playing::PAUSED, 200, [](RemoteControl& r) { r.stop(); }, {"seek 0"}},
        CommandCase{"StopWithoutLength", Playing::PLAYING, 0, [](RemoteControl& r) { r.stop(); }, {"toggle"}},
        CommandCase{"StopWithNothing", Playing::NOTHING, 0, [](RemoteControl& r) { r.stop(); }, {}},
        CommandCase{"Next", Playing::PLAYING, 200, [](RemoteControl& r) { r.next(); }, {"next"}},
        CommandCase{"Previous", Playing::NOTHING, 0, [](RemoteControl& r) { r.previous(); }, {"prev"}},
        // Seeks from the shown position (50 s), held to 0 .. length like
        // a release beyond either end of the bar.
        CommandCase{"SeekForward",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_TRUE(r.seek_by(10.5)); },
                    {"seek 60500"}},
        CommandCase{"SeekBeforeStart",
                    Playing::PAUSED,
                    200,
                    [](RemoteControl& r) { EXPECT_TRUE(r.seek_by(-90)); },
                    {"seek 0"}},
        CommandCase{"SeekPastEnd",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_TRUE(r.seek_by(1000)); },
                    {"seek 200000"}},
        // No length, no seeking: the bar refuses it too.
        CommandCase{"SeekWithoutLength",
                    Playing::PLAYING,
                    0,
                    [](RemoteControl& r) { EXPECT_FALSE(r.seek_by(5)); },
                    {}},
        CommandCase{"SeekWithNothing",
                    Playing::NOTHING,
                    200,
                    [](RemoteControl& r) { EXPECT_FALSE(r.seek_by(5)); },
                    {}},
        CommandCase{"SetPosition",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_TRUE(r.set_position(120.25)); },
                    {"seek 120250"}},
        CommandCase{"SetPositionPastEnd",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_FALSE(r.set_position(200.5)); },
                    {}},
        CommandCase{"SetPositionNegative",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_FALSE(r.set_position(-1)); },
                    {}},
        CommandCase{"SetPositionNaN",
                    Playing::PLAYING,
                    200,
                    [](RemoteControl& r) { EXPECT_FALSE(r.set_position(std::nan(""))); },
                    {}},
        // Volume fractions to the bar's whole percent, held to 0 .. 100.
        CommandCase{
            "VolumeHalf", Playing::NOTHING, 0, [](RemoteControl& r) { r.set_volume(0.5); }, {"volume 50"}},
        CommandCase{"VolumeRounds",
                    Playing::NOTHING,
                    0,
                    [](RemoteControl& r) { r.set_volume(0.337); },
                    {"volume 34"}},
        CommandCase{"VolumeAboveOne",
                    Playing::NOTHING,
                    0,
                    [](RemoteControl& r) { r.set_volume(1.7); },
                    {"volume 100"}},
        CommandCase{"VolumeNegative",
                    Playing::NOTHING,
                    0,
                    [](RemoteControl& r) { r.set_volume(-0.2); },
                    {"volume 0"}},
        CommandCase{
            "VolumeNaN", Playing::NOTHING, 0, [](RemoteControl& r) { r.set_volume(std::nan("")); }, {}},
        CommandCase{"RepeatOne",
                    Playing::NOTHING,
                    0,
                    [](RemoteControl& r) { r.set_repeat_mode(RepeatMode::ONE); },
                    {"repeat 2"}},
        CommandCase{"RepeatOutOfRange",
                    Playing::NOTHING,
                    0,
                    [](RemoteControl& r) { r.set_repeat_mode(static_cast<RepeatMode>(3)); },
                    {}},
        CommandCase{
            "Shuffle", Playing::NOTHING, 0, [](RemoteControl& r) { r.set_shuffle(true); }, {"shuffle on"}},
        CommandCase{"Enter", Playing::NOTHING, 0, [](RemoteControl& r) { r.play_selected_row(); }, {"row"}},
        CommandCase{"Close", Playing::PLAYING, 200, [](RemoteControl& r) { r.close_window(); }, {"close"}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
