// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "tests/common/test_util.h"

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::read_file_bytes;
using velmora::test::TempDir;
using velmora::test::write_file_bytes;

namespace {

// Checks how settings text turns into applied state and back into bytes on disk. The table cases
// run through load_apply_save, which writes raw text into a fresh folder, loads and applies it,
// saves the result and returns the new bytes, so one comparison covers parsing, defaults and
// layout together. The failure tests call save_settings directly with std::cout redirected, then
// look at the return value, the printed line and what is left in the folder. The geometry test
// works on strings alone.
const char* DEFAULT_WIDTHS_TEXT =
    "    \"column_widths\": {\n"
    "        \"#0\": 90,\n"
    "        \"track\": 45,\n"
    "        \"title\": 240,\n"
    "        \"album\": 200,\n"
    "        \"artist\": 180,\n"
    "        \"genre\": 120\n"
    "    }\n"
    "}";

// Load a file's text, apply it, save the applied state again; the bytes
// written are what the next start reads.
std::string load_apply_save(const std::string* file_text, AppliedSettings* applied_out = nullptr) {
    // A folder of its own for each call: with a null file_text there is truly no file to load, and
    // no case reads what another one saved.
    TempDir dir;
    const std::string file = (dir.path() / "settings.json").string();
    if (file_text) write_file_bytes(file, *file_text);
    const AppliedSettings a = apply_settings(load_settings(file));
    if (applied_out) *applied_out = a;
    // Filled by position: folders, volume, geometry, widths. The order here has to follow the
    // order of the fields in SettingsSnapshot.
    SettingsSnapshot s{a.registered_folders, a.current_volume_val, a.initial_geometry, a.saved_column_widths};
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(save_settings(s, file));
    return read_file_bytes(file);
}

}  // namespace

TEST(Settings, LoadApplySaveTable) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string expected;
    };
    // The whole file as saved from defaults. The comparison is byte for byte, so indentation,
    // member order and the lack of a newline after the last brace all count; DEFAULT_WIDTHS_TEXT
    // supplies both closing braces.
    const std::string defaults_text = std::string("{\n    \"music_folders\": [],\n    \"volume\": 20,\n") +
                                      "    \"geometry\": \"1920x1080\",\n" + DEFAULT_WIDTHS_TEXT;
    // Text that is refused as a whole gives defaults throughout: the byte-order mark row holds
    // volume 50 and folder /m, yet expects 20 and no folders. Text that parses is judged member by
    // member: with genre missing, the widths 91, 46, 241, 201 and 181 stay and only genre becomes
    // 120.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, defaults_text},
        {"invalid json", std::string("{\"volume\": 50,"), defaults_text},
        {"byte-order mark", std::string("\xEF\xBB\xBF{\"volume\": 50, \"music_folders\": [\"/m\"]}"),
         defaults_text},
        {"top level array", std::string("[1, 2]"), defaults_text},
        {"top level text", std::string("\"x\""), defaults_text},
        {"empty file", std::string(""), defaults_text},
        {"folders as one text", std::string("{\"music_folders\": \"/music/a\"}"),
         std::string("{\n    \"music_folders\": [\n        \"/music/a\"\n    ],\n    \"volume\": 20,\n") +
             "    \"geometry\": \"1920x1080\",\n" + DEFAULT_WIDTHS_TEXT},
        {"folders null", std::string("{\"music_folders\": null}"), defaults_text},
        {"folders empty text", std::string("{\"music_folders\": \"\"}"), defaults_text},
        {"folders false", std::string("{\"music_folders\": false}"), defaults_text},
        {"folders empty object", std::string("{\"music_folders\": {}}"), defaults_text},
        {"japanese path and backslashes",
         std::string("{\"music_folders\": [\"C:\\\\音楽\\\\アニメ\", \"/b\"]}"),
         std::string(
             "{\n    \"music_folders\": [\n        \"C:\\\\音楽\\\\アニメ\",\n        \"/b\"\n    ],\n") +
             "    \"volume\": 20,\n    \"geometry\": \"1920x1080\",\n" + DEFAULT_WIDTHS_TEXT},
        {"volume 37.9 written as 37", std::string("{\"volume\": 37.9}"),
         std::string("{\n    \"music_folders\": [],\n    \"volume\": 37,\n") +
             "    \"geometry\": \"1920x1080\",\n" + DEFAULT_WIDTHS_TEXT},
        {"volume of the wrong type", std::string("{\"volume\": \"loud\"}"), defaults_text},
        {"extra members dropped, order fixed",
         std::string("{\"zzz\": 1, \"geometry\": \"800x600+10+20\", \"volume\": 55}"),
         std::string("{\n    \"music_folders\": [],\n    \"volume\": 55,\n") +
             "    \"geometry\": \"800x600+10+20\",\n" + DEFAULT_WIDTHS_TEXT},
        {"geometry not a geometry", std::string("{\"geometry\": \"huge\"}"), defaults_text},
        {"geometry of the wrong type", std::string("{\"geometry\": 5}"), defaults_text},
        {"missing genre width filled",
         std::string("{\"column_widths\": {\"#0\": 91, \"track\": 46, \"title\": 241, \"album\": 201, "
                     "\"artist\": 181}}"),
         std::string(
             "{\n    \"music_folders\": [],\n    \"volume\": 20,\n    \"geometry\": \"1920x1080\",\n") +
             "    \"column_widths\": {\n        \"#0\": 91,\n        \"track\": 46,\n        \"title\": "
             "241,\n"
             "        \"album\": 201,\n        \"artist\": 181,\n        \"genre\": 120\n    }\n}"},
        {"column widths of the wrong type", std::string("{\"column_widths\": [1, 2]}"), defaults_text},
        {"one width of the wrong type", std::string("{\"column_widths\": {\"title\": \"wide\"}}"),
         defaults_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer means that no file is written, which is a different case from an empty
        // string, where a file of zero bytes exists.
        const std::string* text = c.file ? &*c.file : nullptr;
        EXPECT_EQ(load_apply_save(text), c.expected);
    }
}

TEST(Settings, AppliedValues) {
    AppliedSettings a;
    const std::string text = "{\"volume\": 37.9, \"music_folders\": [\"/a\", 5, \"/b\"]}";
    load_apply_save(&text, &a);
    // The applied value keeps its fraction. The table above expects 37 in the file for the same
    // input, so the fraction is dropped on saving and not on applying.
    EXPECT_DOUBLE_EQ(a.current_volume_val, 37.9);
    // The number 5 is skipped alone; the texts on both sides of it stay, in their order.
    EXPECT_EQ(a.registered_folders, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(a.initial_geometry, "1920x1080");
    // Fatal, since the next line reads element 0.
    ASSERT_EQ(a.saved_column_widths.size(), 6u);
    EXPECT_EQ(a.saved_column_widths[0], (std::pair<std::string, int>{"#0", 90}));
}

TEST(Settings, LoadKeepsUnknownMembersButApplyIgnoresThem) {
    TempDir dir;
    const auto file = (dir.path() / "settings.json").string();
    write_file_bytes(file, "{\"extra\": [1], \"volume\": 3}");
    // Loading already merges in defaults: the file has no geometry, yet the loaded object has one.
    // The unknown member survives this step and is lost only on applying, as the zzz row of the
    // table shows.
    const auto s = load_settings(file);
    EXPECT_EQ(s["extra"], nlohmann::ordered_json::array({1}));
    EXPECT_EQ(s["volume"], 3);
    EXPECT_EQ(s["geometry"], "1920x1080");
}

TEST(Settings, FailedSaveKeepsTheOldFileAndReports) {
    TempDir dir;
    const fs::path folder = dir.path() / "ro";
    fs::create_directory(folder);
    const auto file = (folder / "settings.json").string();
    write_file_bytes(file, "{\"volume\": 77}");
    // Takes write permission from the folder and not from the file. Writing into the existing file
    // in place would still work, so the expected failure shows that a save has to make a new entry
    // in the folder.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    // As root the permission bits do not stop writing; skip then.
    if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "running with write access to read-only folders";

    std::stringstream captured;
    // The old buffer must go back before captured is destroyed, or std::cout would be left
    // pointing at a dead buffer for the tests that follow.
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = save_settings({{"/x"}, 50, "10x10", default_column_widths()}, file);
    std::cout.rdbuf(old);
    EXPECT_FALSE(ok);
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the prefix is free to vary.
    EXPECT_EQ(captured.str().rfind("設定保存エラー: ", 0), 0u) << captured.str();
    EXPECT_EQ(read_file_bytes(file), "{\"volume\": 77}");
}

TEST(Settings, WriteFailingHalfwayKeepsOldFile) {
    // A file-size limit makes the write fail part way, like a full disk, and
    // works for root too.
    TempDir dir;
    const auto file = (dir.path() / "settings.json").string();
    const std::string old_text = "{\"volume\": 77}";
    write_file_bytes(file, old_text);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write over the limit returns an
    // error that save_settings can report.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from a copy so that the hard limit is unchanged; only then can the soft limit be
    // raised again afterwards.
    rlimit small = old_limit;
    // The old text has 14 bytes and was written before the limit applies. The new folder name
    // alone has 37 characters, so the new text runs past 40 bytes with its write already begun.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::stringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = save_settings(
        {{"/a/long/folder/name/to/pass/the/limit"}, 50, "10x10", default_column_widths()}, file);
    std::cout.rdbuf(old);
    // Put back before any check prints, as the limit holds for the whole process, and before the
    // signal handler, so that no write can meet the default action while the limit is still low.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(captured.str().rfind("設定保存エラー: ", 0), 0u) << captured.str();
    EXPECT_EQ(read_file_bytes(file), old_text);
    // Exactly one entry, the old file: a partly written temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Settings, SaveIntoMissingFolderReports) {
    TempDir dir;
    const auto file = (dir.path() / "missing" / "settings.json").string();
    std::stringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = save_settings({{}, 20, "10x10", default_column_widths()}, file);
    std::cout.rdbuf(old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(captured.str().rfind("設定保存エラー: ", 0), 0u);
    EXPECT_FALSE(fs::exists(file));
}

TEST(Settings, NonFiniteVolumeIsASaveFailure) {
    TempDir dir;
    const auto file = (dir.path() / "settings.json").string();
    write_file_bytes(file, "{}");
    std::stringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    // JSON has no form for NaN. The old bytes must still be there afterwards, so the refusal has
    // to come before the file is replaced.
    const bool ok = save_settings({{}, std::nan(""), "10x10", default_column_widths()}, file);
    std::cout.rdbuf(old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(captured.str().rfind("設定保存エラー: ", 0), 0u);
    EXPECT_EQ(read_file_bytes(file), "{}");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Settings, GeometryParsing) {
    struct Case {
        std::string text;
        bool valid;
        Geometry g;
    };
    // The plus is a separator and the number after it carries its own sign, so "+-10" is an offset
    // of -10. A position needs both offsets, and a width of zero is refused.
    const std::vector<Case> cases = {
        {"1920x1080", true, {1920, 1080, false, 0, 0}},
        {"800x600+120+90", true, {800, 600, true, 120, 90}},
        {"800x600+-10+-20", true, {800, 600, true, -10, -20}},
        {"0x600", false, {}},
        {"800x", false, {}},
        {"800x600+10", false, {}},
        {"abc", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto g = parse_geometry(c.text);
        ASSERT_EQ(g.has_value(), c.valid);
        if (!g) continue;
        EXPECT_EQ(g->width, c.g.width);
        EXPECT_EQ(g->height, c.g.height);
        EXPECT_EQ(g->has_position, c.g.has_position);
        EXPECT_EQ(g->x, c.g.x);
        EXPECT_EQ(g->y, c.g.y);
    }
    EXPECT_EQ(format_geometry(800, 600, -10, 20), "800x600+-10+20");
    // A negative offset has to survive the round trip: -10 is written as "+-10" and read back as
    // -10.
    EXPECT_EQ(*parse_geometry(format_geometry(800, 600, -10, 20)), (Geometry{800, 600, true, -10, 20}));
}
