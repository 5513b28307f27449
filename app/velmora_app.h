#pragma once
// The composer: builds every part in start-up order, owns the program's
// state for the whole run and wires the calls between the parts.
#include <QApplication>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/settings.h"
#include "library/song_database.h"
#include "library/song_library.h"

namespace velmora {

inline constexpr const char* DB_FILE = "music_db.db";
inline constexpr const char* ICON_FILE = "velmora.ico";

// A start-up step that cannot go on; the message names what failed.
struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class VelmoraApp {
public:
    VelmoraApp();
    ~VelmoraApp();

    // Start-up steps 1-16; throws StartupError on a fatal failure.
    void start();

    void on_closing();
    void save_settings();

    MainWindow& window() { return *root_; }

private:
    void open_audio_mixer();
    void create_main_window();
    void build_views();
    void start_registered_scans();
    void update_progress();

    std::unique_ptr<MainWindow> root_;
    SongDatabase db_{DB_FILE};
    SongLibrary library_{db_};
    std::vector<std::string> registered_folders_;
    double current_volume_val_ = 20;
    std::string initial_geometry_ = "1920x1080";
    ColumnWidths saved_column_widths_;
    QTimer progress_timer_;
    bool audio_open_ = false;
};

// Program entry: runs start-up and the event loop; returns the exit status.
int run_velmora(int argc, char** argv);

}  // namespace velmora
