// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the window and the MPRIS service, wired to the same calls the
// window's controls make.
#include <QDBusConnection>
#include <QDir>

#include "app/followers.h"
#include "app/velmora_app.h"
#include "desktop/mpris_service.h"
#include "desktop/remote_control.h"
#include "desktop/window_keys.h"
#include "playback/play_order.h"
#include "playback/playback_engine.h"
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

}  // namespace

void VelmoraApp::build_desktop_control() {
    RemoteActions a;
    a.read_state = [this] {
        RemoteState s;
        s.current_file_path = playback_.current_file_path;
        s.is_paused = playback_.is_paused;
        s.is_playing = engine_->play_state() == PlayState::PLAYING;
        s.position = playback_.current_seek_position;
        s.length = playback_.current_song_length;
        s.volume = playback_.current_volume_val;
        s.is_shuffle = playback_.is_shuffle;
        s.repeat_mode = static_cast<int>(playback_.repeat_mode);
        s.song_info = now_playing_.current_playing_song_info;
        s.cover = now_playing_.now_playing_raw_image_data;
        s.library_size = library_.all_songs_data().size();
        s.start_pending = engine_->has_pending_start();
        return s;
    };
    a.toggle_play_pause = [this] { engine_->toggle_play_pause(); };
    a.play_next_song = [this] { play_order_->play_next_song(); };
    a.play_prev_song = [this] { play_order_->play_prev_song(); };
    // The seek bar's release at that second.
    a.seek_to_position = [this](double s) {
        engine_->set_seek_position(s);
        engine_->seek_to_position(s);
    };
    // A press on the volume bar: the bar, the mixer and the saved settings.
    a.set_volume = [this](int percent) { change_volume(percent); };
    a.set_shuffle = [this](bool on) { engine_->set_shuffle(on); };
    a.set_repeat_mode = [this](int mode) { engine_->set_repeat_mode(static_cast<RepeatMode>(mode)); };
    a.play_selected_row = [this] {
        if (!tree_->isVisible()) return;
        const QModelIndexList rows = tree_->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        int row = rows.front().row();
        for (const QModelIndex& i : rows) row = std::min(row, i.row());
        play_order_->play_music_by_item(tree_->list_model().row_values(row));
    };
    a.raise_window = [this] { raise_window(); };
    a.close_window = [this] { root_->close(); };

    remote_ = std::make_unique<RemoteControl>(std::move(a));
    new WindowKeys(root_.get(), *remote_);
    mpris_ = std::make_unique<MprisService>(*remote_, cover_cache_dir());
    // It hears every playback event after the window's own displays.
    if (mpris_->register_on_bus(QDBusConnection::sessionBus())) {
        engine_->add_listener(mpris_.get());
        // Tags read again while a song plays, after the window has shown them.
        library_followers_.push_back(std::make_unique<MprisTagFollower>(playback_, library_, *mpris_));
        library_events_.add_listener(library_followers_.back().get());
    }
}

}  // namespace velmora
