// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_app.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <QBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStyleFactory>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>

#include "app/command_line.h"
#include "app/event_loop.h"
#include "app/folder_dialog.h"
#include "app/followers.h"
#include "app/listed_songs.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "collation/kakasi_converter.h"
#include "controls/seek_bar.h"
#include "controls/transport_buttons.h"
#include "controls/volume_bar.h"
#include "covers/now_playing_cover.h"
#include "desktop/mpris_service.h"
#include "desktop/remote_control.h"
#include "desktop/start_notice.h"
#include "library/audio_metadata.h"
#include "library/cover_cache.h"
#include "library/folder_registry.h"
#include "library/folder_removal.h"
#include "library/folder_scan.h"
#include "library/folder_watcher.h"
#include "library/library_title.h"
#include "nowplaying/mini_card.h"
#include "nowplaying/now_playing_layout.h"
#include "nowplaying/now_playing_view.h"
#include "nowplaying/side_jacket.h"
#include "playback/mixer.h"
#include "playback/play_order.h"
#include "playback/playback.h"
#include "playback/playback_engine.h"
#include "playback/playback_events.h"
#include "playback/sdl_mixer.h"
#include "ui/palette.h"
#include "views/album_grid.h"
#include "views/clear_folder_menu.h"
#include "views/filter_sort.h"
#include "views/loading_overlay.h"
#include "views/song_list.h"
#include "views/song_list_thumbnails.h"
#include "views/sort_order_follower.h"
#include "views/toolbar.h"
#include "views/tree_photo_cache.h"

namespace velmora {

namespace {

// A layout for a container that takes over the margins set on the container
// itself (they are the container's padding).
QBoxLayout* padded_layout(QWidget* w, QBoxLayout::Direction dir) {
    auto* lay = new QBoxLayout(dir, w);
    lay->setContentsMargins(w->contentsMargins());
    w->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    return lay;
}

}  // namespace

VelmoraApp::VelmoraApp() = default;

VelmoraApp::~VelmoraApp() {
    mixer_.reset();
    if (audio_open_) close_audio_device();
}

void VelmoraApp::create_main_window() {
    root_ = std::make_unique<MainWindow>();
    QImageReader reader(ICON_FILE);
    QIcon icon;
    // An .ico holds several sizes; give the window all of them.
    do {
        const QImage img = reader.read();
        if (!img.isNull()) icon.addPixmap(QPixmap::fromImage(img));
    } while (reader.jumpToNextImage());
    if (icon.isNull())
        throw StartupError(std::string("cannot read the window icon \"") + ICON_FILE +
                           "\": " + reader.errorString().toStdString());
    root_->setWindowIcon(icon);
    root_->setWindowTitle(APP_NAME);
}

void VelmoraApp::start() {
    open_audio();

    // 4. Main window, icon, title, background.
    create_main_window();

    // 5. The dark title bar exists only on Windows, so nothing needs the
    // window on screen yet. It is shown once its geometry is set (step 8):
    // mapped at its place, the window manager puts it there (mapped first and
    // moved after, openbox sometimes placed it by its own rule instead).

    open_database();
    apply_start_settings();

    // 9. The close request.
    QObject::connect(root_.get(), &MainWindow::closing, [this] { on_closing(); });

    // 10. Styles.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    qApp->setStyleSheet(loading_style_sheet());

    // 11-12. Containers, then every part's widgets.
    root_->build_containers();
    build_views();
    build_desktop_control();
    restore_view_state();

    // 13-15. The library, then the scans and the general refresh.
    start_library_load();

    // 16. The playback poll: once now, then every 200 ms.
    engine_->update_progress();
}

void VelmoraApp::open_audio() {
    // 1. The reading converter; its absence only turns the readings off.
    kakasi_ = KakasiConverter::create();

    // 3. The mixer with its defaults, before any window exists. Without an
    // output the program runs on: a song start says why it cannot play.
    open_audio_device();
    audio_open_ = true;
    // Songs open on a thread of their own; the result comes back queued.
    event_loop_ = std::make_unique<QtEventLoop>(qApp);
    mixer_ = std::make_unique<SdlMixer>(*event_loop_);
    clock_ = std::make_unique<SteadyClock>();
}

void VelmoraApp::open_database() {
    // 6. The songs table.
    try {
        db_.init_db();
    } catch (const std::exception& e) {
        throw StartupError(std::string("cannot open the song database \"") + DB_FILE + "\": " + e.what());
    }
}

void VelmoraApp::apply_start_settings() {
    // 7-8. Start values, then the settings.
    const AppliedSettings applied = apply_settings(load_settings(SETTINGS_FILE));
    registered_folders_ = applied.registered_folders;
    initial_geometry_ = applied.initial_geometry;
    playback_.current_volume_val = applied.current_volume_val;
    saved_column_widths_ = applied.saved_column_widths;
    session_ = applied.session;
    root_->apply_geometry(initial_geometry_);
    if (session_.maximized)
        root_->showMaximized();
    else
        root_->show();
    // On screen now, before the library loads and the scans start.
    QApplication::processEvents();
    // The frame is known once mapped: the whole window must fit the screen.
    root_->fit_to_screen();
}

void VelmoraApp::restore_view_state() {
    // The sort, the filter and the view of the last run.
    FilterSortState& fs = filter_->state();
    fs.current_sort_column = session_.sort_column;
    fs.sort_ascending = session_.sort_ascending;
    fs.current_filter_target = session_.filter_target;
    fs.current_filter_value = session_.filter_value;
    if (session_.album_grid_shown) album_grid_->show_album_grid_view();

    // The menus exist, empty, until the songs are in.
    toolbar_->update_filter_combo_values();
}

namespace {

// Standard error, and the desktop: a start from the menu has no terminal.
[[noreturn]] void exit_on_startup_error(const std::string& what) {
    const std::string line = "velmora: " + what;
    std::cerr << line << std::endl;
    std::fflush(stdout);
    show_start_notice(QString::fromUtf8(APP_NAME), QString::fromStdString(line));
    _exit(1);
}

std::string db_read_error(const std::string& what) {
    return std::string("cannot read the song database \"") + DB_FILE + "\": " + what;
}

}  // namespace

void VelmoraApp::start_library_load() {
    // Reading 100,000 rows takes a good part of a second: on a worker, so the
    // window answers meanwhile. A scan or removal that reloads the library
    // before the read is taken makes it stale; adopt then drops it.
    const std::uint64_t base = library_.generation();
    // The start-up scans' walks meanwhile: at a million songs the read and
    // the walk take seconds each, and the scans start only once the songs are in.
    for (const auto& folder : registered_folders_) scanner_->prepare_scan(folder);
    QObject* ui = root_.get();  // lives as long as the process
    auto task = [this, ui, base] {
        auto read = std::make_shared<SongsRead>();
        std::string error;
        try {
            *read = SongLibrary::read_songs(db_, base);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        QMetaObject::invokeMethod(
            ui,
            [this, read, error] {
                if (!error.empty()) {
                    flush_settings();
                    exit_on_startup_error(db_read_error(error));
                }
                finish_library_load(std::move(*read));
            },
            Qt::QueuedConnection);
    };
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: read here, as the window waits anyway.
        try {
            finish_library_load(SongLibrary::read_songs(db_, base));
        } catch (const std::exception& e) {
            throw StartupError(db_read_error(e.what()));
        }
    }
}

void VelmoraApp::finish_library_load(SongsRead read) {
    library_.adopt(std::move(read));
    if (album_grid_) album_grid_->gather_albums();

    // 14. A scan for every registered folder that still exists (the list as
    // it is now: a folder removed while the songs were read is not scanned).
    const std::vector<std::string> folders = registered_folders_;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (std::filesystem::exists(folder, ec)) {
            scanner_->load_music_from_folder(folder);
            ++startup_scans_left_;
        }
    }

    // Walks made ahead and not used now would grow stale; the watch's
    // updates held back meanwhile may run.
    scanner_->end_prepared_scans();

    // 15. The general refresh.
    toolbar_->update_filter_combo_values();

    if (pending_open_) {
        last_song_restored_ = true;
        const std::string path = *std::exchange(pending_open_, std::nullopt);
        open_file(path);
        // A file that could not be opened leaves the last run's song in place.
        if (!playback_.current_file_path) {
            last_song_restored_ = false;
            restore_last_song();
        }
    } else {
        restore_last_song();
    }
}

namespace {

// A file's own tags as a song that is not stored.
Song song_from_tags(const std::string& path) {
    const TagRecord tags = read_song_tags(path);
    Song info;
    info.filepath = path;
    info.title = tags.title;
    info.album = tags.album;
    info.artist = tags.artist;
    info.genre = tags.genre;
    info.track_num = tags.track_num;
    return info;
}

}  // namespace

void VelmoraApp::open_file(const std::string& path) {
    if (!last_song_restored_) {
        pending_open_ = path;
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        std::cout << "再生エラー: " << (ec ? ec.message() : std::string("No such file")) << ": '" << path
                  << "'" << std::endl;
        return;
    }
    if (!is_audio_file_name(std::filesystem::path(path).filename().string())) {
        std::cout << "再生エラー: Unsupported file format: '" << path << "'" << std::endl;
        return;
    }
    // The library keeps each file under the path its scan walked; a file
    // named through a link or "..", or in another spelling, is found by its
    // canonical path too.
    std::optional<Song> song = library_.get_song_by_filepath(path);
    if (!song) {
        const std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
        if (!ec && canonical != path) song = library_.get_song_by_filepath(canonical);
        if (!song && !ec)
            for (const Song& s : library_.all_songs_data()) {
                std::error_code e2;
                if (std::filesystem::weakly_canonical(s.filepath, e2).string() == canonical && !e2) {
                    song = s;
                    break;
                }
            }
    }
    if (song) {
        engine_->play_song_direct(song->filepath, *song);
    } else {
        // On its own: the card shows the file's tags; nothing is stored.
        engine_->play_song_direct(path, song_from_tags(path));
    }
    raise_window();
}

void VelmoraApp::run_desktop_action(const std::string& action) {
    if (!remote_) return;
    if (action == "play-pause")
        remote_->play_pause();
    else if (action == "next")
        remote_->next();
    else if (action == "previous")
        remote_->previous();
}

void VelmoraApp::update_first_start_hint() {
    if (tree_) tree_->show_first_start_hint(registered_folders_.empty());
}

void VelmoraApp::restore_last_song() {
    if (last_song_restored_) return;
    last_song_restored_ = true;
    // A song started meanwhile (a file handed over, a remote command) wins.
    if (playback_.current_file_path || session_.last_song.empty()) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(session_.last_song, ec)) return;
    // Paused at its place; without an output it waits there, unloaded. A song
    // from outside the library (or not stored yet) shows its own tags.
    const std::optional<Song> known = library_.get_song_by_filepath(session_.last_song);
    engine_->restore_song(session_.last_song, known ? *known : song_from_tags(session_.last_song),
                          session_.last_position);
    if (playback_.current_file_path == session_.last_song && startup_scans_left_ > 0)
        restored_row_ = session_.last_song;
}

std::optional<std::string> VelmoraApp::kept_restored_row(const LibraryChange& c) {
    if (c.cause != ChangeCause::SCAN || startup_scans_left_ == 0) return std::nullopt;
    --startup_scans_left_;
    // Only while the restored song is current and no other row was chosen.
    std::optional<std::string> kept;
    if (restored_row_ && playback_.current_file_path == restored_row_) kept = restored_row_;
    if (!kept || startup_scans_left_ == 0) restored_row_.reset();
    return kept;
}

SessionState VelmoraApp::session_snapshot() const {
    SessionState st;
    st.maximized = root_->isMaximized();
    st.album_grid_shown = album_grid_ ? album_grid_->is_album_grid_shown() : session_.album_grid_shown;
    if (filter_) {
        const FilterSortState& fs = filter_->state();
        st.sort_column = fs.current_sort_column;
        st.sort_ascending = fs.sort_ascending;
        st.filter_target = fs.current_filter_target;
        st.filter_value = fs.current_filter_value;
    }
    if (!last_song_restored_) {
        // Closed before the library was in: the last run's song stays.
        st.last_song = session_.last_song;
        st.last_position = session_.last_position;
    } else if (playback_.current_file_path) {
        st.last_song = *playback_.current_file_path;
        st.last_position = playback_.current_seek_position;
    }
    return st;
}

namespace {

// A volume the mixer took is saved; one it refused still shows, but is not.
class VolumeSaver : public PlaybackListener {
public:
    explicit VolumeSaver(VelmoraApp& app) : app_(app) {}
    void on_volume_applied(int) noexcept override { app_.save_settings(); }

private:
    VelmoraApp& app_;
};

}  // namespace

void VelmoraApp::build_views() {
    build_library_parts();
    // The side jacket fills the left pane and redraws on every size change.
    side_jacket_ = new SideJacket(now_playing_, root_->left_frame);
    // Before the list and the grid: a double-clicked row or a pressed card plays through it.
    build_playback();
    build_song_list();
    build_album_grid();
    build_now_playing();
    overlay_ = std::make_unique<LoadingOverlay>(root_->loading_canvas);
    build_bottom_bar();
    follow_playback();
    connect_song_list();
    build_folder_parts();
    build_toolbar();
    build_library_followers();
}

void VelmoraApp::build_library_parts() {
    registry_ = std::make_unique<FolderRegistry>(registered_folders_, static_cast<FolderListSaver&>(*this));
    filter_ = std::make_unique<FilterSort>(library_);
    tree_photo_cache_ = std::make_unique<TreePhotoCache>();
    thumbnails_ = std::make_unique<ThumbnailProvider>(*tree_photo_cache_, make_thumbnail_io(db_));
}

void VelmoraApp::build_song_list() {
    MainWindow& w = *root_;
    // Toolbar above the list; the list and the grid share view_content_frame.
    auto* view_lay = padded_layout(w.view_content_frame, QBoxLayout::TopToBottom);
    tree_ = new SongList(w.view_content_frame, *filter_, *thumbnails_, &velmora::extract_image_data,
                         saved_column_widths_, *player_);
    view_lay->addWidget(tree_);
    // A locked database costs the rows their images for a moment; a later pass brings them.
    QObject::connect(thumbnails_.get(), &ThumbnailProvider::busy, tree_,
                     [this](std::chrono::milliseconds retry_in) {
                         QTimer::singleShot(retry_in, tree_, [this] { tree_->update_visible_thumbnails(); });
                     });
}

void VelmoraApp::build_toolbar() {
    MainWindow& w = *root_;
    folder_buttons_ = std::make_unique<FolderButtons>(*scanner_, root_.get(), *clear_menu_);
    grid_switch_ = std::make_unique<GridSwitch>(*album_grid_);
    toolbar_ =
        new Toolbar(w.top_control_frame, root_.get(), *filter_, *tree_, *folder_buttons_, *grid_switch_);
    padded_layout(w.top_control_frame, QBoxLayout::TopToBottom)->addWidget(toolbar_);
}

void VelmoraApp::build_album_grid() {
    grid_songs_ = std::make_unique<FilteredLibrary>(*filter_, library_);
    covers_ = std::make_unique<CoverService>(&velmora::extract_image_data, COVER_CACHE_FILE);
    album_grid_ =
        new AlbumGrid(root_->view_content_frame, tree_, *grid_songs_, *player_, kakasi_.get(), *covers_);
}

void VelmoraApp::build_now_playing() {
    MainWindow& w = *root_;
    // The full now-playing view takes the split view's place when shown.
    now_playing_view_ =
        new NowPlayingView(now_playing_, w.split_view_frame, w.now_playing_view_frame, *side_jacket_);
    now_playing_view_->close_on_escape(root_.get());
}

void VelmoraApp::build_playback() {
    listed_songs_ = std::make_unique<ListedSongs>(*filter_);
    song_files_ = std::make_unique<TaggedSongFiles>();
    // Rows, albums, next and previous: quick presses start only the last song.
    player_ = std::make_unique<Playback>(playback_, *mixer_, *clock_, library_, *song_files_, *event_loop_,
                                         *listed_songs_, kakasi_.get());
    engine_ = &player_->engine();
}

void VelmoraApp::build_bottom_bar() {
    MainWindow& w = *root_;

    seek_bar_ = new SeekBarFrame(*player_, w.seek_strip_slot);
    w.seek_strip_slot->layout()->addWidget(seek_bar_);

    // Mini card on the left, volume on the right, the transport buttons
    // centred in between with 12 px above and below.
    mini_card_ = new MiniCard(now_playing_, *now_playing_view_, w.ctrl_bar_frame);
    vol_frame_ = new VolumeFrame(*player_, playback_, w.ctrl_bar_frame);
    transport_ = new TransportButtons(*player_, playback_, *mixer_, w.ctrl_bar_frame);
    w.place_control_bar(mini_card_, vol_frame_, transport_);
    // Tab from the list goes through the transport buttons left to right,
    // then the seek bar and the volume bar.
    QWidget::setTabOrder(transport_->btn_repeat, seek_bar_->canvas());
    QWidget::setTabOrder(seek_bar_->canvas(), vol_frame_->canvas());
}

void VelmoraApp::follow_playback() {
    // The order in which a song start shows: list row, side jacket, mini
    // card, the request for its cover, then the seek bar and the buttons
    // that follow the stream, and the settings after the volume bar.
    list_follower_ = std::make_unique<ListSelectionFollower>(*tree_);
    volume_saver_ = std::make_unique<VolumeSaver>(*this);
    now_playing_cover_ = std::make_unique<NowPlayingCover>(*covers_);
    for (PlaybackListener* l : std::initializer_list<PlaybackListener*>{
             list_follower_.get(), side_jacket_, mini_card_, now_playing_cover_.get(), seek_bar_, transport_,
             vol_frame_, volume_saver_.get()})
        engine_->add_listener(*l);
    // The cover: side jacket (before the card's is replaced), mini card
    // (which keeps the bytes), full view; MPRIS joins once on the bus.
    for (SongCoverListener* l :
         std::initializer_list<SongCoverListener*>{side_jacket_, mini_card_, now_playing_view_})
        now_playing_cover_->add_listener(*l);
}

void VelmoraApp::connect_song_list() {
    // The list's selection and double click.
    QObject::connect(tree_, &SongList::preview_chosen, side_jacket_, &SideJacket::show_preview);
    QObject::connect(tree_, &SongList::column_widths_changed, [this] { save_settings(); });
    QObject::connect(tree_, &SongList::refilled, album_grid_, &AlbumGrid::render_album_grid_if_shown);
    update_first_start_hint();
    QWidget::setTabOrder(tree_, transport_->btn_shuffle);
}

void VelmoraApp::build_folder_parts() {
    scanner_ = std::make_unique<FolderScanner>(library_, *registry_, library_events_,
                                               default_scan_readers(kakasi_.get()));
    watcher_ = std::make_unique<FolderWatcher>(*scanner_);
    scanner_->set_watch(watcher_->watch_set());
    removal_ = std::make_unique<FolderRemoval>(library_, *registry_, library_events_);
    clear_menu_ = std::make_unique<ClearFolderMenu>(*registry_, *removal_, root_.get());
    playing_file_hold_ = std::make_unique<PlayingFileHold>(*scanner_);
    engine_->add_listener(*playing_file_hold_);
}

void VelmoraApp::build_library_followers() {
    // In the order the steps of a scan, a watch update and a removal run:
    // the loading text, the overlay, the removal's stop and caches, the
    // general refresh, the grid, the playing song, the watch, the count.
    library_title_ = std::make_unique<LibraryTitle>(*root_);
    library_events_.add_listener(&library_title_->loading());
    auto follow = [this](std::unique_ptr<LibraryListener> l) {
        library_events_.add_listener(l.get());
        library_followers_.push_back(std::move(l));
    };
    follow(std::make_unique<OverlayFollower>(*overlay_));
    follow(std::make_unique<RemovalFollower>(*engine_, *tree_photo_cache_, *album_grid_));
    follow(std::make_unique<GeneralRefresh>(
        *toolbar_, *clear_menu_, *tree_photo_cache_, *tree_,
        [this](const LibraryChange& c) { return kept_restored_row(c); }, refilling_));
    // A row chosen by the user ends the restored song's hold on the selection.
    QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, root_.get(), [this] {
        if (!refilling_) restored_row_.reset();
    });
    follow(std::make_unique<AlbumGridFollower>(*album_grid_, library_));
    follow(std::make_unique<SortOrderFollower>(*filter_, root_.get()));
    follow(std::make_unique<NowPlayingFollower>(playback_, library_, *mini_card_));
    library_events_.add_listener(watcher_.get());
    library_events_.add_listener(&library_title_->count());
}

void VelmoraApp::save_settings() {
    SettingsSnapshot s;
    s.registered_folders = registered_folders_;
    s.current_volume_val = playback_.current_volume_val;
    s.geometry = root_->geometry_text();
    s.column_widths = tree_ ? tree_->get_current_column_widths() : default_column_widths();
    s.session = session_snapshot();
    settings_writer_.save(std::move(s));
}

void VelmoraApp::flush_settings() { settings_writer_.flush(); }

// The process ends soon after (run_velmora): the last save is on disk first.
void VelmoraApp::save_folder_list() {
    update_first_start_hint();
    save_settings();
}

void VelmoraApp::on_closing() {
    save_settings();
    flush_settings();
}

void VelmoraApp::close_on_request() {
    if (closing_) return;
    closing_ = true;
    // The window's own close path: on_closing saves, the window goes.
    root_->close();
    // Also ends a dialog's or menu's event loop that may be running.
    QCoreApplication::exit(0);
}

void VelmoraApp::raise_window() {
    if (!root_) return;  // asked before the window exists: it comes up anyway
    if (root_->isMinimized()) root_->setWindowState(root_->windowState() & ~Qt::WindowMinimized);
    root_->show();
    root_->raise();
    root_->activateWindow();
}

namespace {

// Help, version and bad usage end here: they need neither a display nor an
// audio device.
void answer_without_window(const CommandLine& cmd) {
    switch (cmd.action) {
        case CommandAction::HELP:
            std::cout << usage_text() << std::flush;
            std::exit(0);
        case CommandAction::VERSION:
            std::cout << version_text() << std::flush;
            std::exit(0);
        case CommandAction::BAD_USAGE:
            std::cerr << "velmora: " << cmd.error << "\n\n" << usage_text() << std::flush;
            std::exit(2);
        default:
            break;
    }
}

void set_up_qt_defaults() {
    // Likewise Qt's image readers on damaged covers.
    QLoggingCategory::setFilterRules("qt.gui.imageio*=false");
    QFont::insertSubstitution("Meiryo UI", "Noto Sans CJK JP");
    QFont::insertSubstitution("Consolas", "DejaVu Sans Mono");
    QApplication::setFont(QFont("Meiryo UI", 9));
    // The standard dialogs speak Japanese like the window.
    install_qt_japanese_translation();
}

// What this start asks of a program already serving the folder.
InstanceMessage instance_request(const CommandLine& cmd) {
    if (cmd.action == CommandAction::RUN && !cmd.files.empty())
        return InstanceMessage{"open", cmd.files.front(), true};
    if (cmd.action == CommandAction::PLAY_PAUSE) return InstanceMessage{"play-pause", "", false};
    if (cmd.action == CommandAction::NEXT) return InstanceMessage{"next", "", false};
    if (cmd.action == CommandAction::PREVIOUS) return InstanceMessage{"previous", "", false};
    return InstanceMessage{"raise", "", false};
}

// Before anything is written: a program already serving this folder
// raises its window instead, and this start ends.
// Files and desktop actions go to that program the same way.
SingleInstance* claim_instance(const CommandLine& cmd) {
    auto* instance = new SingleInstance(canonical_working_directory());
    switch (instance->claim(instance_request(cmd))) {
        case SingleInstance::Claim::SERVING:
            break;
        case SingleInstance::Claim::HANDED_OVER:
            _exit(0);
        case SingleInstance::Claim::NO_ANSWER:
            exit_on_startup_error("the player already running in this folder does not answer");
    }
    return instance;
}

// Start-up runs the event loop once (step 8); a request may come then.
void serve_instance_requests(SingleInstance& instance, VelmoraApp* velmora) {
    instance.set_on_raise([velmora] { velmora->raise_window(); });
    instance.set_handler("open", true, [velmora](const std::string& path) { velmora->open_file(path); });
    for (const char* action : {"play-pause", "next", "previous"})
        instance.set_handler(action, false,
                             [velmora, action](const std::string&) { velmora->run_desktop_action(action); });
}

}  // namespace

void run_velmora(int argc, char** argv) {
    std::error_code cwd_error;
    const std::string cwd = std::filesystem::current_path(cwd_error).string();
    const CommandLine cmd =
        parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), cwd);
    answer_without_window(cmd);
    // Damaged files make FFmpeg's decoders talk; the program prints nothing
    // but its own few lines.
    av_log_set_level(AV_LOG_QUIET);
    QApplication app(argc, argv);
    set_up_qt_defaults();

    SingleInstance* instance = claim_instance(cmd);
    // Installed by main already: from watch() on these signals close like the
    // window's close button.
    auto* quit_signals = new QuitSignals();

    // Never destroyed: scan workers may still hand tasks over while the
    // process ends, so the state they refer to must outlive them.
    auto* velmora = new VelmoraApp();
    serve_instance_requests(*instance, velmora);
    // A file given to this start: played once the library is in.
    if (cmd.action == CommandAction::RUN && !cmd.files.empty()) velmora->open_file(cmd.files.front());
    try {
        velmora->start();
    } catch (const std::exception& e) {
        velmora->flush_settings();
        exit_on_startup_error(e.what());
    }
    quit_signals->watch([velmora](int) { velmora->close_on_request(); });
    const int rc = app.exec();
    velmora->flush_settings();
    // End here, without waiting for workers that may still be inside a
    // file; nothing of theirs has been committed.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

}  // namespace velmora
