// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one song record: a row of the songs table without its thumbnail, as
// the tag reader fills it (audio_metadata.h), the scan stores it (SongRecord,
// with the thumbnail) and the models hold it. Its stored fields are listed
// once, in STORED_FIELDS (song_fields.h).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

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

// A text that the records holding the same value share: the tracks of an
// album carry the same cover, so a scan's records hold its thumbnail once.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string s)  // NOLINT: a plain text converts
        : text_(s.empty() ? nullptr : std::make_shared<const std::string>(std::move(s))) {}
    SharedText(const char* s) : SharedText(std::string(s)) {}  // NOLINT
    explicit SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

    const std::string& str() const {
        static const std::string none;
        return text_ ? *text_ : none;
    }
    operator const std::string&() const { return str(); }  // NOLINT
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    void clear() { text_.reset(); }

    friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

private:
    std::shared_ptr<const std::string> text_;
};

// A scanned file ready for insertion: the song and its thumbnail. Only a
// scan's batches hold these; the library keeps plain Songs.
struct SongRecord : Song {
    SharedText thumb_b64;

    SongRecord() = default;
    explicit SongRecord(Song song, SharedText thumb = {})
        : Song(std::move(song)), thumb_b64(std::move(thumb)) {}
    // The values of a version-1 row, in column order.
    SongRecord(std::string filepath_, std::string folder_path_, std::string title_, std::string album_,
               std::string artist_, std::string genre_, std::int64_t track_num_, std::string album_cat_,
               SharedText thumb)
        : thumb_b64(std::move(thumb)) {
        filepath = std::move(filepath_);
        folder_path = std::move(folder_path_);
        title = std::move(title_);
        album = std::move(album_);
        artist = std::move(artist_);
        genre = std::move(genre_);
        track_num = track_num_;
        album_cat = std::move(album_cat_);
    }
};

}  // namespace velmora
