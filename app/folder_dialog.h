// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The add-folder button's folder chooser, handed to the scanner at each
// press: the window's dark colours, Qt's own Japanese texts,
// opening in the user's music folder, which the side bar lists too. Where
// the desktop gives Qt a dialog of its own (a portal), that one is used.
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

#include "library/folder_scan.h"

class QFileDialog;
class QWidget;

namespace velmora {

// Loads Qt's Japanese translation (qtbase_ja from qt6-translations-l10n) for
// the standard dialogs' texts; false when it is not installed (the texts
// stay English). Call once after the application exists.
bool install_qt_japanese_translation();

// The user's music folder (XDG_MUSIC_DIR, else ~/Music) when it exists, else
// the home folder.
QString folder_dialog_start_dir();
// The side bar: the computer, home, and the music folder when it exists.
QList<QUrl> folder_dialog_sidebar();

// The dialog as shown; `qt_own` forces Qt's own widget dialog (no portal).
std::unique_ptr<QFileDialog> make_folder_dialog(QWidget* parent, const QString& title, bool qt_own = false);

// The chosen folder, or "" when the dialog was cancelled.
std::string choose_folder_with_dialog(QWidget* parent, const QString& title);

// The same as a chooser for the scanner.
class FolderDialogChooser : public FolderChooser {
public:
    explicit FolderDialogChooser(QWidget* parent) : parent_(parent) {}
    std::string choose_folder(const QString& title) override {
        return choose_folder_with_dialog(parent_, title);
    }

private:
    QWidget* parent_;
};

}  // namespace velmora
