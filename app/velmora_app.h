// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The composer: builds every part in start-up order, owns the program's
// state for the whole run and wires the calls between the parts.
#include <QApplication>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/settings.h"
#include "app/settings_writer.h"
#include "covers/cover_service.h"
#include "library/folder_registry.h"
#include "library/library_events.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "nowplaying/now_playing_data.h"
#include "playback/playback_state.h"

namespace velmora {

inline constexpr const char* DB_FILE = "music_db.db";
inline constexpr const char* ICON_FILE = "velmora.ico";

class KakasiConverter;
class SdlMixer;
class SteadyClock;
class PlaybackEngine;
class Playback;
class QtEventLoop;
class ListedSongs;
class TaggedSongFiles;
class RemoteStateSource;
class RemoteWindow;
class FilterSort;
class TreePhotoCache;
class ThumbnailProvider;
class SongList;
class Toolbar;
class AlbumGrid;
class FilteredLibrary;
class SideJacket;
class NowPlayingView;
class MiniCard;
class NowPlayingCover;
class LoadingOverlay;
class FolderRegistry;
class FolderScanner;
class FolderRemoval;
class ClearFolderMenu;
class FolderButtons;
class GridSwitch;
class SeekBarFrame;
class VolumeFrame;
class TransportButtons;
class RemoteControl;
class MprisService;
class PlaybackListener;
class LibraryTitle;
class FolderWatcher;

// A start-up step that cannot go on; the message names what failed.
struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class VelmoraApp : private FolderListSaver {
public:
    VelmoraApp();
    ~VelmoraApp();

    // The start-up sequence up to the event loop; throws StartupError on a
    // fatal failure.
    void start();

    void on_closing();
    // Queued to the settings writer; flush_settings waits until it is on disk.
    void save_settings();
    void flush_settings();
    // A close asked for from outside the window (a signal): the same path as
    // the close button, and the program ends even while a dialog is open.
    void close_on_request();
    // Brings the window to the front with the focus (a second start asked).
    void raise_window();
    // A file from the command line or a later start: a library song plays as
    // that song (its row selected), any other file on its own, with its tags
    // and without joining the library. A missing or unsupported file prints
    // one "再生エラー: " line and changes nothing. Before the library is in,
    // the file waits for it (and takes the place of the last run's song).
    void open_file(const std::string& path);
    // A desktop action handed over by a later start: "play-pause", "next" or
    // "previous", as the window's own buttons.
    void run_desktop_action(const std::string& action);

    MainWindow& window() { return *root_; }

private:
    // Start-up steps 1-8: the audio output, the window, the database, the settings.
    void open_audio();
    void create_main_window();
    void open_database();
    void apply_start_settings();
    // Steps 11-12, one function per container of the window.
    void build_views();
    void build_library_parts();
    void build_song_list();
    void build_toolbar();
    void build_album_grid();
    void build_now_playing();
    // The engine and the play order, over the list's songs.
    void build_playback();
    void build_bottom_bar();
    // Who follows a song start, in the order they hear it.
    void follow_playback();
    void connect_song_list();
    // The scans, the watch and the removal.
    void build_folder_parts();
    // Who follows the library's events, in the order they run.
    void build_library_followers();
    // The sort, the filter and the view of the last run.
    void restore_view_state();
    // Start-up steps 13-15: the songs are read on a worker thread while the
    // window answers, then the scans start and the views refresh.
    void start_library_load();
    void finish_library_load(SongsRead read);
    // The song of the last run, loaded paused at its position: card, jacket
    // and list row show it, nothing plays.
    void restore_last_song();
    SessionState session_snapshot() const;
    // The list's hint shows while no folder is registered.
    void update_first_start_hint();
    // A changed folder list: the first-start hint follows it, the settings keep it.
    void save_folder_list() override;
    // Keys of the window and MPRIS (app/desktop_wiring.cpp).
    void build_desktop_control();

    // Start-up state (steps 1-8).
    std::unique_ptr<KakasiConverter> kakasi_;
    bool audio_open_ = false;
    bool closing_ = false;
    // Every cover the window shows is read through it; it outlives the widgets.
    std::unique_ptr<CoverService> covers_;
    std::unique_ptr<FilteredLibrary> grid_songs_;
    std::unique_ptr<MainWindow> root_;
    SongDatabase db_{DB_FILE};
    SongLibrary library_{db_};
    std::vector<std::string> registered_folders_;
    std::string initial_geometry_ = "1920x1080";
    ColumnWidths saved_column_widths_;
    SessionState session_;
    bool last_song_restored_ = false;
    // The start-up scans' reloads still to come, and the restored song whose
    // row their refills select again while it stays current and no other row
    // is chosen.
    int startup_scans_left_ = 0;
    std::optional<std::string> restored_row_;
    bool refilling_ = false;
    std::optional<std::string> kept_restored_row(const LibraryChange& c);
    std::optional<std::string> pending_open_;
    PlaybackState playback_;
    NowPlayingData now_playing_;
    SettingsWriter settings_writer_{SETTINGS_FILE};

    // The parts; the plain pointers are widgets that the window owns.
    std::unique_ptr<QtEventLoop> event_loop_;
    std::unique_ptr<SdlMixer> mixer_;
    std::unique_ptr<SteadyClock> clock_;
    std::unique_ptr<FolderRegistry> registry_;
    std::unique_ptr<FilterSort> filter_;
    std::unique_ptr<TreePhotoCache> tree_photo_cache_;
    std::unique_ptr<ThumbnailProvider> thumbnails_;
    std::unique_ptr<ListedSongs> listed_songs_;
    std::unique_ptr<TaggedSongFiles> song_files_;
    std::unique_ptr<Playback> player_;
    PlaybackEngine* engine_ = nullptr;  // player_'s
    std::unique_ptr<PlaybackListener> list_follower_;
    // Saves the settings when the mixer took a new volume.
    std::unique_ptr<PlaybackListener> volume_saver_;
    std::unique_ptr<LoadingOverlay> overlay_;
    // The library's events and their subscribers, in the order they run.
    LibraryEvents library_events_;
    std::unique_ptr<LibraryTitle> library_title_;
    std::vector<std::unique_ptr<LibraryListener>> library_followers_;
    std::unique_ptr<FolderWatcher> watcher_;
    std::unique_ptr<PlaybackListener> playing_file_hold_;
    std::unique_ptr<FolderScanner> scanner_;
    std::unique_ptr<FolderRemoval> removal_;
    std::unique_ptr<ClearFolderMenu> clear_menu_;
    std::unique_ptr<FolderButtons> folder_buttons_;
    std::unique_ptr<GridSwitch> grid_switch_;
    SongList* tree_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    AlbumGrid* album_grid_ = nullptr;
    SideJacket* side_jacket_ = nullptr;
    NowPlayingView* now_playing_view_ = nullptr;
    MiniCard* mini_card_ = nullptr;
    SeekBarFrame* seek_bar_ = nullptr;
    VolumeFrame* vol_frame_ = nullptr;
    TransportButtons* transport_ = nullptr;
    std::unique_ptr<RemoteStateSource> remote_status_;
    std::unique_ptr<RemoteWindow> remote_window_;
    std::unique_ptr<RemoteControl> remote_;
    std::unique_ptr<MprisService> mpris_;
    // Hands the playing song's cover to the displays above: goes first.
    std::unique_ptr<NowPlayingCover> now_playing_cover_;
};

// Program entry: runs start-up and the event loop, then ends the process.
[[noreturn]] void run_velmora(int argc, char** argv);

}  // namespace velmora
