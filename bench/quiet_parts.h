// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a benchmark's window is built with where the program would play a
// song, write its settings or add a folder: it does none of these.
#include <string>

#include "library/folder_registry.h"
#include "playback/playback_commands.h"
#include "views/album_grid.h"
#include "views/toolbar.h"

namespace velmora {

struct NoPicks : SongPicks {
    void play_row(const RowValues&) override {}
    void play_album(const std::string&) override {}
};

struct NoFolderSave : FolderListSaver {
    void save_folder_list() override {}
};

// The toolbar's answers: the grid button and the filter reset switch the
// rig's grid; there are no folder buttons to serve.
struct GridOnlyToolbar : FolderCommands, ViewSwitch {
    AlbumGrid* album_grid = nullptr;
    void add_folder() override {}
    void show_folder_removal_menu(const QPoint&) override {}
    void update_folder_removal_menu() override {}
    void toggle_album_grid_view() override { album_grid->toggle_album_grid_view(); }
    void show_list_view() override { album_grid->show_list_view(); }
};

}  // namespace velmora
