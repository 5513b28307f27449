// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/audio_metadata.h"

#include <taglib/tfile.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "library/formats/audio_formats.h"
#include "library/formats/tag_fd_stream.h"
#include "library/formats/tag_text.h"
#include "library/path_utils.h"

namespace velmora {

namespace {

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
    const AudioFormatInfo* format = nullptr;
    std::unique_ptr<TagLib::File> file;
    OpenState state = OpenState::Failed;
};

OpenedAudio open_audio(const std::string& path, const std::string& ext, bool read_properties) {
    OpenedAudio a;
    a.stream = TagFdStream::open(path);
    if (!a.stream) return a;
    a.format = detect_format(*a.stream, ext);
    if (!a.format) {
        a.state = OpenState::Unrecognised;
        return a;
    }
    // A file the guard refuses counts as unreadable.
    if (!a.format->is_safe(*a.stream)) return a;
    a.file = a.format->open(a.stream.get(), read_properties);
    if (a.file && a.file->isValid()) a.state = OpenState::Ready;
    return a;
}

}  // namespace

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
        if (a.state == OpenState::Ready && named && named->read_tags && named == a.format)
            named->read_tags(*a.file, *a.stream, rec);
        if (cover && a.state == OpenState::Ready) {
            try {
                *cover = a.format->read_cover(*a.file);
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
        return a.format->duration(*a.file);
    } catch (...) {
        return 0.0;
    }
}

std::optional<std::string> extract_image_data(const std::string& file_path) {
    try {
        OpenedAudio a = open_audio(file_path, split_name(file_path).second, false);
        if (a.state != OpenState::Ready) return std::nullopt;
        return a.format->read_cover(*a.file);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmora
