// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/mpris_service.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cmath>

#include "library/song_fields.h"

namespace velmora {

namespace {

// Puts the player on D-Bus as an MPRIS object that answers method calls and announces property
// changes. BusObject passes each method call to handle_call, which sorts it by interface to
// player_call, property_call or a direct answer; player commands act on remote_ and are followed
// by refresh. Playback events take the other path: schedule queues one flush, which calls refresh
// and, after a seek, seeked. Both paths meet in announced_, the property values last told, and no
// signal goes out until register_on_bus has set bus_.
constexpr const char* ROOT_INTERFACE = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";
constexpr const char* INTROSPECTABLE_INTERFACE = "org.freedesktop.DBus.Introspectable";
constexpr const char* PEER_INTERFACE = "org.freedesktop.DBus.Peer";

constexpr const char* INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";

// An empty error name is what marks success: handleMessage chooses between a reply and an error
// reply by it, so fail must be given a name that is not empty.
MprisReply ok(QVariantList out = {}) { return MprisReply{std::move(out), {}, {}}; }
MprisReply fail(const char* name, const QString& text) { return MprisReply{{}, name, text}; }
MprisReply invalid(const QString& text) { return fail(INVALID_ARGS, text); }

// The argument types of a call as QtDBus hands them over.
template <typename T>
bool is(const QVariant& v) {
    // The type must match exactly, with no conversion. A 32-bit integer arrives as int, not
    // qlonglong, so Seek refuses it rather than widening it.
    return v.metaType() == QMetaType::fromType<T>();
}

// An unpredictable name part for a file in a shared place.
QString random_hex(int bytes) {
    QByteArray b(bytes, '\0');
    qsizetype got = 0;
    while (got < b.size()) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the rest from where it stopped.
        const ssize_t n = ::getrandom(b.data() + got, size_t(b.size() - got), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += n;
    }
    return QString::fromLatin1(b.toHex());
}

// The folder for the covers: made 0700 where missing; used only when it is a
// real folder of this user that no one else may enter, else no value.
std::optional<QByteArray> private_folder(const QString& dir) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    // Only an absolute path is taken: the walk below starts after the leading slash, and a
    // relative one would depend on the working directory.
    if (path.isEmpty() || path[0] != '/') return std::nullopt;
    // Each missing step from the root down.
    for (qsizetype at = path.indexOf('/', 1);; at = path.indexOf('/', at + 1)) {
        // For /a/b/c the steps are /a, /a/b and then the whole path, where indexOf gives -1 and
        // the loop ends after its mkdir.
        const QByteArray step = at < 0 ? path : path.left(at);
        // EEXIST is accepted for a step that is already there, whatever it is; the check of the
        // last one's type and owner follows below.
        if (::mkdir(step.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        if (at < 0) break;
    }
    struct stat st {};
    // lstat does not follow a link in the last step, so a link to a folder fails S_ISDIR and is
    // refused.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    // A folder of this user that is open to others is narrowed instead of refused: mode 0755
    // becomes 0700. If that fails there is no folder, and so no cover file.
    if ((st.st_mode & 077) && ::chmod(path.constData(), st.st_mode & 0700) != 0) return std::nullopt;
    return path;
}

QString short_hash(const QByteArray& bytes) {
    // Keeps 16 of the 40 hex digits of the SHA-1, that is 64 bits. Hex digits are all allowed in a
    // D-Bus object path, which the characters of a file path need not be.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
}

// What the mini card shows for a missing text.
QString shown(const std::optional<std::string>& text) {
    // An empty text counts as missing, the same as no value.
    return text && !text->empty() ? QString::fromStdString(*text)
                                  : QString::fromUtf8(UNKNOWN_TEXT.data(), qsizetype(UNKNOWN_TEXT.size()));
}

// Tells the format from the leading bytes alone, since the stored cover comes without a file name.
// rfind with position 0 tests only the start of the string, and data too short for a mark simply
// fails to match.
QString image_suffix(const std::string& bytes) {
    if (bytes.rfind("\x89PNG", 0) == 0) return "png";
    if (bytes.rfind("\xff\xd8", 0) == 0) return "jpg";
    if (bytes.rfind("GIF8", 0) == 0) return "gif";
    // WebP sits in a RIFF container: four bytes of tag and four of size come first, so its own
    // mark begins at byte 8.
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
    // Playing wins over paused, and a pause with no current song is told as Stopped.
    if (s.is_playing) return "Playing";
    if (s.is_paused && s.current_file_path) return "Paused";
    return "Stopped";
}

// mpris_repeat_mode is the reverse of this. The two must change together, or a client could not
// set the value it has just read.
QString mpris_loop_status(RepeatMode repeat_mode) {
    switch (repeat_mode) {
        case RepeatMode::ALL:
            return "Playlist";
        case RepeatMode::ONE:
            return "Track";
        default:
            return "None";
    }
}

std::optional<RepeatMode> mpris_repeat_mode(const QString& loop_status) {
    // The match is exact and case-sensitive: "playlist" gives no value, and set_property then
    // refuses it.
    if (loop_status == "None") return RepeatMode::OFF;
    if (loop_status == "Playlist") return RepeatMode::ALL;
    if (loop_status == "Track") return RepeatMode::ONE;
    return std::nullopt;
}

QString mpris_file_url(const std::string& path) {
    return "file://" + QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// The object on the bus: every message to its path comes here.
class MprisService::BusObject : public QDBusVirtualObject {
public:
    explicit BusObject(MprisService* service) : QDBusVirtualObject(service), service_(service) {}
    // Stays empty because handleMessage takes every method call, Introspect among them, and
    // handle_call answers that one from introspection_xml.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const MprisReply r =
            service_->handle_call(message.interface(), message.member(), message.arguments());
        // The command has already run by now; a caller that wants no reply only goes without the
        // answer, errors included.
        if (!message.isReplyRequired()) return true;
        QDBusConnection(connection)
            .send(r.error.isEmpty() ? message.createReply(r.out)
                                    : message.createErrorReply(r.error, r.error_text));
        return true;
    }

private:
    MprisService* service_;
};

MprisService::MprisService(RemoteControl& remote, QString cache_dir, QObject* parent)
    : QObject(parent), remote_(remote), cache_dir_(std::move(cache_dir)) {
    // The service is the object's QObject parent, so it is deleted with the service and its back
    // pointer stays valid as long as it exists.
    object_ = new BusObject(this);
    // The program ends without destroying its parts; the cover goes with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { remove_cover_file(); });
}

MprisService::~MprisService() { remove_cover_file(); }

// Clearing the name makes a second call do nothing, which matters because both aboutToQuit and the
// destructor may come here.
void MprisService::remove_cover_file() {
    if (!cover_file_.isEmpty()) QFile::remove(cover_file_);
    cover_file_.clear();
}

bool MprisService::register_on_bus(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    // The object is exported before the name is taken, so a client that sees the name appear can
    // call it at once.
    if (!bus.registerVirtualObject(MPRIS_PATH, object_)) return false;
    QString name = MPRIS_SERVICE;
    if (!bus.registerService(name)) {
        // Another player holds the name (a second data folder, say).
        name += ".instance" + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            // Undoes the export, so that a failed registration leaves nothing on the connection
            // and bus_ stays unset.
            bus.unregisterObject(MPRIS_PATH);
            return false;
        }
    }
    bus_ = bus;
    service_name_ = name;
    // The values at this moment become the base for comparison, so the first refresh sends only
    // what has changed since and not the whole set. Clients that want the full state ask with
    // GetAll.
    announced_ = player_properties();
    return true;
}

// Nothing ties this text to the code that answers: a method, property or access right changed in
// handle_call, properties_of or set_property has to be changed here too.
QString MprisService::introspection_xml() {
    return QStringLiteral(R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
    <method name="GetAll"><arg name="interface_name" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="out"/></method>
    <method name="Set"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="in"/></method>
    <signal name="PropertiesChanged"><arg name="interface_name" type="s"/><arg name="changed_properties" type="a{sv}"/><arg name="invalidated_properties" type="as"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId"><arg name="machine_uuid" type="s" direction="out"/></method>
  </interface>
</node>
)");
}

// Each branch takes its own interface name or, when the interface is empty, the method names it
// claims. So a bare "Get" goes to property_call and a bare "Next" to player_call, which also
// receives bare names that no branch claims and answers UnknownMethod for those it does not know.
MprisReply MprisService::handle_call(const QString& interface, const QString& member,
                                     const QVariantList& args) {
    // A call without an interface names its method alone.
    if (interface == PLAYER_INTERFACE ||
        (interface.isEmpty() && member != "Get" && member != "Set" && member != "GetAll" &&
         member != "Introspect" && member != "Raise" && member != "Quit" && member != "Ping"))
        return player_call(member, args);
    if (interface == PROPERTIES_INTERFACE ||
        (interface.isEmpty() && (member == "Get" || member == "Set" || member == "GetAll")))
        return property_call(member, args);
    if (interface == ROOT_INTERFACE || (interface.isEmpty() && (member == "Raise" || member == "Quit"))) {
        if (!args.isEmpty()) return invalid(member + " takes no arguments");
        if (member == "Raise") {
            remote_.raise_window();
            return ok();
        }
        if (member == "Quit") {
            remote_.close_window();
            return ok();
        }
    } else if (interface == INTROSPECTABLE_INTERFACE || (interface.isEmpty() && member == "Introspect")) {
        if (member == "Introspect") {
            if (!args.isEmpty()) return invalid("Introspect takes no arguments");
            return ok({introspection_xml()});
        }
    } else if (interface == PEER_INTERFACE || (interface.isEmpty() && member == "Ping")) {
        if (!args.isEmpty()) return invalid(member + " takes no arguments");
        if (member == "Ping") return ok();
        if (member == "GetMachineId") return ok({QString::fromLatin1(QDBusConnection::localMachineId())});
    } else {
        return fail("org.freedesktop.DBus.Error.UnknownInterface", "No such interface: " + interface);
    }
    // Reached when the interface is known but has no such method; an unknown interface has already
    // been answered above.
    return fail("org.freedesktop.DBus.Error.UnknownMethod", "No such method: " + member);
}

MprisReply MprisService::player_call(const QString& member, const QVariantList& args) {
    struct NoArgs {
        const char* name;
        void (RemoteControl::*call)();
    };
    // The commands without arguments share one path: refuse any argument, call the member
    // function, refresh. A new one needs only a row here and its entry in the introspection text.
    static const NoArgs no_args[] = {
        {"Next", &RemoteControl::next},   {"Previous", &RemoteControl::previous},
        {"Pause", &RemoteControl::pause}, {"PlayPause", &RemoteControl::play_pause},
        {"Stop", &RemoteControl::stop},   {"Play", &RemoteControl::play},
    };
    for (const NoArgs& m : no_args) {
        if (member != m.name) continue;
        if (!args.isEmpty()) return invalid(member + " takes no arguments");
        (remote_.*m.call)();
        // The announcement goes out here, before the reply is sent. A flush that the command's own
        // events have queued then compares again and sends only what still differs.
        refresh();
        return ok();
    }
    if (member == "Seek") {
        if (args.size() != 1 || !is<qlonglong>(args[0])) return invalid("Seek takes one offset (x)");
        // MPRIS counts in microseconds and RemoteControl in seconds. An offset of -5000000 becomes
        // -5.0, a step back of five seconds.
        remote_.seek_by(args[0].toLongLong() / 1e6);
        refresh();
        return ok();
    }
    if (member == "SetPosition") {
        if (args.size() != 2 || !is<QDBusObjectPath>(args[0]) || !is<qlonglong>(args[1]))
            return invalid("SetPosition takes a track id (o) and a position (x)");
        // A position for a song that no longer plays is stale and ignored.
        if (args[0].value<QDBusObjectPath>().path() == mpris_track_id(remote_.state().current_file_path)) {
            remote_.set_position(args[1].toLongLong() / 1e6);
            refresh();
        }
        return ok();
    }
    if (member == "OpenUri") {
        // The argument is still checked, so a malformed call gets InvalidArgs while a well-formed
        // one succeeds without effect.
        if (args.size() != 1 || !is<QString>(args[0])) return invalid("OpenUri takes one address (s)");
        // The player opens no files or addresses handed to it.
        return ok();
    }
    return fail("org.freedesktop.DBus.Error.UnknownMethod", "No such method: " + member);
}

// Adds to the announced properties those a client can only read on request. Position is left out
// of player_properties because it moves all the time, and each refresh would otherwise find a
// change to send.
QVariantMap MprisService::properties_of(const QString& interface) {
    if (interface == PLAYER_INTERFACE) {
        QVariantMap p = player_properties();
        p["Rate"] = 1.0;
        p["MinimumRate"] = 1.0;
        p["MaximumRate"] = 1.0;
        p["Position"] = position_us();
        p["CanControl"] = true;
        return p;
    }
    if (interface == ROOT_INTERFACE) {
        return QVariantMap{
            {"CanQuit", true},
            {"CanRaise", true},
            {"HasTrackList", false},
            {"Identity", QString("Velmora")},
            {"DesktopEntry", QString("velmora")},
            {"SupportedUriSchemes", QStringList()},
            {"SupportedMimeTypes", QStringList()},
        };
    }
    return {};
}

MprisReply MprisService::property_call(const QString& member, const QVariantList& args) {
    const auto known = [](const QString& i) { return i == PLAYER_INTERFACE || i == ROOT_INTERFACE; };
    if (member == "Get") {
        if (args.size() != 2 || !is<QString>(args[0]) || !is<QString>(args[1]))
            return invalid("Get takes an interface (s) and a property (s)");
        const QString interface = args[0].toString();
        if (!known(interface))
            return fail("org.freedesktop.DBus.Error.UnknownInterface", "No such interface: " + interface);
        const QVariantMap all = properties_of(interface);
        const auto it = all.find(args[1].toString());
        if (it == all.end())
            return fail("org.freedesktop.DBus.Error.UnknownProperty",
                        "No such property: " + args[1].toString());
        // The declared out type is a variant, so the value is wrapped in QDBusVariant; sent bare
        // it would go out with its own type, such as b for Shuffle. GetAll needs no wrapping, as a
        // QVariantMap goes out as a{sv}.
        return ok({QVariant::fromValue(QDBusVariant(*it))});
    }
    if (member == "GetAll") {
        if (args.size() != 1 || !is<QString>(args[0])) return invalid("GetAll takes an interface (s)");
        if (!known(args[0].toString()))
            return fail("org.freedesktop.DBus.Error.UnknownInterface",
                        "No such interface: " + args[0].toString());
        return ok({properties_of(args[0].toString())});
    }
    if (member == "Set") {
        if (args.size() != 3 || !is<QString>(args[0]) || !is<QString>(args[1]) || !is<QDBusVariant>(args[2]))
            return invalid("Set takes an interface (s), a property (s) and a value (v)");
        // Set carries its value inside a variant, which is unpacked here so that set_property can
        // test the type of the value itself.
        return set_property(args[0].toString(), args[1].toString(), args[2].value<QDBusVariant>().variant());
    }
    return fail("org.freedesktop.DBus.Error.UnknownMethod", "No such method: " + member);
}

// Checks run from the outside in: interface, property name, value type, then range. remote_ is
// touched only after all of them have passed, so a refused call changes nothing.
MprisReply MprisService::set_property(const QString& interface, const QString& name, const QVariant& value) {
    if (interface != PLAYER_INTERFACE && interface != ROOT_INTERFACE)
        return fail("org.freedesktop.DBus.Error.UnknownInterface", "No such interface: " + interface);
    // The readable properties decide which names exist. An unknown name gets UnknownProperty,
    // while a known one without a branch below, such as CanSeek or Identity, gets
    // PropertyReadOnly.
    const QVariantMap all = properties_of(interface);
    if (!all.contains(name))
        return fail("org.freedesktop.DBus.Error.UnknownProperty", "No such property: " + name);
    const auto wrong_type = [&](const char* type) {
        return invalid(name + " takes a value of type " + type);
    };
    if (interface == PLAYER_INTERFACE && name == "LoopStatus") {
        if (!is<QString>(value)) return wrong_type("s");
        const std::optional<RepeatMode> mode = mpris_repeat_mode(value.toString());
        if (!mode) return invalid("LoopStatus is one of None, Track, Playlist");
        remote_.set_repeat_mode(*mode);
    } else if (interface == PLAYER_INTERFACE && name == "Shuffle") {
        if (!is<bool>(value)) return wrong_type("b");
        remote_.set_shuffle(value.toBool());
    } else if (interface == PLAYER_INTERFACE && name == "Volume") {
        if (!is<double>(value)) return wrong_type("d");
        // NaN and the infinities are valid D-Bus doubles, so passing the type check does not rule
        // them out.
        if (!std::isfinite(value.toDouble())) return invalid("Volume is a finite number");
        // Below 0 is 0, above 1 is 1: the bar's ends.
        remote_.set_volume(value.toDouble());
    } else if (interface == PLAYER_INTERFACE && name == "Rate") {
        if (!is<double>(value)) return wrong_type("d");
        const double rate = value.toDouble();
        // The finite test comes first because NaN < 0 is false and would slip past the second
        // test.
        if (!std::isfinite(rate) || rate < 0) return invalid("Rate is a number from 0");
        // One speed only: 0 means pause, any other rate stays 1.0.
        if (rate == 0) remote_.pause();
    } else {
        return fail("org.freedesktop.DBus.Error.PropertyReadOnly", name + " cannot be set");
    }
    refresh();
    return ok();
}

QString MprisService::playback_status() const { return mpris_playback_status(remote_.state()); }

QString MprisService::loop_status() const { return mpris_loop_status(remote_.state().repeat_mode); }

bool MprisService::shuffle() const { return remote_.state().is_shuffle; }

// The state holds the volume as a percentage and MPRIS uses 1.0 for full, so 80 is told as 0.8.
double MprisService::volume() const { return remote_.state().volume / 100.0; }

// Seconds to whole microseconds, rounded to the nearest and not cut off: 12.5 becomes 12500000.
qlonglong MprisService::position_us() const { return std::llround(remote_.state().position * 1e6); }

// Also serves as CanGoPrevious in player_properties, so both depend only on the library having a
// song.
bool MprisService::can_go_next() const { return remote_.state().library_size > 0; }

bool MprisService::can_play() const {
    const RemoteState s = remote_.state();
    // A current song is enough even with an empty library, and a library is enough with no current
    // song.
    return s.current_file_path || s.library_size > 0;
}

bool MprisService::can_pause() const { return remote_.state().current_file_path.has_value(); }

bool MprisService::can_seek() const { return remote_.can_seek(); }

// Not const, because asking for the art address may write or remove the cover file.
QVariantMap MprisService::metadata() {
    const RemoteState s = remote_.state();
    QVariantMap m;
    m["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(mpris_track_id(s.current_file_path)));
    // Without a song the map holds only the NoTrack id, and the cover file is left as it is.
    if (!s.current_file_path) return m;
    // An unknown length is left out, not told as 0.
    if (s.length > 0) m["mpris:length"] = QVariant::fromValue(qlonglong(std::llround(s.length * 1e6)));
    const NowPlayingInfo info = s.song_info.value_or(NowPlayingInfo{});
    m["xesam:title"] = shown(info.title);
    // The MPRIS metadata keys for artist and genre hold lists of strings, so even a single text is
    // wrapped in a list.
    m["xesam:artist"] = QStringList{shown(info.artist)};
    m["xesam:album"] = shown(info.album);
    m["xesam:genre"] = QStringList{shown(info.genre)};
    m["xesam:url"] = mpris_file_url(*s.current_file_path);
    const QString art = cover_url(s.cover);
    if (!art.isEmpty()) m["mpris:artUrl"] = art;
    return m;
}

// Keeps one file for the bytes last seen and returns its address, or an empty text when there is
// none. The same bytes give the same address without writing again, which matters because this
// runs at every refresh.
QString MprisService::cover_url(const std::optional<std::string>& bytes) {
    if (bytes != cover_bytes_) {
        // Noted before the write is tried, so a cover that could not be written is not tried again
        // at each refresh, only once the bytes have changed.
        cover_bytes_ = bytes;
        remove_cover_file();
        const std::optional<QByteArray> dir =
            bytes && !bytes->empty() ? private_folder(cache_dir_) : std::nullopt;
        const QString suffix = bytes ? image_suffix(*bytes) : QString();
        // The new random name also changes the address, so same_metadata sees a new cover and
        // clients do not take it for the old picture.
        const QString name = "cover-" + random_hex(16) + "." + suffix;
        // This catches a failed random_hex. Without the random part the longest name is "cover-"
        // plus "." plus "webp", 6 + 1 + 4 = 11 characters; with it the shortest has 6 + 32 + 1 + 3
        // = 42.
        if (dir && name.size() > 11) {
            // A fresh file of its own: never one that is there already, nor a link planted under the name.
            const QByteArray path = *dir + "/" + QFile::encodeName(name);
            const int fd =
                ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const std::string& data = *bytes;
                std::size_t off = 0;
                while (off < data.size()) {
                    // write may take only part of the data, so off moves on by what was taken. Any
                    // other failure leaves off short of the size, which the check below notices.
                    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    off += std::size_t(n);
                }
                // close stands first in the condition so that it runs even after a short write.
                // Its own failure counts too, since a write error may be reported only then.
                const bool written = ::close(fd) == 0 && off == data.size();
                if (written)
                    cover_file_ = QFile::decodeName(path);
                else
                    ::unlink(path.constData());
            }
        }
    }
    return cover_file_.isEmpty() ? QString() : mpris_file_url(QFile::encodeName(cover_file_).toStdString());
}

// These are the properties whose changes are announced: whatever is put in here is compared by
// refresh and sent when it differs.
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

// Builds the current values, sends those that differ from announced_ and keeps the new set. When
// it returns early announced_ stays as it was, so the differences are still found by a later call.
void MprisService::refresh() {
    // Mid-start the new track id would go out with the old song's texts,
    // cover and length; the start's own events announce it once it has run.
    if (!bus_ || remote_.state().start_pending) return;
    const QVariantMap now = player_properties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QVariant& before = announced_.value(it.key());
        // Metadata needs its own comparison because of the track id inside it; the other values
        // are plain and compare directly.
        const bool same =
            it.key() == "Metadata" ? same_metadata(before.toMap(), it.value().toMap()) : before == it.value();
        if (!same) changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (!changed.isEmpty()) emit_changed(PLAYER_INTERFACE, changed);
}

// Clients are not told the position as it runs, so they count on from the last one they know; this
// signal corrects them after a jump.
void MprisService::seeked() {
    if (!bus_) return;
    QDBusMessage msg = QDBusMessage::createSignal(MPRIS_PATH, PLAYER_INTERFACE, "Seeked");
    msg << position_us();
    bus_->send(msg);
}

// A SEEK asks for both a refresh and a Seeked signal; other changes besides PLAYING ask for a
// refresh alone.
void MprisService::on_position_changed(const PlaybackPosition& p) noexcept {
    // The poll moves the position five times a second; clients read it when
    // they need it, so only jumps are told.
    if (p.change == PositionChange::SEEK)
        schedule(true);
    else if (p.change != PositionChange::PLAYING)
        schedule(false);
}

void MprisService::schedule(bool seek) {
    // Recorded before the early return, so a seek that comes while a flush is already waiting
    // still gets its signal from that flush.
    seek_pending_ = seek_pending_ || seek;
    if (flush_pending_ || !bus_) return;
    flush_pending_ = true;
    // A zero timer fires from the event loop, after the running code has returned. A command that
    // raises three events thus leads to one flush, which reads the settled state.
    QTimer::singleShot(0, this, [this] { flush(); });
}

void MprisService::flush() {
    // Cleared first, so that an event raised during the refresh can queue another flush.
    flush_pending_ = false;
    // Property changes go out before Seeked, so a client hears of a new track before a position in
    // it.
    refresh();
    if (seek_pending_) {
        seek_pending_ = false;
        seeked();
    }
}

// bus_ must be set, which refresh has checked. The signal belongs to the Properties interface and
// names the changed interface as its first argument; the empty list at the end says that no
// property was invalidated without its new value.
void MprisService::emit_changed(const QString& interface, const QVariantMap& changed) {
    QDBusMessage msg =
        QDBusMessage::createSignal(MPRIS_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    msg << interface << changed << QStringList();
    bus_->send(msg);
}

}  // namespace velmora
