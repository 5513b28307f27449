// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window title's state text as the library changes: the loading text
// while scans run, the song count when they complete, "フォルダ未選択" when
// a removal left the library empty, and the count again after a watch update
// (unless a scan is still loading or one of its wave could not store).
//
// Two listeners, because the title changes at two points of each sequence:
// subscribe loading() before the overlay (the loading text comes first when
// a scan starts) and count() after every view (a failed store is said after
// the overlay hides, the count comes last).
#include <QString>

#include "library/library_events.h"

namespace velmora {

// Where the state text goes (the main window's title).
class TitleState {
public:
    virtual ~TitleState() = default;
    virtual void set_title_state(const QString& state) = 0;
};

class LibraryTitle {
public:
    explicit LibraryTitle(TitleState& title) : title_(title) {}

    LibraryListener& loading() { return loading_; }
    LibraryListener& count() { return count_; }
    // Scans started and not completed yet.
    int scans_in_flight() const { return scans_in_flight_; }

private:
    struct Loading : LibraryListener {
        explicit Loading(LibraryTitle& t) : t(t) {}
        void on_scan_started(const std::string&) override;
        LibraryTitle& t;
    };
    struct Count : LibraryListener {
        explicit Count(LibraryTitle& t) : t(t) {}
        void on_scan_finished(const ScanFinished& f) override;
        void on_library_changed(const LibraryChange& c) override;
        LibraryTitle& t;
    };

    TitleState& title_;
    Loading loading_{*this};
    Count count_{*this};
    int scans_in_flight_ = 0;
    // A wave is the scans from the first start to the last completion.
    bool store_failed_in_wave_ = false;
};

}  // namespace velmora
