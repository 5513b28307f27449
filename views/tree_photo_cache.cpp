// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/tree_photo_cache.h"

namespace velmora {

// Keeps images in a map and their keys in a list ordered by use, each map entry holding its key's
// place in the list. Moving a key to the end by splice leaves that iterator valid, so a hit costs
// no search through the list.
std::optional<QPixmap> TreePhotoCache::get(const std::string& key) {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    keys_.splice(keys_.end(), keys_, it->second.pos);
    return it->second.image;
}

void TreePhotoCache::set(const std::string& key, const QPixmap& value) {
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        it->second.image = value;
        keys_.splice(keys_.end(), keys_, it->second.pos);
        return;
    }
    // With no capacity the list is empty and has no front to evict.
    if (max_size_ == 0) return;
    if (cache_.size() >= max_size_) {
        // The map goes first, since the key is read from the list node that is then removed.
        cache_.erase(keys_.front());
        keys_.pop_front();
    }
    keys_.push_back(key);
    cache_.emplace(key, Entry{value, std::prev(keys_.end())});
}

void TreePhotoCache::clear() {
    cache_.clear();
    keys_.clear();
}

}  // namespace velmora
