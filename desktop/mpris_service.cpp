// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/mpris_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "library/song_fields.h"

namespace velmora {

namespace {

constexpr const char* ROOT_INTERFACE = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";

QString short_hash(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
}

// What the mini card shows for a missing text.
QString shown(const std::optional<std::string>& text) {
    return text && !text->empty() ? QString::fromStdString(*text)
                                  : QString::fromUtf8(UNKNOWN_TEXT.data(), qsizetype(UNKNOWN_TEXT.size()));
}

QString image_suffix(const std::string& bytes) {
    if (bytes.rfind("\x89PNG", 0) == 0) return "png";
    if (bytes.rfind("\xff\xd8", 0) == 0) return "jpg";
    if (bytes.rfind("GIF8", 0) == 0) return "gif";
    if (bytes.size() > 12 && bytes.compare(8, 4, "WEBP") == 0) return "webp";
    if (bytes.rfind("BM", 0) == 0) return "bmp";
    return "img";
}

// The track id is an object path, which QVariant does not compare by value.
bool same_metadata(QVariantMap a, QVariantMap b) {
    const auto id = [](const QVariantMap& m) { return m.value("mpris:trackid").value<QDBusObjectPath>(); };
    if (id(a) != id(b)) return false;
    a.remove("mpris:trackid");
    b.remove("mpris:trackid");
    return a == b;
}

}  // namespace

QString mpris_track_id(const std::optional<std::string>& file_path) {
    if (!file_path || file_path->empty()) return MPRIS_NO_TRACK;
    return "/org/velmora/track/" + short_hash(QByteArray::fromStdString(*file_path));
}

QString mpris_playback_status(const RemoteState& s) {
    if (s.is_playing) return "Playing";
    if (s.is_paused && s.current_file_path) return "Paused";
    return "Stopped";
}

QString mpris_loop_status(int repeat_mode) {
    switch (repeat_mode) {
        case 1:
            return "Playlist";
        case 2:
            return "Track";
        default:
            return "None";
    }
}

std::optional<int> mpris_repeat_mode(const QString& loop_status) {
    if (loop_status == "None") return 0;
    if (loop_status == "Playlist") return 1;
    if (loop_status == "Track") return 2;
    return std::nullopt;
}

MprisService::MprisService(RemoteControl& remote, QString cache_dir, QObject* parent)
    : QObject(parent), remote_(remote), cache_dir_(std::move(cache_dir)) {
    new MprisRootAdaptor(this, this);
    player_ = new MprisPlayerAdaptor(this, this);
    // The program ends without destroying its parts; the cover goes with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { remove_cover_file(); });
}

MprisService::~MprisService() { remove_cover_file(); }

void MprisService::remove_cover_file() {
    if (!cover_file_.isEmpty()) QFile::remove(cover_file_);
    cover_file_.clear();
}

bool MprisService::register_on_bus(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(MPRIS_PATH, this, QDBusConnection::ExportAdaptors)) return false;
    QString name = MPRIS_SERVICE;
    if (!bus.registerService(name)) {
        // Another player holds the name (a second data folder, say).
        name += ".instance" + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(MPRIS_PATH);
            return false;
        }
    }
    bus_ = bus;
    service_name_ = name;
    announced_ = player_properties();
    return true;
}

QString MprisService::playback_status() const { return mpris_playback_status(remote_.state()); }

QString MprisService::loop_status() const { return mpris_loop_status(remote_.state().repeat_mode); }

bool MprisService::shuffle() const { return remote_.state().is_shuffle; }

double MprisService::volume() const { return remote_.state().volume / 100.0; }

qlonglong MprisService::position_us() const { return std::llround(remote_.state().position * 1e6); }

bool MprisService::can_go_next() const { return remote_.state().library_size > 0; }

bool MprisService::can_play() const {
    const RemoteState s = remote_.state();
    return s.current_file_path || s.library_size > 0;
}

bool MprisService::can_pause() const { return remote_.state().current_file_path.has_value(); }

bool MprisService::can_seek() const { return remote_.can_seek(); }

QVariantMap MprisService::metadata() {
    const RemoteState s = remote_.state();
    QVariantMap m;
    m["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(mpris_track_id(s.current_file_path)));
    if (!s.current_file_path) return m;
    if (s.length > 0) m["mpris:length"] = QVariant::fromValue(qlonglong(std::llround(s.length * 1e6)));
    const NowPlayingInfo info = s.song_info.value_or(NowPlayingInfo{});
    m["xesam:title"] = shown(info.title);
    m["xesam:artist"] = QStringList{shown(info.artist)};
    m["xesam:album"] = shown(info.album);
    m["xesam:genre"] = QStringList{shown(info.genre)};
    m["xesam:url"] = QUrl::fromLocalFile(QString::fromStdString(*s.current_file_path)).toString();
    const QString art = cover_url(s.cover);
    if (!art.isEmpty()) m["mpris:artUrl"] = art;
    return m;
}

QString MprisService::cover_url(const std::optional<std::string>& bytes) {
    if (bytes != cover_bytes_) {
        cover_bytes_ = bytes;
        remove_cover_file();
        if (bytes && !bytes->empty() && QDir().mkpath(cache_dir_)) {
            const QByteArray data = QByteArray::fromStdString(*bytes);
            const QString path =
                QDir(cache_dir_).filePath("cover-" + short_hash(data) + "." + image_suffix(*bytes));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size()) {
                f.close();
                cover_file_ = path;
            } else {
                f.remove();
            }
        }
    }
    return cover_file_.isEmpty() ? QString() : QUrl::fromLocalFile(cover_file_).toString();
}

QVariantMap MprisService::player_properties() {
    QVariantMap p;
    p["PlaybackStatus"] = playback_status();
    p["LoopStatus"] = loop_status();
    p["Shuffle"] = shuffle();
    p["Volume"] = volume();
    p["Metadata"] = metadata();
    p["CanGoNext"] = can_go_next();
    p["CanGoPrevious"] = can_go_next();
    p["CanPlay"] = can_play();
    p["CanPause"] = can_pause();
    p["CanSeek"] = can_seek();
    return p;
}

void MprisService::refresh() {
    // Mid-start the new track id would go out with the old song's texts,
    // cover and length; the start's own events announce it once it has run.
    if (!bus_ || remote_.state().start_pending) return;
    const QVariantMap now = player_properties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QVariant& before = announced_.value(it.key());
        const bool same =
            it.key() == "Metadata" ? same_metadata(before.toMap(), it.value().toMap()) : before == it.value();
        if (!same) changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (!changed.isEmpty()) emit_changed(PLAYER_INTERFACE, changed);
}

void MprisService::seeked() {
    if (bus_) emit player_->Seeked(position_us());
}

void MprisService::on_position_changed(const PlaybackPosition& p) noexcept {
    // The poll moves the position five times a second; clients read it when
    // they need it, so only jumps are told.
    if (p.change == PositionChange::SEEK)
        schedule(true);
    else if (p.change != PositionChange::PLAYING)
        schedule(false);
}

void MprisService::schedule(bool seek) {
    seek_pending_ = seek_pending_ || seek;
    if (flush_pending_ || !bus_) return;
    flush_pending_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void MprisService::flush() {
    flush_pending_ = false;
    refresh();
    if (seek_pending_) {
        seek_pending_ = false;
        seeked();
    }
}

void MprisService::emit_changed(const QString& interface, const QVariantMap& changed) {
    QDBusMessage msg =
        QDBusMessage::createSignal(MPRIS_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    msg << interface << changed << QStringList();
    bus_->send(msg);
}

void MprisService::set_loop_status(const QString& s) {
    if (auto mode = mpris_repeat_mode(s)) remote_.set_repeat_mode(*mode);
    refresh();
}

void MprisService::set_shuffle(bool on) {
    remote_.set_shuffle(on);
    refresh();
}

void MprisService::set_volume(double v) {
    remote_.set_volume(v);
    refresh();
}

void MprisService::seek(qlonglong offset_us) {
    remote_.seek_by(offset_us / 1e6);
    refresh();
}

void MprisService::set_position(const QDBusObjectPath& track, qlonglong position_us) {
    // A position for a song that no longer plays is stale and ignored.
    if (track.path() != mpris_track_id(remote_.state().current_file_path)) return;
    remote_.set_position(position_us / 1e6);
    refresh();
}

MprisRootAdaptor::MprisRootAdaptor(MprisService* service, QObject* object)
    : QDBusAbstractAdaptor(object), service_(service) {}

void MprisRootAdaptor::Raise() { service_->remote().raise_window(); }

void MprisRootAdaptor::Quit() { service_->remote().close_window(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service, QObject* object)
    : QDBusAbstractAdaptor(object), service_(service) {}

void MprisPlayerAdaptor::Next() {
    service_->remote().next();
    service_->refresh();
}

void MprisPlayerAdaptor::Previous() {
    service_->remote().previous();
    service_->refresh();
}

void MprisPlayerAdaptor::Pause() {
    service_->remote().pause();
    service_->refresh();
}

void MprisPlayerAdaptor::PlayPause() {
    service_->remote().play_pause();
    service_->refresh();
}

void MprisPlayerAdaptor::Stop() {
    service_->remote().stop();
    service_->refresh();
}

void MprisPlayerAdaptor::Play() {
    service_->remote().play();
    service_->refresh();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset) { service_->seek(Offset); }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    service_->set_position(TrackId, Position);
}

}  // namespace velmora
