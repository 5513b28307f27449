// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the test suites.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::test {

// A fresh empty directory under the system temp folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();

private:
    std::filesystem::path old_;
};

std::string read_file_bytes(const std::filesystem::path& p);
void write_file_bytes(const std::filesystem::path& p, const std::string& bytes);
std::filesystem::path fixture_path(const std::string& name);
// The bytes of a fixture, read once.
const std::string& fixture_bytes(const std::string& name);

// Runs the event loop until `done` holds or the time is up; false on time-out.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000);
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return pump_until(done, int(limit.count()));
}

}  // namespace velmora::test
