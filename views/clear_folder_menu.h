// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder-removal menu ("clear_folder_menu"), opened from the toolbar's
// "フォルダ解除 ∨" button: one entry per registered folder (see
// clear_folder_menu_entries in library/folder_removal.h).
//
// Composer wiring, after the FolderRegistry and the FolderRemoval:
//   ClearFolderMenu clear_menu(registry, removal, &window);
// The toolbar's folder commands (views/toolbar.h) show and rebuild it.
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "library/folder_registry.h"
#include "library/folder_removal.h"

class QWidget;

namespace velmora {

// The menu's look: "#2b2b2b", white text, "#ff5555" highlight, Meiryo UI 9.
void style_clear_folder_menu(QMenu& menu);
// Clears the menu and fills it from the entries; choosing an entry calls
// the remover with its folder, or with no value for the remove-all entry. The
// call is queued to run once the menu has finished with the chosen action:
// the removal rebuilds this very menu, which deletes that action.
void update_clear_folder_menu(QMenu& menu, const std::vector<std::string>& registered_folders,
                              FolderRemover& remover);

// The folder-removal menu ("clear_folder_menu") built from the registry.
class ClearFolderMenu {
public:
    ClearFolderMenu(const FolderRegistry& registry, FolderRemover& remover, QWidget* parent = nullptr);
    ~ClearFolderMenu();
    void update_clear_folder_menu();
    // Pops the menu up at a screen position.
    void show_clear_folder_menu(const QPoint& global_pos);
    QMenu& menu() const { return *menu_; }

private:
    const FolderRegistry& registry_;
    FolderRemover& remover_;
    QPointer<QMenu> menu_;  // owned by the parent when there is one
};

}  // namespace velmora
