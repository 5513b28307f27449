// SPDX-License-Identifier: GPL-3.0-or-later
// Tags, duration and cover art over the committed tone fixtures, re-tagged
// with TagLib in a temp folder for each case.
#include "library/audio_metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "library/formats/tag_text.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::fixture_path;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;

// Copies a fixture under a name chosen by the test. The name matters, since its stem is the title
// expected when no title tag is read.
std::string copy_fixture(const TempDir& dir, const std::string& fixture, const std::string& name) {
    const fs::path dst = dir.path() / name;
    fs::copy_file(fixture_path(fixture), dst, fs::copy_options::overwrite_existing);
    return dst.string();
}

// Passes the length explicitly, so picture data with zero bytes is not cut short.
TagLib::ByteVector bv(const std::string& s) {
    return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
}

// Without the explicit encoding TagLib would take the bytes as Latin-1 and garble non-ASCII text.
TagLib::String u8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// Adds one text frame holding the values as separate strings; an empty list gives a frame without
// a value. The tag takes ownership of the frame, so it must not be deleted here.
void add_text(TagLib::ID3v2::Tag* tag, const char* id, std::vector<std::string> values) {
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    TagLib::StringList list;
    for (const auto& v : values) list.append(u8(v));
    f->setText(list);
    tag->addFrame(f);
}

// Appends a picture frame, so the order of calls is the order in the tag, which the cover tests
// depend on. The tag owns the frame afterwards.
void add_apic(TagLib::ID3v2::Tag* tag, const std::string& bytes, const char* mime,
              TagLib::ID3v2::AttachedPictureFrame::Type type) {
    auto* f = new TagLib::ID3v2::AttachedPictureFrame;
    f->setMimeType(mime);
    f->setType(type);
    f->setPicture(bv(bytes));
    tag->addFrame(f);
}

// The two covers differ in content, so a test holding both can tell which one was picked.
std::string cover_jpg() { return read_file_bytes(fixture_path("cover.jpg")); }
std::string cover_png() { return read_file_bytes(fixture_path("cover.png")); }

// The defaults are what a reader reports for fields it found nothing for. The title has none
// because it falls back to the file name, which differs from case to case.
TagRecord record(std::string title, std::string album = "Unknown", std::string artist = "Unknown",
                 std::string genre = "Unknown", std::int64_t track = 0) {
    TagRecord r;
    r.title = std::move(title);
    r.album = std::move(album);
    r.artist = std::move(artist);
    r.genre = std::move(genre);
    r.track_num = track;
    return r;
}

// Compares the tag fields but not unreadable, which has a test of its own. Non-fatal checks let
// one run show every field that differs, with the label naming the case.
void expect_record(const TagRecord& got, const TagRecord& want, const std::string& label) {
    EXPECT_EQ(got.title, want.title) << label;
    EXPECT_EQ(got.album, want.album) << label;
    EXPECT_EQ(got.artist, want.artist) << label;
    EXPECT_EQ(got.genre, want.genre) << label;
    EXPECT_EQ(got.track_num, want.track_num) << label;
}

// ------------------------------------------------------------------ MP3 ----

struct Mp3Case {
    std::string name;
    std::function<void(TagLib::MPEG::File&)> tag;
    // A bit mask of TagLib tag types; 0 leaves the copied fixture untouched and the tag function
    // uncalled.
    int save_tags;  // which tags the case writes
    TagRecord want;
};

// An album that is still Unknown after stage one is what sends a file through stage two. The
// difference shows in frames with several values: stage one keeps the first, stage two joins them
// with " / ".
TEST(ReadSongTags, Mp3TwoStages) {
    using TagLib::MPEG::File;
    // A case's name is also its file name, so it reappears as the expected title wherever the case
    // writes no title.
    const std::vector<Mp3Case> cases = {
        {"no tag at all", [](File&) {}, 0, record("no tag at all")},
        {"full v2",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {"Intro"});
             add_text(t, "TALB", {"First Light"});
             add_text(t, "TPE1", {"Aoi"});
             add_text(t, "TCON", {"Ambient"});
             // The part before the slash is the track number, so this reads as 3.
             add_text(t, "TRCK", {"3/12"});
         },
         File::ID3v2, record("Intro", "First Light", "Aoi", "Ambient", 3)},
        // Stage one takes the first value; the album is present so stage two
        // does not run and the second value is never seen.
        {"multi values with album",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {"One", "Two"});
             add_text(t, "TALB", {"LP"});
         },
         File::ID3v2, record("One", "LP")},
        // No album: stage two re-reads the title from TIT2 as one text.
        {"title without album",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {"One", "Two"});
             add_text(t, "TPE1", {"Solo"});
         },
         File::ID3v2, record("One / Two", "Unknown", "Solo")},
        {"album tagged Unknown",
         [](File& f) {
             // An album whose text is literally Unknown looks the same as a missing one, so stage
             // two runs here too and joins both the titles and the artists.
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {"A", "B"});
             add_text(t, "TALB", {"Unknown"});
             add_text(t, "TPE1", {"X", "Y"});
             add_text(t, "TRCK", {"07"});
         },
         File::ID3v2, record("A / B", "Unknown", "X / Y", "Unknown", 7)},
        {"genre reference by number",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TALB", {"G"});
             // A bare number in the genre frame is an index into the ID3v1 genre list, where 17 is
             // Rock.
             add_text(t, "TCON", {"17"});
         },
         File::ID3v2, record("genre reference by number", "G", "Unknown", "Rock")},
        {"track not a number keeps 0",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TALB", {"T"});
             // The text does not start with a number, so the track stays at its default and the
             // other fields are unaffected.
             add_text(t, "TRCK", {"A1"});
         },
         File::ID3v2, record("track not a number keeps 0", "T")},
        {"id3v1 only",
         [](File& f) {
             auto* t = f.ID3v1Tag(true);
             t->setTitle("Old");
             t->setArtist("Band");
             t->setAlbum("Tape");
             t->setGenre("Rock");
             t->setTrack(9);
         },
         File::ID3v1, record("Old", "Tape", "Band", "Rock", 9)},
        {"id3v1 without album goes through stage two",
         [](File& f) {
             // Title and track are set but no album, so this tag also reaches the second stage,
             // which must still find both values.
             auto* t = f.ID3v1Tag(true);
             t->setTitle("Old");
             t->setTrack(4);
         },
         File::ID3v1, record("Old", "Unknown", "Unknown", "Unknown", 4)},
        // A frame without any value ends stage one at once (the album is never
        // read there); stage two then gives the empty title and the album.
        {"empty title frame",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {});
             add_text(t, "TALB", {"Kept"});
             add_text(t, "TPE1", {"P"});
         },
         File::ID3v2, record("", "Kept", "P")},
        {"utf8 text",
         [](File& f) {
             auto* t = f.ID3v2Tag(true);
             add_text(t, "TIT2", {"夜明け"});
             // The clef lies outside the basic plane and takes two UTF-16 units, so this also
             // shows that surrogate pairs survive the conversion to UTF-8.
             add_text(t, "TALB", {"東京 𝄞"});
             // A full-width digit counts as a digit.
             add_text(t, "TRCK", {"３"});
         },
         File::ID3v2, record("夜明け", "東京 𝄞", "Unknown", "Unknown", 3)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = copy_fixture(dir, "tone.mp3", c.name + ".mp3");
        if (c.save_tags) {
            // The file object lives only inside this block, so TagLib has closed it before the
            // reader under test opens the path.
            File f(path.c_str());
            ASSERT_TRUE(f.isValid()) << c.name;
            c.tag(f);
            // Stripping the other tags leaves exactly the kind the case asks for, so an ID3v1 case
            // cannot be answered from an ID3v2 tag. Version 2.4 is the first ID3v2 version that
            // allows UTF-8 text frames.
            ASSERT_TRUE(f.save(c.save_tags, TagLib::File::StripOthers, TagLib::ID3v2::v4)) << c.name;
        }
        expect_record(read_song_tags(path), c.want, c.name);
    }
}

TEST(ExtractImageData, Mp3FirstApicInTagOrderWins) {
    TempDir dir;
    const std::string path = copy_fixture(dir, "tone.mp3", "two covers.mp3");
    {
        TagLib::MPEG::File f(path.c_str());
        auto* t = f.ID3v2Tag(true);
        // The back cover comes first in the tag: it wins, the type is not consulted.
        add_apic(t, cover_png(), "image/png", TagLib::ID3v2::AttachedPictureFrame::BackCover);
        // The front cover follows as the second frame and must lose to the one before it.
        add_apic(t, cover_jpg(), "image/jpeg", TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    const auto cover = extract_image_data(path);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(*cover, cover_png());
    // Without a picture frame the result is an empty optional, not an empty string.
    EXPECT_FALSE(extract_image_data(copy_fixture(dir, "tone.mp3", "plain.mp3")).has_value());
}

// ------------------------------------------------------------------ FLAC ---

// Rewrites the FLAC metadata with a VORBIS_COMMENT block holding exactly these
// raw "KEY=value" fields (TagLib cannot write an empty value).
void write_flac_comments(const std::string& path, const std::vector<std::string>& fields) {
    // Works on the whole file in memory: it splits the metadata into blocks, drops the old
    // comments and padding, inserts the new comment block and writes the audio back unchanged. The
    // input has to be well formed, with a block marked last, for the loop to end.
    const std::string in = read_file_bytes(path);
    // The marker must be at offset 0, so a file with an ID3v2 tag in front is not accepted. A
    // failure returns from this helper only; the calling test goes on.
    ASSERT_EQ(in.compare(0, 4, "fLaC"), 0);
    std::vector<std::pair<int, std::string>> blocks;
    std::size_t pos = 4;
    for (;;) {
        // The low seven bits are the block type and the top bit marks the last block; the three
        // bytes after it are the body length, big-endian.
        const int type = std::uint8_t(in[pos]) & 0x7F;
        const bool last = std::uint8_t(in[pos]) & 0x80;
        const std::size_t len = (std::size_t(std::uint8_t(in[pos + 1])) << 16) |
                                (std::size_t(std::uint8_t(in[pos + 2])) << 8) | std::uint8_t(in[pos + 3]);
        if (type != 4 && type != 1) blocks.emplace_back(type, in.substr(pos + 4, len));
        // Steps over header and body. After the last block pos is the first byte of audio, which
        // the final append relies on.
        pos += 4 + len;
        if (last) break;
    }
    // Comment lengths are little-endian, unlike the big-endian block lengths around them.
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    // The comment body is a vendor string with its length, then the number of fields, then each
    // field with its own length. The field ARTIST= is stored with length 7 and so has an empty
    // value.
    std::string vc = le32(4) + "test" + le32(std::uint32_t(fields.size()));
    for (const auto& f : fields) vc += le32(std::uint32_t(f.size())) + f;
    // STREAMINFO must stay the first block, so the comments go directly behind it.
    blocks.insert(blocks.begin() + 1, {4, vc});
    std::string out = "fLaC";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& [type, data] = blocks[i];
        // The last flag is worked out afresh because dropping and inserting blocks may change
        // which one is last. A comment block in last place gets 0x84.
        out += char((i + 1 == blocks.size() ? 0x80 : 0) | type);
        out += char((data.size() >> 16) & 0xFF);
        out += char((data.size() >> 8) & 0xFF);
        out += char(data.size() & 0xFF);
        out += data;
    }
    out += in.substr(pos);
    write_file_bytes(path, out);
}

// The album artist stands in only when there is no ARTIST field at all. A field that is present
// but empty counts as an answer, so an empty artist or title stays empty and gets neither the
// fallback nor the default.
TEST(ReadSongTags, FlacFieldsAndAlbumArtistFallback) {
    struct Case {
        std::string name;
        std::vector<std::string> fields;
        TagRecord want;
    };
    const std::vector<Case> cases = {
        {"no comments", {}, record("no comments")},
        {"full",
         {"TITLE=Dawn", "ALBUM=Sky", "ARTIST=Rin", "GENRE=Pop", "TRACKNUMBER=5"},
         record("Dawn", "Sky", "Rin", "Pop", 5)},
        {"names ignore case", {"title=lower", "Album=Mixed"}, record("lower", "Mixed")},
        {"albumartist without artist",
         {"ALBUMARTIST=Various", "ALBUM=Comp"},
         record("albumartist without artist", "Comp", "Various")},
        {"empty artist stays empty",
         {"ARTIST=", "ALBUMARTIST=Various"},
         record("empty artist stays empty", "Unknown", "")},
        {"empty title stays empty", {"TITLE="}, record("")},
        {"first of several values",
         {"ARTIST=A", "ARTIST=B"},
         record("first of several values", "Unknown", "A")},
        {"artist wins over albumartist",
         {"ALBUMARTIST=AA", "ARTIST=Solo"},
         record("artist wins over albumartist", "Unknown", "Solo")},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = copy_fixture(dir, "tone.flac", c.name + ".flac");
        write_flac_comments(path, c.fields);
        expect_record(read_song_tags(path), c.want, c.name);
    }
}

// The track-number rule end to end, through a FLAC TRACKNUMBER field.
TEST(ReadSongTags, TrackNumberTexts) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {{"3/12", 3}, {"03", 3}, {" 7 ", 7},
                                                                     {"３", 3},   {"A1", 0}, {"", 0}};
    TempDir dir;
    // The texts contain slashes and spaces, so files are numbered instead of being named after
    // them.
    int i = 0;
    for (const auto& [text, want] : cases) {
        const std::string path = copy_fixture(dir, "tone.flac", "t" + std::to_string(i++) + ".flac");
        write_flac_comments(path, {"TRACKNUMBER=" + text});
        EXPECT_EQ(read_song_tags(path).track_num, want) << '"' << text << '"';
    }
}

TEST(ParseTrackNumber, Rule) {
    // Only the part before a slash counts, trimmed of white space, and it must be an optional sign
    // followed by nothing but decimal digits. An empty optional means no number, which is
    // different from 0. Values outside 64 bits are refused, not clamped: 9223372036854775807 is
    // accepted and one more is not.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"3/12", 3},
        {"03", 3},
        {" 7 ", 7},
        {"\t5\n", 5},
        {"+4", 4},
        {"-2", -2},
        {"３", 3},
        {"１２/２０", 12},
        {"٣", 3},
        {"७", 7},  // Arabic-Indic and Devanagari digits
        {"𝟕", 7},
        {"\u3000 5 \u3000", 5},  // a digit beyond the BMP; ideographic space
        {"/3", std::nullopt},
        {"A1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 2", std::nullopt},
        {"²", std::nullopt},  // superscript two is no decimal digit
        {"+", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_track_number(text), want) << '"' << text << '"';
}

TEST(ExtractImageData, FlacPictureBlock) {
    TempDir dir;
    const std::string path = copy_fixture(dir, "tone.flac", "pic.flac");
    {
        TagLib::FLAC::File f(path.c_str());
        auto* p = new TagLib::FLAC::Picture;
        // A type other than front cover, to show that the picture is taken whatever its type.
        p->setType(TagLib::FLAC::Picture::Artist);
        p->setMimeType("image/jpeg");
        p->setData(bv(cover_jpg()));
        // The file takes ownership of the picture.
        f.addPicture(p);
        ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(extract_image_data(path), cover_jpg());
}

// ------------------------------------------------------------------ M4A ----

TEST(ReadSongTags, M4aAtomsTrknAndCovr) {
    TempDir dir;
    const std::string path = copy_fixture(dir, "tone.m4a", "atoms.m4a");
    {
        TagLib::MP4::File f(path.c_str());
        ASSERT_TRUE(f.isValid());
        auto* t = f.tag();
        t->setItem("\251nam", TagLib::StringList(u8("Shore")));
        t->setItem("\251alb", TagLib::StringList(u8("Waves")));
        t->setItem("\251ART", TagLib::StringList(u8("Mio")));
        t->setItem("\251gen", TagLib::StringList(u8("Jazz")));
        // The atom holds a pair, track 5 of 12, and the first number is the one expected back.
        t->setItem("trkn", TagLib::MP4::Item(5, 12));
        TagLib::MP4::CoverArtList covers;
        // Cover order decides here as well: the PNG is first in the list and is the one expected.
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bv(cover_png())));
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, bv(cover_jpg())));
        t->setItem("covr", covers);
        ASSERT_TRUE(f.save());
    }
    expect_record(read_song_tags(path), record("Shore", "Waves", "Mio", "Jazz", 5), "m4a");
    EXPECT_EQ(extract_image_data(path), cover_png());

    // An untagged copy shows that the default title and the missing cover also hold for a file
    // TagLib opens normally.
    const std::string bare = copy_fixture(dir, "tone.m4a", "bare.m4a");
    expect_record(read_song_tags(bare), record("bare"), "bare m4a");
    EXPECT_FALSE(extract_image_data(bare).has_value());
}

// -------------------------------------------------------------- WAV, OGG ---

TEST(ReadSongTags, WavAndOggKeepDefaultsButShowTheirCovers) {
    TempDir dir;
    // The text tags written below must not show up, so the expected titles are the file stems. The
    // name song.v2.ogg further down also checks that just the last extension is removed.
    const std::string wav = copy_fixture(dir, "tone.wav", "01 Intro.wav");
    {
        TagLib::RIFF::WAV::File f(wav.c_str());
        auto* t = f.ID3v2Tag();
        add_text(t, "TIT2", {"Ignored"});
        add_apic(t, cover_jpg(), "image/jpeg", TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        ASSERT_TRUE(f.save());
    }
    const std::string ogg = copy_fixture(dir, "tone.ogg", "song.v2.ogg");
    {
        TagLib::Ogg::Vorbis::File f(ogg.c_str());
        // Every field a reader could pick up gets a value that would stand out, so reading any of
        // them would break the defaults expected below.
        for (const char* key : {"TITLE", "ALBUM", "ARTIST", "GENRE"}) f.tag()->addField(key, "Ignored");
        f.tag()->addField("TRACKNUMBER", "4");
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/png");
        p->setData(bv(cover_png()));
        f.tag()->addPicture(p);  // stored as METADATA_BLOCK_PICTURE
        ASSERT_TRUE(f.save());
    }
    // Opus in an .ogg file reads like an Ogg Vorbis file.
    const std::string opus = copy_fixture(dir, "tone_opus.ogg", "opus song.ogg");
    {
        TagLib::Ogg::Opus::File f(opus.c_str());
        ASSERT_TRUE(f.isValid());
        for (const char* key : {"TITLE", "ALBUM", "ARTIST", "GENRE"}) f.tag()->addField(key, "Ignored");
        f.tag()->addField("TRACKNUMBER", "4");
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/jpeg");
        p->setData(bv(cover_jpg()));
        f.tag()->addPicture(p);
        ASSERT_TRUE(f.save());
    }
    expect_record(read_song_tags(wav), record("01 Intro"), "wav");
    expect_record(read_song_tags(ogg), record("song.v2"), "ogg");
    expect_record(read_song_tags(opus), record("opus song"), "opus");
    // The covers are still read from the same files whose text tags are passed over.
    EXPECT_EQ(extract_image_data(wav), cover_jpg());
    EXPECT_EQ(extract_image_data(ogg), cover_png());
    EXPECT_EQ(extract_image_data(opus), cover_jpg());
    EXPECT_NEAR(read_duration(opus), 1.0, 0.05);
}

// ------------------------------------------------------------------ AIFF ---

// One second of 16-bit mono silence at 8000 Hz as an AIFF form.
std::string aiff_second() {
    // Writes the low n bytes of v, highest byte first, as AIFF stores its numbers.
    auto be = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    // The COMM chunk body is 2 + 4 + 2 + 10 = 18 bytes: channels, frames, bits and rate. 8000
    // frames of two bytes make 16000 bytes of sound, and SSND declares 16008 because its offset
    // and block size fields count too.
    const std::uint32_t frames = 8000;
    // 8000 as an 80-bit extended float: exponent 16383 + 12, mantissa 8000 << 51.
    const std::string comm = "COMM" + be(18, 4) + be(1, 2) + be(frames, 4) + be(16, 2) + be(0x400B, 2) +
                             be(std::uint64_t(8000) << 51, 8);
    const std::string ssnd =
        "SSND" + be(8 + 2 * frames, 4) + be(0, 4) + be(0, 4) + std::string(2 * frames, '\0');
    // The FORM size counts the type and both chunks but not its own eight bytes: 4 + 26 + 16016 =
    // 16046.
    return "FORM" + be(4 + comm.size() + ssnd.size(), 4) + "AIFF" + comm + ssnd;
}

// Known by its content under any name, though no name puts it in the library:
// its cover is the first APIC of its ID3 chunk, its length the sample count,
// and its tags are not read.
TEST(ReadSongTags, AiffByContentWithCoverAndDuration) {
    TempDir dir;
    // The row table does not claim this extension, so the file can be recognised by its content
    // alone.
    const fs::path path = dir.path() / "take 1.aif";
    write_file_bytes(path, aiff_second());
    {
        TagLib::RIFF::AIFF::File f(path.c_str());
        ASSERT_TRUE(f.isValid());
        add_text(f.tag(), "TIT2", {"Ignored"});
        // The first picture has the type Other and still has to win over the front cover added
        // after it.
        add_apic(f.tag(), cover_png(), "image/png", TagLib::ID3v2::AttachedPictureFrame::Other);
        add_apic(f.tag(), cover_jpg(), "image/jpeg", TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        ASSERT_TRUE(f.save());
    }
    expect_record(read_song_tags(path.string()), record("take 1"), "aiff");
    EXPECT_EQ(extract_image_data(path.string()), cover_png());
    // 8000 frames at 8000 Hz are exactly one second, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(read_duration(path.string()), 1.0);
}

// ------------------------------------------------------------ duration -----

TEST(ReadDuration, RecognisedFilesWithoutTags) {
    // The tolerance of 0.1 seconds leaves room for the padding that lossy codecs add. The WAV file
    // is checked again below for the exact value.
    const std::vector<std::pair<std::string, double>> cases = {
        {"tone.mp3", 2.0}, {"tone.flac", 2.0}, {"tone.ogg", 2.0}, {"tone.wav", 2.0}, {"tone.m4a", 1.0}};
    for (const auto& [name, want] : cases)
        EXPECT_NEAR(read_duration(fixture_path(name).string()), want, 0.1) << name;
    EXPECT_DOUBLE_EQ(read_duration(fixture_path("tone.wav").string()), 2.0);  // from the sample count
}

// ------------------------------------------------------------ bad input ----

TEST(AudioMetadata, UnrecognisedAndBrokenFilesGiveNeutralResults) {
    TempDir dir;
    // The fixed seed makes the noise the same in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = char(rng());
    const std::string mp3 = read_file_bytes(fixture_path("tone.mp3"));

    // In the broken frames case the size bytes 0, 0, 1, 0 mean 128, which is the 20 bytes of frame
    // headers plus 108 of noise. The intact MP3 therefore starts exactly where the tag ends.
    // Explicit lengths keep the zero bytes in the literals.
    std::vector<std::pair<std::string, std::string>> files = {
        {"notes.txt", "just text, no audio"},
        {"empty.mp3", ""},
        {"empty.flac", ""},
        {"truncated.flac", read_file_bytes(fixture_path("tone.flac")).substr(0, 60)},
        {"truncated.m4a", read_file_bytes(fixture_path("tone.m4a")).substr(0, 100)},
        {"truncated.ogg", read_file_bytes(fixture_path("tone.ogg")).substr(0, 80)},
        {"truncated.wav", read_file_bytes(fixture_path("tone.wav")).substr(0, 30)},
        // An ID3v2.4 header followed by frames whose sizes and flags are garbage.
        {"broken frames.mp3", std::string("ID3\x04\x00\x00\x00\x00\x01\x00", 10) +
                                  std::string("TIT2\x7f\x7f\x7f\x7f\xff\xff"
                                              "APIC\x00\x00\x00\x05\x00\x0f",
                                              20) +
                                  noise.substr(0, 108) + mp3},
    };
    for (const char* ext : {".mp3", ".flac", ".m4a", ".ogg", ".wav"})
        files.emplace_back(std::string("noise") + ext, noise);
    // Has to run before the folder and the pipe join the list, since those two names must not be
    // written as regular files.
    for (const auto& [name, bytes] : files) write_file_bytes(dir.path() / name, bytes);
    fs::create_directory(dir.path() / "folder.mp3");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);  // must not block
    files.emplace_back("folder.mp3", "");
    files.emplace_back("pipe.mp3", "");

    for (const auto& [name, bytes] : files) {
        const std::string path = (dir.path() / name).string();
        const std::string stem = fs::path(name).stem().string();
        const TagRecord r = read_song_tags(path);
        EXPECT_EQ(r.title, stem) << name;
        EXPECT_EQ(r.album, "Unknown") << name;
        EXPECT_EQ(r.artist, "Unknown") << name;
        EXPECT_EQ(r.track_num, 0) << name;
        EXPECT_FALSE(extract_image_data(path).has_value()) << name;
        // The file with broken frames still contains a whole MP3, so a real duration is acceptable
        // there. For the others the answer must be exactly 0.
        if (name.find("broken") == std::string::npos)
            EXPECT_EQ(read_duration(path), 0.0) << name;
        else
            EXPECT_GE(read_duration(path), 0.0);
    }
    // A file that does not exist still gets its title from the path.
    EXPECT_EQ(read_song_tags((dir.path() / "missing.mp3").string()).title, "missing");
}

// Only a file that cannot be opened or read is unreadable (a scan leaves it
// for later); one that opens but holds no usable tags just keeps the defaults.
TEST(ReadSongTags, UnreadableOnlyWhenTheFileCannotBeOpened) {
    // Unreadable entries must still come back with the default record, so both the flag and the
    // fields are checked for each path.
    TempDir dir;
    const fs::path d = dir.path();
    write_file_bytes(d / "empty.mp3", "");
    // Recognised by name at most: the content is a repeated byte, yet the file opens and reads, so
    // it does not count as unreadable.
    write_file_bytes(d / "noise.flac", std::string(2048, '\x55'));
    fs::copy_file(fixture_path("tone.mp3"), d / "tone.mp3");
    write_file_bytes(d / "plain.mp3", "x");
    fs::create_directory(d / "folder.mp3");
    ASSERT_EQ(::mkfifo((d / "pipe.mp3").c_str(), 0600), 0);
    write_file_bytes(d / "locked.mp3", "x");
    // Removing the permissions makes the open fail for an ordinary user, while the file itself
    // still exists.
    fs::permissions(d / "locked.mp3", fs::perms::none);
    const bool privileged = ::geteuid() == 0;  // root reads a file without permissions

    struct Case {
        std::string path;
        bool unreadable;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"gone.mp3", true, "gone"},
        {"plain.mp3/inner.mp3", true, "inner"},  // a path through a file
        {"folder.mp3", true, "folder"},
        {"pipe.mp3", true, "pipe"},
        {"locked.mp3", !privileged, "locked"},
        {"empty.mp3", false, "empty"},
        {"noise.flac", false, "noise"},
        {"tone.mp3", false, "tone"},
    };
    for (const auto& c : cases) {
        const TagRecord r = read_song_tags((d / c.path).string());
        EXPECT_EQ(r.unreadable, c.unreadable) << c.path;
        expect_record(r, record(c.title), c.path);
    }
}

TEST(ReadSongTags, TitleDefaultIsTheNameWithoutItsLastExtension) {
    TempDir dir;
    // A leading dot is part of the name and not the start of an extension, so .hidden stays whole.
    // The files hold a single letter, which leaves the reader nothing but the name.
    const std::vector<std::pair<std::string, std::string>> cases = {{"01 Intro.mp3", "01 Intro"},
                                                                    {"a.b.c.wav", "a.b.c"},
                                                                    {"UPPER.FLAC", "UPPER"},
                                                                    {".hidden", ".hidden"},
                                                                    {"no_ext", "no_ext"}};
    for (const auto& [name, want] : cases) {
        write_file_bytes(dir.path() / name, "x");
        EXPECT_EQ(read_song_tags((dir.path() / name).string()).title, want) << name;
    }
}

}  // namespace
}  // namespace velmora

// ------------------------------------------------------------ hostile files --
// TagLib 1.13 overflows its stack on deeply nested MP4 atoms and ID3v2 chapter
// frames; the guard must refuse these before TagLib parses them.

#include <zlib.h>

#include <chrono>

#include "library/formats/audio_formats.h"
#include "library/formats/guard_limits.h"
#include "library/formats/tag_fd_stream.h"

namespace velmora {
namespace {

// Packs a number into four bytes of seven bits, high part first: 257 becomes 0, 0, 2, 1. Only the
// low 28 bits are kept, so n must stay below 0x10000000.
std::string syncsafe(std::uint32_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}
// Plain big-endian, as used for ID3v2.3 frame sizes and MP4 atom sizes.
std::string be32s(std::uint32_t n) {
    return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

// `count` chapter frames, each the only embedded frame of the one before.
std::string nested_chapters(int count, int version, bool toc = false) {
    // The smallest body that can hold embedded frames. A chapter has the ID c and 16 bytes of
    // times and offsets; a table of contents has the ID t, a flag byte, an entry count of 1 and
    // the child ID c. The literal is split because the hexadecimal escape would otherwise absorb
    // the c.
    const std::string prefix = toc ? std::string(
                                         "t\0\x03\x01"
                                         "c\0",
                                         6)
                                   : std::string("c\0", 2) + std::string(16, '\0');
    std::string out;
    out.reserve(std::size_t(count) * (10 + prefix.size()));
    for (int i = 0; i < count; ++i) {
        // Each size covers the frame's own prefix and all the frames after it. A chapter takes 28
        // bytes with its header, so for a count of 2 the sizes are 18 + 28 = 46 and then 18.
        // Knowing them in advance lets the nesting be written in one pass, without recursion.
        const auto size = std::uint32_t(prefix.size() + std::size_t(count - 1 - i) * (10 + prefix.size()));
        out += toc ? "CTOC" : "CHAP";
        // Version 2.4 stores frame sizes synch-safe and version 2.3 as plain 32-bit numbers; the
        // wrong form would break the nesting as soon as a size exceeds 127.
        out += version == 4 ? syncsafe(size) : be32s(size);
        out += std::string(2, '\0');
        out += prefix;
    }
    return out;
}

// The tag size in the header is synch-safe in both versions, whatever form the frame sizes have.
// Revision and flags are zero.
std::string id3_tag(int version, const std::string& frames) {
    return std::string("ID3") + char(version) + std::string(2, '\0') +
           syncsafe(std::uint32_t(frames.size())) + frames;
}

// Each atom is just its eight-byte header, with a size reaching to the end of the data, so the
// next one lies inside it. For a count of 3 the sizes are 24, 16 and 8.
std::string nested_moov(int count) {
    std::string out;
    out.reserve(std::size_t(count) * 8);
    for (int i = 0; i < count; ++i) out += be32s(std::uint32_t(8 * (count - i))) + "moov";
    return out;
}

std::string zlib_compress(const std::string& data) {
    // compressBound gives the worst case for the buffer; compress2 then sets len to the length
    // really used, and the string is cut to it.
    uLongf len = compressBound(uLong(data.size()));
    std::string out(len, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                        reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 9),
              Z_OK);
    out.resize(len);
    return out;
}

// A v2.3 frame with the compression flag and its 4-byte decompressed size.
std::string compressed_frame_v3(const char* id, const std::string& body) {
    const std::string z = zlib_compress(body);
    // The frame size counts the compressed data plus the four bytes that state the decompressed
    // size. The flag 0x80 in the second flag byte marks compression.
    return std::string(id) + be32s(std::uint32_t(z.size() + 4)) + std::string("\0\x80", 2) +
           be32s(std::uint32_t(body.size())) + z;
}

// Appends the tag as a chunk behind the existing ones. RIFF numbers are little-endian, unlike
// those inside the tag.
std::string riff_with_id3(const std::string& wav, const std::string& tag) {
    std::string chunk = "ID3 " +
                        std::string{char(tag.size() & 0xFF), char((tag.size() >> 8) & 0xFF),
                                    char((tag.size() >> 16) & 0xFF), char(tag.size() >> 24)} +
                        tag;
    // Chunks are aligned to even offsets. The padding byte is not counted in the chunk size, but
    // it does count in the RIFF size.
    if (tag.size() & 1) chunk += '\0';
    std::string out = wav + chunk;
    const auto riff = std::uint32_t(out.size() - 8);
    // The RIFF size at offset 4 must grow with the file, or the new chunk would lie outside the
    // declared form. It leaves out the first eight bytes.
    out.replace(4, 4,
                std::string{char(riff & 0xFF), char((riff >> 8) & 0xFF), char((riff >> 16) & 0xFF),
                            char(riff >> 24)});
    return out;
}

TEST(HostileFiles, NestingAndBombsGiveNeutralResultsQuickly) {
    const std::string mp3 = read_file_bytes(fixture_path("tone.mp3"));
    const std::string flac = read_file_bytes(fixture_path("tone.flac"));
    const std::string wav = read_file_bytes(fixture_path("tone.wav"));
    // 20000 frames of 28 bytes are 560000 bytes, so a file of modest size is enough for extreme
    // depth.
    const std::string deep_v4 = id3_tag(4, nested_chapters(20000, 4));

    std::string deep_inside_compressed = "CHAP" + be32s(0) + std::string(2, '\0');
    {
        // An outer chapter whose compressed body carries 1000 more. The nesting is invisible until
        // the frame is inflated, so looking at the raw frame headers would not find it.
        const std::string body = std::string("c\0", 2) + std::string(16, '\0') + nested_chapters(1000, 3);
        deep_inside_compressed = compressed_frame_v3("CHAP", body);
    }
    // The dangerous part sits at the start, behind leading garbage, inside compressed data or in a
    // chunk at the end, because a check made in just one of these places would miss the others.
    // Most cases also carry an intact tone.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"nested moov.m4a", nested_moov(200000)},
        {"nested chap v24.mp3", deep_v4 + mp3},
        {"nested ctoc v23.mp3", id3_tag(3, nested_chapters(5000, 3, true)) + mp3},
        {"nested in compressed frame.mp3", id3_tag(3, deep_inside_compressed) + mp3},
        {"inflates to 100 MB.mp3",
         id3_tag(3, compressed_frame_v3("TXXX", std::string(100u << 20, '\0'))) + mp3},
        {"tag after garbage.mp3", std::string(1000, '\0') + deep_v4 + mp3},
        {"nested chap.flac", deep_v4 + flac},
        {"nested chap.wav", riff_with_id3(wav, deep_v4)},
    };
    TempDir dir;
    for (const auto& [name, bytes] : files) {
        const fs::path path = dir.path() / name;
        write_file_bytes(path, bytes);
        // The limit of two seconds covers the three readers together, since each one opens and
        // examines the file by itself.
        const auto start = std::chrono::steady_clock::now();
        const TagRecord r = read_song_tags(path.string());
        const auto cover = extract_image_data(path.string());
        const double length = read_duration(path.string());
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        expect_record(r, record(path.stem().string()), name);
        EXPECT_FALSE(cover.has_value()) << name;
        // Even with an intact tone behind the tag the duration is 0: a refused file is not parsed
        // for its audio either.
        EXPECT_EQ(length, 0.0) << name;
        EXPECT_LT(secs, 2.0) << name;
    }
}

TEST(HostileFiles, OversizedFrameDoesNotHoldTheReader) {
    TempDir dir;
    // A frame that claims 256 MB inside a tiny tag, then a real title frame.
    const std::string frames = std::string("TIT2\x7f\x7f\x7f\x7f\0\0", 10) + std::string("\x03Title", 6);
    const fs::path path = dir.path() / "oversized.mp3";
    // The tag itself is only 16 bytes, a ten-byte frame header and six bytes of text, while the
    // frame claims 268435455.
    write_file_bytes(path, id3_tag(4, frames) + read_file_bytes(fixture_path("tone.mp3")));
    const auto start = std::chrono::steady_clock::now();
    const TagRecord r = read_song_tags(path.string());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_EQ(r.album, "Unknown");
    // Unlike the nested files, this one must not be refused: the tone after the tag is still
    // measured.
    EXPECT_NEAR(read_duration(path.string()), 2.0, 0.1);
}

// False can also mean that the file did not open. The format is given by name, so detection plays
// no part in the answer.
bool guard_accepts(const fs::path& path, std::string_view format) {
    const auto s = TagFdStream::open(path.string());
    return s && is_safe_for_taglib(*s, format_called(format));
}

// The cases are built from the guard's own constants, one exactly at a limit and one just beyond,
// so they follow when a limit is changed. The real fixtures and the small compressed title check
// that ordinary files still pass.
TEST(TagGuard, LimitsSitJustAboveAnyRealFile) {
    TempDir dir;
    const std::string mp3 = read_file_bytes(fixture_path("tone.mp3"));
    struct Case {
        std::string name;
        std::string bytes;
        std::string_view format;
        bool accepted;
    };
    // In the hidden case the compressed chapter is itself one level. The MAX_ID3_CHAPTER_DEPTH
    // frames inside it therefore make one too many, although the inner part alone would be
    // accepted. The inflate bomb is a single byte over its limit.
    const std::vector<Case> cases = {
        {"moov 64", nested_moov(MAX_MP4_DEPTH), "MP4", true},
        {"moov 65", nested_moov(MAX_MP4_DEPTH + 1), "MP4", false},
        {"chap 32", id3_tag(4, nested_chapters(MAX_ID3_CHAPTER_DEPTH, 4)) + mp3, "MPEG", true},
        {"chap 33", id3_tag(4, nested_chapters(MAX_ID3_CHAPTER_DEPTH + 1, 4)) + mp3, "MPEG", false},
        {"ctoc 33 v23", id3_tag(3, nested_chapters(MAX_ID3_CHAPTER_DEPTH + 1, 3, true)) + mp3, "MPEG", false},
        {"inflate bomb",
         id3_tag(3, compressed_frame_v3("TXXX", std::string(MAX_ID3_INFLATED_BYTES + 1, '\0'))) + mp3, "MPEG",
         false},
        {"chapters hidden in a compressed frame",
         id3_tag(3, compressed_frame_v3("CHAP", std::string("c\0", 2) + std::string(16, '\0') +
                                                    nested_chapters(MAX_ID3_CHAPTER_DEPTH, 3))) +
             mp3,
         "MPEG", false},
        {"small compressed title", id3_tag(3, compressed_frame_v3("TIT2", "\x03Packed")) + mp3, "MPEG", true},
        {"real m4a", read_file_bytes(fixture_path("tone.m4a")), "MP4", true},
        {"real mp3", mp3, "MPEG", true},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path() / (c.name + ".bin");
        write_file_bytes(path, c.bytes);
        EXPECT_EQ(guard_accepts(path, c.format), c.accepted) << c.name;
    }
    // The accepted compressed frame is then read by TagLib as usual.
    const fs::path packed = dir.path() / "packed.mp3";
    // The byte 3 before the text is the encoding mark for UTF-8. The escape ends there because P
    // is not a hexadecimal digit.
    write_file_bytes(packed, id3_tag(3, compressed_frame_v3("TIT2", "\x03Packed")) + mp3);
    EXPECT_EQ(read_song_tags(packed.string()).title, "Packed");
}

// A podcast with many flat chapters, each with its own title frame, is read normally.
TEST(HostileFiles, ManyFlatChaptersAreStillRead) {
    // The chapters lie side by side, so 300 of them add no depth. This guards against a limit that
    // counts chapters instead of levels, and against taking a chapter's own title for that of the
    // file.
    TempDir dir;
    const std::string path = copy_fixture(dir, "tone.mp3", "podcast.mp3");
    {
        TagLib::MPEG::File f(path.c_str());
        auto* t = f.ID3v2Tag(true);
        add_text(t, "TIT2", {"Episode 12"});
        add_text(t, "TALB", {"The Show"});
        for (int i = 0; i < 300; ++i) {
            auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(u8("Part " + std::to_string(i)));
            // Chapters last a second each and do not overlap: number 1 runs from 1000 to 1999 ms.
            // Offsets of 0xFFFFFFFF tell a reader to go by the times instead.
            auto* chap = new TagLib::ID3v2::ChapterFrame(bv("ch" + std::to_string(i)), i * 1000,
                                                         i * 1000 + 999, 0xFFFFFFFF, 0xFFFFFFFF);
            // Ownership passes on in a chain: the chapter owns its title frame and the tag owns
            // the chapter, so nothing is deleted here.
            chap->addEmbeddedFrame(title);
            t->addFrame(chap);
        }
        add_apic(t, cover_jpg(), "image/jpeg", TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    expect_record(read_song_tags(path), record("Episode 12", "The Show"), "podcast");
    EXPECT_EQ(extract_image_data(path), cover_jpg());
}

}  // namespace
}  // namespace velmora
