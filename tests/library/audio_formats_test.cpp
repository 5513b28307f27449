// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/audio_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "library/tag_fd_stream.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using test::TempDir;

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

// The one ID3v2 header rule: four synch-safe size bytes; a size byte with its
// top bit set means there is no tag (the old FLAC reader masked the bit and
// read 128 for the last case below).
TEST(Id3v2Header, SynchSafeSizeRule) {
    struct Case {
        const char* name;
        std::string header;
        bool valid;
        std::uint32_t size;
        std::int64_t total;
    };
    const std::string id3 = "ID3";
    const std::vector<Case> cases = {
        {"empty tag", id3 + bytes({4, 0, 0, 0, 0, 0, 0}), true, 0, 10},
        {"257 bytes", id3 + bytes({3, 0, 0, 0, 0, 2, 1}), true, 257, 267},
        {"footer adds ten", id3 + bytes({4, 0, 0x10, 0, 0, 2, 1}), true, 257, 277},
        {"largest size", id3 + bytes({4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), true, 0x0FFFFFFF, 0x0FFFFFFF + 10},
        {"other flags do not count", id3 + bytes({4, 0, 0xE0, 0, 0, 0, 5}), true, 5, 15},
        {"top bit in the last size byte", id3 + bytes({4, 0, 0, 0, 0, 1, 0x80}), false, 0, 0},
        {"top bit in the first size byte", id3 + bytes({4, 0, 0, 0x80, 0, 0, 0}), false, 0, 0},
        {"nine bytes", id3 + bytes({4, 0, 0, 0, 0, 0}), false, 0, 0},
        {"not ID3", "ID2" + bytes({4, 0, 0, 0, 0, 0, 1}), false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto h = parse_id3v2_header(c.header);
        ASSERT_EQ(h.has_value(), c.valid) << c.name;
        if (!h) continue;
        EXPECT_EQ(h->size, c.size) << c.name;
        EXPECT_EQ(h->total_size(), c.total) << c.name;
        // What follows the ten bytes does not matter; nine are not a header.
        EXPECT_EQ(parse_id3v2_header(c.header + "body")->total_size(), c.total) << c.name;
        EXPECT_EQ(parse_id3v2_header(c.header.substr(0, 9)), std::nullopt) << c.name;
    }
}

std::string flac_block(int type, bool last, const std::string& body) {
    const auto n = body.size();
    return bytes({type | (last ? 0x80 : 0), int(n >> 16) & 0xFF, int(n >> 8) & 0xFF, int(n) & 0xFF}) + body;
}

struct Walked {
    FlacWalk result;
    std::vector<int> types;
    std::vector<std::string> bodies;
};

Walked walk(const TempDir& dir, const std::string& content, int stop_at_type = -1) {
    const auto path = dir.path() / "f.flac";
    test::write_file_bytes(path, content);
    auto s = TagFdStream::open(path.string());
    Walked w{FlacWalk::NotFlac, {}, {}};
    w.result = walk_flac_blocks(*s, [&](const FlacBlock& b) {
        w.types.push_back(b.type);
        w.bodies.push_back(s->read_at(b.body, static_cast<std::size_t>(b.length)));
        return b.type != stop_at_type;
    });
    return w;
}

TEST(FlacBlocks, OneWalkForEveryReader) {
    TempDir dir;
    const std::string blocks =
        flac_block(0, false, std::string(34, 'i')) + flac_block(1, false, "pad") + flac_block(4, true, "vc");
    const std::string id3 = "ID3" + bytes({4, 0, 0, 0, 0, 0, 3}) + "abc";
    std::string many = "fLaC";
    for (int i = 0; i < MAX_FLAC_BLOCKS; ++i) many += flac_block(1, false, "");
    std::string just_enough = "fLaC";
    for (int i = 0; i + 1 < MAX_FLAC_BLOCKS; ++i) just_enough += flac_block(1, false, "");
    just_enough += flac_block(4, true, "x");

    Walked w = walk(dir, "fLaC" + blocks + "audio");
    EXPECT_EQ(w.result, FlacWalk::Ended);
    EXPECT_EQ(w.types, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(w.bodies, (std::vector<std::string>{std::string(34, 'i'), "pad", "vc"}));

    w = walk(dir, id3 + "fLaC" + blocks);
    EXPECT_EQ(w.types, (std::vector<int>{0, 1, 4})) << "behind an ID3v2 tag";

    w = walk(dir, "fLaC" + blocks, 1);
    EXPECT_EQ(w.types, (std::vector<int>{0, 1})) << "the visitor stops the walk";

    w = walk(dir, "fLaC" + flac_block(0, false, "ab"));
    EXPECT_EQ(w.result, FlacWalk::Ended) << "data ends without a last block";

    EXPECT_EQ(walk(dir, "OggS" + blocks).result, FlacWalk::NotFlac);
    EXPECT_EQ(walk(dir, many).result, FlacWalk::TooManyBlocks);
    w = walk(dir, just_enough);
    EXPECT_EQ(w.result, FlacWalk::Ended);
    EXPECT_EQ(w.types.back(), 4);
}

TEST(AudioFormats, FixturesByContentAndTheListedNames) {
    struct Case {
        const char* fixture;
        AudioFormat format;
    };
    const std::vector<Case> cases = {
        {"tone.mp3", AudioFormat::Mpeg},      {"tone.flac", AudioFormat::Flac},
        {"tone.ogg", AudioFormat::OggVorbis}, {"tone_opus.ogg", AudioFormat::OggOpus},
        {"tone.wav", AudioFormat::Wav},       {"tone.m4a", AudioFormat::Mp4},
    };
    for (const auto& c : cases) {
        const auto path = test::fixture_path(c.fixture);
        auto s = TagFdStream::open(path.string());
        ASSERT_TRUE(s) << c.fixture;
        // Content decides, whatever the name says.
        EXPECT_EQ(detect_audio_format(*s, ".bin"), c.format) << c.fixture;
        EXPECT_TRUE(is_safe_for_taglib(*s, c.format)) << c.fixture;
    }
    const std::set<std::string_view> listed(listed_extensions().begin(), listed_extensions().end());
    EXPECT_EQ(listed, (std::set<std::string_view>{".mp3", ".flac", ".m4a", ".wav", ".ogg"}));
    EXPECT_EQ(listed_extensions().size(), listed.size());
    EXPECT_FALSE(is_safe_for_taglib(*TagFdStream::open(test::fixture_path("tone.mp3").string()),
                                    AudioFormat::Unknown));
}

}  // namespace
}  // namespace velmora
