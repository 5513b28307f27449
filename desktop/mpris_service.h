// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPRIS2 on the session bus (org.mpris.MediaPlayer2.velmora): desktop media
// controls and clients such as playerctl see the player, read what plays and
// send it commands. Every command goes through RemoteControl, so it does what
// the matching control of the window does.
//
// The object is served by hand (not through Qt's adaptors), so that every
// argument and property value is checked before anything happens.
//
// The service holds no playback state of its own. It listens to the playback
// events; after each (once the engine's command has finished) and after each
// of its own commands it compares every property with what it last announced
// and sends PropertiesChanged for those that differ, and Seeked after a seek.
// The playing cover comes after its start (covers/now_playing_cover.h): until
// then the art stays the previous song's, and its arrival is announced like
// any other change.
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <string>

#include "covers/now_playing_cover.h"
#include "desktop/remote_control.h"
#include "playback/playback_events.h"

namespace velmora {

inline constexpr const char* MPRIS_SERVICE = "org.mpris.MediaPlayer2.velmora";
inline constexpr const char* MPRIS_PATH = "/org/mpris/MediaPlayer2";
inline constexpr const char* MPRIS_NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The track id of a file: the same file always has the same id.
QString mpris_track_id(const std::optional<std::string>& file_path);
// PlaybackStatus and LoopStatus texts.
QString mpris_playback_status(const RemoteState& s);
QString mpris_loop_status(RepeatMode repeat_mode);
// The repeat mode of a LoopStatus text, or no value for an unknown text.
std::optional<RepeatMode> mpris_repeat_mode(const QString& loop_status);

// A file name as an address: "file://" and the path's bytes, each byte
// outside the unreserved set percent-encoded (so a name that is not UTF-8
// keeps every byte).
QString mpris_file_url(const std::string& path);

// The answer to one call on the object: the out arguments, or an error.
struct MprisReply {
    QVariantList out;
    QString error;  // a D-Bus error name; empty on success
    QString error_text;
};

class MprisService : public QObject, public PlaybackListener, public SongCoverListener {
    Q_OBJECT
public:
    // Covers are written into cache_dir (made 0700 when first needed).
    MprisService(RemoteControl& remote, QString cache_dir, QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the object and takes the bus name (or, when another player has
    // it, the name with ".instance<pid>"). False without a usable bus; the
    // player then runs without remote control.
    bool register_on_bus(QDBusConnection bus);
    QString service_name() const { return service_name_; }

    // One method call on the object (properties and introspection included),
    // its arguments as QtDBus gives them. Every argument is checked: a wrong
    // count or type, an unknown LoopStatus or a Rate that is no number gives
    // org.freedesktop.DBus.Error.InvalidArgs and changes nothing.
    MprisReply handle_call(const QString& interface, const QString& member, const QVariantList& args);
    // The introspection document of the object.
    static QString introspection_xml();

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
    // Heard after the window's displays, which keep the bytes it reads.
    void on_song_cover(const SongCover&) noexcept override { schedule(false); }

    // Property values.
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

private:
    class BusObject;
    MprisReply player_call(const QString& member, const QVariantList& args);
    MprisReply property_call(const QString& member, const QVariantList& args);
    MprisReply set_property(const QString& interface, const QString& name, const QVariant& value);
    QVariantMap properties_of(const QString& interface);
    QVariantMap player_properties();
    QString cover_url(const std::optional<std::string>& bytes);
    void remove_cover_file();
    void emit_changed(const QString& interface, const QVariantMap& changed);
    // One announcement after the engine's command, however many events it told.
    void schedule(bool seek);
    void flush();

    RemoteControl& remote_;
    BusObject* object_ = nullptr;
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

}  // namespace velmora
