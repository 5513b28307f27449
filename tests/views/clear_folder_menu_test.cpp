// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-removal menu: its look, its entries rebuilt from the folder
// list, and an entry's choice reaching the removal.
#include "views/clear_folder_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "library/song_database.h"
#include "library/song_library.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Checks the folder-removal menu at two levels. One test fills a bare QMenu through the free
// functions and records what reaches a stub remover; the other joins the menu object to a real
// database, library and registry, so that a choice changes stored songs. In both, a triggered
// entry reaches the remover only through the event loop, so events must be processed before the
// effect is checked.
SongRecord rec(const std::string& folder, int i) {
    return SongRecord{
        folder + "/" + std::to_string(i) + ".mp3", folder, "t", "Unknown", "Unknown", "Unknown", 0, "U", ""};
}

// The index goes into the path, so the records of one call differ: "/music/a" with 2 gives
// /music/a/0.mp3 and /music/a/1.mp3.
std::vector<SongRecord> recs(const std::string& folder, int n) {
    std::vector<SongRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(rec(folder, i));
    return out;
}

TEST(FolderMenu, QMenuIsRebuiltAndEntriesCallTheRemoval) {
    QMenu menu;
    style_clear_folder_menu(menu);
    EXPECT_FALSE(menu.isTearOffEnabled());
    struct Calls : FolderRemover {
        // Holds the arguments in call order; an empty optional stands for removing every folder.
        std::vector<std::optional<std::string>> seen;
        void remove_folder(const std::optional<std::string>& f) override { seen.push_back(f); }
    } remove;
    auto& calls = remove.seen;

    update_clear_folder_menu(menu, {}, remove);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "(登録中のフォルダなし)");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());

    update_clear_folder_menu(menu, {"/a", "/b"}, remove);
    const auto acts = menu.actions();
    ASSERT_EQ(acts.size(), 4);
    EXPECT_EQ(acts[0]->text().toStdString(), "/a");
    EXPECT_EQ(acts[1]->text().toStdString(), "/b");
    EXPECT_TRUE(acts[2]->isSeparator());
    EXPECT_EQ(acts[3]->text().toStdString(), "⚠️ すべてのフォルダを解除");
    acts[1]->trigger();
    acts[3]->trigger();
    EXPECT_TRUE(calls.empty());  // queued until the menu is done with the action
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (std::vector<std::optional<std::string>>{std::string("/b"), std::nullopt}));

    // Going from four entries to one shows that an update replaces the old entries instead of
    // adding to them.
    update_clear_folder_menu(menu, {"/a"}, remove);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "/a");
}

TEST(FolderMenu, ChoosingAnEntryRemovesAndRebuildsTheMenu) {
    test::TempDir dir;
    SongDatabase db{(dir.path() / "music_db.db").string()};
    db.init_db();
    SongLibrary library{db};
    std::vector<std::string> registered_folders;
    FolderRegistry registry{registered_folders, [] {}};
    LibraryEvents events;
    FolderRemoval removal{library, registry, events};
    db.insert_batch(recs("/music/a", 2));
    db.insert_batch(recs("/music/b", 1));
    // Filled before the menu is built, because the four entries are expected without any update
    // call: two folders, a separator and the remove-all entry.
    registered_folders = {"/music/a", "/music/b"};
    QWidget window;
    struct RemoveNow : FolderRemover {
        FolderRemoval& removal;
        // Null until the menu exists, since the menu's constructor itself needs the remover; it
        // must be set before an entry is triggered.
        ClearFolderMenu* menu = nullptr;
        explicit RemoveNow(FolderRemoval& r) : removal(r) {}
        void remove_folder(const std::optional<std::string>& f) override {
            removal.remove_registered_folder(f);
            menu->update_clear_folder_menu();  // as the general refresh does
        }
    } remove_now{removal};
    ClearFolderMenu menu(registry, remove_now, &window);
    remove_now.menu = &menu;
    EXPECT_EQ(menu.menu().objectName().toStdString(), "clear_folder_menu");
    ASSERT_EQ(menu.menu().actions().size(), 4);
    menu.menu().actions()[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(registered_folders, std::vector<std::string>{"/music/b"});
    ASSERT_EQ(menu.menu().actions().size(), 1);  // one folder: no remove-all entry
    EXPECT_EQ(menu.menu().actions()[0]->text().toStdString(), "/music/b");
    // Three songs went in; removing /music/a takes its two and leaves the one of /music/b.
    EXPECT_EQ(db.read_all_songs().size(), 1u);
}

}  // namespace
}  // namespace velmora
