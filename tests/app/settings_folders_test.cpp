// SPDX-License-Identifier: GPL-3.0-or-later
// One folder under several spellings in settings.json is one registered
// folder: one menu entry, removed whole, saved once.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "app/settings.h"
#include "library/folder_registry.h"
#include "library/folder_removal.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "tests/common/folder_saver.h"
#include "tests/common/test_util.h"

using namespace velmora;
using velmora::test::read_file_bytes;
using velmora::test::TempDir;
using velmora::test::write_file_bytes;

TEST(SettingsFolders, SpellingsOfOneFolderAreOneEntryThroughLoadMenuRemovalAndSave) {
    TempDir dir;
    const std::string file = (dir.path() / "settings.json").string();
    // Five spellings of two folders: "/m/", "/m//" and "/m" become "/m", while "/n/./" and "/n"
    // become "/n". The order of first appearance is kept.
    write_file_bytes(file, R"({"music_folders": ["/m/", "/m//", "/n/./", "/m", "/n"]})");
    AppliedSettings a = apply_settings(load_settings(file));
    ASSERT_EQ(a.registered_folders, (std::vector<std::string>{"/m", "/n"}));

    SongDatabase db((dir.path() / "music_db.db").string());
    db.init_db();
    std::vector<SongRecord> rows;
    // Twenty songs in /m and one in /n, so exactly one is left once /m has been removed.
    for (int i = 0; i < 20; ++i)
        rows.push_back(SongRecord{"/m/" + std::to_string(i) + ".mp3", "/m", "t", "U", "U", "U", 0, "U", ""});
    rows.push_back(SongRecord{"/n/x.mp3", "/n", "t", "U", "U", "U", 0, "U", ""});
    db.insert_batch(rows);
    SongLibrary library(db);
    library.load_songs_from_db();

    // This one list is shared: the registry changes it and `save` writes whatever it holds at that
    // moment. It therefore has to be declared before both and outlive them.
    std::vector<std::string> folders = a.registered_folders;
    const auto save = [&] {
        ASSERT_TRUE(save_settings({folders, 20, "10x10", default_column_widths()}, file));
    };
    test::FolderSaver saver(save);
    FolderRegistry registry(folders, saver);
    save();  // the first save writes the normal form
    EXPECT_EQ(apply_settings(load_settings(file)).registered_folders, (std::vector<std::string>{"/m", "/n"}));
    // The line break straight after "/n", with no comma, shows that the list ends there, so no
    // other spelling follows in the file.
    EXPECT_NE(read_file_bytes(file).find("\"/m\",\n        \"/n\"\n"), std::string::npos)
        << read_file_bytes(file);

    const auto entries = clear_folder_menu_entries(folders);
    // Must stop the test on a wrong count, since the entries are read by index next.
    ASSERT_EQ(entries.size(), 4u);  // two folders, a separator, remove-all
    EXPECT_EQ(entries[0].label, "/m");
    EXPECT_EQ(entries[1].label, "/n");

    LibraryEvents events;
    FolderRemoval removal(library, registry, events);
    ASSERT_TRUE(removal.remove_registered_folder(std::string("/m")));
    // The removal was asked of `removal`, but it has to reach the shared list through the
    // registry, or the next save would bring the folder back.
    EXPECT_EQ(folders, std::vector<std::string>{"/n"});
    EXPECT_EQ(library.all_songs_data().size(), 1u);
    // The next start sees only what is left.
    EXPECT_EQ(apply_settings(load_settings(file)).registered_folders, std::vector<std::string>{"/n"});
}
