// SPDX-License-Identifier: GPL-3.0-or-later
// Saving through a symbolic link and over a file with its own mode: the file
// is still replaced atomically, but the link stays and the mode carries over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "app/settings.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::read_file_bytes;
using velmora::test::TempDir;
using velmora::test::write_file_bytes;

namespace {

const SettingsSnapshot SNAPSHOT{{"/new"}, 42, "800x600+0+0", default_column_widths()};

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// Every name under `dir`, links not followed.
std::set<std::string> names_in(const fs::path& dir, const fs::path& base = {}) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::path rel = base / e.path().filename();
        out.insert(rel.string());
        if (fs::is_directory(fs::symlink_status(e.path()))) out.merge(names_in(e.path(), rel));
    }
    return out;
}

}  // namespace

TEST(SettingsLink, SaveReplacesTheTargetKeepsLinksAndMode) {
    struct Case {
        const char* name;
        // Builds the layout under `d`; gives the file that ends up written.
        std::function<fs::path(const fs::path& d)> setup;
        unsigned mode;  // expected mode of the written file
    };
    const auto old_file = [](const fs::path& p, unsigned mode) {
        fs::create_directories(p.parent_path());
        write_file_bytes(p, "{\"volume\": 1}");
        ::chmod(p.c_str(), mode);
    };
    const std::vector<Case> cases = {
        {"plain 0600 file",
         [&](const fs::path& d) {
             old_file(d / "settings.json", 0600);
             return d / "settings.json";
         },
         0600},
        {"plain 0640 file",
         [&](const fs::path& d) {
             old_file(d / "settings.json", 0640);
             return d / "settings.json";
         },
         0640},
        {"no file yet", [&](const fs::path& d) { return d / "settings.json"; }, 0644},
        {"absolute link into another folder",
         [&](const fs::path& d) {
             old_file(d / "elsewhere" / "real.json", 0600);
             fs::create_symlink(d / "elsewhere" / "real.json", d / "settings.json");
             return d / "elsewhere" / "real.json";
         },
         0600},
        {"relative links, one after the other",
         [&](const fs::path& d) {
             old_file(d / "conf" / "sub" / "b.json", 0660);
             fs::create_symlink("conf/a.json", d / "settings.json");
             fs::create_symlink("sub/b.json", d / "conf" / "a.json");
             return d / "conf" / "sub" / "b.json";
         },
         0660},
        {"dangling link",
         [&](const fs::path& d) {
             fs::create_directories(d / "later");
             fs::create_symlink("later/new.json", d / "settings.json");
             return d / "later" / "new.json";
         },
         0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path written = c.setup(dir.path());
        const bool was_link = fs::is_symlink(fs::symlink_status(dir.path() / "settings.json"));
        const std::set<std::string> before = names_in(dir.path());
        const ino_t old_inode = fs::exists(written) ? stat_of(written).st_ino : 0;

        ASSERT_TRUE(save_settings(SNAPSHOT, (dir.path() / "settings.json").string()));

        EXPECT_EQ(read_file_bytes(written), settings_text(SNAPSHOT));
        EXPECT_EQ(stat_of(written).st_mode & 07777, c.mode);
        // Replaced by a rename, not rewritten in place.
        EXPECT_NE(stat_of(written).st_ino, old_inode);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir.path() / "settings.json")), was_link);
        // Nothing else appeared or went (no temporary file left beside either).
        std::set<std::string> expected = before;
        expected.insert(fs::relative(written, dir.path()).string());
        EXPECT_EQ(names_in(dir.path()), expected);
        // Read back through the link, as the next start does.
        EXPECT_EQ(apply_settings(load_settings((dir.path() / "settings.json").string())).registered_folders,
                  std::vector<std::string>{"/new"});
    }
}

TEST(SettingsLink, LinkLoopIsAReportedFailure) {
    TempDir dir;
    fs::create_symlink("b.json", dir.path() / "settings.json");
    fs::create_symlink("settings.json", dir.path() / "b.json");
    std::stringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = save_settings(SNAPSHOT, (dir.path() / "settings.json").string());
    std::cout.rdbuf(old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(captured.str().rfind("設定保存エラー: ", 0), 0u) << captured.str();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.json", "settings.json"}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "settings.json")));
}
