// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid_layout.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "library/text_utils.h"
#include "song/song_fields.h"

namespace velmora {

namespace {

// Turns songs into an album grid described by plain values, and answers hit tests and scroll steps
// for it. collect_grid_albums yields sorted distinct albums, group_grid_albums puts them under
// categories, and the layout functions give each header and card its pixel place. Grouping keeps
// the order it is given, so the albums must arrive sorted for names to be in order within a
// category. layout_album_grid goes through layout_album_grid_refs, whose cards hold views: the
// texts behind them must live as long as the layout.
const std::string& or_unknown(const std::string& v) {
    static const std::string unknown(UNKNOWN_TEXT);
    return v.empty() ? unknown : v;
}

}  // namespace

std::vector<GridAlbum> collect_grid_albums(const std::vector<const Song*>& songs) {
    // Names and artists stay views into the songs until the sort is done:
    // only the distinct albums are copied.
    std::vector<std::pair<std::string_view, const std::string*>> found;
    std::unordered_set<std::string_view> seen;
    seen.reserve(songs.size() / 4 + 16);
    std::string_view previous;
    bool any = false;
    for (const Song* s : songs) {
        const std::string& name = or_unknown(s->album);
        // An album's songs mostly come together: no look-up for a repeat.
        if (any && name == previous) continue;
        previous = name;
        any = true;
        // Only an album's first song adds an entry, so its artist stays even if later songs name
        // another.
        if (seen.insert(name).second) found.emplace_back(name, &or_unknown(s->artist));
    }
    // Byte order of UTF-8 is code-point order; a prefix sorts first.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GridAlbum> albums;
    albums.reserve(found.size());
    for (const auto& [name, artist] : found) albums.push_back({std::string(name), *artist});
    return albums;
}

std::vector<GridAlbum> collect_grid_albums(const std::vector<Song>& songs) {
    std::vector<const Song*> ptrs;
    ptrs.reserve(songs.size());
    for (const Song& s : songs) ptrs.push_back(&s);
    return collect_grid_albums(ptrs);
}

std::vector<GridCategory> group_grid_albums(const std::vector<GridAlbum>& sorted_albums,
                                            const CategoryOf& category_of, const CategoryKey& category_key) {
    std::vector<GridCategory> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const GridAlbum& a : sorted_albums) {
        std::string cat = category_of(a.name);
        // The map stores a position rather than a pointer, because groups may reallocate as it
        // grows. It also copies cat as its key, which leaves cat free to be moved into the new
        // group.
        auto [it, inserted] = index.try_emplace(cat, groups.size());
        if (inserted) groups.push_back({std::move(cat), {}});
        groups[it->second].albums.push_back(a);
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) keys.emplace_back(category_key(groups[i].category), i);
    // Only the keys are compared, so categories with equal keys stay in order of their first
    // album.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GridCategory> ordered;
    ordered.reserve(groups.size());
    for (const auto& k : keys) ordered.push_back(std::move(groups[k.second]));
    return ordered;
}

int grid_column_count(int canvas_width) {
    const int width = std::max(GRID_MIN_WIDTH, canvas_width);
    // A width of 800 gives 760 / 165 = 4 columns, and the minimum of 300 gives 260 / 165 = 1. The
    // result must never be 0, since the layout divides by it.
    return std::max(1, (width - 40) / GRID_COLUMN_STEP);
}

std::vector<GridCategoryRef> grid_category_refs(const std::vector<GridCategory>& groups) {
    std::vector<GridCategoryRef> out;
    out.reserve(groups.size());
    for (const GridCategory& g : groups) {
        // The references point into `groups`, which must outlive them and not be changed
        // meanwhile.
        GridCategoryRef ref{&g.category, {}};
        ref.albums.reserve(g.albums.size());
        for (const GridAlbum& a : g.albums) ref.albums.push_back({&a.name, &a.artist});
        out.push_back(std::move(ref));
    }
    return out;
}

std::vector<GridCategory> grid_categories(const std::vector<GridCategoryRef>& groups) {
    std::vector<GridCategory> out;
    out.reserve(groups.size());
    for (const GridCategoryRef& g : groups) {
        // Each pointer is followed without a check, so references left at their null defaults must
        // not be passed in.
        GridCategory copy{*g.category, {}};
        for (const GridAlbumRef& a : g.albums) copy.albums.push_back({*a.name, *a.artist});
        out.push_back(std::move(copy));
    }
    return out;
}

std::string GridCard::shown_name() const { return shorten_text(album, GRID_ALBUM_LIMIT); }
std::string GridCard::shown_artist() const { return shorten_text(artist, GRID_ARTIST_LIMIT); }

AlbumGridLayout layout_album_grid(const std::vector<GridCategory>& groups, int canvas_width) {
    // The copy is made before any reference is taken, so the views point into it and not into the
    // caller's groups. Moving the shared pointer into storage leaves the texts at the same
    // address.
    auto own = std::make_shared<const std::vector<GridCategory>>(groups);
    AlbumGridLayout out = layout_album_grid_refs(grid_category_refs(*own), canvas_width);
    out.storage = std::move(own);
    return out;
}

AlbumGridLayout layout_album_grid_refs(const std::vector<GridCategoryRef>& groups, int canvas_width) {
    AlbumGridLayout out;
    out.width = std::max(GRID_MIN_WIDTH, canvas_width);
    out.columns = grid_column_count(canvas_width);
    std::size_t total = 0;
    for (const auto& g : groups) total += g.albums.size();
    out.cards.reserve(total);
    out.headers.reserve(groups.size());

    int y = GRID_TOP;
    bool any = false;
    for (const GridCategoryRef& g : groups) {
        // A group without albums gets no header and takes up no height.
        if (g.albums.empty()) continue;
        any = true;
        out.headers.push_back({*g.category, GRID_LEFT, y + GRID_HEADER_TEXT_DY});
        y += GRID_HEADER_HEIGHT;
        int last_top = y;
        for (std::size_t i = 0; i < g.albums.size(); ++i) {
            // Cards fill rows from the left. With 4 columns, card 5 of the first category is in
            // row 1, column 1: y is 20 + 45 = 65, so x is 20 + 165 = 185 and top is 65 + 225 =
            // 290.
            const int r = static_cast<int>(i) / out.columns;
            const int c = static_cast<int>(i) % out.columns;
            GridCard card;
            card.album = *g.albums[i].name;
            card.artist = *g.albums[i].artist;
            card.x = GRID_LEFT + c * GRID_COLUMN_STEP;
            card.top = y + r * GRID_ROW_STEP;
            card.cover_cx = card.x + GRID_CARD_WIDTH / 2;
            card.cover_cy = card.top + GRID_COVER_SIDE / 2;
            card.hit_box = {card.x, card.top, card.x + GRID_CARD_WIDTH, card.top + GRID_CARD_HEIGHT};
            last_top = card.top;
            out.cards.push_back(card);
        }
        // The next category starts below the last row, without the usual row gap: a last top of
        // 290 gives 290 + 210 + 25 = 525.
        y = last_top + GRID_CARD_HEIGHT + GRID_CATEGORY_GAP;
    }
    out.scroll_region = {0, 0, out.width, any ? y + GRID_BOTTOM_GAP : 40};
    return out;
}

std::optional<std::size_t> card_at(const std::vector<GridCard>& cards, int x, int y) {
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].hit_box.contains(x, y)) return i;
    return std::nullopt;
}

// A delta of 120 gives -1 and -240 gives 2, while anything smaller than a notch gives 0 and is not
// carried over.
int wheel_scroll_units(int delta) { return -(delta / WHEEL_NOTCH); }

int scroll_top_by_units(int top, int units, int visible_height, int region_height) {
    // A unit is a tenth of the visible height; the view stays inside the
    // scroll region and sits at its top when the region is shorter.
    const int moved = static_cast<int>(top + units * 0.1 * visible_height);
    // The floor of 0 keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With a region of 1000 and a visible height of 600 the limit is 400, so 2 units
    // from 300 reach 420 and end at 400.
    const int max_top = std::max(0, region_height - visible_height);
    return std::clamp(moved, 0, max_top);
}

}  // namespace velmora
