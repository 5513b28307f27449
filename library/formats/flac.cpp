// SPDX-License-Identifier: GPL-3.0-or-later
// Native FLAC (".flac"): metadata blocks after "fLaC", tags in a Vorbis
// comment block, covers in picture blocks.
#include <taglib/flacfile.h>

#include <optional>
#include <string>

#include "library/formats/audio_formats.h"
#include "library/formats/byte_order.h"
#include "library/formats/flac_blocks.h"
#include "library/formats/guard_limits.h"
#include "library/formats/id3v2.h"
#include "library/formats/tag_fd_stream.h"
#include "library/formats/tag_text.h"
#include "library/formats/taglib_file.h"
#include "song/song.h"

namespace velmora {

namespace {

using bytes::le32;

// Recognises native FLAC and fills in its table row with a guard, a tag reader and a cover reader.
// The guard and the tag reader both walk the metadata blocks on the raw stream, so tags take
// nothing from the TagLib file, while the cover comes from TagLib's parsed pictures. Detection
// also matches behind an ID3v2 tag, since the probe's head then starts after it.
bool detect(const FormatProbe& p) { return bytes::has(p.head, 0, "fLaC"); }

// A leading ID3v2 tag, the block count and the field count of every comment block.
bool is_safe(const TagFdStream& s) {
    if (bytes::has(s.read_at(0, 3), 0, "ID3") && !id3v2_tag_is_safe(s, 0)) return false;
    // Set by the visitor, because the walk returns Ended both when the visitor stops it and at a
    // normal end.
    bool counts_ok = true;
    const FlacWalk walk = walk_flac_blocks(s, [&](const FlacBlock& b) {
        if (b.type != 4) return true;
        const std::string vendor = s.read_at(b.body, 4);
        if (vendor.size() < 4) return true;
        // The field count follows the vendor string: with the body at 42 and a vendor length of
        // 32, it is read at 78. The 64-bit sum keeps a huge declared length from wrapping.
        const std::string count = s.read_at(b.body + 4 + std::int64_t(le32(vendor, 0)), 4);
        counts_ok = count.size() < 4 || le32(count, 0) <= MAX_VORBIS_FIELDS;
        return counts_ok;
    });
    return counts_ok && walk != FlacWalk::TooManyBlocks;
}

// The first VORBIS_COMMENT block read raw: TagLib drops fields whose value is
// empty, but an empty ARTIST must stay an empty artist.
VorbisFields read_comment(const TagFdStream& s) {
    VorbisFields fields;
    walk_flac_blocks(s, [&](const FlacBlock& b) {
        if (b.type != 4) return true;
        fields = parse_vorbis_comment(s.read_at(b.body, static_cast<std::size_t>(b.length)));
        // Stopping here keeps a later comment block from replacing these fields.
        return false;
    });
    return fields;
}

void read_tags(TagLib::File&, const TagFdStream& stream, Song& rec) {
    const VorbisFields fields = read_comment(stream);
    auto first = [&](const char* key) -> std::optional<std::string> {
        const auto values = vorbis_values(fields, key);
        if (values.empty()) return std::nullopt;
        return values.front();
    };
    if (auto v = first("title")) rec.title = *v;
    if (auto v = first("album")) rec.album = *v;
    // Only a missing artist field falls back to albumartist; an empty one counts as present.
    if (auto v = first("artist"))
        rec.artist = *v;
    else if (auto aa = first("albumartist"))
        rec.artist = *aa;
    if (auto v = first("genre")) rec.genre = *v;
    // A value that does not parse as a number leaves track_num as it was.
    if (auto v = first("tracknumber"))
        if (const auto n = parse_track_number(*v)) rec.track_num = *n;
}

std::optional<std::string> read_cover(TagLib::File& f) {
    const auto pics = static_cast<TagLib::FLAC::File&>(f).pictureList();
    // Takes the first listed picture, whatever its type.
    if (!pics.isEmpty()) return taglib::bytes_of(pics.front()->data());
    return std::nullopt;
}

}  // namespace

const AudioFormatInfo& flac_format() {
    static const AudioFormatInfo info{
        .name = "FLAC",
        .extensions = {".flac"},
        .listed_extensions = {".flac"},
        .detect = detect,
        .is_safe = is_safe,
        .open = taglib::open_with_frames<TagLib::FLAC::File>,
        .read_tags = read_tags,
        .read_cover = read_cover,
        .duration = taglib::sample_count_seconds<TagLib::FLAC::Properties>,
        .playback = {.demuxer = "flac"},
    };
    return info;
}

}  // namespace velmora
