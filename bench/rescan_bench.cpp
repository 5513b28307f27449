// SPDX-License-Identifier: GPL-3.0-or-later
// A scan of a registered folder that has not changed since it was stored, as
// every start makes one: the CPU of the whole process (the scan's threads
// included), the bytes read, and the wall time, per scan.
//   RESCAN_LIBRARY=/tmp/velmora_e2e_library_100000 build-bench/bench/rescan_bench
// (make the library with build-bench/bench/make_library DIR 100000). The first
// scan, into a database of its own under /tmp, is made before the timing.
// The file builds against older trees too (without the library events), so
// that a baseline can be measured with the same code in the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/quiet_parts.h"
#include "library/folder_registry.h"
#include "library/folder_scan.h"
#include "library/song_database.h"
#include "library/song_library.h"
#if __has_include("library/library_events.h")
#define VELMORA_LIBRARY_EVENTS 1
#include "library/library_events.h"
#endif

namespace velmora {
namespace {

double process_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double read_mb() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value / 1e6;
    return 0;
}

struct Rig {
    SongDatabase db;
    SongLibrary library{db};
    std::vector<std::string> folders;
    NoFolderSave saver;
    FolderRegistry registry{folders, saver};
    int completions = 0;
#ifdef VELMORA_LIBRARY_EVENTS
    struct Counter : LibraryListener {
        int& n;
        explicit Counter(int& n) : n(n) {}
        void on_scan_finished(const ScanFinished&) override { ++n; }
    } counter{completions};
    LibraryEvents events;
    std::unique_ptr<FolderScanner> scanner;
    explicit Rig(const std::string& file) : db(file) {
        db.init_db();
        events.add_listener(&counter);
        scanner = std::make_unique<FolderScanner>(library, registry, events, default_scan_readers(nullptr));
    }
#else
    std::unique_ptr<FolderScanner> scanner;
    explicit Rig(const std::string& file) : db(file) {
        db.init_db();
        ScanHooks h;
        h.hide_loading_overlay = [this] { ++completions; };
        h.update_clear_folder_menu = [] {};  // as the program wires it: the unchanged completion's path
        scanner = std::make_unique<FolderScanner>(library, registry, h, default_scan_readers(nullptr));
    }
#endif
    void scan(const std::string& folder) {
        const int before = completions;
        scanner->load_music_from_folder(folder);
        while (completions == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
    }
};

std::string library_dir() {
    const char* env = std::getenv("RESCAN_LIBRARY");
    return env ? env : "/tmp/velmora_e2e_library_100000";
}

void BM_RescanUnchanged(benchmark::State& state) {
    const std::string dir = library_dir();
    if (!std::filesystem::is_directory(dir)) {
        state.SkipWithError(("no library at " + dir + " (RESCAN_LIBRARY)").c_str());
        return;
    }
    const std::string file = "/tmp/velmora_rescan_bench_" + std::to_string(::getpid()) + ".db";
    {
        Rig rig(file);
        rig.scan(dir);  // the first scan stores the library
        rig.library.load_songs_from_db();
        rig.scan(dir);  // and a first rescan settles it
        double cpu = 0, mb = 0;
        std::size_t n = 0;
        for (auto _ : state) {
            const double c0 = process_cpu_s(), r0 = read_mb();
            rig.scan(dir);
            cpu += process_cpu_s() - c0;
            mb += read_mb() - r0;
            ++n;
        }
        state.counters["cpu_s"] = cpu / double(n);
        state.counters["read_MB"] = mb / double(n);
        state.counters["songs"] = double(rig.library.all_songs_data().size());
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
