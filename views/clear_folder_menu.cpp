// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/clear_folder_menu.h"

#include <QAction>
#include <QFont>
#include <QMenu>

#include "ui/palette.h"

namespace velmora {

// Fills and shows a popup menu through which registered folders are removed. A rebuild empties the
// QMenu and adds an item for each entry of clear_folder_menu_entries. Showing the menu does not
// rebuild it, so update_clear_folder_menu has to run after the registry changes. The remover is
// kept by address and must outlive the menu.
void style_clear_folder_menu(QMenu& menu) {
    menu.setTearOffEnabled(false);
    QFont f("Meiryo UI", 9);
    menu.setFont(f);
    menu.setStyleSheet(QString("QMenu { background-color: %1; color: %2; }"
                               "QMenu::item:selected { background-color: %3; color: %2; }"
                               "QMenu::item:disabled { color: #808080; }")
                           .arg(colours::WINDOW, colours::TEXT, colours::REMOVAL));
}

void update_clear_folder_menu(QMenu& menu, const std::vector<std::string>& registered_folders,
                              FolderRemover& remover) {
    // The handlers run after this function has returned, so they capture this pointer and a copy
    // of the folder by value.
    FolderRemover* remove = &remover;
    menu.clear();
    for (const auto& e : clear_folder_menu_entries(registered_folders)) {
        switch (e.kind) {
            case FolderMenuEntry::Kind::Separator:
                menu.addSeparator();
                break;
            case FolderMenuEntry::Kind::Disabled:
                menu.addAction(QString::fromStdString(e.label))->setEnabled(false);
                break;
            case FolderMenuEntry::Kind::Folder: {
                const std::string folder = e.folder;
                // With the menu as context object, a queued call is dropped if the menu is
                // destroyed first.
                QObject::connect(
                    menu.addAction(QString::fromStdString(e.label)), &QAction::triggered, &menu,
                    [remove, folder] { remove->remove_folder(folder); }, Qt::QueuedConnection);
                break;
            }
            case FolderMenuEntry::Kind::RemoveAll:
                QObject::connect(
                    menu.addAction(QString::fromStdString(e.label)), &QAction::triggered, &menu,
                    [remove] { remove->remove_folder(std::nullopt); }, Qt::QueuedConnection);
                break;
        }
    }
}

ClearFolderMenu::ClearFolderMenu(const FolderRegistry& registry, FolderRemover& remover, QWidget* parent)
    : registry_(registry), remover_(remover), menu_(new QMenu(parent)) {
    menu_->setObjectName("clear_folder_menu");
    style_clear_folder_menu(*menu_);
    update_clear_folder_menu();
}

// The QPointer turns null when a parent has already deleted the menu, and deleting null does
// nothing.
ClearFolderMenu::~ClearFolderMenu() { delete menu_.data(); }

void ClearFolderMenu::update_clear_folder_menu() {
    // The member hides the free function of the same name, so the call needs the namespace.
    velmora::update_clear_folder_menu(*menu_, registry_.registered_folders(), remover_);
}

void ClearFolderMenu::show_clear_folder_menu(const QPoint& global_pos) { menu_->popup(global_pos); }

}  // namespace velmora
