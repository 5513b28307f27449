// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files that nobody wrote by hand: deep nesting, very many members,
// huge sizes. Each must give its values or the defaults, quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/json_reader.h"
#include "app/settings.h"
#include "tests/common/hostile_files.h"
#include "tests/common/test_util.h"

using namespace velmora;
using nlohmann::ordered_json;
using velmora::test::TempDir;
using velmora::test::write_file_bytes;

namespace {

// Reserves the full length first, because the cases below build texts of up to two million
// characters piece by piece.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Depth 2 gives [[]]: well-formed, with nothing inside the innermost array.
std::string nested_arrays(std::size_t depth) { return repeat("[", depth) + repeat("]", depth); }
// Depth 2 gives {"a":{"a":1}}, so each level costs one key as well as one brace.
std::string nested_objects(std::size_t depth) { return repeat("{\"a\":", depth) + "1" + repeat("}", depth); }

// Each pass ends in a comma, which the closing volume member makes valid: n = 2 gives {"k0": 0,
// "k1": 1, "volume": 44}. With the volume last, 44 is found only by reading past all the others.
std::string many_members(std::size_t n) {
    std::string out = "{";
    for (std::size_t i = 0; i < n; ++i) out += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    return out + "\"volume\": 44}";
}

}  // namespace

TEST(SettingsHostile, AnyShapeGivesItsValuesOrTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        double volume;
        std::vector<std::string> folders;
    };
    // Volume 20 and no folders are the defaults. A value nested too deeply is dropped alone and
    // its neighbours stay, as "/a" and "/b" do around the deep arrays. Text that is not complete
    // JSON loses everything, even the volume 9 read before the unclosed part. For the size limit,
    // the text around the filler is 22 characters long, so the last case comes to
    // MAX_SETTINGS_BYTES - 30 + 22, 8 bytes below the limit.
    const std::vector<Case> cases = {
        {"120,000 arrays in an unknown member",
         "{\"volume\": 55, \"x\": " + nested_arrays(120000) + "}",
         55,
         {}},
        {"100,000 objects in an unknown member",
         "{\"x\": " + nested_objects(100000) + ", \"volume\": 33}",
         33,
         {}},
        {"10^6 unclosed arrays at the top", repeat("[", 1000000), 20, {}},
        {"10^6 arrays at the top", nested_arrays(1000000), 20, {}},
        {"deep arrays among the folders",
         "{\"music_folders\": [\"/a\", " + nested_arrays(200000) + ", \"/b\"], \"volume\": 7}",
         7,
         {"/a", "/b"}},
        {"deep value as the volume", "{\"volume\": " + nested_arrays(50000) + "}", 20, {}},
        {"unclosed nesting in a member", "{\"volume\": 9, \"x\": " + repeat("{\"a\": [", 80000), 20, {}},
        {"200,000 members", many_members(200000), 44, {}},
        {"over the size limit",
         "{\"volume\": 5, \"x\": \"" + std::string(MAX_SETTINGS_BYTES, 'a') + "\"}",
         20,
         {}},
        {"just under the size limit",
         "{\"volume\": 5, \"x\": \"" + std::string(MAX_SETTINGS_BYTES - 30, 'a') + "\"}",
         5,
         {}},
    };
    // Sanitizers slow the code down a great deal, so such builds get ten times as long.
    const double limit_s = velmora::test::hostile::SANITIZED_BUILD ? 30.0 : 3.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = (dir.path() / "settings.json").string();
        write_file_bytes(file, c.text);
        // Started after the file is written, so that only loading and applying are timed.
        const auto t0 = std::chrono::steady_clock::now();
        const AppliedSettings a = apply_settings(load_settings(file));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_DOUBLE_EQ(a.current_volume_val, c.volume);
        EXPECT_EQ(a.registered_folders, c.folders);
        // None of the texts has a geometry, so the default must come through whatever else was
        // read or dropped.
        EXPECT_EQ(a.initial_geometry, "1920x1080");
        EXPECT_LT(took, limit_s);
    }
}

TEST(SettingsHostile, DepthBoundKeepsShallowValuesAndDropsDeeperOnes) {
    struct Case {
        const char* text;
        std::size_t max_depth;
        const char* expected;  // the parsed value dumped, or "" for no value
    };
    // The depth counts open arrays and objects; a plain value adds none, so 7 passes at depth 0. A
    // container beyond the bound vanishes with all it holds: [[[1]]] at depth 2 becomes [[]]. A
    // repeated key keeps its first place and takes the last value, giving {"k":3,"j":2}, but a
    // repeat that is itself dropped leaves the earlier value: {"k": 1, "k": [[5]]} stays 1 at
    // depth 1 and becomes [] at depth 2.
    const std::vector<Case> cases = {
        {"[[[1]]]", 3, "[[[1]]]"},
        {"[[[1]]]", 2, "[[]]"},
        {"[[[1]], 2, [3]]", 2, "[[],2,[3]]"},
        {"{\"a\": {\"b\": {\"c\": 1}}, \"d\": 2}", 2, "{\"a\":{},\"d\":2}"},
        {"{\"a\": [[{}]], \"b\": 1}", 1, "{\"b\":1}"},
        {"[1]", 0, ""},  // nothing left: the top itself is dropped
        {"7", 0, "7"},
        {"{\"k\": 1, \"j\": 2, \"k\": 3}", 4, "{\"k\":3,\"j\":2}"},
        {"{\"k\": 1, \"k\": [[5]]}", 1, "{\"k\":1}"},
        {"{\"k\": 1, \"k\": [[5]]}", 2, "{\"k\":[]}"},
        {"[1, 2", 4, ""},
        {"[1] [2]", 4, ""},
        {"", 4, ""},
        {"{\"s\": \"\\u00e9\\ud83c\\udfb5\", \"n\": -1.5e3, \"u\": 18446744073709551615, \"z\": null}", 4,
         "{\"s\":\"é🎵\",\"n\":-1500.0,\"u\":18446744073709551615,\"z\":null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " depth " + std::to_string(c.max_depth));
        const auto parsed = parse_bounded_json(c.text, c.max_depth);
        if (*c.expected == '\0') {
            // No value and a null both count as nothing. The message is built only on failure,
            // when `parsed` does hold a value, so reading it there is valid.
            EXPECT_TRUE(!parsed || parsed->is_null()) << parsed->dump();
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        // Comparing the dumped text also checks the order of the members and how numbers are
        // written, such as -1500.0 for -1.5e3.
        EXPECT_EQ(parsed->dump(), c.expected);
    }
}

TEST(SettingsHostile, ParsesLikeTheLibraryWithinTheBound) {
    // Whatever nlohmann's own parser reads (and is shallow enough), the bounded
    // reader reads the same.
    const std::vector<std::string> texts = {
        R"({"music_folders": ["/a", "/b"], "volume": 37.9, "geometry": "800x600+1+2",
            "column_widths": {"#0": 91, "genre": 5}, "x": [true, false, null, {"y": []}]})",
        R"([{"a": [1, 2, {"b": "c"}]}, -0, 1e300, "\t"])",
        R"({"dup": 1, "other": 2, "dup": {"z": 3}})",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        const auto parsed = parse_bounded_json(t, MAX_SETTINGS_DEPTH);
        ASSERT_TRUE(parsed.has_value());
        // The library's own parser supplies the expected value, so repeated keys, -0 and escapes
        // need no answers written out here.
        EXPECT_EQ(*parsed, ordered_json::parse(t));
    }
}

TEST(SettingsHostile, EveryFuzzSeedLoadsAppliesAndSavesQuickly) {
    // The calls of fuzz/fuzz_settings.cpp over its committed seeds (the deep
    // ones among them), so a seed added after a fuzz finding stays covered.
    namespace fs = std::filesystem;
    const fs::path seeds = velmora::test::fixture_path("../../fuzz/corpus/settings");
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(seeds)) {
        // Anything in the folder that is not a file, such as a subfolder, is no seed and is not
        // counted.
        if (!e.is_regular_file()) continue;
        SCOPED_TRACE(e.path().string());
        ++n;
        const auto t0 = std::chrono::steady_clock::now();
        const auto loaded = load_settings(e.path().string());
        ASSERT_TRUE(loaded.is_object());
        // dump() throws on strings that are not valid UTF-8, so this also shows that no such
        // string got through the loading.
        EXPECT_FALSE(ordered_json(loaded).dump().empty());
        const AppliedSettings a = apply_settings(loaded);
        EXPECT_TRUE(parse_geometry(a.initial_geometry).has_value());
        // Goes through the text a save would write, without touching the seed file itself. The
        // folders must come back unchanged, so cleaning them up a second time may not alter them.
        const std::string text = settings_text(
            {a.registered_folders, a.current_volume_val, a.initial_geometry, a.saved_column_widths});
        EXPECT_EQ(apply_settings(ordered_json::parse(text)).registered_folders, a.registered_folders);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    }
    // With an empty folder the loop would check nothing and still pass, so a minimum number of
    // seeds is required.
    EXPECT_GE(n, 6u) << "the settings seeds are missing from " << seeds.string();
}
