// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/followers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "desktop/mpris_service.h"
#include "library/folder_scan.h"
#include "library/song_library.h"
#include "nowplaying/mini_card.h"
#include "nowplaying/now_playing_data.h"
#include "playback/playback_engine.h"
#include "playback/playback_state.h"
#include "views/album_grid.h"
#include "views/clear_folder_menu.h"
#include "views/loading_overlay.h"
#include "views/song_list.h"
#include "views/toolbar.h"
#include "views/tree_photo_cache.h"

namespace velmora {

// Passes toolbar commands, library events and playback events on to the views, the scanner and the
// engine. The classes work through references to objects they do not own, which must outlive them.
// On a library change the followers decide separately, from its cause, its reloaded flag and its
// song differences, whether they have work to do. The card and MPRIS share one helper for that
// test, so they react to the same changes.
void FolderButtons::add_folder() { scanner_.select_and_load_folder(chooser_); }
void FolderButtons::show_folder_removal_menu(const QPoint& global_pos) {
    menu_.show_clear_folder_menu(global_pos);
}
void FolderButtons::update_folder_removal_menu() { menu_.update_clear_folder_menu(); }

void GridSwitch::toggle_album_grid_view() { grid_.toggle_album_grid_view(); }
void GridSwitch::show_list_view() { grid_.show_list_view(); }

// As this is noexcept, an exception leaving the list's code would end the program.
void ListSelectionFollower::on_song_started(const SongStart& start) noexcept {
    list_.sync_treeview_selection(start.path);
}

void OverlayFollower::on_scan_started(const std::string&) { overlay_.show_loading_overlay(); }

void OverlayFollower::on_scan_finished(const ScanFinished&) { overlay_.hide_loading_overlay(); }

void RemovalFollower::on_folder_removed(const std::optional<std::string>& folder) {
    // No folder name means all folders were removed; removing a single one leaves the current song
    // alone.
    if (!folder) engine_.clear_current_song();
    photos_.clear();
    grid_.clear_album_grid_image_cache();
}

void GeneralRefresh::on_library_changed(const LibraryChange& c) {
    // Asked before the early return, so the callback sees every change, even one without a reload.
    const std::optional<std::string> kept = kept_row_(c);
    if (!c.reloaded) return menu_.update_clear_folder_menu();
    // A file read again may carry another cover.
    if (!c.songs.changed.empty()) photos_.clear();
    // The flag lives outside this class. It stays up across both calls, so selection signals
    // delivered directly inside them find it true; a queued signal would arrive after it has
    // dropped.
    refilling_ = true;
    toolbar_.update_filter_combo_values();
    if (kept) list_.sync_treeview_selection(*kept);
    refilling_ = false;
}

void AlbumGridFollower::on_library_changed(const LibraryChange& c) {
    if (c.cause == ChangeCause::REMOVAL) return;
    // Old covers go first, so the preload does not meet outdated entries for these albums.
    forget_covers_of(c.songs);
    grid_.preload_album_images_bg();
    if (grid_.is_album_grid_shown()) grid_.render_album_grid();
}

void AlbumGridFollower::forget_covers_of(const SongsDiff& d) {
    if (d.changed.empty() && d.removed.empty()) return;
    std::vector<std::string> albums;
    const auto& all = library_.all_songs_data();  // ascending id
    for (const std::int64_t id : d.changed) {
        // lower_bound finds the first id not below the wanted one, hence the equality check: among
        // 3, 7, 9 a search for 8 lands on 9 and is skipped.
        const auto it = std::lower_bound(all.begin(), all.end(), id,
                                         [](const Song& s, std::int64_t v) { return s.id < v; });
        if (it != all.end() && it->id == id) albums.push_back(it->album);
    }
    // Removed songs carry their album with them, so they need no lookup. An album may be listed
    // twice.
    for (const Song& s : d.removed) albums.push_back(s.album);
    grid_.forget_album_covers(albums);
}

namespace {
// The playing song, when this change read its file again.
std::optional<Song> playing_song_read_again(const LibraryChange& c, const PlaybackState& playback,
                                            const SongLibrary& library) {
    // Cheap tests come first; the library is searched only when something changed and a song is
    // current. A path the library does not know also gives no value.
    if (c.songs.changed.empty() || !playback.current_file_path) return std::nullopt;
    auto song = library.get_song_by_filepath(*playback.current_file_path);
    if (!song || !c.is_changed(song->id)) return std::nullopt;
    return song;
}
}  // namespace

void NowPlayingFollower::on_library_changed(const LibraryChange& c) {
    const auto song = playing_song_read_again(c, playback_, library_);
    if (!song) return;
    card_.update_now_playing_texts(now_playing_info_from_song(*song));
}

void MprisTagFollower::on_library_changed(const LibraryChange& c) {
    // Only the presence of a song matters here; refresh() is handed no tags.
    if (playing_song_read_again(c, playback_, library_)) mpris_.refresh();
}

void PlayingFileHold::on_song_started(const SongStart& start) noexcept {
    scanner_.hold_playing_file(start.path);
}

void PlayingFileHold::on_stream_stopped() noexcept { scanner_.hold_playing_file(std::nullopt); }

}  // namespace velmora
