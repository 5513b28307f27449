// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/audio_metadata.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "library/audio_formats.h"
#include "library/format_readers.h"
#include "library/path_utils.h"
#include "library/tag_fd_stream.h"
#include "library/tag_guard.h"
#include "library/tag_text.h"

namespace velmora {

namespace {

using TextList = std::vector<std::string>;

std::string utf8(const TagLib::String& s) { return sanitize_utf8(s.to8Bit(true)); }

std::string bytes_of(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Stem and extension by the one extension rule (path_utils): only the last
// extension, and a name made only of a leading dot has none.
std::pair<std::string, std::string> split_name(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::string ext = last_extension_lower(name);
    return {name.substr(0, name.size() - ext.size()), std::move(ext)};
}

enum class OpenState { Failed, Unrecognised, Ready };

struct OpenedAudio {
    std::unique_ptr<TagFdStream> stream;
    AudioFormat format = AudioFormat::Unknown;
    std::unique_ptr<TagLib::File> file;
    OpenState state = OpenState::Failed;
};

OpenedAudio open_audio(const std::string& path, const std::string& ext, bool read_properties) {
    OpenedAudio a;
    a.stream = TagFdStream::open(path);
    if (!a.stream) return a;
    a.format = detect_audio_format(*a.stream, ext);
    if (a.format == AudioFormat::Unknown) {
        a.state = OpenState::Unrecognised;
        return a;
    }
    // A file the guard refuses counts as unreadable.
    if (!is_safe_for_taglib(*a.stream, a.format)) return a;
    a.file = format_info(a.format)->open(a.stream.get(), read_properties);
    if (a.file && a.file->isValid()) a.state = OpenState::Ready;
    return a;
}

// ---------------------------------------------------------------- MP3 ------

// Numeric genre references ("13", "(13)", "RX", "CR") shown by name.
std::string render_genre(const std::string& value) {
    std::string v = value;
    if (v.size() >= 3 && v.front() == '(' && v.back() == ')') v = v.substr(1, v.size() - 2);
    if (v == "RX") return "Remix";
    if (v == "CR") return "Cover";
    if (!v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos) {
        const int n = std::stoi(v);
        const TagLib::String name = TagLib::ID3v1::genre(n);
        if (!name.isEmpty()) return utf8(name);
    }
    return value;
}

// The values of one text frame: from the ID3v2 tag, or from the ID3v1 tag
// when the ID3v2 tag lacks the frame. No value when neither has it.
std::optional<TextList> id3_values(TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1, const char* id) {
    if (v2) {
        const auto& map = v2->frameListMap();
        const auto it = map.find(id);
        if (it != map.end() && !it->second.isEmpty()) {
            TextList out;
            const TagLib::ID3v2::Frame* f = it->second.front();
            if (const auto* t = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                for (const auto& s : t->fieldList()) out.push_back(utf8(s));
            } else {
                out.push_back(utf8(f->toString()));
            }
            if (std::string_view(id) == "TCON")
                for (auto& g : out) g = render_genre(g);
            return out;
        }
    }
    if (v1) {
        const std::string_view key(id);
        std::string value;
        if (key == "TIT2")
            value = utf8(v1->title());
        else if (key == "TALB")
            value = utf8(v1->album());
        else if (key == "TPE1")
            value = utf8(v1->artist());
        else if (key == "TCON")
            value = v1->genreNumber() != 255 ? utf8(v1->genre()) : std::string();
        else if (key == "TRCK")
            value = v1->track() != 0 ? std::to_string(v1->track()) : std::string();
        if (!value.empty()) return TextList{value};
    }
    return std::nullopt;
}

std::string join_values(const TextList& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += " / ";
        out += values[i];
    }
    return out;
}

}  // namespace

void read_mp3_tags(TagLib::File& file, const TagFdStream&, TagRecord& rec) {
    auto* mf = dynamic_cast<TagLib::MPEG::File*>(&file);
    if (!mf) return;
    TagLib::ID3v2::Tag* v2 = mf->hasID3v2Tag() ? mf->ID3v2Tag() : nullptr;
    TagLib::ID3v1::Tag* v1 = mf->hasID3v1Tag() ? mf->ID3v1Tag() : nullptr;
    const std::pair<const char*, std::string TagRecord::*> fields[] = {{"TIT2", &TagRecord::title},
                                                                       {"TALB", &TagRecord::album},
                                                                       {"TPE1", &TagRecord::artist},
                                                                       {"TCON", &TagRecord::genre}};

    // Stage one, first values; any failure ends this stage only.
    try {
        if (v2 || v1) {
            [&] {
                for (const auto& [id, member] : fields) {
                    const auto values = id3_values(v2, v1, id);
                    if (!values) continue;
                    if (values->empty()) return;
                    rec.*member = values->front();
                }
                const auto track = id3_values(v2, v1, "TRCK");
                if (track && !track->empty())
                    if (const auto n = parse_track_number(track->front())) rec.track_num = *n;
            }();
        }
    } catch (...) {
    }

    // Stage two, whole frame texts, when the album is still the default.
    if (rec.album != UNKNOWN_TEXT) return;
    const std::pair<const char*, std::string TagRecord::*> raw_order[] = {{"TALB", &TagRecord::album},
                                                                          {"TIT2", &TagRecord::title},
                                                                          {"TPE1", &TagRecord::artist},
                                                                          {"TCON", &TagRecord::genre}};
    for (const auto& [id, member] : raw_order)
        if (const auto values = id3_values(v2, v1, id)) rec.*member = join_values(*values);
    if (const auto track = id3_values(v2, v1, "TRCK"))
        if (const auto n = parse_track_number(join_values(*track))) rec.track_num = *n;
}

namespace {

// ---------------------------------------------------------------- FLAC -----

// The first VORBIS_COMMENT block read raw: TagLib drops fields whose value is
// empty, but an empty ARTIST must stay an empty artist.
VorbisFields read_flac_comment(const TagFdStream& s) {
    VorbisFields fields;
    walk_flac_blocks(s, [&](const FlacBlock& b) {
        if (b.type != 4) return true;
        fields = parse_vorbis_comment(s.read_at(b.body, static_cast<std::size_t>(b.length)));
        return false;
    });
    return fields;
}

}  // namespace

void read_flac_tags(TagLib::File&, const TagFdStream& stream, TagRecord& rec) {
    const VorbisFields fields = read_flac_comment(stream);
    auto first = [&](const char* key) -> std::optional<std::string> {
        const auto values = vorbis_values(fields, key);
        if (values.empty()) return std::nullopt;
        return values.front();
    };
    if (auto v = first("title")) rec.title = *v;
    if (auto v = first("album")) rec.album = *v;
    if (auto v = first("artist"))
        rec.artist = *v;
    else if (auto aa = first("albumartist"))
        rec.artist = *aa;
    if (auto v = first("genre")) rec.genre = *v;
    if (auto v = first("tracknumber"))
        if (const auto n = parse_track_number(*v)) rec.track_num = *n;
}

// ---------------------------------------------------------------- MP4 ------

void read_mp4_tags(TagLib::File& file, const TagFdStream&, TagRecord& rec) {
    auto* f = dynamic_cast<TagLib::MP4::File*>(&file);
    TagLib::MP4::Tag* tag = f ? f->tag() : nullptr;
    if (!tag) return;
    const std::pair<const char*, std::string TagRecord::*> fields[] = {{"\251nam", &TagRecord::title},
                                                                       {"\251alb", &TagRecord::album},
                                                                       {"\251ART", &TagRecord::artist},
                                                                       {"\251gen", &TagRecord::genre}};
    for (const auto& [name, member] : fields) {
        const TagLib::String key(name, TagLib::String::Latin1);
        if (!tag->contains(key)) continue;
        const TagLib::StringList values = tag->item(key).toStringList();
        if (values.isEmpty()) return;  // a failure here ends the reading
        rec.*member = utf8(values.front());
    }
    if (tag->contains("trkn")) rec.track_num = tag->item("trkn").toIntPair().first;
}

// ---------------------------------------------------------------- covers ---

namespace {

std::optional<std::string> first_apic(TagLib::ID3v2::Tag* tag) {
    if (!tag) return std::nullopt;
    for (const TagLib::ID3v2::Frame* f : tag->frameList()) {
        if (!f->frameID().startsWith("APIC")) continue;
        if (const auto* pic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f))
            return bytes_of(pic->picture());
    }
    return std::nullopt;
}

std::optional<std::string> first_xiph_picture(TagLib::Ogg::XiphComment* c) {
    if (!c) return std::nullopt;
    const auto pics = c->pictureList();
    if (pics.isEmpty()) return std::nullopt;
    return bytes_of(pics.front()->data());
}

}  // namespace

std::optional<std::string> flac_cover(TagLib::File& f) {
    const auto pics = static_cast<TagLib::FLAC::File&>(f).pictureList();
    if (!pics.isEmpty()) return bytes_of(pics.front()->data());
    return std::nullopt;
}

std::optional<std::string> ogg_vorbis_cover(TagLib::File& f) {
    return first_xiph_picture(static_cast<TagLib::Ogg::Vorbis::File&>(f).tag());
}

std::optional<std::string> ogg_opus_cover(TagLib::File& f) {
    return first_xiph_picture(static_cast<TagLib::Ogg::Opus::File&>(f).tag());
}

std::optional<std::string> ogg_flac_cover(TagLib::File& f) {
    return first_xiph_picture(static_cast<TagLib::Ogg::FLAC::File&>(f).tag());
}

std::optional<std::string> mpeg_cover(TagLib::File& f) {
    auto& mf = static_cast<TagLib::MPEG::File&>(f);
    return first_apic(mf.hasID3v2Tag() ? mf.ID3v2Tag() : nullptr);
}

std::optional<std::string> wav_cover(TagLib::File& f) {
    auto& wf = static_cast<TagLib::RIFF::WAV::File&>(f);
    return first_apic(wf.hasID3v2Tag() ? wf.ID3v2Tag() : nullptr);
}

std::optional<std::string> aiff_cover(TagLib::File& f) {
    auto& af = static_cast<TagLib::RIFF::AIFF::File&>(f);
    return first_apic(af.hasID3v2Tag() ? af.tag() : nullptr);
}

std::optional<std::string> mp4_cover(TagLib::File& f) {
    TagLib::MP4::Tag* tag = static_cast<TagLib::MP4::File&>(f).tag();
    if (!tag || !tag->contains("covr")) return std::nullopt;
    const auto covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::nullopt;
    return bytes_of(covers.front().data());
}

namespace {

// The tags of an opened file, and its cover when `cover` is given; a file
// whose reads failed part-way is marked unreadable with the defaults.
TagRecord read_opened(const std::string& file_path, std::optional<std::string>* cover) {
    TagRecord rec;
    try {
        const auto [stem, ext] = split_name(file_path);
        rec.title = sanitize_utf8(stem);
        OpenedAudio a = open_audio(file_path, ext, false);
        if (!a.stream) {
            rec.unreadable = true;
            return rec;
        }
        // Tags only from a file whose name and content are the same format.
        const AudioFormatInfo* named = format_named(ext);
        if (a.state == OpenState::Ready && named && named->read_tags && named->format == a.format)
            named->read_tags(*a.file, *a.stream, rec);
        if (cover && a.state == OpenState::Ready) {
            try {
                *cover = format_info(a.format)->read_cover(*a.file);
            } catch (...) {
                cover->reset();
            }
        }
        if (a.stream->read_failed()) {
            rec = TagRecord{};
            rec.title = sanitize_utf8(stem);
            rec.unreadable = true;
            if (cover) cover->reset();
        }
    } catch (...) {
        // fields read so far stay
    }
    return rec;
}

}  // namespace

TagRecord read_song_tags(const std::string& file_path) { return read_opened(file_path, nullptr); }

TagsAndCover read_song_tags_and_cover(const std::string& file_path) {
    TagsAndCover out;
    out.tags = read_opened(file_path, &out.cover);
    return out;
}

double read_duration(const std::string& file_path) {
    try {
        OpenedAudio a = open_audio(file_path, split_name(file_path).second, true);
        if (a.state != OpenState::Ready) return 0.0;
        const TagLib::AudioProperties* p = a.file->audioProperties();
        if (!p) return 0.0;
        // Sample counts where the format has them, for more than millisecond precision.
        if (const auto* fp = dynamic_cast<const TagLib::FLAC::Properties*>(p); fp && fp->sampleRate() > 0)
            return double(fp->sampleFrames()) / fp->sampleRate();
        if (const auto* wp = dynamic_cast<const TagLib::RIFF::WAV::Properties*>(p);
            wp && wp->sampleRate() > 0)
            return double(wp->sampleFrames()) / wp->sampleRate();
        if (const auto* ap = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(p);
            ap && ap->sampleRate() > 0)
            return double(ap->sampleFrames()) / ap->sampleRate();
        const int ms = p->lengthInMilliseconds();
        return ms > 0 ? ms / 1000.0 : 0.0;
    } catch (...) {
        return 0.0;
    }
}

std::optional<std::string> extract_image_data(const std::string& file_path) {
    try {
        OpenedAudio a = open_audio(file_path, split_name(file_path).second, false);
        if (a.state != OpenState::Ready) return std::nullopt;
        return format_info(a.format)->read_cover(*a.file);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmora
