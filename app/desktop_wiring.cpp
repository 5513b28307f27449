// The keys of the window and the MPRIS service, wired to the same calls the
// window's controls make.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTimer>

#include "app/velmora_app.h"
#include "desktop/mpris_service.h"
#include "desktop/remote_control.h"
#include "desktop/window_keys.h"
#include "playback/mixer.h"
#include "playback/sdl_mixer.h"
#include "playback/play_order.h"
#include "playback/playback_engine.h"
#include "playback/seek_bar.h"
#include "playback/transport_buttons.h"
#include "playback/volume_bar.h"
#include "views/song_list.h"

namespace velmora {

namespace {

// $XDG_CACHE_HOME/velmora, where the cover of the playing song is written
// for the desktop's media controls.
QString cover_cache_dir() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.cache";
    return base + "/velmora";
}

// A left press and release at `pos`, as the mouse gives them.
void click(QWidget* w, QPoint pos) {
    const QPointF local(pos), global(w->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

}  // namespace

void VelmoraApp::build_desktop_control() {
    RemoteActions a;
    a.read_state = [this] {
        RemoteState s;
        s.current_file_path = playback_.current_file_path;
        s.is_paused = playback_.is_paused;
        s.is_playing = mixer_->is_busy() && !playback_.is_paused;
        s.position = playback_.current_seek_position;
        s.length = playback_.current_song_length;
        s.volume = playback_.current_volume_val;
        s.is_shuffle = playback_.is_shuffle;
        s.repeat_mode = playback_.repeat_mode;
        s.song_info = now_playing_.current_playing_song_info;
        s.cover = now_playing_.now_playing_raw_image_data;
        s.library_size = library_.all_songs_data().size();
        return s;
    };
    a.toggle_play_pause = [this] { engine_->toggle_play_pause(); };
    a.play_next_song = [this] { play_order_->play_next_song(); };
    a.play_prev_song = [this] { play_order_->play_prev_song(); };
    // The seek bar's release at that second.
    a.seek_to_position = [this](double s) {
        playback_.current_seek_position = s;
        seek_bar_->canvas()->show_playback(playback_.current_seek_position, playback_.current_song_length,
                                           playback_.current_file_path.has_value());
        engine_->seek_to_position(s);
        playback_.is_seeking = false;
    };
    // A press on the volume bar where it gives that percent: the bar moves,
    // the mixer follows and the settings are saved by the bar's own handler.
    a.set_volume = [this](int percent) {
        int x = VOL_BAR_LEFT;
        while (x < VOL_BAR_RIGHT && volume_from_x(x) < percent) ++x;
        click(vol_frame_->canvas(), QPoint(x, VOL_BAR_Y));
    };
    a.set_shuffle = [this](bool on) {
        if (playback_.is_shuffle != on) click(transport_->btn_shuffle, QPoint(1, 1));
    };
    a.set_repeat_mode = [this](int mode) {
        for (int i = 0; i < 3 && playback_.repeat_mode != mode; ++i)
            click(transport_->btn_repeat, QPoint(1, 1));
    };
    a.play_selected_row = [this] {
        if (!tree_->isVisible()) return;
        const QModelIndexList rows = tree_->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        int row = rows.front().row();
        for (const QModelIndex& i : rows) row = std::min(row, i.row());
        const RowValues& values = tree_->list_model().row_values(row);
        play_order_->play_music_by_item(std::vector<std::string>(values.begin(), values.end()));
    };
    a.raise_window = [this] {
        if (root_->isMinimized()) root_->showNormal();
        root_->show();
        root_->raise();
        root_->activateWindow();
    };
    a.close_window = [this] { root_->close(); };

    remote_ = std::make_unique<RemoteControl>(std::move(a));
    new WindowKeys(root_.get(), *remote_);
    mpris_ = std::make_unique<MprisService>(*remote_, cover_cache_dir());
    if (mpris_->register_on_bus(QDBusConnection::sessionBus())) {
        auto* timer = new QTimer(root_.get());
        QObject::connect(timer, &QTimer::timeout, mpris_.get(), [this] { mpris_->refresh(); });
        timer->start(100);
    }
}

}  // namespace velmora
