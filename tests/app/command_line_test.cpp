// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <gtest/gtest.h>

using namespace velmora;

// Runs each row's arguments through parse_command_line and compares the action, the file list and
// whether an error text is set. A row passes only if all three agree, so a new option or path rule
// can be covered by adding a row.
TEST(CommandLine, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        CommandAction action;
        std::vector<std::string> files;
    };
    // Rows other than RUN expect no files, even where the arguments name one, as in "help wins
    // over files and version". In the URI row %E6%9B%B2 is the UTF-8 form of 曲 and %20 a space.
    const std::vector<Case> cases = {
        {"nothing", {}, CommandAction::RUN, {}},
        {"help", {"--help"}, CommandAction::HELP, {}},
        {"short help", {"-h"}, CommandAction::HELP, {}},
        {"version", {"--version"}, CommandAction::VERSION, {}},
        {"short version", {"-V"}, CommandAction::VERSION, {}},
        {"help wins over files and version", {"a.mp3", "--version", "--help"}, CommandAction::HELP, {}},
        {"absolute and relative paths",
         {"/m/a.mp3", "sub/../b.flac"},
         CommandAction::RUN,
         {"/m/a.mp3", "/home/u/b.flac"}},
        {"file manager URIs",
         {"file:///m/%E6%9B%B2%20x.mp3", "file://localhost/m/b.ogg"},
         CommandAction::RUN,
         {"/m/曲 x.mp3", "/m/b.ogg"}},
        {"other schemes and empty args are left out",
         {"", "https://example.org/a.mp3", "/m/c.wav"},
         CommandAction::RUN,
         {"/m/c.wav"}},
        {"after -- a dash is a file",
         {"--", "--help", "-x.mp3"},
         CommandAction::RUN,
         {"/home/u/--help", "/home/u/-x.mp3"}},
        {"a lone dash is a file name", {"-"}, CommandAction::RUN, {"/home/u/-"}},
        {"play-pause", {"--play-pause"}, CommandAction::PLAY_PAUSE, {}},
        {"next", {"--next"}, CommandAction::NEXT, {}},
        {"previous twice", {"--previous", "--previous"}, CommandAction::PREVIOUS, {}},
        {"unknown option", {"--frobnicate"}, CommandAction::BAD_USAGE, {}},
        {"two actions", {"--next", "--previous"}, CommandAction::BAD_USAGE, {}},
        {"an action with files", {"--next", "a.mp3"}, CommandAction::BAD_USAGE, {}},
    };
    for (const auto& c : cases) {
        // The fixed base directory makes the expected paths independent of where the test runs:
        // "sub/../b.flac" must come out as "/home/u/b.flac".
        const CommandLine cl = parse_command_line(c.args, "/home/u");
        EXPECT_EQ(cl.action, c.action) << c.name;
        EXPECT_EQ(cl.files, c.files) << c.name;
        // Checks both directions: bad usage must carry an error text, and every other action must
        // leave it empty.
        EXPECT_EQ(cl.error.empty(), c.action != CommandAction::BAD_USAGE) << c.name;
    }
}

TEST(CommandLine, UsageIsInJapaneseAndEnglishAndNamesEveryOption) {
    const std::string u = usage_text();
    for (const char* s : {"使い方", "Usage:", "--help", "--version", "--play-pause", "--next", "--previous"})
        EXPECT_NE(u.find(s), std::string::npos) << s;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(version_text().rfind("velmora ", 0), 0u);
    // Fails when the version text carries "unknown" in place of a version.
    EXPECT_NE(version_text(), "velmora unknown\n");
}
