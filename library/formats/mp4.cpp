// SPDX-License-Identifier: GPL-3.0-or-later
// MP4 / M4A (".m4a", ".mp4"): an atom tree with iTunes-style tag atoms and
// the cover in "covr".
#include <taglib/mp4file.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/formats/audio_formats.h"
#include "library/formats/byte_order.h"
#include "library/formats/mp4_atoms.h"
#include "library/formats/taglib_file.h"
#include "song/song.h"

namespace velmora {

namespace {

using bytes::has;

// Shared by the name check in detect and by the extensions entry of mp4_format, so a name added
// here changes both.
constexpr std::array<std::string_view, 2> NAMES = {".m4a", ".mp4"};

bool detect(const FormatProbe& p) {
    // The MPEG detect accepts such a probe whatever its bytes are.
    if (p.after_id3) return false;
    // An atom starts with a four-byte size, so its type is at offset 4. "ftyp" is enough under any
    // file name, while the types below count only together with a known extension.
    if (has(p.head, 4, "ftyp")) return true;
    // Old QuickTime-style files may begin with another top-level atom.
    if (std::find(NAMES.begin(), NAMES.end(), p.ext) == NAMES.end()) return false;
    for (const char* atom : {"moov", "mdat", "free", "wide", "skip"})
        if (has(p.head, 4, atom)) return true;
    return false;
}

void read_tags(TagLib::File& file, const TagFdStream&, Song& rec) {
    // The cast gives null for any other file type, and rec then stays as it was.
    auto* f = dynamic_cast<TagLib::MP4::File*>(&file);
    TagLib::MP4::Tag* tag = f ? f->tag() : nullptr;
    if (!tag) return;
    const std::pair<const char*, SongText> fields[] = {{"\251nam", &Song::title},
                                                       {"\251alb", &Song::album},
                                                       {"\251ART", &Song::artist},
                                                       {"\251gen", &Song::genre}};
    for (const auto& [name, member] : fields) {
        const TagLib::String key(name, TagLib::String::Latin1);
        if (!tag->contains(key)) continue;
        const TagLib::StringList values = tag->item(key).toStringList();
        // An absent atom is skipped, but one that is present without text leaves the function:
        // with an empty album, the title is already set while artist, genre and track number are
        // not read.
        if (values.isEmpty()) return;  // a failure here ends the reading
        member.set(rec, taglib::utf8(values.front()));
    }
    if (tag->contains("trkn")) rec.track_num = tag->item("trkn").toIntPair().first;
}

std::optional<std::string> read_cover(TagLib::File& f) {
    // Unchecked cast: it relies on f having been made by the open entry below, which creates a
    // TagLib::MP4::File.
    TagLib::MP4::Tag* tag = static_cast<TagLib::MP4::File&>(f).tag();
    if (!tag || !tag->contains("covr")) return std::nullopt;
    const auto covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::nullopt;
    return taglib::bytes_of(covers.front().data());
}

}  // namespace

const AudioFormatInfo& mp4_format() {
    static const AudioFormatInfo info{
        .name = "MP4",
        .extensions = {NAMES.begin(), NAMES.end()},
        .listed_extensions = {".m4a"},
        .detect = detect,
        .is_safe = mp4_atoms_are_safe,
        .open = taglib::open_plain<TagLib::MP4::File>,
        .read_tags = read_tags,
        .read_cover = read_cover,
        .duration = taglib::stream_seconds,
        // The edit list gives the length without the encoder's padding.
        .playback = {.demuxer = "mov", .ends_at_stream_duration = true},
    };
    return info;
}

}  // namespace velmora
