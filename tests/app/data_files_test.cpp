// SPDX-License-Identifier: GPL-3.0-or-later
// settings.json and music_db.db that are not regular files: a FIFO, a folder,
// a device. None of them may hang the start; the settings fall back to their
// defaults, the database is an error, and neither is changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "library/song_database.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::TempDir;

namespace {

struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"link to a character device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"link to a FIFO",
         [](const fs::path& p) {
             ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
             fs::create_symlink(p.filename().string() + ".fifo", p);
         }},
    };
    return k;
}

// Runs `body` in a child process; its exit status, or -1 when it had not
// ended within the time (it is then killed).
int run_bounded(const std::function<int()>& body, int ms = 3000) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace

TEST(DataFiles, SettingsThatAreNoRegularFileGiveTheDefaultsAtOnce) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.json";
        k.make(file);
        const int rc = run_bounded([&] {
            const AppliedSettings a = apply_settings(load_settings(file.string()));
            return a.registered_folders.empty() && a.current_volume_val == 20 &&
                           a.initial_geometry == "1920x1080"
                       ? 0
                       : 1;
        });
        EXPECT_EQ(rc, 0) << (rc == -1 ? "loading hung" : "not the defaults");
    }
}

TEST(DataFiles, ADatabaseThatIsNoRegularFileIsAnErrorNotAHang) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const fs::path file = dir.path() / "music_db.db";
        k.make(file);
        const int rc = run_bounded([&] {
            try {
                SongDatabase(file.string()).init_db();
            } catch (const std::exception&) {
                return 0;
            }
            return 1;
        });
        EXPECT_EQ(rc, 0) << (rc == -1 ? "opening hung" : "opened without an error");
        // Still what it was.
        EXPECT_FALSE(fs::is_regular_file(file));
    }
    // A regular file, and none yet, still open.
    TempDir dir;
    EXPECT_NO_THROW(SongDatabase((dir.path() / "music_db.db").string()).init_db());
    EXPECT_NO_THROW(SongDatabase((dir.path() / "music_db.db").string()).init_db());
}
