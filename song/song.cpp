// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/song.h"

#include <mutex>
#include <unordered_set>

namespace velmora {

// The library holds one record per song: its size is most of what a large
// library costs in memory.
static_assert(sizeof(void*) != 8 || sizeof(Song) <= 128);

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct TextPool {
    std::mutex mutex;
    // Nodes never move, so the pointers handed out stay valid as it grows.
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

TextPool& pool() {
    static TextPool* p = new TextPool;  // never destroyed: songs in static objects may outlive it
    return *p;
}

}  // namespace

const std::string& PooledText::empty_text() {
    static const std::string* none = new std::string;
    return *none;
}

const std::string* PooledText::intern(std::string_view s) {
    TextPool& p = pool();
    std::lock_guard lock(p.mutex);
    auto it = p.texts.find(s);
    if (it == p.texts.end()) it = p.texts.emplace(s).first;
    return &*it;
}

std::size_t PooledText::pooled_count() {
    TextPool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.texts.size();
}

}  // namespace velmora
