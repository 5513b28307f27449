// SPDX-License-Identifier: GPL-3.0-or-later
// The window title's state text as the library's events come.
#include "library/library_title.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Runs event sequences through one LibraryTitle and compares the texts it sets with the expected
// list. A case fires events, the title's loading and count parts hear them, and the local
// TitleState records each text. The title and the events live through all cases, so a case starts
// in the state the one before left, and the order of the table matters.
TEST(LibraryTitle, FollowsScansRemovalsAndQuietUpdates) {
    struct Titles : TitleState {
        std::vector<std::string> seen;
        void set_title_state(const QString& s) override { seen.push_back(s.toStdString()); }
    } shown;
    // An alias of the recorder's own vector, so clearing it below empties what the title writes
    // into.
    std::vector<std::string>& titles = shown.seen;
    LibraryTitle title(shown);
    LibraryEvents events;
    events.add_listener(&title.loading());
    events.add_listener(&title.count());
    auto change = [](ChangeCause cause, std::size_t n) {
        LibraryChange c;
        c.cause = cause;
        c.song_count = n;
        return c;
    };
    struct Case {
        const char* what;
        std::function<void()> events;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"a scan: the loading text, then the count",
         [&] {
             events.scan_started("/m");
             events.scan_finished({"/m", std::nullopt});
             events.library_changed(change(ChangeCause::SCAN, 3));
         },
         {"楽曲データを読み込み中...", "3曲読み込み完了"}},
        {"a quiet update: the count follows",
         [&] { events.library_changed(change(ChangeCause::WATCH, 4)); },
         {"4曲読み込み完了"}},
        {"a quiet update while a scan loads: the loading text stays",
         [&] {
             // No finish follows here, so the scan is still open when the next case begins and
             // ends it.
             events.scan_started("/n");
             events.library_changed(change(ChangeCause::WATCH, 5));
         },
         {"楽曲データを読み込み中..."}},
        {"that scan could not store: no count claims it went well",
         [&] {
             // The failure text outlasts both changes after it: neither 5 nor 6 becomes a count.
             events.scan_finished({"/n", std::string("disk full")});
             events.library_changed(change(ChangeCause::SCAN, 5));
             events.library_changed(change(ChangeCause::WATCH, 6));
         },
         {"楽曲データの保存に失敗しました"}},
        {"a removal that empties the library",
         [&] { events.library_changed(change(ChangeCause::REMOVAL, 0)); },
         {"フォルダ未選択"}},
        {"a new wave starts afresh",
         [&] {
             // After the failure and the removal, counts show again, even the 1 of a quiet update.
             events.scan_started("/m");
             events.scan_finished({"/m", std::nullopt});
             events.library_changed(change(ChangeCause::SCAN, 2));
             events.library_changed(change(ChangeCause::WATCH, 1));
         },
         {"楽曲データを読み込み中...", "2曲読み込み完了", "1曲読み込み完了"}},
    };
    for (const auto& c : cases) {
        // Drops only the recorded texts; the title keeps its state.
        titles.clear();
        c.events();
        EXPECT_EQ(titles, c.titles) << c.what;
    }
}

}  // namespace
}  // namespace velmora
