// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a benchmark's window is built with where the program would play a
// song or write its settings: it does neither.
#include <string>

#include "library/folder_registry.h"
#include "playback/playback_commands.h"

namespace velmora {

struct NoPicks : SongPicks {
    void play_row(const RowValues&) override {}
    void play_album(const std::string&) override {}
};

struct NoFolderSave : FolderListSaver {
    void save_folder_list() override {}
};

}  // namespace velmora
