// SPDX-License-Identifier: GPL-3.0-or-later
// The registered-folder list keeps each folder once, in one spelling.
#include "library/folder_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/folder_saver.h"

namespace velmora {
namespace {

using Folders = std::vector<std::string>;

TEST(FolderList, NormalisedAndEachFolderOnceAtItsFirstPlace) {
    struct Case {
        Folders in;
        Folders out;
    };
    const std::vector<Case> cases = {
        {{"/m/", "/m//", "/m"}, {"/m"}},
        {{"/b", "/a/./x/..", "/b/", "/a"}, {"/b", "/a"}},
        {{"/m//a///b/", "/m/a/b/c/.."}, {"/m/a/b"}},
        {{"/", "//", "/."}, {"/"}},
        {{"/..", "/../m", "/m"}, {"/", "/m"}},
        {{"music/", "./music", "music"}, {"music"}},
        {{"", "", "/x"}, {"", "/x"}},  // an empty text is no folder and not made "."
        {{"/音楽/アニメ/", "/音楽/アニメ"}, {"/音楽/アニメ"}},
        {{"/M", "/m"}, {"/M", "/m"}},  // paths are case-sensitive
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(normalized_folder_list(c.in), c.out);
        EXPECT_EQ(normalized_folder_list(c.out), c.out);  // a normal list stays as it is
    }
}

TEST(FolderList, RegistrationUsesTheSameFormAndSavesOnlyWhenNew) {
    Folders folders = {"/m"};
    int saves = 0;
    test::FolderSaver saver([&] { ++saves; });
    FolderRegistry registry(folders, saver);
    struct Step {
        std::string folder;
        bool added;
    };
    const std::vector<Step> steps = {
        {"/m/", false}, {"/m//", false}, {"/n//", true}, {"/n", false}, {"/x/y/../z/", true},
    };
    for (const auto& s : steps) EXPECT_EQ(registry.register_folder(s.folder), s.added) << s.folder;
    EXPECT_EQ(folders, (Folders{"/m", "/n", "/x/z"}));
    EXPECT_EQ(saves, 2);
}

}  // namespace
}  // namespace velmora
