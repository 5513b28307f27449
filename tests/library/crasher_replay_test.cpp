// SPDX-License-Identifier: GPL-3.0-or-later
// Every input a fuzzer once crashed, hung or exhausted memory with, and every
// committed fuzz seed (many sit just under a guard limit), replayed through
// the calls of its fuzz target. Files in tests/fixtures/crashers/ are named
// <target>-<short-name>; a new crasher only needs to be dropped there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collation/header_category.h"
#include "collation/kakasi_converter.h"
#include "library/audio_metadata.h"
#include "library/image_thumbnail.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

// fuzz/fuzz_audio.cpp: the bytes under each audio extension through every reader.
void replay_audio(const std::string& bytes) {
    test::TempDir dir;
    for (const char* ext : {".mp3", ".flac", ".m4a", ".ogg", ".wav"}) {
        const fs::path p = dir.path() / (std::string("input") + ext);
        test::write_file_bytes(p, bytes);
        read_song_tags(p.string());
        EXPECT_GE(read_duration(p.string()), 0.0) << ext;
        if (const auto cover = extract_image_data(p.string())) encode_thumbnail(*cover);
    }
    encode_thumbnail(bytes);
}

// fuzz/fuzz_collation.cpp: the bytes as an album name, with and without readings.
void replay_collation(const std::string& bytes) {
    static const std::unique_ptr<KakasiConverter> kakasi = KakasiConverter::create();
    const std::vector<const KakasiConverter*> converters = {nullptr, kakasi.get()};
    for (const KakasiConverter* k : converters) {
        const std::string category = get_header_category(bytes, k);
        EXPECT_FALSE(category.empty());
        EXPECT_FALSE(category_sort_key(category).empty());
    }
}

TEST(CrasherReplay, EachCrasherAndSeedReturnsWithinTwoSeconds) {
    const std::map<std::string, std::function<void(const std::string&)>> replays = {
        {"audio", replay_audio},
        {"collation", replay_collation},
    };
    // (target, file): crashers carry their target in the name, seeds in their folder.
    std::vector<std::pair<std::string, fs::path>> inputs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(test::fixture_path("crashers"), ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file()) inputs.emplace_back(name.substr(0, name.find('-')), e.path());
    }
    const fs::path seeds = test::fixture_path("../../fuzz/corpus");
    for (const auto& [target, replay] : replays) {
        for (const auto& e : fs::directory_iterator(seeds / target, ec))
            if (e.is_regular_file()) inputs.emplace_back(target, e.path());
    }
    ASSERT_GE(inputs.size(), 20u) << "the fuzz seeds are missing from " << seeds.string();

    for (const auto& [target, file] : inputs) {
        SCOPED_TRACE(file.string());
        const auto it = replays.find(target);
        if (it == replays.end()) {
            ADD_FAILURE() << "no replay here for this target";
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        it->second(test::read_file_bytes(file));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    }
}

}  // namespace
}  // namespace velmora
