// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_title.h"

#include "library/folder_removal.h"
#include "library/folder_scan.h"

namespace velmora {

void LibraryTitle::Loading::on_scan_started(const std::string&) {
    // A new wave of scans: nothing of an earlier wave's failure is left to report.
    if (t.scans_in_flight_ == 0) t.store_failed_in_wave_ = false;
    ++t.scans_in_flight_;
    t.title_.set_title_state(QString::fromUtf8(LOADING_TITLE_STATE));
}

void LibraryTitle::Count::on_scan_finished(const ScanFinished& f) {
    if (t.scans_in_flight_ > 0) --t.scans_in_flight_;
    if (f.store_error) {
        t.store_failed_in_wave_ = true;
        t.title_.set_title_state(QString::fromUtf8(STORE_FAILED_TITLE_STATE));
    }
}

void LibraryTitle::Count::on_library_changed(const LibraryChange& c) {
    switch (c.cause) {
        case ChangeCause::REMOVAL:
            t.title_.set_title_state(c.song_count == 0 ? QString::fromUtf8(NO_FOLDER_TITLE_STATE)
                                                       : loaded_title_state(c.song_count));
            break;
        case ChangeCause::SCAN:
            // While a scan of the same wave could not store its songs, no
            // count title claims that the loading went well.
            if (!t.store_failed_in_wave_) t.title_.set_title_state(loaded_title_state(c.song_count));
            break;
        case ChangeCause::WATCH:
            // Quietly: the loading text of a scan still running stays.
            if (t.scans_in_flight_ == 0 && !t.store_failed_in_wave_)
                t.title_.set_title_state(loaded_title_state(c.song_count));
            break;
    }
}

}  // namespace velmora
