// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folder_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

#include "ui/palette.h"

namespace velmora {

namespace {

// Builds the folder chooser, runs it and reduces the answer to one path. The music folder lookup
// feeds both the start directory and the side bar, so the two agree on whether there is one; an
// empty string stands for a folder that is unset, missing or not a directory. Loading the
// translation is a separate step that needs the application object, which becomes the translator's
// parent.
QString music_dir() {
    const QString m = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !m.isEmpty() && QFileInfo(m).isDir() ? QDir::cleanPath(m) : QString();
}

// The window's colours for a standard dialog: panes, raised controls, the
// selected-row blue and white text.
QPalette dark_palette(QPalette p) {
    const QColor window(colours::WINDOW), pane(colours::PANE), raised(colours::RAISED), text(colours::TEXT),
        secondary(colours::TEXT_SECONDARY), selected(colours::SELECTED_ROW);
    // All three groups are set, because a role left out of one would show the incoming palette's
    // colour once the window loses focus or a control is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, pane);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, raised);
        // A factor of 130 means 30 percent brighter than the raised tone.
        p.setColor(group, QPalette::Light, raised.lighter(130));
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, window);
        p.setColor(group, QPalette::Dark, pane);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(group, QPalette::WindowText, off ? secondary : text);
        p.setColor(group, QPalette::Text, off ? secondary : text);
        p.setColor(group, QPalette::ButtonText, off ? secondary : text);
        p.setColor(group, QPalette::BrightText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Highlight, selected);
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, QColor(colours::ACCENT));
    }
    return p;
}

}  // namespace

bool install_qt_japanese_translation() {
    // Parented to the application because installTranslator keeps the pointer without taking
    // ownership; a local object would be gone when texts are looked up.
    auto* t = new QTranslator(qApp);
    if (!t->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    return QCoreApplication::installTranslator(t);
}

QString folder_dialog_start_dir() {
    const QString m = music_dir();
    return m.isEmpty() ? QDir::homePath() : m;
}

QList<QUrl> folder_dialog_sidebar() {
    QList<QUrl> urls{QUrl("file:"), QUrl::fromLocalFile(QDir::homePath())};
    if (const QString m = music_dir(); !m.isEmpty()) urls.append(QUrl::fromLocalFile(m));
    return urls;
}

std::unique_ptr<QFileDialog> make_folder_dialog(QWidget* parent, const QString& title, bool qt_own) {
    // The caller owns the dialog although it has a Qt parent. Destroying it first detaches it from
    // that parent, so the returned pointer must not outlive the parent.
    auto dlg = std::make_unique<QFileDialog>(parent, title, folder_dialog_start_dir());
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, true);
    // Comes before the side bar and the colours, since choosing Qt's own dialog can create the
    // widgets that those later steps work on.
    if (qt_own) dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setSidebarUrls(folder_dialog_sidebar());
    // Each part gets the colours itself: under the program's style sheet a
    // part would otherwise take the application's light palette.
    const QPalette dark = dark_palette(dlg->palette());
    dlg->setPalette(dark);
    // Reaches just the children that exist now, so set-up that creates widgets belongs above this
    // loop.
    for (QWidget* w : dlg->findChildren<QWidget*>()) w->setPalette(dark);
    return dlg;
}

std::string choose_folder_with_dialog(QWidget* parent, const QString& title) {
    auto dlg = make_folder_dialog(parent, title);
    // exec() runs a nested event loop: timers and queued calls go on firing while the dialog is
    // open.
    if (dlg->exec() != QDialog::Accepted) return {};
    const QStringList chosen = dlg->selectedFiles();
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

}  // namespace velmora
