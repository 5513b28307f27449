// SPDX-License-Identifier: GPL-3.0-or-later
// Any method call on the MPRIS object, with arguments of any type and value,
// as QtDBus would hand them over: the service must answer every one (an
// error or a reply), keep the player's state within its ranges, and keep at
// most one cover file in its folder.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/mpris_service.h"
#include "desktop/remote_control.h"

namespace {

// A cursor over the fuzzer's bytes, which it does not own. Reading past the end gives zeros or
// empty strings instead of failing, so an input of any length decodes to some sequence of calls.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string bytes(size_t max) {
        // The first byte picks a length from 0 to max, cut to what is left. std::min takes n by
        // reference, so it sees the count after byte() has used up one.
        const size_t k = std::min<size_t>(byte() % (max + 1), n);
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return s;
    }
    template <typename T>
    T raw() {
        // Zeroed first because a short input fills only the leading bytes: with 3 bytes left, an
        // int32_t gets those three and a zero. The memcpy also avoids reading through a misaligned
        // pointer.
        T v{};
        const size_t k = std::min(sizeof v, n);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

const char* const INTERFACES[] = {"org.mpris.MediaPlayer2.Player",   "org.mpris.MediaPlayer2",
                                  "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable",
                                  "org.freedesktop.DBus.Peer",       ""};
// Interface and member are drawn separately, so a real name also turns up on the wrong interface,
// such as Seek on the Peer interface.
const char* const MEMBERS[] = {"Next",   "Previous",    "Pause",      "PlayPause", "Stop",        "Play",
                               "Seek",   "SetPosition", "OpenUri",    "Raise",     "Quit",        "Get",
                               "GetAll", "Set",         "Introspect", "Ping",      "GetMachineId"};
const char* const PROPERTIES[] = {"PlaybackStatus", "LoopStatus", "Rate",     "Shuffle",
                                  "Metadata",       "Volume",     "Position", "MinimumRate",
                                  "MaximumRate",    "CanControl", "Identity"};

// One byte picks the type and the following bytes the value. When the input has run out, that byte
// reads as 0 and the result is the integer 0.
QVariant value(Input& in, int depth = 0) {
    switch (in.byte() % 10) {
        case 0:
            return in.raw<int32_t>();
        case 1:
            return qlonglong(in.raw<int64_t>());
        case 2:
            return in.raw<double>();  // NaN and infinities included
        case 3:
            return bool(in.byte() & 1);
        case 4:
            return QString::fromStdString(in.bytes(40));
        case 5:
            return QString(PROPERTIES[in.byte() % std::size(PROPERTIES)]);
        case 6:
            return QString(INTERFACES[in.byte() % std::size(INTERFACES)]);
        case 7:
            return QVariant::fromValue(QDBusObjectPath(in.byte() & 1 ? QString::fromStdString(in.bytes(40))
                                                                     : QString("/org/velmora/track/x")));
        // The depth limit ends the recursion: at most two variants are nested, and a third level
        // yields 1.0 instead.
        case 8:
            return depth < 2 ? QVariant::fromValue(QDBusVariant(value(in, depth + 1))) : QVariant(1.0);
        default:
            return QStringList{QString::fromStdString(in.bytes(10))};
    }
}

// The player behind the service: every command checks its value and
// changes the state as the engine would.
struct World : velmora::PlaybackCommands, velmora::RemoteStateSource, velmora::RemoteWindow {
    velmora::RemoteState state;
    std::unique_ptr<velmora::RemoteControl> remote;
    // Declared after remote so that it is destroyed first, while the control it was built on still
    // exists.
    std::unique_ptr<velmora::MprisService> service;
    QString cache;
    World() {
        char tmpl[] = "/tmp/velmora-fuzz-mpris-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        // Only the parent folder is created here; the service gets the path of a subfolder that
        // does not exist yet.
        cache = QString::fromLatin1(tmpl) + "/covers";
        remote = std::make_unique<velmora::RemoteControl>(*this, *this, *this);
        service = std::make_unique<velmora::MprisService>(*remote, cache);
    }
    velmora::RemoteState remote_state() const override { return state; }
    void toggle_play_pause() override {
        if (!state.current_file_path) state.current_file_path = "/m/a.mp3";
        // Must come before the flip, as it takes the old value. From a stopped state this gives
        // playing and not paused, the next toggle gives paused and not playing.
        state.is_paused = state.is_playing;
        state.is_playing = !state.is_playing;
    }
    // The byte 0xE9 followed by a dot is not valid UTF-8, so after Next the service has to cope
    // with a path that is not clean text.
    void play_next() override { state.current_file_path = "/m/b\xe9.mp3"; }
    void play_previous() override {}
    void set_seeking(bool) override {}
    void set_seek_position(double s) override {
        // Being a negated range test, this also aborts on NaN. It holds RemoteControl to its
        // promise that no position outside 0 to the length reaches the player.
        if (!(s >= 0 && s <= state.length)) std::abort();
    }
    void seek_to(double s) override {
        if (!(s >= 0 && s <= state.length)) std::abort();
        state.position = s;
    }
    bool set_volume(int v) override {
        // Any fraction sent over the bus must arrive here as a percent from 0 to 100, whatever its
        // size or sign.
        if (v < 0 || v > 100) std::abort();
        state.volume = v;
        return true;
    }
    void set_shuffle(bool on) override { state.is_shuffle = on; }
    void set_repeat_mode(velmora::RepeatMode m) override {
        if (m != velmora::RepeatMode::OFF && m != velmora::RepeatMode::ALL && m != velmora::RepeatMode::ONE)
            std::abort();
        state.repeat_mode = m;
    }
    void play_selected_row() override {}
    void raise_window() override {}
    void close_window() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static like the application itself.
    static int argc = 1;
    static char name[] = "fuzz_mpris";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Invalid object paths are the point here: QtDBus warns of each.
    static const auto quiet =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)quiet;
    // One world serves the whole run, so path, position, volume and modes carry over between
    // inputs. Only the length, library size and cover are set anew, and a position of 200 may
    // therefore meet a new length of 10.
    static World world;
    Input in{data, size};
    // Whole seconds from 0 to 255; 0 stands for an unknown length and makes every seek refuse.
    world.state.length = in.byte();
    world.state.library_size = in.byte() % 3;
    world.state.cover = in.byte() & 1 ? std::optional<std::string>(in.bytes(30)) : std::nullopt;
    for (int calls = 0; calls < 4 && in.n; ++calls) {
        const uint8_t pick = in.byte();
        // The top bit chooses free text over a table name. For example, 0x07 has it clear and
        // picks entry 7 % 6 = 1, org.mpris.MediaPlayer2.
        const QString interface =
            pick & 0x80 ? QString::fromStdString(in.bytes(20)) : INTERFACES[pick % std::size(INTERFACES)];
        const QString member =
            in.byte() & 0x80 ? QString::fromStdString(in.bytes(20)) : MEMBERS[in.byte() % std::size(MEMBERS)];
        QVariantList args;
        for (int k = in.byte() % 5; k > 0; --k) args << value(in);
        const velmora::MprisReply r = world.service->handle_call(interface, member, args);
        // A reply carries either an error or return values, never both.
        if (r.error.isEmpty() == false && !r.out.isEmpty()) std::abort();
        if (r.error.isEmpty() && member == "Get" && r.out.size() != 1) std::abort();
    }
    // Called directly so that it runs for every input, even one too short to hold a call.
    world.service->metadata();
    // Hidden and system entries are counted too, so a leftover under a dot name is noticed. A
    // folder that was never made lists as empty and passes.
    if (QDir(world.cache).entryList(QDir::Files | QDir::Hidden | QDir::System).size() > 1) std::abort();
    return 0;
}
