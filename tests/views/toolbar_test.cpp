// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/toolbar.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/common/fake_playback.h"
#include "tests/views/views_test_util.h"
#include "views/filter_sort.h"
#include "views/hover_button.h"
#include "views/toolbar_menus.h"

namespace velmora {
namespace {

using test::record;

// Keeps the menu's own order, so a comparison checks the order of the entries as well as their
// texts.
std::vector<std::string> entries(const QMenu* m) {
    std::vector<std::string> out;
    for (const QAction* a : m->actions()) out.push_back(a->text().toStdString());
    return out;
}

// Returns the first action with exactly this text, or nullptr when there is none.
QAction* entry(const QMenu* m, const std::string& text) {
    for (QAction* a : m->actions())
        if (a->text().toStdString() == text) return a;
    return nullptr;
}

// Same name as the QMenu version, so tests read the field menu and the value menu alike although
// they are different widget types.
std::vector<std::string> entries(const PopupList* m) { return m->entries(); }

// Chooses the entry of that text as a click on it would.
void choose(PopupList* m, const std::string& text) {
    // Both iterators below must come from the same container, so the list is fetched once and held
    // here.
    const auto& e = m->entries();
    const auto it = std::find(e.begin(), e.end(), text);
    // A fatal assertion leaves only this helper, not the calling test; it keeps a missing text
    // from being turned into an index past the end.
    ASSERT_NE(it, e.end()) << text;
    m->choose(static_cast<int>(it - e.begin()));
}

// The field menu's entries in the order they must appear. The default field, ジャンル, is the last of
// them.
const std::vector<std::string> FIELDS = {"タイトル", "アルバム", "アーティスト", "ジャンル"};

// The toolbar's calls to the rest of the window, logged.
struct ToolbarLog : FolderCommands, ViewSwitch {
    std::vector<std::string> log;
    void add_folder() override { log.push_back("add folder"); }
    void show_folder_removal_menu(const QPoint&) override { log.push_back("folder menu"); }
    void update_folder_removal_menu() override { log.push_back("folder menu rebuilt"); }
    void toggle_album_grid_view() override { log.push_back("toggle grid"); }
    void show_list_view() override { log.push_back("list view"); }
};

// The toolbar over a real library and list, with every upward call logged.
struct ToolbarFixture {
    // The order of these members matters. Each is built from the ones above it, and destruction
    // runs backwards, so bar and list are gone before the window they were given, which therefore
    // cannot delete them a second time as its children.
    test::LibraryFixture lib;
    FilterSort filter{lib.library};
    TreePhotoCache cache;
    test::FakeThumbnailSource source;
    ThumbnailProvider thumbs{cache, source.io()};
    QWidget window;
    test::PickedSongs picks;
    SongList list{&window, filter, thumbs, [](const std::string&) { return std::nullopt; }, {}, picks};
    ToolbarLog calls;
    // A reference to the vector inside calls, so it has to be declared after it. The toolbar's
    // calls and the list's signal end up in one log, which makes their relative order testable.
    std::vector<std::string>& log = calls.log;
    Toolbar bar{&window, &window, filter, list, calls, calls};

    ToolbarFixture() {
        // Adds "grid" whenever the list reports a refill.
        QObject::connect(&list, &SongList::refilled, [this] { log.push_back("grid"); });
    }
    // Reads the rows in the order the list shows them, so a comparison covers both the filter and
    // the sort.
    std::vector<std::string> shown_paths() {
        std::vector<std::string> out;
        for (int r = 0; r < list.list_model().row_count(); ++r)
            out.push_back(list.list_model().row_values(r).filepath());
        return out;
    }
    std::string field_text() { return bar.target_val_lbl()->text().toStdString(); }
    std::string value_text() { return bar.filter_val_lbl()->text().toStdString(); }
};

TEST(FilterValues, DistinctSortedWithoutEmptyTexts) {
    const auto songs = [] {
        // Genres contain a duplicate, an empty text and two spellings that differ in case. Artists
        // are "A" for odd i and empty for even i; titles are "s" for i = 0, 3 and 6 and "t" for
        // the rest.
        std::vector<Song> v(8);
        const char* genres[] = {"rock", "Rock", "", "Unknown", "ポップ", "Jazz", "Rock", "邦楽"};
        for (int i = 0; i < 8; ++i) {
            v[i].id = i + 1;
            v[i].genre = genres[i];
            v[i].artist = i % 2 ? "A" : "";
            v[i].title = i % 3 ? "t" : "s";
        }
        return v;
    }();
    // The order is by character code: capitals before lower case, Latin before kana, kana before
    // kanji. "Rock" and "rock" stay separate values, and "Unknown" is kept like any other text.
    EXPECT_EQ(collect_filter_values(songs, "ジャンル"),
              (std::vector<std::string>{"Jazz", "Rock", "Unknown", "rock", "ポップ", "邦楽"}));
    EXPECT_EQ(collect_filter_values(songs, "アーティスト"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(collect_filter_values(songs, "タイトル"), (std::vector<std::string>{"s", "t"}));
    // A label that is not one of the fields falls back to the genre.
    EXPECT_EQ(collect_filter_values(songs, "unknown label"), collect_filter_values(songs, "ジャンル"));
    EXPECT_TRUE(collect_filter_values({}, "タイトル").empty());
}

TEST(SelectorTexts, MarkAndAllValues) {
    EXPECT_EQ(field_button_text("アーティスト"), "アーティスト ∨");
    // An empty value means that no filter is set, and the button shows that as すべて.
    EXPECT_EQ(value_button_text(""), "すべて ∨");
    EXPECT_EQ(value_button_text("Rock"), "Rock ∨");
}

TEST(Toolbar, TextsAtCreation) {
    ToolbarFixture f;
    EXPECT_EQ(f.bar.add_folder_button()->text(), "フォルダ追加");
    EXPECT_EQ(f.bar.clear_folder_button()->text(), "フォルダ解除 ∨");
    EXPECT_EQ(f.bar.album_view_button()->text(), "アルバム表示");
    EXPECT_EQ(f.bar.reset_button()->text(), "絞り込み解除");
    EXPECT_EQ(f.field_text(), "ジャンル ∨");
    EXPECT_EQ(f.value_text(), "すべて ∨");
    // Both menus stay empty until update_filter_combo_values() fills them for the first time.
    EXPECT_TRUE(f.bar.target_menu()->actions().isEmpty());
    EXPECT_TRUE(f.bar.val_menu()->entries().empty());
    EXPECT_EQ(f.bar.clear_folder_button()->label()->palette().color(QPalette::WindowText), QColor("#ff5555"));
    EXPECT_EQ(f.bar.add_folder_button()->label()->palette().color(QPalette::WindowText), QColor("#ff7200"));
    EXPECT_FALSE(f.bar.target_menu()->isTearOffEnabled());
}

TEST(Toolbar, GeneralRefreshOnAnEmptyLibrary) {
    ToolbarFixture f;
    f.bar.update_filter_combo_values();
    EXPECT_EQ(entries(f.bar.target_menu()), FIELDS);
    // The entry for no filter is there even when the library has no values to offer.
    EXPECT_EQ(entries(f.bar.val_menu()), (std::vector<std::string>{"すべて"}));
    EXPECT_EQ(f.list.list_model().row_count(), 0);
}

TEST(Toolbar, GeneralRefreshBuildsMenusThenFolderMenuThenList) {
    ToolbarFixture f;
    // Six songs give four genres: "Rock" occurs twice and the empty genre of /m/3 gets no entry.
    // /m/3 is still listed, so the list has six rows.
    f.lib.add({record("/m/1", "t1", "al", "ar", "rock"), record("/m/2", "t2", "al", "ar", "Rock"),
               record("/m/3", "t3", "al", "ar", ""), record("/m/4", "t4", "al", "ar", "Unknown"),
               record("/m/5", "t5", "al", "ar", "アニメ"), record("/m/6", "t6", "al", "ar", "Rock")});
    f.bar.update_filter_combo_values();
    EXPECT_EQ(entries(f.bar.target_menu()), FIELDS);
    EXPECT_EQ(entries(f.bar.val_menu()),
              (std::vector<std::string>{"すべて", "Rock", "Unknown", "rock", "アニメ"}));
    // The exact log shows that the folder menu is rebuilt once, before the list is refilled once.
    EXPECT_EQ(f.log, (std::vector<std::string>{"folder menu rebuilt", "grid"}));
    EXPECT_EQ(f.list.list_model().row_count(), 6);

    // A second refresh rebuilds rather than appends.
    f.bar.update_filter_combo_values();
    EXPECT_EQ(entries(f.bar.target_menu()), FIELDS);
    // Four genres plus すべて; appending would have given ten.
    EXPECT_EQ(f.bar.val_menu()->entry_count(), 5);
}

TEST(Toolbar, ChoosingFieldAndValueThroughTheMenus) {
    ToolbarFixture f;
    // "Rock" is the genre of /m/1 and /m/3 but the artist of /m/2. A value wrongly carried over to
    // the artist field would therefore still match a song and leave one row instead of three.
    f.lib.add({record("/m/1", "t1", "al", "Zed", "Rock"), record("/m/2", "t2", "al", "Rock", "Pop"),
               record("/m/3", "t3", "al", "Amy", "Rock")});
    f.bar.update_filter_combo_values();

    choose(f.bar.val_menu(), "Rock");
    EXPECT_EQ(f.value_text(), "Rock ∨");
    EXPECT_EQ(f.shown_paths(), (std::vector<std::string>{"/m/1", "/m/3"}));
    // Choosing a value does not rebuild the menus.
    EXPECT_EQ(entries(f.bar.val_menu()), (std::vector<std::string>{"すべて", "Pop", "Rock"}));

    // The field change clears the value even though "Rock" is also an artist.
    entry(f.bar.target_menu(), "アーティスト")->trigger();
    QApplication::processEvents();  // the old entries go away here
    EXPECT_EQ(f.filter.state().current_filter_target, "アーティスト");
    EXPECT_EQ(f.filter.state().current_filter_value, "");
    EXPECT_EQ(f.field_text(), "アーティスト ∨");
    EXPECT_EQ(f.value_text(), "すべて ∨");
    EXPECT_EQ(entries(f.bar.val_menu()), (std::vector<std::string>{"すべて", "Amy", "Rock", "Zed"}));
    EXPECT_EQ(f.shown_paths().size(), 3u);

    choose(f.bar.val_menu(), "Zed");
    EXPECT_EQ(f.shown_paths(), (std::vector<std::string>{"/m/1"}));
    // The entry すべて is not taken as a value to search for; it clears the filter, so the three
    // songs return.
    choose(f.bar.val_menu(), "すべて");
    EXPECT_EQ(f.value_text(), "すべて ∨");
    EXPECT_EQ(f.shown_paths().size(), 3u);
}

TEST(Toolbar, ResetSwitchesToTheListAndRestoresTheStart) {
    ToolbarFixture f;
    f.lib.add({record("/m/1", "b", "al", "ar", "Rock"), record("/m/2", "a", "al", "ar", "Pop")});
    f.bar.set_filter_target("タイトル");
    f.bar.set_filter_value("a");
    // Written straight into the state, without going through the list, to give the reset a sort
    // that differs from the default.
    f.filter.state().current_sort_column = "title";
    f.filter.state().sort_ascending = false;
    f.log.clear();

    f.bar.reset_all_filters();
    EXPECT_EQ(f.filter.state(), FilterSortState{});
    // The switch to the list view must come before anything else the reset logs.
    EXPECT_EQ(f.log.front(), "list view");
    EXPECT_EQ(f.field_text(), "ジャンル ∨");
    EXPECT_EQ(f.value_text(), "すべて ∨");
    // The old sort, title descending, would also put "b" before "a", so this order alone does not
    // prove that the sort was reset. The heading checked next does, with its mark on the track
    // column.
    EXPECT_EQ(f.shown_paths(), (std::vector<std::string>{"/m/1", "/m/2"}));
    EXPECT_EQ(f.list.list_model().heading(COL_TRACK), QString("曲順 ▲"));
}

TEST(Toolbar, AVanishedValueStaysInForce) {
    ToolbarFixture f;
    f.lib.add(
        {record("/a/1", "t1", "al", "ar", "Rock", "/a"), record("/b/1", "t2", "al", "ar", "Pop", "/b")});
    f.bar.update_filter_combo_values();
    f.bar.set_filter_value("Rock");
    // The songs go from the database first, then the library is reloaded, and only then can the
    // refresh build the value menu without "Rock".
    f.lib.db.delete_folder("/a");
    f.lib.library.load_songs_from_db();
    f.bar.update_filter_combo_values();
    EXPECT_EQ(f.value_text(), "Rock ∨");
    EXPECT_EQ(entries(f.bar.val_menu()), (std::vector<std::string>{"すべて", "Pop"}));
    // The filter still asks for "Rock", so the list is empty although /b/1 remains in the library.
    EXPECT_EQ(f.list.list_model().row_count(), 0);
}

TEST(Toolbar, LabelAndFramePressesActTheSame) {
    ToolbarFixture f;
    f.window.resize(1200, 100);
    f.window.show();
    QApplication::processEvents();
    f.bar.update_filter_combo_values();
    f.log.clear();

    // A row uses one of the two results: a menu that must open, or, when menu is null, the text
    // that must be logged.
    struct Button {
        HoverButton* button;
        std::string logged;  // what a press must call
        QWidget* menu;       // or which menu must pop up
    };
    const std::vector<Button> buttons = {
        {f.bar.add_folder_button(), "add folder", nullptr},
        {f.bar.clear_folder_button(), "folder menu", nullptr},
        {f.bar.album_view_button(), "toggle grid", nullptr},
        {f.bar.reset_button(), "list view", nullptr},
        {f.bar.target_button(), "", f.bar.target_menu()},
        {f.bar.value_button(), "", f.bar.val_menu()},
    };
    for (const auto& b : buttons) {
        // Both casts are needed because the braces must hold a single type for the loop to deduce
        // it.
        for (QWidget* target : {static_cast<QWidget*>(b.button), static_cast<QWidget*>(b.button->label())}) {
            f.log.clear();
            test::send_mouse(target, QEvent::MouseButtonPress, {2, 2});
            const std::string who = b.button->text() + (target == b.button ? " frame" : " label");
            if (b.menu) {
                EXPECT_TRUE(b.menu->isVisible()) << who;
                EXPECT_TRUE(f.log.empty()) << who;
                // Closed again so that the next press, on the label of the same button, has to
                // open the menu itself.
                b.menu->hide();
            } else {
                ASSERT_FALSE(f.log.empty()) << who;
                // Compares the first entry only, which leaves room for further calls set off by
                // the same press.
                EXPECT_EQ(f.log.front(), b.logged) << who;
            }
        }
    }
    // The release does nothing more.
    f.log.clear();
    test::send_mouse(f.bar.add_folder_button(), QEvent::MouseButtonRelease, {2, 2});
    EXPECT_TRUE(f.log.empty());
}

TEST(Toolbar, MenusPopUpAtThePointer) {
    ToolbarFixture f;
    f.bar.update_filter_combo_values();
    // The point is in screen coordinates and becomes the top left corner of the menu.
    f.bar.show_val_menu(QPoint(120, 80));
    EXPECT_TRUE(f.bar.val_menu()->isVisible());
    EXPECT_EQ(f.bar.val_menu()->pos(), QPoint(120, 80));
    f.bar.val_menu()->hide();

    f.window.resize(800, 100);
    f.window.show();
    QApplication::processEvents();
    QWidget* lbl = f.bar.target_val_lbl();
    test::send_mouse(lbl, QEvent::MouseButtonPress, {3, 4});
    EXPECT_TRUE(f.bar.target_menu()->isVisible());
    // The press reports (3, 4) relative to the label, so the toolbar has to convert it to screen
    // coordinates before it opens the menu.
    EXPECT_EQ(f.bar.target_menu()->pos(), lbl->mapToGlobal(QPoint(3, 4)));
    f.bar.target_menu()->hide();
}

TEST(HoverButton, LitWhileThePointerIsOver) {
    int presses = 0;
    auto parts = create_hover_button(nullptr, "x");
    // The button is created without a parent, so the test has to own the frame.
    std::unique_ptr<HoverButton> owner(parts.frame);
    QObject::connect(parts.frame, &HoverButton::pressed, [&] { ++presses; });
    EXPECT_EQ(parts.frame->background(), QColor("#1e1e1e"));
    // Enter and leave are sent directly, so the result does not depend on where the real pointer
    // is. sendEvent() delivers at once, which allows the event to live on the stack.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(parts.frame, &enter);
    EXPECT_TRUE(parts.frame->is_hovered());
    // The label covers part of the frame with its own background, so both have to change colour
    // together.
    EXPECT_EQ(parts.label->palette().color(QPalette::Window), QColor("#333333"));
    EXPECT_EQ(parts.frame->palette().color(QPalette::Window), QColor("#333333"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(parts.frame, &leave);
    EXPECT_EQ(parts.label->palette().color(QPalette::Window), QColor("#1e1e1e"));
    EXPECT_EQ(parts.label->cursor().shape(), Qt::PointingHandCursor);

    test::send_mouse(parts.label, QEvent::MouseButtonPress, {1, 1});
    test::send_mouse(parts.frame, QEvent::MouseButtonPress, {1, 1});
    test::send_mouse(parts.frame, QEvent::MouseButtonPress, {1, 1}, Qt::RightButton);
    // The presses on the label and on the frame count once each, and the right button does not
    // count.
    EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The title field offers one entry per distinct title, without a limit.
TEST(Toolbar, GeneralRefreshWith100kTitles) {
    ToolbarFixture f;
    std::vector<SongRecord> recs;
    recs.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        recs.push_back(record("/m/" + std::to_string(i), "title " + std::to_string(i), "al", "ar", "g"));
    f.lib.add(recs);
    // Set before the refresh so that the value menu is built from titles. With the default field
    // the single genre "g" would give just two entries.
    f.bar.set_filter_target("タイトル");
    const auto t0 = std::chrono::steady_clock::now();
    f.bar.update_filter_combo_values();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The time is printed and not checked, so a slow machine does not fail the test.
    std::printf("general refresh, 100k titles in the value menu: %.1f ms\n", ms);
    // One entry for each of the 100000 titles plus すべて.
    EXPECT_EQ(f.bar.val_menu()->entry_count(), 100001);
    EXPECT_EQ(f.list.list_model().row_count(), 100000);
    QApplication::processEvents();  // the replaced entries are deleted here
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(PopupList, AClickOnAnEntryChoosesItAndCloses) {
    QWidget window;
    PopupList menu(&window, "#ff7200");
    std::vector<int> chosen;
    QObject::connect(&menu, &PopupList::chosen, [&](int i) { chosen.push_back(i); });
    menu.set_entries({"すべて", "Jazz", "Rock"});
    menu.popup(QPoint(50, 60));
    QApplication::processEvents();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), QPoint(50, 60));
    // The popup has to be tall enough to show its three entries without scrolling.
    EXPECT_GE(menu.height(), 3 * menu.list_view()->sizeHintForRow(0));

    QListView* v = menu.list_view();
    // visualRect() gives viewport coordinates, so the click below is sent to the viewport and not
    // to the list view around it. Row 2 is "Rock".
    const QPoint at = v->visualRect(v->model()->index(2, 0)).center();
    test::click(v->viewport(), at);
    EXPECT_EQ(chosen, (std::vector<int>{2}));
    EXPECT_FALSE(menu.isVisible());

    menu.choose(7);  // out of range: nothing
    EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
}  // namespace velmora
