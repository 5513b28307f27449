// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/common/test_util.h"

#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace velmora::test {

// Tries up to 100 random names. create_directory returns false both for an error and for a
// directory that already exists, so a folder left by another run is never adopted.
TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = fs::temp_directory_path() / ("velmora-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create temp dir");
}

TempDir::~TempDir() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    // Restore write bits so read-only test folders can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows a symlink, so links are skipped to leave targets outside
        // the folder untouched.
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator visits only what lies below path_, so the folder itself gets its bits
    // separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// old_ is saved in the initializer list, before the body changes the directory.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

std::string read_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path fixture_path(const std::string& name) { return fs::path(VELMORA_FIXTURES_DIR) / name; }

// Returning a reference past the lock works because std::map never moves its elements on later
// inserts, and nothing here erases or changes an entry.
const std::string& fixture_bytes(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> read;
    std::lock_guard lock(mutex);
    auto it = read.find(name);
    if (it == read.end()) it = read.emplace(name, read_file_bytes(fixture_path(name))).first;
    return it->second;
}

// `done` is tested before the clock, so a condition that already holds returns true even with a
// zero time-out.
bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace velmora::test
