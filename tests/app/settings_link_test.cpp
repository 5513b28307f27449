// SPDX-License-Identifier: GPL-3.0-or-later
// Saving over a symbolic link and over a file with its own mode: the name is
// replaced atomically, a link by a file of its own (what it led to is never
// written), and the mode of a plain file carries over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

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

TEST(SettingsLink, SaveReplacesTheNameNeverWritesThroughALink) {
    struct Case {
        const char* name;
        // Builds the layout under `d`; gives the files a link there leads to,
        // which the save must leave as they were.
        std::function<std::vector<fs::path>(const fs::path& d)> setup;
        unsigned mode;  // expected mode of the written settings.json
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
             return std::vector<fs::path>{};
         },
         0600},
        {"plain 0640 file",
         [&](const fs::path& d) {
             old_file(d / "settings.json", 0640);
             return std::vector<fs::path>{};
         },
         0640},
        {"no file yet", [&](const fs::path&) { return std::vector<fs::path>{}; }, 0644},
        {"absolute link into another folder",
         [&](const fs::path& d) {
             old_file(d / "elsewhere" / "real.json", 0600);
             fs::create_symlink(d / "elsewhere" / "real.json", d / "settings.json");
             return std::vector<fs::path>{d / "elsewhere" / "real.json"};
         },
         0644},
        {"relative links, one after the other",
         [&](const fs::path& d) {
             old_file(d / "conf" / "sub" / "b.json", 0660);
             fs::create_symlink("conf/a.json", d / "settings.json");
             fs::create_symlink("sub/b.json", d / "conf" / "a.json");
             return std::vector<fs::path>{d / "conf" / "sub" / "b.json", d / "conf" / "a.json"};
         },
         0644},
        {"dangling link",
         [&](const fs::path& d) {
             fs::create_directories(d / "later");
             fs::create_symlink("later/new.json", d / "settings.json");
             return std::vector<fs::path>{};
         },
         0644},
        {"link loop",
         [&](const fs::path& d) {
             fs::create_symlink("b.json", d / "settings.json");
             fs::create_symlink("settings.json", d / "b.json");
             return std::vector<fs::path>{d / "b.json"};
         },
         0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path settings = dir.path() / "settings.json";
        const std::vector<fs::path> untouched = c.setup(dir.path());
        std::vector<std::pair<std::string, ino_t>> before_untouched;
        for (const auto& p : untouched) {
            struct stat st {};
            ASSERT_EQ(::lstat(p.c_str(), &st), 0);
            before_untouched.emplace_back(
                fs::is_symlink(fs::symlink_status(p)) ? fs::read_symlink(p).string() : read_file_bytes(p),
                st.st_ino);
        }
        std::set<std::string> before = names_in(dir.path());
        const ino_t old_inode = fs::exists(fs::symlink_status(settings)) ? [&] {
            struct stat st {};
            ::lstat(settings.c_str(), &st);
            return st.st_ino;
        }()
                                                                          : 0;

        ASSERT_TRUE(save_settings(SNAPSHOT, settings.string()));

        // settings.json is now a regular file of its own with the new text.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settings)));
        EXPECT_EQ(read_file_bytes(settings), settings_text(SNAPSHOT));
        EXPECT_EQ(stat_of(settings).st_mode & 07777, c.mode);
        EXPECT_NE(stat_of(settings).st_ino, old_inode) << "rewritten in place, not replaced";
        // Whatever a link led to is as it was.
        for (std::size_t i = 0; i < untouched.size(); ++i) {
            const fs::path& p = untouched[i];
            struct stat st {};
            ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(st.st_ino, before_untouched[i].second) << p;
            EXPECT_EQ(
                fs::is_symlink(fs::symlink_status(p)) ? fs::read_symlink(p).string() : read_file_bytes(p),
                before_untouched[i].first)
                << p;
        }
        // Nothing else appeared or went (no temporary file left, no link target made).
        before.insert("settings.json");
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_EQ(apply_settings(load_settings(settings.string())).registered_folders,
                  std::vector<std::string>{"/new"});
    }
}
