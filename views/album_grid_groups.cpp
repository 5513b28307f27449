// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_grid_groups.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "song/song_fields.h"

namespace velmora {

namespace {

// Works out once, for a whole library, which album each song belongs to and which category each
// album falls in, then answers grouping requests from those tables. build numbers the distinct
// albums in byte order of their names, and that number is the common subscript of names_,
// category_of_, first_song_, seen_ and artist_. groups_of finds a song's album by subtracting
// base_ from its pointer, so the indexed vector has to stay where it was. It also writes the
// shared marks in seen_ and artist_, so two calls must not overlap.
const std::string& or_unknown(const std::string& v) {
    static const std::string unknown(UNKNOWN_TEXT);
    return v.empty() ? unknown : v;
}

}  // namespace

void AlbumGroupsIndex::build(const std::vector<Song>& all, std::uint64_t generation,
                             const CategoryOf& category_of, const CategoryKey& category_key) {
    // Albums by first appearance, then renumbered in name order.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(all.size() / 4 + 16);
    std::vector<std::string_view> first_names;
    std::vector<std::size_t> first_song;
    std::vector<std::uint32_t> album_of(all.size());
    std::string_view previous;
    std::uint32_t previous_id = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& name = or_unknown(all[i].album);
        if (i > 0 && name == previous) {
            album_of[i] = previous_id;  // an album's songs mostly come together
            continue;
        }
        auto [it, inserted] = ids.try_emplace(name, static_cast<std::uint32_t>(first_names.size()));
        if (inserted) {
            first_names.push_back(name);
            first_song.push_back(i);
        }
        album_of[i] = previous_id = it->second;
        previous = name;
    }
    std::vector<std::uint32_t> by_name(first_names.size());
    std::iota(by_name.begin(), by_name.end(), 0u);
    // Byte order of UTF-8 is code-point order; a prefix sorts first.
    std::sort(by_name.begin(), by_name.end(),
              [&](std::uint32_t a, std::uint32_t b) { return first_names[a] < first_names[b]; });
    // rank inverts by_name. Albums first met as C, A, B have ids 0, 1, 2; by_name is then {1, 2,
    // 0} and rank {2, 0, 1}. Read by id, rank gives the name-order number, which is also why it
    // can serve as by_appearance_ afterwards.
    std::vector<std::uint32_t> rank(first_names.size());
    for (std::uint32_t r = 0; r < by_name.size(); ++r) rank[by_name[r]] = r;
    for (auto& a : album_of) a = rank[a];
    first_song_.assign(by_name.size(), 0);
    for (std::uint32_t r = 0; r < by_name.size(); ++r) first_song_[r] = first_song[by_name[r]];
    // First appearance is the order the ids were given in.
    by_appearance_ = std::move(rank);

    names_.clear();
    names_.reserve(by_name.size());
    category_of_.clear();
    category_of_.reserve(by_name.size());
    categories_.clear();
    category_keys_.clear();
    std::unordered_map<std::string, std::uint32_t> cat_ids;
    for (std::uint32_t id : by_name) {
        names_.emplace_back(first_names[id]);
        std::string cat = category_of(names_.back());
        auto [it, inserted] = cat_ids.try_emplace(cat, static_cast<std::uint32_t>(categories_.size()));
        if (inserted) {
            // The key is taken before cat is moved from, and both vectors grow together so that
            // one category number fits both.
            category_keys_.push_back(category_key(cat));
            categories_.push_back(std::move(cat));
        }
        category_of_.push_back(it->second);
    }
    album_of_ = std::move(album_of);
    // Marks start at 0 and the first groups_of call uses pass 1, so no album looks seen after a
    // build.
    seen_.assign(names_.size(), 0);
    artist_.assign(names_.size(), nullptr);
    pass_ = 0;
    base_ = all.data();
    size_ = all.size();
    generation_ = generation;
    built_ = true;
}

std::vector<AlbumFirstFile> AlbumGroupsIndex::first_files(const std::vector<Song>& all) const {
    std::vector<AlbumFirstFile> out;
    out.reserve(by_appearance_.size());
    // first_song_ holds positions, so `all` must have the same songs in the same order as the
    // indexed library.
    for (const std::uint32_t a : by_appearance_) out.push_back({names_[a], all[first_song_[a]].filepath});
    return out;
}

std::optional<std::uint32_t> AlbumGroupsIndex::find(std::string_view name) const {
    const auto it = std::lower_bound(names_.begin(), names_.end(), name,
                                     [](const std::string& a, std::string_view b) { return a < b; });
    // lower_bound may stop at a later name: among "Abbey" and "Blue", a search for "B" lands on
    // "Blue", hence the equality test.
    if (it == names_.end() || *it != name) return std::nullopt;
    return static_cast<std::uint32_t>(it - names_.begin());
}

bool AlbumGroupsIndex::groups_of(const std::vector<const Song*>& songs, std::vector<GridCategoryRef>& out) {
    if (!built_) return false;
    // A new pass number outdates all earlier marks at once, which saves clearing seen_ on each
    // call.
    if (++pass_ == 0) {  // wrapped: no mark may look current
        std::fill(seen_.begin(), seen_.end(), 0);
        pass_ = 1;
    }
    for (const Song* s : songs) {
        // An early return leaves `out` as it was, and the marks already made go stale at the next
        // pass.
        if (s < base_ || s >= base_ + size_) return false;
        const std::uint32_t a = album_of_[static_cast<std::size_t>(s - base_)];
        if (seen_[a] == pass_) continue;
        seen_[a] = pass_;
        // The artist comes from the album's first song in `songs`, not in the library, so a filter
        // can change it. The entry means something only while seen_ holds the current pass.
        artist_[a] = &or_unknown(s->artist);
    }
    // Names in order into their categories; the categories by first
    // appearance, then stably by key, as group_grid_albums orders them.
    std::vector<std::int32_t> slot(categories_.size(), -1);
    std::vector<std::uint32_t> present;
    std::vector<GridCategoryRef> groups;
    for (std::uint32_t a = 0; a < names_.size(); ++a) {
        if (seen_[a] != pass_) continue;
        const std::uint32_t c = category_of_[a];
        // slot turns a category number into its place in groups, with -1 for not met yet; present
        // is the way back, needed to look up the key.
        if (slot[c] < 0) {
            slot[c] = static_cast<std::int32_t>(groups.size());
            groups.push_back({&categories_[c], {}});
            present.push_back(c);
        }
        groups[static_cast<std::size_t>(slot[c])].albums.push_back({&names_[a], artist_[a]});
    }
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return category_keys_[present[x]] < category_keys_[present[y]];
    });
    // The groups point at names_ and categories_, which the next build clears, so they must not be
    // used after it.
    out.clear();
    out.reserve(groups.size());
    for (std::size_t i : order) out.push_back(std::move(groups[i]));
    return true;
}

}  // namespace velmora
