// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/audio_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "library/formats/flac_blocks.h"
#include "library/formats/guard_limits.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using test::TempDir;

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends them
// one by one so that zero bytes stay in the string.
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
        // Tag length on disk: the ten header bytes plus size, plus ten more when the footer flag
        // is set.
        std::int64_t total;
    };
    const std::string id3 = "ID3";
    // The size bytes carry seven bits each, so 2, 1 is 2 * 128 + 1 = 257. That gives a total of
    // 267, or 277 with the footer flag 0x10; four bytes of 0x7F fill all 28 bits.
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
        // A refused header has no size to compare, and reading through the empty optional would be
        // undefined.
        if (!h) continue;
        EXPECT_EQ(h->size, c.size) << c.name;
        EXPECT_EQ(h->total_size(), c.total) << c.name;
        // What follows the ten bytes does not matter; nine are not a header.
        EXPECT_EQ(parse_id3v2_header(c.header + "body")->total_size(), c.total) << c.name;
        EXPECT_EQ(parse_id3v2_header(c.header.substr(0, 9)), std::nullopt) << c.name;
    }
}

// Builds a metadata block: the last-block flag in the top bit over a seven-bit type, then a 24-bit
// big-endian length. Type 4 as the last block with body "vc" starts 84 00 00 02.
std::string flac_block(int type, bool last, const std::string& body) {
    const auto n = body.size();
    return bytes({type | (last ? 0x80 : 0), int(n >> 16) & 0xFF, int(n >> 8) & 0xFF, int(n) & 0xFF}) + body;
}

// types and bodies run in parallel, one entry for each block visited, in file order.
struct Walked {
    FlacWalk result;
    std::vector<int> types;
    std::vector<std::string> bodies;
};

// Writes the content to a file and records what the walk hands to its visitor. The block of
// stop_at_type is recorded before the visitor returns false, so it is the last entry; the default
// -1 matches no block type. The same file name is reused, so a later call replaces the earlier
// content.
Walked walk(const TempDir& dir, const std::string& content, int stop_at_type = -1) {
    const auto path = dir.path() / "f.flac";
    test::write_file_bytes(path, content);
    auto s = TagFdStream::open(path.string());
    Walked w{FlacWalk::NotFlac, {}, {}};
    w.result = walk_flac_blocks(*s, [&](const FlacBlock& b) {
        w.types.push_back(b.type);
        // The body is read through the stream being walked, so the walk has to find the next block
        // even after its visitor has read from it.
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
    // MAX_FLAC_BLOCKS blocks with none marked last go over the limit, while one padding block
    // fewer plus a last block is exactly the limit and still ends normally.
    for (int i = 0; i < MAX_FLAC_BLOCKS; ++i) many += flac_block(1, false, "");
    std::string just_enough = "fLaC";
    for (int i = 0; i + 1 < MAX_FLAC_BLOCKS; ++i) just_enough += flac_block(1, false, "");
    just_enough += flac_block(4, true, "x");

    // The trailing "audio" must not be taken for another block header: the walk ends at the block
    // flagged as last.
    Walked w = walk(dir, "fLaC" + blocks + "audio");
    EXPECT_EQ(w.result, FlacWalk::Ended);
    EXPECT_EQ(w.types, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(w.bodies, (std::vector<std::string>{std::string(34, 'i'), "pad", "vc"}));

    // The tag is ten header bytes and three of content, so the FLAC marker is found at offset 13.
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
    // The block at the limit is still handed to the visitor, not merely counted.
    EXPECT_EQ(w.types.back(), 4);
}

TEST(AudioFormats, FixturesByContentAndTheListedNames) {
    struct Case {
        const char* fixture;
        std::string_view format;
    };
    const std::vector<Case> cases = {
        {"tone.mp3", "MPEG"},          {"tone.flac", "FLAC"}, {"tone.ogg", "Ogg Vorbis"},
        {"tone_opus.ogg", "Ogg Opus"}, {"tone.wav", "WAV"},   {"tone.m4a", "MP4"},
    };
    for (const auto& c : cases) {
        const auto path = test::fixture_path(c.fixture);
        auto s = TagFdStream::open(path.string());
        ASSERT_TRUE(s) << c.fixture;
        // Content decides, whatever the name says.
        const AudioFormatInfo* f = detect_format(*s, ".bin");
        ASSERT_TRUE(f) << c.fixture;
        EXPECT_EQ(f->name, c.format) << c.fixture;
        // Pointers are compared: looking a format up by name must give the same table row as
        // detecting it.
        EXPECT_EQ(format_called(c.format), f) << c.fixture;
        EXPECT_TRUE(is_safe_for_taglib(*s, f)) << c.fixture;
    }
    // The set drops duplicates, so comparing its size with the list's below shows an extension
    // listed twice.
    const std::set<std::string_view> listed(listed_extensions().begin(), listed_extensions().end());
    EXPECT_EQ(listed, (std::set<std::string_view>{".mp3", ".flac", ".m4a", ".wav", ".ogg"}));
    EXPECT_EQ(listed_extensions().size(), listed.size());
    // A file whose format was not recognised is refused, even when its content is a sound MP3.
    EXPECT_FALSE(is_safe_for_taglib(*TagFdStream::open(test::fixture_path("tone.mp3").string()), nullptr));
    EXPECT_EQ(format_called("Speex"), nullptr);
}

// A row is the whole format: a missing reader or a name claimed twice would
// only show on some file of that format.
TEST(AudioFormats, EveryRowIsCompleteAndOwnsItsNames) {
    // Filled across the rows; insert reports false when an earlier row, or the same one, already
    // claimed the name.
    std::set<std::string_view> row_names, extensions;
    for (const AudioFormatInfo* f : audio_formats()) {
        SCOPED_TRACE(std::string(f->name));
        EXPECT_FALSE(f->name.empty());
        EXPECT_TRUE(row_names.insert(f->name).second) << "name used twice";
        EXPECT_TRUE(f->detect && f->is_safe && f->open && f->read_cover && f->duration);
        EXPECT_FALSE(f->playback.demuxer.empty());
        EXPECT_GT(f->playback.first_sound_within_bytes, 0);
        for (std::string_view ext : f->extensions) {
            EXPECT_TRUE(extensions.insert(ext).second) << ext << " named by two rows";
            // Looking up an extension must lead back to the row that declares it.
            EXPECT_EQ(format_named(ext), f) << ext;
        }
        // The listed extensions have to be a subset of the row's own, or a listed file could not
        // be traced back to its format by name.
        for (std::string_view ext : f->listed_extensions)
            EXPECT_NE(std::find(f->extensions.begin(), f->extensions.end(), ext), f->extensions.end()) << ext;
    }
    EXPECT_EQ(format_named(".aac"), nullptr);
}

}  // namespace
}  // namespace velmora
