// SPDX-License-Identifier: GPL-3.0-or-later
// The transport buttons, the seek bar and the volume bar for keyboard and
// screen-reader users: Tab order, keys, accessible roles, names and values,
// and the focus outline only after a focus from the keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "controls/control_accessibility.h"
#include "controls/seek_bar.h"
#include "controls/transport_buttons.h"
#include "controls/volume_bar.h"
#include "tests/common/fake_playback.h"
#include "tests/common/test_util.h"

// Qt's own entry for a key press that shortcuts may take (QtGui exports it
// for its test library).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

using namespace velmora;

namespace {

// The bottom bar's three controls in one window, in the composer's Tab order.
struct Bar {
    // state and log are references into playback, so it has to be declared before them. The window
    // comes later and is therefore destroyed first, taking its child controls with it while
    // playback and mixer still exist.
    test::FakePlayback playback;
    test::BusyMixer mixer;
    PlaybackState& state = playback.state;
    std::vector<std::string>& log = playback.log;
    QWidget window;
    TransportButtons* buttons;
    SeekBarFrame* seek;
    VolumeFrame* volume;
    int shortcut_hits = 0;
    Bar() {
        auto* lay = new QVBoxLayout(&window);
        seek = new SeekBarFrame(playback, &window);
        buttons = new TransportButtons(playback, state, mixer, &window);
        // Set before the volume bar is built. The tests count from this 20: the first step up
        // gives 25, and the accessible value reads 20.
        state.current_volume_val = 20;
        volume = new VolumeFrame(playback, state, &window);
        lay->addWidget(seek);
        auto* row = new QHBoxLayout;
        row->addWidget(buttons);
        row->addWidget(volume);
        lay->addLayout(row);
        // Only the links from the last button to the seek bar and on to the volume bar are made
        // here; the order among the buttons is not set by this struct.
        QWidget::setTabOrder(buttons->btn_repeat, seek->canvas());
        QWidget::setTabOrder(seek->canvas(), volume->canvas());
        // The window's own Space shortcut (play/pause) stands by.
        auto* sc = new QShortcut(QKeySequence(Qt::Key_Space), &window);
        QObject::connect(sc, &QShortcut::activated, [this] { ++shortcut_hits; });
        window.resize(900, 160);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // Qt reports a focus widget only for an active window, so the focus checks depend on this
        // wait of at most two seconds.
        test::pump_until([&] { return window.isActiveWindow(); }, 2000);
    }
    // Delivers one press and release straight to `w`, whether or not it has the focus. If a
    // shortcut takes the key, the widget gets neither event, so a Space shows up either in
    // shortcut_hits or in the log.
    void key(QWidget* w, int k) {
        // A shortcut of the window gets its chance first, as with a real key.
        if (qt_sendShortcutOverrideEvent(w, 0, k, Qt::NoModifier, QString(), false, 1)) return;
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // Real Tab (or Backtab) presses, as the window passes them on, until `w`
    // has the focus.
    void tab_to(QWidget* w, int k = Qt::Key_Tab) {
        // Sends nothing when `w` already has the focus, which then keeps the reason it came with.
        // The limit of 20 presses ends the loop if `w` cannot be reached.
        for (int i = 0; i < 20 && QApplication::focusWidget() != w; ++i) {
            QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QApplication::sendEvent(from, &press);
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
            // The press has usually moved the focus by now, so the release goes to the new holder,
            // as it would from a real keyboard.
            QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                                    &release);
            QApplication::processEvents();
        }
        ASSERT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
    }
    // Joins the calls logged since the last take and empties the log, so each expectation covers
    // only the steps just before it. Entries \"pos 15\" and \"seek 15\" come back as \"pos 15,
    // seek 15\"; no calls give an empty string.
    std::string take_log() {
        std::string out;
        for (const auto& l : log) out += (out.empty() ? "" : ", ") + l;
        log.clear();
        return out;
    }
};

// Counts the orange pixels in `r`, whose right and bottom edges are included. A pixel of 230, 110,
// 30 counts; white does not, since its green and blue are too high. `r` has to lie inside the
// image.
int accent_pixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 70 && c.green() < 150 && c.blue() < 60) ++n;
        }
    return n;
}

}  // namespace

TEST(ControlKeyboard, TabGoesThroughTheButtonsThenTheSeekAndVolumeBars) {
    Bar bar;
    const std::vector<QWidget*> order = {
        bar.buttons->btn_shuffle, bar.buttons->btn_prev, bar.buttons->btn_play, bar.buttons->btn_next,
        bar.buttons->btn_repeat,  bar.seek->canvas(),    bar.volume->canvas()};
    for (QWidget* w : order) {
        // With TabFocus a click does not move the focus to the control.
        EXPECT_EQ(w->focusPolicy(), Qt::TabFocus) << w->objectName().toStdString();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    // Tab from each to the next, as the window passes a Tab key on.
    order.front()->setFocus(Qt::TabFocusReason);
    // Each Tab goes to whichever widget has the focus, so one wrong link makes the later steps
    // fail too; the message names the widget that was left.
    for (size_t i = 1; i < order.size(); ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i])
            << "after " << order[i - 1]->objectName().toStdString();
    }
}

TEST(ControlKeyboard, SpaceAndEnterPressAFocusedButtonInsteadOfTheWindowsShortcut) {
    Bar bar;
    struct Case {
        QLabel* label;
        int key;
        const char* expected;
    };
    // The keys are spread over the buttons so that Space, Return and the keypad's Enter are all
    // covered. Each expected text is the whole log after a single press, so a button that fired
    // twice would fail.
    const std::vector<Case> cases = {
        {bar.buttons->btn_play, Qt::Key_Space, "play"},
        {bar.buttons->btn_next, Qt::Key_Return, "next"},
        {bar.buttons->btn_prev, Qt::Key_Enter, "prev"},
        {bar.buttons->btn_shuffle, Qt::Key_Space, "shuffle on"},
        {bar.buttons->btn_repeat, Qt::Key_Space, "repeat 1"},
    };
    for (const auto& c : cases) {
        // The focus has to arrive by Tab: a button focused in another way leaves Space to the
        // window, as the last test shows.
        bar.tab_to(c.label);
        bar.key(c.label, c.key);
        EXPECT_EQ(bar.take_log(), c.expected) << c.label->objectName().toStdString();
    }
    // Three of the cases press Space, and none of them may reach the window's shortcut.
    EXPECT_EQ(bar.shortcut_hits, 0);
    // Other keys do nothing to a button.
    bar.key(bar.buttons->btn_play, Qt::Key_A);
    EXPECT_EQ(bar.take_log(), "");
}

TEST(ControlKeyboard, ArrowsMoveTheBars) {
    Bar bar;
    SeekCanvas* seek = bar.seek->canvas();
    VolumeCanvas* vol = bar.volume->canvas();
    // No song: the seek bar does nothing.
    bar.key(seek, Qt::Key_Right);
    EXPECT_EQ(bar.take_log(), "");
    // Starts at 10 of 60 seconds. One arrow press moves by 5, so Right gives 15, logged first as
    // the shown position and then as the seek.
    seek->show_playback(10, 60, true);
    bar.key(seek, Qt::Key_Right);
    EXPECT_EQ(bar.take_log(), "pos 15, seek 15");
    bar.key(seek, Qt::Key_Left);
    // Down steps back just as Left does: 15 to 10, then 10 to 5.
    bar.key(seek, Qt::Key_Down);
    EXPECT_EQ(bar.take_log(), "pos 10, seek 10, pos 5, seek 5");
    bar.key(seek, Qt::Key_Home);
    EXPECT_EQ(bar.take_log(), "pos 0, seek 0");
    bar.key(seek, Qt::Key_Left);  // stays at the start
    EXPECT_EQ(bar.take_log(), "pos 0, seek 0");

    // From the starting volume of 20, Right and Up each add 5 and Left takes 5 away: 25, 30, 25.
    bar.key(vol, Qt::Key_Right);
    bar.key(vol, Qt::Key_Up);
    bar.key(vol, Qt::Key_Left);
    EXPECT_EQ(bar.take_log(), "volume 25, volume 30, volume 25");
    EXPECT_EQ(vol->control().volume(), 25);
    bar.key(vol, Qt::Key_End);
    bar.key(vol, Qt::Key_Right);
    bar.key(vol, Qt::Key_Home);
    bar.key(vol, Qt::Key_Down);
    // Right at 100 and Down at 0 stay at the limit but are still logged, so four keys give four
    // entries.
    EXPECT_EQ(bar.take_log(), "volume 100, volume 100, volume 0, volume 0");
}

TEST(ControlAccessibility, ButtonsAndBarsHaveRolesNamesValuesAndActions) {
    Bar bar;
    QAccessibleInterface* play = QAccessible::queryAccessibleInterface(bar.buttons->btn_play);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->role(), QAccessible::Button);
    EXPECT_EQ(play->text(QAccessible::Name), QString::fromUtf8("再生/一時停止"));
    ASSERT_NE(play->actionInterface(), nullptr);
    // The press action works without the focus and logs the same call as a key press.
    play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bar.take_log(), "play");
    QAccessibleInterface* shuffle = QAccessible::queryAccessibleInterface(bar.buttons->btn_shuffle);
    EXPECT_TRUE(shuffle->state().checkable);
    EXPECT_FALSE(shuffle->state().checked);
    // The state is changed directly, with no signal or new query, so the interface already held
    // has to read it afresh each time.
    bar.state.is_shuffle = true;
    EXPECT_TRUE(shuffle->state().checked);
    EXPECT_EQ(shuffle->text(QAccessible::Description), QString::fromUtf8("オン"));

    QAccessibleInterface* vol = QAccessible::queryAccessibleInterface(bar.volume->canvas());
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->role(), QAccessible::Slider);
    EXPECT_EQ(vol->text(QAccessible::Name), QString::fromUtf8("音量"));
    ASSERT_NE(vol->valueInterface(), nullptr);
    EXPECT_EQ(vol->valueInterface()->currentValue().toDouble(), 20);
    EXPECT_EQ(vol->valueInterface()->maximumValue().toDouble(), 100);
    // Setting the value through accessibility has to reach the playback side as well, not just
    // change the reported number.
    vol->valueInterface()->setCurrentValue(64);
    EXPECT_EQ(bar.take_log(), "volume 64");
    EXPECT_EQ(vol->text(QAccessible::Value), "64%");

    QAccessibleInterface* seek = QAccessible::queryAccessibleInterface(bar.seek->canvas());
    ASSERT_NE(seek, nullptr);
    EXPECT_EQ(seek->role(), QAccessible::Slider);
    EXPECT_EQ(seek->text(QAccessible::Name), QString::fromUtf8("再生位置"));
    // The maximum of the seek bar is the song's length in seconds, here 245, and fractions of a
    // second are kept in the position.
    bar.seek->canvas()->show_playback(12.5, 245, true);
    EXPECT_EQ(seek->valueInterface()->currentValue().toDouble(), 12.5);
    EXPECT_EQ(seek->valueInterface()->maximumValue().toDouble(), 245);
    seek->valueInterface()->setCurrentValue(100);
    EXPECT_EQ(bar.take_log(), "pos 100, seek 100");
    // 100 seconds are one minute and 40 seconds, so the spoken value is 01:40.
    EXPECT_EQ(seek->text(QAccessible::Value), "01:40");
}

TEST(ControlFocus, OutlinedInTheAccentOnlyWhenFocusedFromTheKeyboard) {
    Bar bar;
    VolumeCanvas* vol = bar.volume->canvas();
    SeekCanvas* seek = bar.seek->canvas();
    QLabel* play = bar.buttons->btn_play;
    // Only the top pixel row is examined, where the outline runs, so accent colour used further
    // inside a bar is not counted.
    const auto border = [](QWidget* w) { return QRect(0, 0, w->width(), 1); };

    // A focus given by the program (or a click): no outline anywhere.
    for (QWidget* w : std::vector<QWidget*>{vol, seek, play}) {
        // Each round moves the focus to another control and then checks all three, so an outline
        // left behind on the previous one is caught too.
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(accent_pixels(vol->grab().toImage(), border(vol)), 0);
        EXPECT_EQ(accent_pixels(seek->grab().toImage(), border(seek)), 0);
        EXPECT_FALSE(bar.buttons->focus_ring()->isVisible());
    }
    // The loop above left the focus on the play button, so real Tab presses go through next,
    // repeat and the seek bar before reaching the volume bar.
    bar.tab_to(vol);
    QApplication::processEvents();
    EXPECT_TRUE(vol->shows_keyboard_focus());
    EXPECT_GT(accent_pixels(vol->grab().toImage(), border(vol)), 50);
    bar.tab_to(seek, Qt::Key_Backtab);
    QApplication::processEvents();
    EXPECT_FALSE(vol->shows_keyboard_focus());
    EXPECT_EQ(accent_pixels(vol->grab().toImage(), border(vol)), 0);
    // The limit is higher than for the volume bar because the seek bar has a row of its own, while
    // the volume bar shares one with the buttons.
    EXPECT_GT(accent_pixels(seek->grab().toImage(), border(seek)), 200);
    // The play button comes before the seek bar in the order, so Tab has to run past the volume
    // bar and wrap round to the first button.
    bar.tab_to(play);
    QApplication::processEvents();
    const QWidget* ring = bar.buttons->focus_ring();
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->geometry().contains(play->geometry()));
    // The ring is a widget of its own around the button, so it shows in a picture of the whole
    // button group and its position is used to find its top row there.
    const QImage shot = bar.buttons->grab().toImage();
    EXPECT_GT(accent_pixels(shot, QRect(ring->x(), ring->y(), ring->width(), 1)), 20);
    // Nothing of the outline inside the button: its icon is unchanged.
    const QImage icon = play->grab().toImage();
    EXPECT_EQ(accent_pixels(icon, QRect(0, 0, icon.width(), 1)), 0);
    play->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(ring->isVisible());
}

TEST(ControlFocus, KeyboardFocusOnlyFromARealTabKey) {
    // `previous` is whether the focus counted as the keyboard's before, and `tab_key` whether a
    // Tab key was really pressed.
    struct Case {
        Qt::FocusReason reason;
        bool previous;
        bool tab_key;
        bool expected;
    };
    // The Tab reasons count only together with a real key. Mouse and other reasons give false even
    // when the previous state was true. A window becoming active again restores the previous
    // state, whatever the key flag says.
    const std::vector<Case> cases = {
        {Qt::TabFocusReason, false, true, true},
        {Qt::BacktabFocusReason, false, true, true},
        // Qt's move off a widget being hidden: the Tab reason, no key.
        {Qt::TabFocusReason, false, false, false},
        {Qt::BacktabFocusReason, true, false, false},
        {Qt::MouseFocusReason, true, true, false},
        {Qt::OtherFocusReason, true, false, false},
        {Qt::ActiveWindowFocusReason, true, false, true},
        {Qt::ActiveWindowFocusReason, false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboard_focus_after(c.reason, c.previous, c.tab_key), c.expected)
            << int(c.reason) << " " << c.previous << " " << c.tab_key;
}

TEST(ControlFocus, AListHiddenAfterAClickLeavesSpaceToTheWindow) {
    Bar bar;
    // The list before the buttons in the Tab order, as in the window.
    auto* list = new QWidget(&bar.window);
    list->setObjectName("list");
    list->setFocusPolicy(Qt::StrongFocus);
    bar.window.layout()->addWidget(list);
    QWidget::setTabOrder(list, bar.buttons->btn_shuffle);
    QApplication::processEvents();
    // A click on the list, then the view switched: Qt moves the focus on.
    list->setFocus(Qt::MouseFocusReason);
    list->hide();
    QApplication::processEvents();
    QLabel* shuffle = bar.buttons->btn_shuffle;
    // Hiding the focused list makes Qt pass the focus to the next widget with a Tab reason, though
    // no key was pressed. The remaining steps mean nothing unless the shuffle button got it, hence
    // ASSERT.
    ASSERT_EQ(QApplication::focusWidget(), shuffle);
    EXPECT_FALSE(bar.buttons->focus_ring()->isVisible());
    bar.key(shuffle, Qt::Key_Space);
    bar.key(shuffle, Qt::Key_Return);
    EXPECT_EQ(bar.take_log(), "");
    // Space went to the window's shortcut, giving the one hit. Return has no shortcut here and the
    // button ignored it, so the log stayed empty.
    EXPECT_EQ(bar.shortcut_hits, 1);
    // A real Tab and Backtab back: now the button is the keyboard's.
    bar.tab_to(bar.buttons->btn_prev);
    // The button had the focus already, and tab_to would have sent no key for it. Leaving to the
    // previous-song button and coming back makes the focus arrive by a real key.
    bar.tab_to(shuffle, Qt::Key_Backtab);
    EXPECT_TRUE(bar.buttons->focus_ring()->isVisible());
    bar.key(shuffle, Qt::Key_Space);
    EXPECT_EQ(bar.take_log(), "shuffle on");
    // Still 1: this second Space was taken by the button and did not reach the shortcut.
    EXPECT_EQ(bar.shortcut_hits, 1);
}
