// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPRIS2 on the session bus (org.mpris.MediaPlayer2.velmora): desktop media
// controls and clients such as playerctl see the player, read what plays and
// send it commands. Every command goes through RemoteControl, so it does what
// the matching control of the window does.
//
// The service holds no playback state of its own. It listens to the playback
// events; after each (once the engine's command has finished) and after each
// of its own commands it compares every property with what it last announced
// and sends PropertiesChanged for those that differ, and Seeked after a seek.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <string>

#include "desktop/remote_control.h"
#include "playback/playback_events.h"

namespace velmora {

inline constexpr const char* MPRIS_SERVICE = "org.mpris.MediaPlayer2.velmora";
inline constexpr const char* MPRIS_PATH = "/org/mpris/MediaPlayer2";
inline constexpr const char* MPRIS_NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

class MprisPlayerAdaptor;

// The track id of a file: the same file always has the same id.
QString mpris_track_id(const std::optional<std::string>& file_path);
// PlaybackStatus and LoopStatus texts.
QString mpris_playback_status(const RemoteState& s);
QString mpris_loop_status(int repeat_mode);
// The repeat mode of a LoopStatus text, or no value for an unknown text.
std::optional<int> mpris_repeat_mode(const QString& loop_status);

class MprisService : public QObject, public PlaybackListener {
    Q_OBJECT
public:
    // Covers are written into cache_dir (made when first needed).
    MprisService(RemoteControl& remote, QString cache_dir, QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the object and takes the bus name (or, when another player has
    // it, the name with ".instance<pid>"). False without a usable bus; the
    // player then runs without remote control.
    bool register_on_bus(QDBusConnection bus);
    QString service_name() const { return service_name_; }

    // Announces what changed since the last announcement.
    void refresh();
    // Sends Seeked with the position now shown.
    void seeked();

    void on_song_started(const SongStart&) noexcept override { schedule(false); }
    void on_play_state(PlayState) noexcept override { schedule(false); }
    void on_stream_stopped() noexcept override { schedule(false); }
    void on_position_changed(const PlaybackPosition& p) noexcept override;
    void on_volume_changed(int) noexcept override { schedule(false); }
    void on_shuffle_changed(bool) noexcept override { schedule(false); }
    void on_repeat_changed(RepeatMode) noexcept override { schedule(false); }

    // Property values and commands for the two adaptors.
    RemoteControl& remote() { return remote_; }
    QString playback_status() const;
    QString loop_status() const;
    bool shuffle() const;
    double volume() const;
    qlonglong position_us() const;
    QVariantMap metadata();
    bool can_go_next() const;
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;
    void set_loop_status(const QString& s);
    void set_shuffle(bool on);
    void set_volume(double v);
    void seek(qlonglong offset_us);
    void set_position(const QDBusObjectPath& track, qlonglong position_us);

private:
    QVariantMap player_properties();
    QString cover_url(const std::optional<std::string>& bytes);
    void remove_cover_file();
    void emit_changed(const QString& interface, const QVariantMap& changed);
    // One announcement after the engine's command, however many events it told.
    void schedule(bool seek);
    void flush();

    RemoteControl& remote_;
    MprisPlayerAdaptor* player_ = nullptr;
    QString cache_dir_;
    std::optional<QDBusConnection> bus_;
    QString service_name_;
    QVariantMap announced_;
    // The cover file written for the bytes last seen.
    std::optional<std::string> cover_bytes_;
    QString cover_file_;
    bool flush_pending_ = false;
    bool seek_pending_ = false;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)
public:
    MprisRootAdaptor(MprisService* service, QObject* object);
    bool can_quit() const { return true; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const { return "Velmora"; }
    QString desktop_entry() const { return "velmora"; }
    // The player opens no files or addresses handed to it.
    QStringList supported_uri_schemes() const { return {}; }
    QStringList supported_mime_types() const { return {}; }
public slots:
    void Raise();
    void Quit();

private:
    MprisService* service_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(QString LoopStatus READ loop_status WRITE set_loop_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE set_shuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_next)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)
public:
    MprisPlayerAdaptor(MprisService* service, QObject* object);
    QString playback_status() const { return service_->playback_status(); }
    QString loop_status() const { return service_->loop_status(); }
    void set_loop_status(const QString& s) { service_->set_loop_status(s); }
    // One speed only.
    double rate() const { return 1.0; }
    void set_rate(double) {}
    bool shuffle() const { return service_->shuffle(); }
    void set_shuffle(bool on) { service_->set_shuffle(on); }
    QVariantMap metadata() const { return service_->metadata(); }
    double volume() const { return service_->volume(); }
    void set_volume(double v) { service_->set_volume(v); }
    qlonglong position() const { return service_->position_us(); }
    bool can_go_next() const { return service_->can_go_next(); }
    bool can_play() const { return service_->can_play(); }
    bool can_pause() const { return service_->can_pause(); }
    bool can_seek() const { return service_->can_seek(); }
    bool can_control() const { return true; }
public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString&) {}
signals:
    void Seeked(qlonglong Position);

private:
    MprisService* service_;
};

}  // namespace velmora
