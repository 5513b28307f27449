// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser: dark, in Japanese, opening in the music folder.
#include "app/folder_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "tests/common/test_util.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// HOME and the XDG configuration pointed at a fresh folder for one test.
struct FakeHome {
    // `dir` is declared first, so the folder exists before the constructor body puts its path into
    // the environment, and it is removed only after the destructor body has put the old values
    // back.
    test::TempDir dir;
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // An unset variable and an empty one are both kept as "", because building a std::string from
    // a null pointer is not allowed.
    std::string old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    FakeHome() {
        setenv("HOME", dir.str().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.str() + "/.config").c_str(), 1);
    }
    ~FakeHome() {
        setenv("HOME", old_home.c_str(), 1);
        // "" stands for "was not set" here, so the variable is removed again instead of being left
        // behind with an empty value.
        if (old_config.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    }
    QString path(const char* sub = "") const {
        // cleanPath gives the one normal spelling, without doubled or trailing slashes, so that
        // the results can be compared as plain strings.
        return QDir::cleanPath(QString::fromStdString(dir.str()) + sub);
    }
};

}  // namespace

TEST(FolderDialog, StartsInTheMusicFolderWhichTheSideBarLists) {
    // Has to come before the first call: the start folder and the side bar are both worked out
    // from the environment that this object sets.
    FakeHome home;
    // No music folder: home.
    EXPECT_EQ(folder_dialog_start_dir(), home.path());
    EXPECT_FALSE(folder_dialog_sidebar().contains(QUrl::fromLocalFile(home.path("/Music"))));

    // Made only after the first check, so the same call must now give a different answer: the
    // start folder may not be remembered from one call to the next.
    fs::create_directories(home.dir.path() / "Music");
    EXPECT_EQ(folder_dialog_start_dir(), home.path("/Music"));
    // A music folder named by the desktop's user-dirs wins.
    fs::create_directories(home.dir.path() / ".config");
    fs::create_directories(home.dir.path() / "音楽");
    // $HOME goes into the file unexpanded, so the check below also needs the reader to replace it
    // with the fake home.
    test::write_file_bytes(home.dir.path() / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/音楽\"\n");
    EXPECT_EQ(folder_dialog_start_dir(), home.path("/音楽"));

    auto dlg = make_folder_dialog(nullptr, QString::fromUtf8("音楽フォルダを選択してください"), true);
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("音楽フォルダを選択してください"));
    EXPECT_EQ(QDir::cleanPath(dlg->directory().absolutePath()), home.path("/音楽"));
    EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dlg->sidebarUrls().contains(QUrl::fromLocalFile(home.path("/音楽"))));
    EXPECT_TRUE(dlg->sidebarUrls().contains(QUrl::fromLocalFile(home.path())));
}

TEST(FolderDialog, DarkLikeTheWindowWithQtsJapaneseTexts) {
    ASSERT_TRUE(install_qt_japanese_translation()) << "qt6-translations-l10n is not installed";
    FakeHome home;
    // The window sets a style sheet for the whole program; the dialog stays dark under it.
    const QString old_sheet = qApp->styleSheet();
    // The sheet belongs to the shared QApplication and outlives the dialog, so the old one is kept
    // above and put back at the end for the tests that follow.
    qApp->setStyleSheet("QProgressBar { background-color: #383838; }");
    auto dlg = make_folder_dialog(nullptr, "t", true);
    dlg->resize(700, 450);
    dlg->show();
    // Lets the pending show and layout events run, so that the colours and the picture are taken
    // from a laid-out dialog.
    QApplication::processEvents();
    EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor("#2b2b2b"));
    EXPECT_EQ(dlg->palette().color(QPalette::Base), QColor("#1e1e1e"));
    EXPECT_EQ(dlg->palette().color(QPalette::Text), QColor("#ffffff"));
    // Most of the dialog is drawn dark.
    const QImage shot = dlg->grab().toImage();
    int dark = 0, total = 0;
    // Looks at every fourth pixel both ways: a 700x450 picture gives 175 x 113 = 19775 samples.
    // Grey 80 lies well above the two dark colours checked before, which have grey 43 and 30.
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4, ++total)
            if (qGray(shot.pixel(x, y)) < 80) ++dark;
    // More than 80 % dark, written with whole numbers: with 19775 samples, at least 15821 must be
    // dark. The rest leaves room for texts and icons.
    EXPECT_GT(dark * 10, total * 8) << dark << " of " << total;
    // The buttons and labels read in Japanese, none in English.
    QStringList texts;
    // findChildren goes down through all levels, so buttons inside the dialog's nested widgets are
    // collected too.
    for (auto* b : dlg->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) texts << b->text();
    for (auto* l : dlg->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    const QString all = texts.join('|');
    EXPECT_TRUE(all.contains(QString::fromUtf8("キャンセル"))) << all.toStdString();
    for (const char* english : {"Cancel", "Look in", "Choose", "Directory:", "Files of type"})
        EXPECT_FALSE(all.contains(english)) << english << " in " << all.toStdString();
    dlg->reject();
    qApp->setStyleSheet(old_sheet);
}
