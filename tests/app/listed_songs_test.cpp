// SPDX-License-Identifier: GPL-3.0-or-later
// The songs the play order steps through: the list's filter and sort over
// the library, and the stamp that tells the engine to choose the queued
// song again.
#include "app/listed_songs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/views/views_test_util.h"

namespace velmora {
namespace {

// Keeps the order and drops the other fields, so one comparison checks both which songs are listed
// and how they are sorted.
std::vector<std::string> paths(const std::vector<Song>& songs) {
    std::vector<std::string> out;
    for (const Song& s : songs) out.push_back(s.filepath);
    return out;
}

TEST(ListedSongs, AreTheFilteredAndSortedSongsOfTheList) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/1", "b", "X", "A", "Rock"), test::record("/m/2", "c", "Y", "B", "Jazz"),
             test::record("/m/3", "a", "Z", "C", "Rock")});
    FilterSort filter{lib.library};
    const ListedSongs listed{filter};
    // Before a sort column is chosen, the songs come in the order in which they were added.
    EXPECT_EQ(paths(listed.filtered_songs()), (std::vector<std::string>{"/m/1", "/m/2", "/m/3"}));
    filter.state().current_sort_column = "title";
    // The titles are b, c and a, so sorting by title puts /m/3 first, then /m/1, then /m/2.
    EXPECT_EQ(paths(listed.filtered_songs()), (std::vector<std::string>{"/m/3", "/m/1", "/m/2"}));
    // Only the value is set and the target keeps its default. The title sort stays in force, so
    // /m/2 drops out and the other two keep their order.
    filter.state().current_filter_value = "Rock";
    EXPECT_EQ(paths(listed.filtered_songs()), (std::vector<std::string>{"/m/3", "/m/1"}));
}

TEST(ListedSongs, StampMovesWithTheLibraryTheFilterAndTheSort) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/1", "b", "X", "A", "Rock")});
    FilterSort filter{lib.library};
    const ListedSongs listed{filter};
    // The changes run once each, in this order, on the same filter and library, so they add up:
    // each one has to differ from the state the earlier ones left, or the stamp would have no
    // reason to move.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"filter target", [&] { filter.state().current_filter_target = "アーティスト"; }},
        {"filter value", [&] { filter.state().current_filter_value = "A"; }},
        {"sort column", [&] { filter.state().current_sort_column = "album"; }},
        {"sort direction", [&] { filter.state().sort_ascending = false; }},
        {"library reloaded", [&] { lib.add({test::record("/m/2", "c", "Y", "B", "Jazz")}); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const auto before = listed.stamp();
        EXPECT_EQ(listed.stamp(), before);  // nothing changed, nothing moves
        change();
        EXPECT_NE(listed.stamp(), before);
    }
}

}  // namespace
}  // namespace velmora
