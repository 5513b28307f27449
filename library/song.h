#pragma once
// One library entry: a row of the songs table without its thumbnail.
#include <cstdint>
#include <string>

namespace velmora {

struct Song {
    std::int64_t id = 0;
    std::string filepath;
    std::string folder_path;
    std::string title;
    std::string album;
    std::string artist;
    std::string genre;
    std::int64_t track_num = 0;
    std::string album_cat;
    std::int64_t original_idx = 0;  // equal to id; the key of the track-order sort

    bool operator==(const Song&) const = default;
};

// A scanned file ready for insertion (the nine values of the insert, in order).
struct SongRecord {
    std::string filepath;
    std::string folder_path;
    std::string title;
    std::string album;
    std::string artist;
    std::string genre;
    std::int64_t track_num = 0;
    std::string album_cat;
    std::string thumb_b64;
};

}  // namespace velmora
