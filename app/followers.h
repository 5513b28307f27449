// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who follows the library's and the playback's events on the window's side:
// small listeners the composer subscribes in the order the displays change;
// and where the toolbar's commands go.
#include <functional>
#include <optional>
#include <string>

#include "app/folder_dialog.h"
#include "library/library_events.h"
#include "playback/playback_events.h"
#include "views/toolbar.h"

namespace velmora {

class AlbumGrid;
class ClearFolderMenu;
class FolderScanner;
class LoadingOverlay;
class MiniCard;
class MprisService;
class PlaybackEngine;
class SongLibrary;
class SongList;
class Toolbar;
class TreePhotoCache;
struct NowPlayingData;
struct PlaybackState;

// The folder buttons: the scanner's folder choice, the folder-removal menu.
class FolderButtons : public FolderCommands {
public:
    FolderButtons(FolderScanner& scanner, QWidget* window, ClearFolderMenu& menu)
        : scanner_(scanner), chooser_(window), menu_(menu) {}
    void add_folder() override;
    void show_folder_removal_menu(const QPoint& global_pos) override;
    void update_folder_removal_menu() override;

private:
    FolderScanner& scanner_;
    FolderDialogChooser chooser_;
    ClearFolderMenu& menu_;
};

// The album-grid button and the filter reset switch the grid.
class GridSwitch : public ViewSwitch {
public:
    explicit GridSwitch(AlbumGrid& grid) : grid_(grid) {}
    void toggle_album_grid_view() override;
    void show_list_view() override;

private:
    AlbumGrid& grid_;
};

// The list follows every song start: its row is selected and scrolled to
// before the jacket and the card change.
class ListSelectionFollower : public PlaybackListener {
public:
    explicit ListSelectionFollower(SongList& list) : list_(list) {}
    void on_song_started(const SongStart& start) noexcept override;

private:
    SongList& list_;
};

// The loading overlay follows the scans (the title's texts come from LibraryTitle).
class OverlayFollower : public LibraryListener {
public:
    explicit OverlayFollower(LoadingOverlay& overlay) : overlay_(overlay) {}
    void on_scan_started(const std::string&) override;
    void on_scan_finished(const ScanFinished&) override;

private:
    LoadingOverlay& overlay_;
};

// A removal: all folders stop the music; either empties the image caches.
class RemovalFollower : public LibraryListener {
public:
    RemovalFollower(PlaybackEngine& engine, TreePhotoCache& photos, AlbumGrid& grid)
        : engine_(engine), photos_(photos), grid_(grid) {}
    void on_folder_removed(const std::optional<std::string>& folder) override;

private:
    PlaybackEngine& engine_;
    TreePhotoCache& photos_;
    AlbumGrid& grid_;
};

// The general refresh after every reload; a completion that left the rows as
// they were rebuilds only the folder menu.
// The song restored at start keeps its row selected through the start-up
// scans' refills (kept_row says which, if any); `refilling` marks the
// selection changes that are the refill's own.
class GeneralRefresh : public LibraryListener {
public:
    GeneralRefresh(Toolbar& toolbar, ClearFolderMenu& menu, TreePhotoCache& photos, SongList& list,
                   std::function<std::optional<std::string>(const LibraryChange&)> kept_row, bool& refilling)
        : toolbar_(toolbar),
          menu_(menu),
          photos_(photos),
          list_(list),
          kept_row_(std::move(kept_row)),
          refilling_(refilling) {}
    void on_library_changed(const LibraryChange& c) override;

private:
    Toolbar& toolbar_;
    ClearFolderMenu& menu_;
    TreePhotoCache& photos_;
    SongList& list_;
    std::function<std::optional<std::string>(const LibraryChange&)> kept_row_;
    bool& refilling_;
};

// After a scan or a watch update: the covers of new albums, then the grid.
class AlbumGridFollower : public LibraryListener {
public:
    AlbumGridFollower(AlbumGrid& grid, const SongLibrary& library) : grid_(grid), library_(library) {}
    void on_library_changed(const LibraryChange& c) override;

private:
    // A file read again may carry another cover, and a song gone may have
    // been its album's first file: those albums' covers are made anew.
    void forget_covers_of(const SongsDiff& d);

    AlbumGrid& grid_;
    const SongLibrary& library_;
};

// A song read again while it plays: the card and the full view show its new
// tags; the stream is not touched.
class NowPlayingFollower : public LibraryListener {
public:
    NowPlayingFollower(const PlaybackState& playback, const SongLibrary& library, MiniCard& card)
        : playback_(playback), library_(library), card_(card) {}
    void on_library_changed(const LibraryChange& c) override;

private:
    const PlaybackState& playback_;
    const SongLibrary& library_;
    MiniCard& card_;
};

// The same for MPRIS, subscribed once it is on the bus (after the window's
// own displays).
class MprisTagFollower : public LibraryListener {
public:
    MprisTagFollower(const PlaybackState& playback, const SongLibrary& library, MprisService& mpris)
        : playback_(playback), library_(library), mpris_(mpris) {}
    void on_library_changed(const LibraryChange& c) override;

private:
    const PlaybackState& playback_;
    const SongLibrary& library_;
    MprisService& mpris_;
};

// The playing song's row stays while it plays, even when its file is gone.
class PlayingFileHold : public PlaybackListener {
public:
    explicit PlayingFileHold(FolderScanner& scanner) : scanner_(scanner) {}
    void on_song_started(const SongStart& start) noexcept override;
    void on_stream_stopped() noexcept override;

private:
    FolderScanner& scanner_;
};

}  // namespace velmora
