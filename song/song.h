// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one song record: a row of the songs table without its thumbnail, as
// the tag reader fills it (audio_metadata.h), the scan stores it (SongRecord,
// with the thumbnail) and the models hold it. Its stored fields are listed
// once, in STORED_FIELDS (song_fields.h).
#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora {

// A text that many songs hold alike (their folder, album, artist, genre,
// heading): kept once for the whole program, in a table that only grows, and
// referred to by a pointer. Equal texts are the same entry, so two compare by
// their pointers. Titles and file paths, one per song, stay plain strings.
class PooledText {
public:
    PooledText() : text_(&empty_text()) {}
    PooledText(std::string_view s) : text_(s.empty() ? &empty_text() : intern(s)) {}  // NOLINT
    PooledText(const std::string& s) : PooledText(std::string_view(s)) {}             // NOLINT
    PooledText(const char* s) : PooledText(std::string_view(s)) {}                    // NOLINT

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }  // NOLINT: reads as the text
    std::string_view view() const { return *text_; }
    bool empty() const { return text_->empty(); }
    std::size_t size() const { return text_->size(); }
    const char* c_str() const { return text_->c_str(); }
    const char* data() const { return text_->data(); }
    void clear() { text_ = &empty_text(); }

    friend bool operator==(const PooledText& a, const PooledText& b) { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(const PooledText& a, const PooledText& b) {
        return a.text_ == b.text_ ? std::strong_ordering::equal : a.view() <=> b.view();
    }
    // Any other text (std::string, a literal, a view) compares by its bytes.
    template <class T>
    requires(!std::same_as<T, PooledText> && std::convertible_to<const T&, std::string_view>) friend bool
    operator==(const PooledText& a, const T& b) {
        return a.view() == std::string_view(b);
    }
    template <class T>
    requires(!std::same_as<T, PooledText> &&
             std::convertible_to<const T&, std::string_view>) friend std::strong_ordering
    operator<=>(const PooledText& a, const T& b) {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const PooledText& a, std::string_view b) {
        std::string out(a.str());
        return out.append(b);
    }
    friend std::string operator+(std::string_view a, const PooledText& b) {
        std::string out(a);
        return out.append(b.str());
    }
    friend std::ostream& operator<<(std::ostream& out, const PooledText& t) { return out << t.str(); }

    // How many distinct texts the table holds.
    static std::size_t pooled_count();

private:
    static const std::string& empty_text();
    static const std::string* intern(std::string_view s);

    const std::string* text_;
};

struct Song {
    std::int64_t id = 0;
    std::string filepath;
    PooledText folder_path;
    std::string title;
    PooledText album;
    PooledText artist;
    PooledText genre;
    std::int64_t track_num = 0;
    PooledText album_cat;
    std::int64_t original_idx = 0;  // equal to id; the key of the track-order sort

    bool operator==(const Song&) const = default;
};

// A text member of Song, of either kind: what the field tables name.
struct SongText {
    std::string Song::*plain = nullptr;
    PooledText Song::*pooled = nullptr;

    constexpr SongText() = default;
    constexpr SongText(std::nullptr_t) {}                   // NOLINT
    constexpr SongText(std::string Song::*m) : plain(m) {}  // NOLINT
    constexpr SongText(PooledText Song::*m) : pooled(m) {}  // NOLINT

    const std::string& of(const Song& s) const { return plain ? s.*plain : (s.*pooled).str(); }
    void set(Song& s, std::string_view v) const {
        if (plain)
            (s.*plain).assign(v);
        else
            s.*pooled = PooledText(v);
    }
    constexpr explicit operator bool() const { return plain || pooled; }
    constexpr bool operator==(const SongText&) const = default;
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
