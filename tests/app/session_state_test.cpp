// SPDX-License-Identifier: GPL-3.0-or-later
// The state a restart brings back: written after the four original members,
// read back with bad values falling to their defaults.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "tests/common/test_util.h"

using namespace velmora;
using nlohmann::ordered_json;
using velmora::test::read_file_bytes;
using velmora::test::TempDir;
using velmora::test::write_file_bytes;

TEST(SessionState, RoundTripsThroughTheFileAfterTheOriginalMembers) {
    TempDir dir;
    const std::string file = (dir.path() / "settings.json").string();
    SessionState st;
    st.maximized = true;
    st.album_grid_shown = true;
    st.sort_column = "artist";
    st.sort_ascending = false;
    st.filter_target = "アーティスト";
    st.filter_value = "Ａ歌手";
    st.last_song = "/music/曲.flac";
    // 83.25 has an exact binary form, so the comparison of the whole state below needs no
    // tolerance.
    st.last_position = 83.25;
    SettingsSnapshot s{{"/music"}, 40, "1200x800+10+20", default_column_widths(), st};
    ASSERT_TRUE(save_settings(s, file));
    const AppliedSettings a = apply_settings(load_settings(file));
    EXPECT_EQ(a.session, st);
    EXPECT_EQ(a.initial_geometry, "1200x800+10+20");
    // The original four come first, in their order; the added ones follow.
    const std::string text = read_file_bytes(file);
    // Searches for the key with its quotes, so that a longer word containing it does not match.
    // The offsets then give the order of the members in the text.
    const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("music_folders"), at("volume"));
    EXPECT_LT(at("geometry"), at("column_widths"));
    EXPECT_LT(at("column_widths"), at("maximized"));
    EXPECT_LT(at("maximized"), at("last_position"));
    // The flag `album_grid_shown` is stored as the text member "view". The search also fixes the
    // spacing after the colon.
    EXPECT_NE(text.find("\"view\": \"grid\""), std::string::npos);
    EXPECT_NE(text.find("Ａ歌手"), std::string::npos);  // written as itself
}

TEST(SessionState, BadOrMissingMembersKeepTheirDefaults) {
    struct Case {
        const char* name;
        const char* file;
        SessionState expected;
    };
    // The expected states are copies of the default state with only the tested members changed, so
    // they follow the defaults if those change.
    const SessionState d;
    // The unknown view in this case costs only the view itself: the sort column and direction
    // beside it are still taken over.
    SessionState list_view_desc = d;
    list_view_desc.sort_column = "title";
    list_view_desc.sort_ascending = false;
    SessionState album_filter = d;
    album_filter.filter_target = "アルバム";
    album_filter.filter_value = "X";
    SessionState song = d;
    song.last_song = "/a.mp3";
    song.last_position = 12.5;
    // Members are judged one by one, except that the filter's target and value go together: with
    // an unknown target, the value "x" is dropped as well, although it is a valid string. A valid
    // `sort_column` of the wrong name, such as "filepath", also gives the default.
    const std::vector<Case> cases = {
        {"no members", "{}", d},
        {"wrong kinds", R"({"maximized": 1, "view": 2, "sort_column": 3, "sort_ascending": "no",
            "filter_target": [], "filter_value": 5, "last_song": false, "last_position": "9"})",
         d},
        {"unknown column and field", R"({"sort_column": "filepath", "filter_target": "パス",
            "filter_value": "x"})",
         d},
        {"unknown view is the list", R"({"view": "tiles", "sort_column": "title", "sort_ascending": false})",
         list_view_desc},
        {"valid filter", R"({"filter_target": "アルバム", "filter_value": "X"})", album_filter},
        {"negative position", R"({"last_song": "/a.mp3", "last_position": -3})",
         [&] {
             // The position -3 falls back to its default, but the song it came with is kept.
             SessionState s = d;
             s.last_song = "/a.mp3";
             return s;
         }()},
        {"song and position", R"({"last_song": "/a.mp3", "last_position": 12.5})", song},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = (dir.path() / "settings.json").string();
        write_file_bytes(file, c.file);
        // Compares the whole state, so a bad member that disturbed one of its neighbours would
        // show up too.
        EXPECT_EQ(apply_settings(load_settings(file)).session, c.expected) << c.name;
    }
}

TEST(SessionState, ASnapshotWithoutSessionWritesOnlyTheOriginalFour) {
    TempDir dir;
    const std::string file = (dir.path() / "settings.json").string();
    // Leaving out the fifth value is what makes this a snapshot without a session; the file then
    // gets none of the added members.
    SettingsSnapshot s{{}, 20, "1920x1080", default_column_widths()};
    ASSERT_TRUE(save_settings(s, file));
    EXPECT_EQ(read_file_bytes(file).find("maximized"), std::string::npos);
}
