// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the program reads from audio files goes through here: tags,
// duration and embedded cover art, each read by the file's format in
// formats/ (audio_formats.h lists them); this file asks no format by name.
// Every operation is stateless, thread-safe for independent files, never
// throws and prints nothing: failures give the neutral result.
#include <cstdint>
#include <optional>
#include <string>

#include "song/song_fields.h"

namespace velmora {

// What the tag reader gives: the Song with its tag fields filled (the title
// defaults to the file name without its last extension, the texts to
// UNKNOWN_TEXT, the track to 0; the path fields are left to the scan).
struct TagRecord : Song {
    TagRecord() {
        album = UNKNOWN_TEXT;
        artist = UNKNOWN_TEXT;
        genre = UNKNOWN_TEXT;
    }
    // The file could not be opened or read at all (gone, I/O error, no
    // permission); the fields are only the defaults. A file that opens but
    // whose tags cannot be parsed is not unreadable.
    bool unreadable = false;
};

TagRecord read_song_tags(const std::string& file_path);
// Length in seconds; 0 when not available.
double read_duration(const std::string& file_path);
// The first embedded picture exactly as stored, or no value.
std::optional<std::string> extract_image_data(const std::string& file_path);

// read_song_tags and extract_image_data of one file from a single opening
// of it, with the same results as the two calls.
struct TagsAndCover {
    TagRecord tags;
    std::optional<std::string> cover;
};
TagsAndCover read_song_tags_and_cover(const std::string& file_path);

}  // namespace velmora
