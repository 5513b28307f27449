// SPDX-License-Identifier: GPL-3.0-or-later
// The MPRIS service on a private bus of its own, seen by a second connection
// as a client would see it: method calls reach the window's controls,
// property writes too, and each change is announced once, with the new value.
#include "desktop/mpris_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Records the signals the service sends.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // One entry for each PropertiesChanged signal of the player interface, so its size tells how
    // many announcements were sent and each map what was in them.
    std::vector<QVariantMap> changes;
    // Positions in microseconds, the unit MPRIS uses, while the fixture's state counts in seconds.
    std::vector<qlonglong> seeks;
public slots:
    // SetUp connects this slot by its text signature. A change to the name or the parameter types
    // still compiles and then fails to connect at run time, so the SLOT text has to be changed
    // along with it.
    void on_changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == "org.mpris.MediaPlayer2.Player") changes.push_back(changed);
    }
    void on_seeked(qlonglong position) { seeks.push_back(position); }
};

// The fixture is the player too: its commands change `state_` as the
// engine would and record what was asked.
class MprisServiceTest : public ::testing::Test,
                         public PlaybackCommands,
                         public RemoteStateSource,
                         public RemoteWindow {
public:
    // Gives a copy, so the service sees the state as it was at the moment of asking.
    RemoteState remote_state() const override { return state_; }
    void toggle_play_pause() override {
        calls_.push_back("toggle");
        // With no song yet, the first toggle starts Alpha, 180 seconds long. This is how the tests
        // get a playing song by calling Play over the bus.
        if (!state_.current_file_path)
            start("/music/a.mp3", "Alpha", 180);
        else {
            // The order matters: is_paused takes the old value of is_playing before that is
            // flipped. Playing becomes paused and not playing. With the two lines swapped both
            // flags would end up false, which reads as Stopped.
            state_.is_paused = state_.is_playing;
            state_.is_playing = !state_.is_playing;
        }
    }
    void play_next() override {
        calls_.push_back("next");
        start("/music/b.mp3", "Bravo", 240);
    }
    void play_previous() override { calls_.push_back("prev"); }
    void set_seeking(bool) override {}
    // Moves the position without logging anything, so a "seek" entry in calls_ can come from
    // seek_to() alone.
    void set_seek_position(double s) override { state_.position = s; }
    // As the engine does: a seek is told to its listeners.
    void seek_to(double s) override {
        calls_.push_back("seek " + std::to_string(std::lround(s)));
        // The state is moved before the service is told, so whatever the service reads during the
        // event already shows the new position.
        state_.position = s;
        service_->on_position_changed({s, state_.length, true, PositionChange::SEEK});
    }
    bool set_volume(int v) override {
        // The volume arrives here in percent: a client's 0.5 is logged as "volume 50".
        calls_.push_back("volume " + std::to_string(v));
        state_.volume = v;
        return true;
    }
    // Shuffle and repeat are not logged in calls_; tests see them through state_ and the
    // announcements.
    void set_shuffle(bool on) override { state_.is_shuffle = on; }
    void set_repeat_mode(RepeatMode m) override { state_.repeat_mode = m; }
    void play_selected_row() override { calls_.push_back("row"); }
    void raise_window() override { calls_.push_back("raise"); }
    void close_window() override { calls_.push_back("close"); }

protected:
    void SetUp() override {
        // With --nofork the daemon stays the direct child of this QProcess, so TearDown can kill
        // it. It prints the address of its bus on standard output, which is read below.
        bus_daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus_daemon_.waitForStarted(5000)) << "dbus-daemon is needed for this test";
        ASSERT_TRUE(bus_daemon_.waitForReadyRead(5000));
        // The line ends in a newline that is not part of the address, so it is trimmed off before
        // connecting.
        const QString address = QString::fromUtf8(bus_daemon_.readLine()).trimmed();
        // Two connections under names of their own, so that calls and signals really cross the
        // bus. settle() and TearDown() look the connections up by these same names.
        QDBusConnection player_bus = QDBusConnection::connectToBus(address, "velmora-player");
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "velmora-client"));
        ASSERT_TRUE(player_bus.isConnected() && client_->isConnected());

        state_.library_size = 3;
        // Starting at 20 makes the 0.5 written by a later test a real change, to 50.
        state_.volume = 20;
        // The fixture takes all three roles: the commands, the state source and the window.
        remote_ = std::make_unique<RemoteControl>(*this, *this, *this);
        // The covers folder is not created here. Some tests first put a folder or a link of their
        // own in its place, before the first cover is written.
        service_ = std::make_unique<MprisService>(*remote_, QString::fromStdString(cache_.str() + "/covers"));
        ASSERT_TRUE(service_->register_on_bus(player_bus));

        // The log listens on the client's connection, so it records what has been through the bus
        // and not what the service meant to send.
        client_->connect(MPRIS_SERVICE, MPRIS_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                         &log_, SLOT(on_changed(QString, QVariantMap, QStringList)));
        client_->connect(MPRIS_SERVICE, MPRIS_PATH, "org.mpris.MediaPlayer2.Player", "Seeked", &log_,
                         SLOT(on_seeked(qlonglong)));
    }

    void TearDown() override {
        // The service goes first, while its connection and the daemon are still there.
        service_.reset();
        // The names must be freed: connecting again under a name still in use would return the old
        // connection, and the next test would talk to a daemon that is gone.
        QDBusConnection::disconnectFromBus("velmora-player");
        QDBusConnection::disconnectFromBus("velmora-client");
        bus_daemon_.kill();
        bus_daemon_.waitForFinished();
    }

    // Changes the state as a starting song would but tells the service nothing. A test that does
    // not come through a bus command has to send the events itself. The artist is left unset,
    // which the metadata test expects to see as "Unknown".
    void start(const std::string& path, const std::string& title, double length) {
        state_.current_file_path = path;
        state_.song_info = NowPlayingInfo{title, "Album of " + title, std::nullopt, "Ambient"};
        state_.length = length;
        state_.position = 0;
        state_.is_playing = true;
        state_.is_paused = false;
    }

    // A call from the client, answered before it returns; then the signals
    // it caused are delivered.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(MPRIS_SERVICE, MPRIS_PATH, interface, method);
        m.setArguments(args);
        // Both ends live in this thread: wait with the event loop running.
        QDBusPendingCall pending = client_->asyncCall(m, 5000);
        // The pump may run for 6 seconds and the call for 5, so a call without an answer ends in
        // an error reply before the pump gives up.
        test::pump_until([&] { return pending.isFinished(); }, 6000);
        settle();
        return pending.reply();
    }
    QDBusMessage player(const QString& method, const QVariantList& args = {}) {
        return call("org.mpris.MediaPlayer2.Player", method, args);
    }
    QVariant get(const QString& name) {
        // Get wraps its answer in a variant, which is taken off here. An error reply gives an
        // invalid QVariant if its first argument is no variant, so a failed Get shows up as an
        // empty value.
        QDBusMessage r =
            call("org.freedesktop.DBus.Properties", "Get", {"org.mpris.MediaPlayer2.Player", name});
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The property's value travels inside a variant, as Set requires. The reply is dropped; tests
    // that look at errors use call() directly.
    void set(const QString& name, const QVariant& v) {
        call("org.freedesktop.DBus.Properties", "Set",
             {"org.mpris.MediaPlayer2.Player", name, QVariant::fromValue(QDBusVariant(v))});
    }
    void settle() {
        // Let queued announcements go out; a round trip on the player's
        // connection means the daemon has them and has passed them on, one
        // on the client's that they have arrived before its reply.
        QCoreApplication::processEvents();
        // The player's connection must come first. Asked the other way round, the client's reply
        // could arrive before the daemon had received the player's last signal.
        for (const char* name : {"velmora-player", "velmora-client"}) {
            QDBusPendingCall ping = QDBusConnection(name).asyncCall(QDBusMessage::createMethodCall(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
            test::pump_until([&] { return ping.isFinished(); }, 5000);
        }
        QCoreApplication::processEvents();
    }
    // The changes announced since the last look.
    std::vector<QVariantMap> take_changes() {
        auto out = std::move(log_.changes);
        // A moved-from vector may hold anything, so it is cleared to make the next look start from
        // nothing.
        log_.changes.clear();
        return out;
    }

    QProcess bus_daemon_;
    std::unique_ptr<QDBusConnection> client_;
    test::TempDir cache_;
    RemoteState state_;
    std::vector<std::string> calls_;
    std::unique_ptr<RemoteControl> remote_;
    // Built on top of remote_ and therefore declared after it: members are destroyed in reverse
    // order, so the service would go first even without TearDown.
    std::unique_ptr<MprisService> service_;
    SignalLog log_;
};

TEST_F(MprisServiceTest, PlayAnnouncesStatusMetadataAndAbilities) {
    EXPECT_EQ(get("PlaybackStatus").toString(), "Stopped");
    EXPECT_FALSE(get("CanSeek").toBool());
    EXPECT_TRUE(get("CanPlay").toBool());
    player("Play");
    // Nothing was playing, so Play reaches the player as a toggle, and the fixture answers it by
    // starting Alpha.
    EXPECT_EQ(calls_, std::vector<std::string>{"toggle"});
    const auto changes = take_changes();
    // Status, abilities and metadata changed together and must come in a single signal, not one
    // for each property.
    ASSERT_EQ(changes.size(), 1u);
    const QVariantMap& c = changes[0];
    EXPECT_EQ(c.value("PlaybackStatus").toString(), "Playing");
    EXPECT_TRUE(c.value("CanSeek").toBool());
    EXPECT_TRUE(c.value("CanPause").toBool());
    EXPECT_FALSE(c.contains("Volume"));
    EXPECT_FALSE(c.contains("Shuffle"));
    EXPECT_FALSE(c.contains("CanPlay"));  // unchanged
    ASSERT_TRUE(c.contains("Metadata"));

    // The metadata as a client reads it.
    const QDBusArgument arg = get("Metadata").value<QDBusArgument>();
    QVariantMap md;
    // A map nested in a reply arrives still packed as a QDBusArgument and has to be streamed out
    // before its keys can be read.
    arg >> md;
    EXPECT_EQ(md.value("xesam:title").toString(), "Alpha");
    EXPECT_EQ(md.value("xesam:album").toString(), "Album of Alpha");
    // Artist and genre are lists of texts even with a single entry. The missing artist becomes
    // "Unknown".
    EXPECT_EQ(md.value("xesam:artist").toStringList(), QStringList{"Unknown"});
    EXPECT_EQ(md.value("xesam:genre").toStringList(), QStringList{"Ambient"});
    // The 180 seconds in microseconds: 180 times 1,000,000.
    EXPECT_EQ(md.value("mpris:length").toLongLong(), 180000000LL);
    EXPECT_EQ(md.value("mpris:trackid").value<QDBusObjectPath>().path(),
              mpris_track_id(std::string("/music/a.mp3")));
}

TEST_F(MprisServiceTest, EachCommandIsAnnouncedOnceWithWhatChanged) {
    player("Play");
    take_changes();
    struct Step {
        const char* what;
        std::function<void()> act;
        QString property;
        QVariant value;
    };
    // The steps run in this order and build on one another. Pausing needs the song playing from
    // above, play-pause needs it paused, and each loop text differs from the one before, so every
    // step is a real change.
    const std::vector<Step> steps = {
        {"pause", [&] { player("Pause"); }, "PlaybackStatus", "Paused"},
        {"play-pause", [&] { player("PlayPause"); }, "PlaybackStatus", "Playing"},
        {"volume", [&] { set("Volume", 0.5); }, "Volume", 0.5},
        {"shuffle", [&] { set("Shuffle", true); }, "Shuffle", true},
        {"loop track", [&] { set("LoopStatus", "Track"); }, "LoopStatus", "Track"},
        {"loop playlist", [&] { set("LoopStatus", "Playlist"); }, "LoopStatus", "Playlist"},
        {"loop none", [&] { set("LoopStatus", "None"); }, "LoopStatus", "None"},
    };
    for (const Step& s : steps) {
        s.act();
        const auto changes = take_changes();
        ASSERT_EQ(changes.size(), 1u) << s.what;
        // The map must hold the changed property and nothing else, so properties that stayed the
        // same may not travel along.
        EXPECT_EQ(changes[0].size(), 1) << s.what << ": only " << s.property.toStdString();
        EXPECT_EQ(changes[0].value(s.property), s.value) << s.what;
    }
    EXPECT_EQ(state_.volume, 50);
    EXPECT_EQ(calls_.back(), "volume 50");

    // Nothing changes, nothing is announced: an unknown loop text, pausing twice.
    set("LoopStatus", "Sometimes");
    player("Pause");
    // Drops the announcement of the first pause, so that the second one is looked at alone.
    take_changes();
    player("Pause");
    EXPECT_TRUE(take_changes().empty());
    // The last step had set the mode to OFF, and the unknown loop text must have left it there.
    EXPECT_EQ(state_.repeat_mode, RepeatMode::OFF);
}

TEST_F(MprisServiceTest, SeeksGoThroughTheSeekBarAndSendSeeked) {
    player("Play");
    // Seek moves from where the song is. From 100 s, +30 gives 130; then -500 would fall below the
    // start and gives 0; then +900 would pass the end and gives 180, the length.
    state_.position = 100;
    player("Seek", {qlonglong(30'000'000)});
    player("Seek", {qlonglong(-500'000'000)});
    player("Seek", {qlonglong(900'000'000)});
    const QDBusObjectPath track(mpris_track_id(std::string("/music/a.mp3")));
    // SetPosition is absolute and names the track it is meant for: 42,000,000 microseconds is 42 s
    // from the start.
    player("SetPosition", {QVariant::fromValue(track), qlonglong(42'000'000)});
    // A stale track id or a place past the end is ignored.
    player("SetPosition",
           {QVariant::fromValue(QDBusObjectPath(mpris_track_id(std::string("/music/z.mp3")))), qlonglong(1)});
    player("SetPosition", {QVariant::fromValue(track), qlonglong(181'000'000)});
    EXPECT_EQ(calls_, (std::vector<std::string>{"toggle", "seek 130", "seek 0", "seek 180", "seek 42"}));
    // One Seeked for each seek carried out, with the place reached and not the offset asked for.
    // The two ignored calls send none.
    EXPECT_EQ(log_.seeks, (std::vector<qlonglong>{130'000'000, 0, 180'000'000, 42'000'000}));
    EXPECT_EQ(get("Position").toLongLong(), 42'000'000);
}

// Changes made in the window reach clients through the playback events:
// one announcement once the engine's command is over, however many events
// it told; the position moving while a song plays is not announced.
TEST_F(MprisServiceTest, WindowChangesAreAnnouncedFromTheEvents) {
    start("/music/a.mp3", "Alpha", 180);
    // The three events come one after another without the event loop running in between, and still
    // make one announcement.
    service_->on_song_started(SongStart{"/music/a.mp3", Song{}, 180});
    service_->on_position_changed({0, 180, true, PositionChange::SONG_START});
    service_->on_play_state(PlayState::PLAYING);
    settle();
    auto changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value("PlaybackStatus").toString(), "Playing");
    EXPECT_TRUE(changes[0].contains("Metadata"));

    state_.position = 3.2;
    // Ordinary progress of the song. A client would be flooded if this were announced, so neither
    // a change nor a Seeked may come of it.
    service_->on_position_changed({3.2, 180, true, PositionChange::PLAYING});
    settle();
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(log_.seeks.empty());

    // The seek bar released at 90 s; then the repeat button.
    state_.position = 90;
    service_->on_position_changed({90, 180, true, PositionChange::SEEK});
    state_.repeat_mode = RepeatMode::ALL;
    service_->on_repeat_changed(RepeatMode::ALL);
    settle();
    changes = take_changes();
    // The seek is not part of this announcement: a new position goes out as Seeked, and the repeat
    // mode is the only property that changed.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value("LoopStatus").toString(), "Playlist");
    EXPECT_EQ(log_.seeks, std::vector<qlonglong>{90'000'000});
}

// The cover comes after its start: the start goes out with the art it has
// then, the cover's arrival with the new art, in a 0600 file; a cover that
// changes nothing announces nothing.
TEST_F(MprisServiceTest, TheCoverThatComesAfterTheStartIsAnnounced) {
    start("/music/a.mp3", "Alpha", 180);
    service_->on_song_started(SongStart{"/music/a.mp3", Song{}, 180});
    settle();
    auto changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);
    QVariantMap md;
    changes[0].value("Metadata").value<QDBusArgument>() >> md;
    EXPECT_FALSE(md.contains("mpris:artUrl"));

    // The PNG signature followed by text, 8 + 11 = 19 bytes. It is not a real picture, and the
    // service has to store it as it is.
    const std::string bytes("\x89PNG\r\n\x1a\nalpha cover", 19);
    // The player's state is given the cover as well as the event, as it would be once a cover has
    // arrived.
    state_.cover = bytes;
    service_->on_song_cover(SongCover{"/music/a.mp3", bytes, {}, {}, {}, {}});
    settle();
    changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0].contains("Metadata"));
    // One key in the map, the metadata as a whole: title and length travel again with the new art
    // because Metadata is a single property.
    EXPECT_EQ(changes[0].size(), 1) << "only the art changed";
    md.clear();
    changes[0].value("Metadata").value<QDBusArgument>() >> md;
    EXPECT_EQ(md.value("xesam:title").toString(), "Alpha");
    const QUrl art(md.value("mpris:artUrl").toString());
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    const QString file = art.toLocalFile();
    EXPECT_EQ(test::read_file_bytes(file.toStdString()), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same cover once more: the metadata comes out as before, so there is nothing to tell.
    service_->on_song_cover(SongCover{"/music/a.mp3", bytes, {}, {}, {}, {}});
    settle();
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(MprisServiceTest, NextChangesTheTrackAndTheCoverFile) {
    state_.cover = std::string("\x89PNG\r\n\x1a\nfirst cover", 19);
    player("Play");
    take_changes();
    QVariantMap md;
    get("Metadata").value<QDBusArgument>() >> md;
    const QUrl first(md.value("mpris:artUrl").toString());
    ASSERT_TRUE(first.isLocalFile()) << first.toString().toStdString();
    // The ending follows the first bytes of the cover, the one hint the state gives about its
    // kind: the PNG signature gives .png here, and the JPEG start bytes give .jpg further down.
    EXPECT_TRUE(first.toLocalFile().endsWith(".png"));
    QFile f(first.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), *state_.cover);

    state_.cover = std::string("\xff\xd8\xff second cover");
    player("Next");
    // The title and the art change with the same Next, and both must be in one announcement.
    const auto changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);
    md.clear();
    changes[0].value("Metadata").value<QDBusArgument>() >> md;
    EXPECT_EQ(md.value("xesam:title").toString(), "Bravo");
    const QUrl second(md.value("mpris:artUrl").toString());
    EXPECT_TRUE(second.toLocalFile().endsWith(".jpg"));
    EXPECT_TRUE(QFile::exists(second.toLocalFile()));
    // The old cover is not left behind.
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
}

TEST_F(MprisServiceTest, RootInterfaceRaisesAndQuitsThroughTheWindow) {
    call("org.mpris.MediaPlayer2", "Raise");
    call("org.mpris.MediaPlayer2", "Quit");
    // Raise and Quit are passed on to the window's own raise and close calls; the service does
    // neither by itself.
    EXPECT_EQ(calls_, (std::vector<std::string>{"raise", "close"}));
    QDBusMessage r = call("org.freedesktop.DBus.Properties", "Get", {"org.mpris.MediaPlayer2", "Identity"});
    EXPECT_EQ(r.arguments().value(0).value<QDBusVariant>().variant().toString(), "Velmora");
    // What a client learns of the object before it calls anything.
    r = call("org.freedesktop.DBus.Introspectable", "Introspect");
    // The description is compared as text, so the order of the attributes and the spacing count,
    // not just the meaning.
    const QString xml = r.arguments().value(0).toString();
    for (const char* part :
         {"<interface name=\"org.mpris.MediaPlayer2.Player\">",
          "<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>", "<method name=\"SetPosition\">"})
        EXPECT_TRUE(xml.contains(part)) << part;
    r = call("org.freedesktop.DBus.Properties", "GetAll", {"org.mpris.MediaPlayer2.Player"});
    QVariantMap all;
    r.arguments().value(0).value<QDBusArgument>() >> all;
    // The exact number of properties of the player interface. Adding or removing one means
    // changing this number as well.
    EXPECT_EQ(all.size(), 15);
    EXPECT_EQ(all.value("Rate").toDouble(), 1.0);
}

TEST_F(MprisServiceTest, WrongTypesAndValuesAreInvalidArgsAndChangeNothing) {
    player("Play");
    take_changes();
    // Copies taken before the wrong calls, to show afterwards that none of them got through to the
    // player.
    const RemoteState before = state_;
    const std::vector<std::string> calls_before = calls_;
    const QString PLAYER = "org.mpris.MediaPlayer2.Player";
    const QString PROPS = "org.freedesktop.DBus.Properties";
    // Wraps a value as Set expects it, so that a case fails for its type or value and not for a
    // missing wrapper.
    const auto value = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    const QDBusObjectPath track(mpris_track_id(std::string("/music/a.mp3")));
    struct Case {
        const char* what;
        QString interface, method;
        QVariantList args;
        const char* error;
    };
    const char* INVALID = "org.freedesktop.DBus.Error.InvalidArgs";
    // Types are matched strictly, without conversion: the integer 1 is refused for Volume though
    // 1.0 would be fine, and a 32-bit offset is refused for Seek, which takes 64 bits. Missing and
    // extra arguments are refused too.
    const std::vector<Case> cases = {
        {"Volume as text", PROPS, "Set", {PLAYER, "Volume", value(QString("0.5"))}, INVALID},
        {"Volume as integer", PROPS, "Set", {PLAYER, "Volume", value(int(1))}, INVALID},
        {"Volume NaN", PROPS, "Set", {PLAYER, "Volume", value(std::nan(""))}, INVALID},
        {"Volume infinite", PROPS, "Set", {PLAYER, "Volume", value(HUGE_VAL)}, INVALID},
        {"Shuffle as text", PROPS, "Set", {PLAYER, "Shuffle", value(QString("true"))}, INVALID},
        {"LoopStatus unknown", PROPS, "Set", {PLAYER, "LoopStatus", value(QString("Bogus"))}, INVALID},
        {"LoopStatus lower case", PROPS, "Set", {PLAYER, "LoopStatus", value(QString("track"))}, INVALID},
        {"LoopStatus as integer", PROPS, "Set", {PLAYER, "LoopStatus", value(int(2))}, INVALID},
        {"Rate NaN", PROPS, "Set", {PLAYER, "Rate", value(std::nan(""))}, INVALID},
        {"Rate negative", PROPS, "Set", {PLAYER, "Rate", value(-1.0)}, INVALID},
        {"Rate as text", PROPS, "Set", {PLAYER, "Rate", value(QString("1"))}, INVALID},
        {"Set without a variant", PROPS, "Set", {PLAYER, "Volume", 0.5}, INVALID},
        {"Set short", PROPS, "Set", {PLAYER, "Volume"}, INVALID},
        {"read-only property",
         PROPS,
         "Set",
         {PLAYER, "Position", value(qlonglong(0))},
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"unknown property",
         PROPS,
         "Set",
         {PLAYER, "Speed", value(1.0)},
         "org.freedesktop.DBus.Error.UnknownProperty"},
        {"unknown interface",
         PROPS,
         "Get",
         {"org.example.Nothing", "Volume"},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Get with a number", PROPS, "Get", {PLAYER, 5}, INVALID},
        {"Seek as text", PLAYER, "Seek", {QString("10")}, INVALID},
        {"Seek as int32", PLAYER, "Seek", {int(10)}, INVALID},
        {"Seek without offset", PLAYER, "Seek", {}, INVALID},
        {"SetPosition with a text id", PLAYER, "SetPosition", {track.path(), qlonglong(1)}, INVALID},
        {"SetPosition short", PLAYER, "SetPosition", {QVariant::fromValue(track)}, INVALID},
        {"Next with an argument", PLAYER, "Next", {int(1)}, INVALID},
        {"Raise with an argument", "org.mpris.MediaPlayer2", "Raise", {QString("x")}, INVALID},
        {"unknown method", PLAYER, "FastForward", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to any failure below it, since all the cases share the same
        // checks.
        SCOPED_TRACE(c.what);
        const QDBusMessage r = call(c.interface, c.method, c.args);
        EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(r.errorName().toStdString(), c.error);
    }
    // An error reply alone is not enough: a call may not have acted on the player before it was
    // refused.
    EXPECT_EQ(calls_, calls_before);
    EXPECT_EQ(state_.volume, before.volume);
    EXPECT_EQ(state_.is_shuffle, before.is_shuffle);
    EXPECT_EQ(state_.repeat_mode, before.repeat_mode);
    EXPECT_TRUE(state_.is_playing);
    EXPECT_TRUE(take_changes().empty());
    // Right values still work, and a volume beyond the bar's ends is its end.
    for (const auto& [v, percent] : std::vector<std::pair<double, int>>{{0.25, 25}, {-3.0, 0}, {7.0, 100}}) {
        // A finite number outside the range is not an error but is brought to the nearest end:
        // 0.25 gives 25, -3.0 gives 0 and 7.0 gives 100.
        const QDBusMessage r = call(PROPS, "Set", {PLAYER, "Volume", value(v)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << v;
        EXPECT_EQ(state_.volume, percent) << v;
    }
}

TEST_F(MprisServiceTest, RateIsOneAndZeroPauses) {
    // With the lowest and highest rate both at 1.0, a client can see that the speed cannot be
    // changed.
    for (const char* p : {"Rate", "MinimumRate", "MaximumRate"}) EXPECT_EQ(get(p).toDouble(), 1.0) << p;
    player("Play");
    take_changes();
    // Any other rate is taken as the nearest the player has: 1.0, nothing happens.
    set("Rate", 2.0);
    EXPECT_TRUE(state_.is_playing);
    EXPECT_EQ(get("Rate").toDouble(), 1.0);
    set("Rate", 0.0);
    // The first toggle is from Play and the second from the rate of 0, so writing 2.0 caused no
    // command.
    EXPECT_EQ(calls_, (std::vector<std::string>{"toggle", "toggle"}));
    EXPECT_EQ(get("PlaybackStatus").toString(), "Paused");
    EXPECT_EQ(get("Rate").toDouble(), 1.0);
    // Paused already: 0 again changes nothing.
    set("Rate", 0.0);
    // Pausing goes through a toggle, so acting on a second 0 would have started the song again.
    EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(MprisServiceTest, TheUrlKeepsEveryByteOfTheFileName) {
    struct Case {
        std::string path;
        const char* url;
    };
    // A space, # and ? must be escaped: left as they are, # would begin a fragment and ? a query,
    // and the file's name would be cut short. The percent sign becomes %25, so that decoding does
    // not take it for an escape.
    const Case cases[] = {
        {"/music/caf\xe9.mp3", "file:///music/caf%E9.mp3"},  // Latin-1, not UTF-8
        {"/music/caf\xc3\xa9 #1?.flac", "file:///music/caf%C3%A9%20%231%3F.flac"},
        {"/music/100%.ogg", "file:///music/100%25.ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        start(c.path, "T", 10);
        EXPECT_EQ(mpris_file_url(c.path).toStdString(), c.url);
        QVariantMap md;
        get("Metadata").value<QDBusArgument>() >> md;
        EXPECT_EQ(md.value("xesam:url").toString().toStdString(), c.url);
        // What a client decodes is the file's own bytes.
        EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray(c.url).mid(7)).toStdString(), c.path);
    }
}

TEST_F(MprisServiceTest, TheCoverIsAPrivateFreshFileUnderAnUnguessableName) {
    const QString dir = QString::fromStdString(cache_.str() + "/covers");
    const std::string bytes("\x89PNG\r\n\x1a\nsecret cover", 20);
    // Links planted under the names the cover used to get, at every folder step.
    const QString old_name = "cover-" +
                             QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                                                          QCryptographicHash::Sha1)
                                                     .toHex()
                                                     .left(16)) +
                             ".png";
    // The folder is there beforehand with 0755, so finding 0700 at the end shows that the service
    // narrows an existing folder and does not merely create new ones that way.
    ASSERT_TRUE(QDir().mkpath(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const QString victim = QString::fromStdString(cache_.str() + "/victim");
    test::write_file_bytes(victim.toStdString(), "precious");
    // The link leads from the old cover name to the victim file. Writing the cover through it
    // would replace "precious", which is checked below.
    ASSERT_TRUE(QFile::link(victim, dir + "/" + old_name));

    state_.cover = bytes;
    player("Play");
    QVariantMap md;
    get("Metadata").value<QDBusArgument>() >> md;
    const QUrl art(md.value("mpris:artUrl").toString());
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    const QString file = art.toLocalFile();
    EXPECT_EQ(test::read_file_bytes(victim.toStdString()), "precious");
    EXPECT_NE(QFileInfo(file).fileName(), old_name);
    // The art must be a regular file of its own, not a link to some other file.
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(test::read_file_bytes(file.toStdString()), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the cover folder is the user's alone";

    // The same cover again (another start, say) gets another name.
    state_.cover = std::string("\xff\xd8\xff other");
    // Another cover comes in between, so that the first bytes are written afresh by the second
    // Next.
    player("Next");
    state_.cover = bytes;
    player("Next");
    md.clear();
    get("Metadata").value<QDBusArgument>() >> md;
    const QString again = QUrl(md.value("mpris:artUrl").toString()).toLocalFile();
    // The bytes are the same and the names differ, so the name cannot be derived from the content
    // alone.
    EXPECT_NE(QFileInfo(again).fileName(), QFileInfo(file).fileName());
    EXPECT_FALSE(QFile::exists(file)) << "the old cover is removed as before";
}

TEST_F(MprisServiceTest, NoCoverInAFolderThatIsALinkOrAnotherUsers) {
    state_.cover = std::string("\x89PNG\r\n\x1a\ncover", 13);
    // The cache folder replaced by a link to somewhere else: nothing is written there.
    const std::string elsewhere = cache_.str() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere)));
    // The link is put in place before the first cover is written, where the service expects its
    // own folder.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (cache_.str() + "/covers").c_str()), 0);
    player("Play");
    QVariantMap md;
    get("Metadata").value<QDBusArgument>() >> md;
    // Without a folder to write to there is no art, and the key is left out altogether rather than
    // sent empty.
    EXPECT_FALSE(md.contains("mpris:artUrl"));
    EXPECT_TRUE(
        QDir(QString::fromStdString(elsewhere)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(md.value("xesam:title").toString(), "Alpha") << "the rest of the metadata is there";

    // Giving a folder to another user takes root, so the second half is skipped otherwise. The
    // checks above have already run by then.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    const std::string theirs = cache_.str() + "/theirs";
    // The mode passed to mkdir is cut down by the umask, so chmod sets it again. With the folder
    // open to everyone, it is the owner that must make the service refuse it.
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ::chmod(theirs.c_str(), 0777);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // A second service over the same controls, never registered on the bus: metadata() is called
    // directly and would write the cover if it took the folder.
    MprisService other(*remote_, QString::fromStdString(theirs));
    EXPECT_FALSE(other.metadata().contains("mpris:artUrl"));
    EXPECT_TRUE(
        QDir(QString::fromStdString(theirs)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(MprisTexts, LoopStatusRoundTrip) {
    const std::pair<RepeatMode, const char*> cases[] = {
        {RepeatMode::OFF, "None"}, {RepeatMode::ALL, "Playlist"}, {RepeatMode::ONE, "Track"}};
    // Each pair is checked in both directions, so a text sent to clients is also understood when a
    // client writes it back.
    for (auto [mode, text] : cases) {
        EXPECT_EQ(mpris_loop_status(mode), text);
        EXPECT_EQ(mpris_repeat_mode(text), mode);
    }
    // The texts are matched by case, and an unknown one gives nullopt rather than some default
    // mode.
    EXPECT_EQ(mpris_repeat_mode("track"), std::nullopt);
}

TEST(MprisTexts, PlaybackStatusAndTrackIds) {
    RemoteState s;
    EXPECT_EQ(mpris_playback_status(s), "Stopped");
    s.current_file_path = "/a.mp3";
    // A path alone does not mean playing or paused: with both flags false the status is still
    // Stopped.
    EXPECT_EQ(mpris_playback_status(s), "Stopped");  // ended or resting
    s.is_paused = true;
    EXPECT_EQ(mpris_playback_status(s), "Paused");
    s.is_paused = false;
    s.is_playing = true;
    EXPECT_EQ(mpris_playback_status(s), "Playing");

    EXPECT_EQ(mpris_track_id(std::nullopt), MPRIS_NO_TRACK);
    const QString a = mpris_track_id(std::string("/a.mp3"));
    // The id depends on the path alone, so a client can send back one it read earlier and still be
    // understood.
    EXPECT_EQ(a, mpris_track_id(std::string("/a.mp3")));
    EXPECT_NE(a, mpris_track_id(std::string("/b.mp3")));
    // Object paths allow few characters, and QDBusObjectPath drops a text that is not valid.
    // Getting the same text back shows that the id is a proper path.
    EXPECT_TRUE(QDBusObjectPath(a).path() == a && a.startsWith("/org/velmora/track/"));
}

}  // namespace
}  // namespace velmora

#include "mpris_service_test.moc"
