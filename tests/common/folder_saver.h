// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder-list saver for tests: runs the function it is given on each save.
#include <functional>
#include <utility>

#include "library/folder_registry.h"

namespace velmora::test {

struct FolderSaver : FolderListSaver {
    explicit FolderSaver(std::function<void()> on_save = [] {}) : on_save(std::move(on_save)) {}
    void save_folder_list() override { on_save(); }
    std::function<void()> on_save;
};

}  // namespace velmora::test
