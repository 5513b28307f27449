// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The album grid as plain values: which albums, under which headers, where
// every card, text and hit box goes, and how the wheel scrolls. The grid
// widget paints exactly this.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song/song.h"

namespace velmora {

inline constexpr int GRID_CARD_WIDTH = 150;
inline constexpr int GRID_CARD_HEIGHT = 210;
inline constexpr int GRID_COVER_SIDE = 140;
inline constexpr int GRID_COVER_RADIUS = 12;
inline constexpr int GRID_GAP = 15;
inline constexpr int GRID_COLUMN_STEP = GRID_CARD_WIDTH + GRID_GAP;  // 165
inline constexpr int GRID_ROW_STEP = GRID_CARD_HEIGHT + GRID_GAP;    // 225
inline constexpr int GRID_LEFT = 20;
inline constexpr int GRID_TOP = 20;
inline constexpr int GRID_MIN_WIDTH = 300;
inline constexpr int GRID_HEADER_HEIGHT = 45;
inline constexpr int GRID_HEADER_TEXT_DY = 15;
inline constexpr int GRID_CATEGORY_GAP = 25;
inline constexpr int GRID_BOTTOM_GAP = 20;
inline constexpr int GRID_NAME_DY = 152;
inline constexpr int GRID_ARTIST_DY = 172;
inline constexpr std::size_t GRID_ALBUM_LIMIT = 12;
inline constexpr std::size_t GRID_ARTIST_LIMIT = 14;
inline constexpr int WHEEL_NOTCH = 120;

struct GridAlbum {
    std::string name;
    std::string artist;  // of the album's first song in the given order
    bool operator==(const GridAlbum&) const = default;
};

// Distinct albums of the songs ("Unknown" for an empty album or artist),
// sorted by code point.
std::vector<GridAlbum> collect_grid_albums(const std::vector<Song>& songs);
std::vector<GridAlbum> collect_grid_albums(const std::vector<const Song*>& songs);

struct GridCategory {
    std::string category;
    std::vector<GridAlbum> albums;
    bool operator==(const GridCategory&) const = default;
};

// The same groups as references into texts kept elsewhere (the grid's
// kept groups, the library's songs): what a drawing is made from, so that a
// hundred thousand cards copy no text.
struct GridAlbumRef {
    const std::string* name = nullptr;
    const std::string* artist = nullptr;
};
struct GridCategoryRef {
    const std::string* category = nullptr;
    std::vector<GridAlbumRef> albums;
};
std::vector<GridCategoryRef> grid_category_refs(const std::vector<GridCategory>& groups);
// Copies of the texts referred to.
std::vector<GridCategory> grid_categories(const std::vector<GridCategoryRef>& groups);

using CategoryOf = std::function<std::string(const std::string& album_name)>;
using CategoryKey = std::function<std::string(const std::string& category)>;

// Sorted albums into their categories (order kept inside a group); the
// groups in ascending order of their key.
std::vector<GridCategory> group_grid_albums(const std::vector<GridAlbum>& sorted_albums,
                                            const CategoryOf& category_of, const CategoryKey& category_key);

// max(1, (max(300, width) - 40) // 165)
int grid_column_count(int canvas_width);

struct GridRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Edges included.
    bool contains(int x, int y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }
    bool operator==(const GridRect&) const = default;
};

struct GridHeader {
    std::string text;
    int x = 0;  // left middle anchor
    int y = 0;
    bool operator==(const GridHeader&) const = default;
};

// The texts are views into the layout's storage, shortened when drawn.
struct GridCard {
    std::string_view album;   // full name, the album a press plays
    std::string_view artist;  // of the album's first song
    // Top-left anchors at (x, top + 152) and (x, top + 172).
    std::string shown_name() const;
    std::string shown_artist() const;
    int x = 0;
    int top = 0;
    int cover_cx = 0;  // the cover is centred here
    int cover_cy = 0;
    GridRect hit_box;
};

struct AlbumGridLayout {
    int width = GRID_MIN_WIDTH;  // the width the layout used
    int columns = 1;
    std::vector<GridHeader> headers;
    std::vector<GridCard> cards;  // in drawing order, tops never decreasing
    GridRect scroll_region{0, 0, GRID_MIN_WIDTH, 40};
    // What the cards' and headers' texts point into, kept with them.
    std::shared_ptr<const void> storage;
};

// The layout keeps a copy of the groups.
AlbumGridLayout layout_album_grid(const std::vector<GridCategory>& groups, int canvas_width);
// The texts stay where the references point: the caller keeps them, in
// `storage` or otherwise, for as long as the layout is used.
AlbumGridLayout layout_album_grid_refs(const std::vector<GridCategoryRef>& groups, int canvas_width);

// Index of the first card whose hit box holds (x, y) in canvas coordinates.
std::optional<std::size_t> card_at(const std::vector<GridCard>& cards, int x, int y);

// Units to scroll for a wheel delta: -(delta / 120) truncated toward zero.
int wheel_scroll_units(int delta);
// The new top of the view after scrolling `units` tenths of the visible
// height, kept inside the scroll region.
int scroll_top_by_units(int top, int units, int visible_height, int region_height);

}  // namespace velmora
