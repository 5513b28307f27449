// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the window and the MPRIS service, wired to the same calls the
// window's controls make.
#include <QDBusConnection>
#include <QDir>
#include <algorithm>

#include "app/followers.h"
#include "app/velmora_app.h"
#include "covers/now_playing_cover.h"
#include "desktop/mpris_service.h"
#include "desktop/remote_control.h"
#include "desktop/window_keys.h"
#include "playback/playback.h"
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

namespace {

// What the remote reads: the engine's state, the shown song and the library.
class PlayerStatus final : public RemoteStateSource {
public:
    PlayerStatus(const PlaybackEngine& engine, const NowPlayingData& now_playing, const SongLibrary& library)
        : engine_(engine), now_playing_(now_playing), library_(library) {}
    RemoteState remote_state() const override {
        const PlaybackState& p = engine_.state();
        RemoteState s;
        s.current_file_path = p.current_file_path;
        s.is_paused = p.is_paused;
        s.is_playing = engine_.play_state() == PlayState::PLAYING;
        s.position = p.current_seek_position;
        s.length = p.current_song_length;
        s.volume = p.current_volume_val;
        s.is_shuffle = p.is_shuffle;
        s.repeat_mode = p.repeat_mode;
        s.song_info = now_playing_.current_playing_song_info;
        s.cover = now_playing_.now_playing_raw_image_data;
        s.library_size = library_.all_songs_data().size();
        s.start_pending = engine_.has_pending_start();
        return s;
    }

private:
    const PlaybackEngine& engine_;
    const NowPlayingData& now_playing_;
    const SongLibrary& library_;
};

// The window's part: the list's selected row, raising and closing.
class WindowCommands final : public RemoteWindow {
public:
    WindowCommands(VelmoraApp& app, SongList& list, SongPicks& picks)
        : app_(app), list_(list), picks_(picks) {}
    void play_selected_row() override {
        if (!list_.isVisible()) return;
        const QModelIndexList rows = list_.selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        int row = rows.front().row();
        for (const QModelIndex& i : rows) row = std::min(row, i.row());
        picks_.play_row(list_.list_model().row_values(row));
    }
    void raise_window() override { app_.raise_window(); }
    void close_window() override { app_.window().close(); }

private:
    VelmoraApp& app_;
    SongList& list_;
    SongPicks& picks_;
};

}  // namespace

void VelmoraApp::build_desktop_control() {
    remote_status_ = std::make_unique<PlayerStatus>(*engine_, now_playing_, library_);
    remote_window_ = std::make_unique<WindowCommands>(*this, *tree_, *player_);
    remote_ = std::make_unique<RemoteControl>(*player_, *remote_status_, *remote_window_);
    new WindowKeys(root_.get(), *remote_);
    mpris_ = std::make_unique<MprisService>(*remote_, cover_cache_dir());
    // It hears every playback event after the window's own displays.
    if (mpris_->register_on_bus(QDBusConnection::sessionBus())) {
        engine_->add_listener(*mpris_);
        now_playing_cover_->add_listener(*mpris_);
        // Tags read again while a song plays, after the window has shown them.
        library_followers_.push_back(std::make_unique<MprisTagFollower>(playback_, library_, *mpris_));
        library_events_.add_listener(library_followers_.back().get());
    }
}

}  // namespace velmora
