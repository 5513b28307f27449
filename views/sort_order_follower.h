// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the kept sort orders of the library one column per idle moment after
// each change of the library, so that no press has to sort. A start's scan
// that finds nothing new reloads nothing, yet the library the start read has
// no orders either: every change looks, and a library that has them all
// costs one call.
#include <QObject>
#include <QTimer>

#include "library/library_events.h"
#include "views/filter_sort.h"

namespace velmora {

class SortOrderFollower : public LibraryListener {
public:
    // `parent` owns the idle timer.
    SortOrderFollower(const FilterSort& filter, QObject* parent);
    void on_library_changed(const LibraryChange&) override;

private:
    const FilterSort& filter_;
    QTimer* timer_;
    bool made_ = false;
};

}  // namespace velmora
