// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// List thumbnails by file path, least recently used dropped first. A pass of
// the list touches at most 100 keys, so 150 keeps the whole window cached.
#include <QPixmap>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class TreePhotoCache {
public:
    static constexpr std::size_t DEFAULT_MAX_SIZE = 150;

    explicit TreePhotoCache(std::size_t max_size = DEFAULT_MAX_SIZE) : max_size_(max_size) {}

    // The image of a held key, which becomes the most recently used.
    std::optional<QPixmap> get(const std::string& key);
    // Stores or replaces; a new key beyond max_size evicts the least recently used.
    void set(const std::string& key, const QPixmap& value);
    void clear();

    std::size_t size() const { return cache_.size(); }
    std::size_t max_size() const { return max_size_; }
    bool contains(const std::string& key) const { return cache_.count(key) != 0; }
    // Keys from least to most recently used.
    std::vector<std::string> keys() const { return {keys_.begin(), keys_.end()}; }

private:
    struct Entry {
        QPixmap image;
        std::list<std::string>::iterator pos;
    };
    std::size_t max_size_;
    std::list<std::string> keys_;
    std::unordered_map<std::string, Entry> cache_;
};

}  // namespace velmora
