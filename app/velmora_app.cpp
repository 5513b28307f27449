#include "app/velmora_app.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QStyleFactory>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace velmora {

namespace {

// The orange bar of the loading overlay.
constexpr const char* ORANGE_PROGRESS_STYLE =
    "QProgressBar { background-color: #383838; border: 1px solid #383838; }"
    "QProgressBar::chunk { background-color: #ff7200; }";

}  // namespace

VelmoraApp::VelmoraApp() = default;

VelmoraApp::~VelmoraApp() {
    if (audio_open_) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void VelmoraApp::open_audio_mixer() {
    // Keep SIGINT/SIGTERM ending the program instead of turning into SDL events
    // that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw StartupError(std::string("cannot open the audio device: ") + SDL_GetError());
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        std::string err = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw StartupError("cannot open the audio device: " + err);
    }
    audio_open_ = true;
}

void VelmoraApp::create_main_window() {
    root_ = std::make_unique<MainWindow>();
    QImageReader reader(ICON_FILE);
    const QImage icon = reader.read();
    if (icon.isNull())
        throw StartupError(std::string("cannot read the window icon \"") + ICON_FILE +
                           "\": " + reader.errorString().toStdString());
    QIcon qicon;
    // An .ico holds several sizes; give the window all of them.
    do {
        QImage img = reader.read();
        if (!img.isNull()) qicon.addPixmap(QPixmap::fromImage(img));
    } while (reader.jumpToNextImage());
    qicon.addPixmap(QPixmap::fromImage(icon));
    root_->setWindowIcon(qicon);
    root_->setWindowTitle(APP_NAME);
}

void VelmoraApp::start() {
    // 1. reading converter (optional)
    // TODO(kakasi) wired when the collation module lands.

    // 2. file names are fixed constants (SETTINGS_FILE, DB_FILE).

    // 3. audio mixer with its defaults, before any window exists.
    open_audio_mixer();

    // 4. main window, icon, title, background.
    create_main_window();

    // 5. realise the window; the dark title bar call exists only on Windows.
    root_->show();
    QApplication::processEvents();

    // 6. songs table.
    try {
        db_.init_db();
    } catch (const std::exception& e) {
        throw StartupError(std::string("cannot open the song database \"") + DB_FILE + "\": " + e.what());
    }

    // 7-8. start values, settings.
    const AppliedSettings applied = apply_settings(load_settings(SETTINGS_FILE));
    registered_folders_ = applied.registered_folders;
    initial_geometry_ = applied.initial_geometry;
    current_volume_val_ = applied.current_volume_val;
    saved_column_widths_ = applied.saved_column_widths;
    root_->apply_geometry(initial_geometry_);

    // 9. close request.
    root_->set_on_closing([this] { on_closing(); });

    // 10. styles.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    qApp->setStyleSheet(ORANGE_PROGRESS_STYLE);

    // 11-12. containers, then every part's widgets.
    root_->build_containers();
    build_views();

    // 13. the library.
    try {
        library_.load_songs_from_db();
    } catch (const std::exception& e) {
        throw StartupError(std::string("cannot read the song database \"") + DB_FILE + "\": " + e.what());
    }

    // 14. a scan for every registered folder that exists.
    start_registered_scans();

    // 15. general refresh.
    // TODO(views) update_filter_combo_values

    // 16. the playback poll: once now, then every 200 ms.
    update_progress();
    QObject::connect(&progress_timer_, &QTimer::timeout, [this] { update_progress(); });
    progress_timer_.start(200);
}

void VelmoraApp::build_views() {}

void VelmoraApp::start_registered_scans() {
    for (const auto& folder : registered_folders_) {
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec)) continue;
        // TODO(scan) load_music_from_folder(folder)
    }
}

void VelmoraApp::update_progress() {}

void VelmoraApp::save_settings() {
    SettingsSnapshot s;
    s.registered_folders = registered_folders_;
    s.current_volume_val = current_volume_val_;
    s.geometry = root_->geometry_text();
    s.column_widths = default_column_widths();
    velmora::save_settings(s, SETTINGS_FILE);
}

void VelmoraApp::on_closing() {
    save_settings();
    progress_timer_.stop();
}

int run_velmora(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont::insertSubstitution("Meiryo UI", "Noto Sans CJK JP");
    QFont::insertSubstitution("Consolas", "DejaVu Sans Mono");
    QApplication::setFont(QFont("Meiryo UI", 9));

    // Never destroyed: scan workers may still hand tasks over while the
    // process ends, so the state they refer to must outlive them.
    auto* velmora = new VelmoraApp();
    try {
        velmora->start();
    } catch (const std::exception& e) {
        std::cerr << "velmora: " << e.what() << std::endl;
        std::fflush(stdout);
        _exit(1);
    }
    const int rc = app.exec();
    // End here, without waiting for workers that may still be inside a
    // file; nothing of theirs has been committed.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

}  // namespace velmora
