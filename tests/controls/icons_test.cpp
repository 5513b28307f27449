// SPDX-License-Identifier: GPL-3.0-or-later
// Generated transport icons and the buttons that show them: pixel properties
// of the drawings and of the reduced icons, hover and toggle behaviour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "controls/control_icons.h"
#include "controls/transport_buttons.h"
#include "tests/common/fake_playback.h"

namespace velmora {
namespace {

constexpr double PI = 3.14159265358979323846;

// Clockwise degrees from 12 o'clock of a pixel's centre around (c, c).
double phi_of(int x, int y, double c) {
    double phi = std::atan2(y + 0.5 - c, x + 0.5 - c) * 180.0 / PI + 90.0;
    if (phi < 0) phi += 360.0;
    return phi;
}
double radius_of(int x, int y, double c) { return std::hypot(x + 0.5 - c, y + 0.5 - c); }

QRgb rgba(int r, int g, int b, int a = 255) { return qRgba(r, g, b, a); }
QRgb px(const QImage& img, int x, int y) { return img.convertToFormat(QImage::Format_ARGB32).pixel(x, y); }
bool near(QRgb got, QRgb want, int tol) {
    return std::abs(qRed(got) - qRed(want)) <= tol && std::abs(qGreen(got) - qGreen(want)) <= tol &&
           std::abs(qBlue(got) - qBlue(want)) <= tol && std::abs(qAlpha(got) - qAlpha(want)) <= tol;
}
std::string str(QRgb c) {
    return "(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)) +
           "," + std::to_string(qAlpha(c)) + ")";
}
int count_differences(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) n += x.pixel(i, j) != y.pixel(i, j);
    return n;
}

TEST(RingSegmentColour, SampleColoursOfTheThreeStretches) {
    struct Case {
        int k;
        Rgb colour;
    };
    const std::vector<Case> cases = {
        {0, {255, 106, 0}},    {1, {254, 105, 1}},   {59, {255, 53, 63}},  {118, {255, 0, 126}},
        {119, {254, 0, 127}},  {178, {204, 0, 190}}, {237, {153, 0, 254}}, {238, {153, 0, 254}},
        {300, {205, 54, 125}}, {359, {254, 105, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(ring_segment_colour(c.k), c.colour) << "k = " << c.k;
}

TEST(RingSegmentColour, TruncationGivesRed254OnlyWhereItShould) {
    // The first stretch runs from red 255 to red 255; truncation in double
    // precision drops exactly these segments to 254.
    const std::set<int> red_254 = {1, 3, 7, 9, 15, 29};
    for (int k = 0; k <= 118; ++k)
        EXPECT_EQ(ring_segment_colour(k).r, red_254.count(k) ? 254 : 255) << "k = " << k;
    for (int k = 0; k < 360; ++k) {
        const Rgb c = ring_segment_colour(k);
        ASSERT_TRUE(c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255) << k;
    }
}

// The unreduced drawing: every pixel of the sharp ring shows the last segment
// that covers its angle.
TEST(PlayButtonCanvas, RingPixelsCarryTheirSegmentColour) {
    const QImage canvas = render_play_button_canvas(56, false, false).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(canvas.size(), QSize(168, 168));
    const double c = 84;
    struct Case {
        int from_deg;   // pixels whose angle lies in (from + 0.1, from + 0.9)
        QRgb expected;  // segment colour at full alpha
    };
    const std::vector<Case> cases = {
        {0, rgba(254, 105, 2)},  // segment 359 overlaps segment 0 and is painted later
        {1, rgba(254, 105, 1)},  // k = 1: red 254
        {59, rgba(255, 53, 63)},  {119, rgba(254, 0, 127)},  {178, rgba(204, 0, 190)},
        {238, rgba(153, 0, 254)}, {300, rgba(205, 54, 125)}, {359, rgba(254, 105, 2)},
    };
    for (const auto& cs : cases) {
        int seen = 0;
        for (int y = 0; y < 168; ++y)
            for (int x = 0; x < 168; ++x) {
                const double r = radius_of(x, y, c), phi = phi_of(x, y, c);
                if (r < 64.5 || r > 71.5 || phi <= cs.from_deg + 0.1 || phi >= cs.from_deg + 0.9) continue;
                ++seen;
                EXPECT_EQ(canvas.pixel(x, y), cs.expected) << "angle " << cs.from_deg << " at " << x << ","
                                                           << y << " got " << str(canvas.pixel(x, y));
            }
        EXPECT_GT(seen, 0) << cs.from_deg;
    }
}

TEST(PlayButtonCanvas, RingGrowsInwardFromItsCircleAndTheDiscCoversItsInnerEdge) {
    for (bool hover : {false, true}) {
        const QImage canvas =
            render_play_button_canvas(56, false, hover).convertToFormat(QImage::Format_ARGB32);
        const QRgb disc = hover ? rgba(0x38, 0x38, 0x38) : rgba(0x21, 0x21, 0x21);
        // Straight down from the centre; pixel row y has its centre at y + 0.5 - 84 below it.
        const int x = 84;
        auto ring_colour = [&](int y) {
            const Rgb k = ring_segment_colour(static_cast<int>(phi_of(x, y, 84)));
            return rgba(k.r, k.g, k.b);
        };
        EXPECT_EQ(canvas.pixel(x, 84 + 40), disc) << hover;  // inside the disc, below the triangle
        EXPECT_EQ(canvas.pixel(x, 84 + 59), disc) << hover;  // radius 59.5: inside the ring's inner edge
        EXPECT_EQ(canvas.pixel(x, 84 + 61), disc) << hover;  // radius 61.5: ring pixel covered by the disc
        for (int dy : {64, 68, 71}) EXPECT_EQ(canvas.pixel(x, 84 + dy), ring_colour(84 + dy)) << dy;
        // Radius 72.5 lies beyond the bounding circle: only the blurred glow.
        const QRgb outside = canvas.pixel(x, 84 + 72);
        EXPECT_NE(outside, ring_colour(84 + 72)) << hover;
        if (hover) {
            EXPECT_EQ(qAlpha(outside), 255);  // glow over the opaque square
        } else {
            EXPECT_LT(qAlpha(outside), 255) << str(outside);
            EXPECT_GT(qAlpha(outside), 30) << str(outside);  // the glow is there
        }
    }
}

TEST(PlayButtonImage, ExactSizes) {
    for (int size : {56, 40, 90}) {
        EXPECT_EQ(generate_play_button_image(size).size(), QSize(size, size)) << size;
        EXPECT_EQ(generate_play_button_image(size, true, true).size(), QSize(size, size)) << size;
    }
    EXPECT_EQ(generate_play_button_image().size(), QSize(56, 56));
}

TEST(PlayButtonImage, GlyphDiscAndTransparentSurroundings) {
    const QImage play = generate_play_button_image(56, false, false);
    const QImage pause = generate_play_button_image(56, true, false);
    const QImage play_hover = generate_play_button_image(56, false, true);
    // Centre: inside the triangle, between the pause bars.
    EXPECT_TRUE(near(px(play, 28, 28), rgba(255, 255, 255), 10)) << str(px(play, 28, 28));
    EXPECT_TRUE(near(px(pause, 28, 28), rgba(0x21, 0x21, 0x21), 10)) << str(px(pause, 28, 28));
    // Middle of the left pause bar (x = -4.25); left of the triangle there.
    EXPECT_TRUE(near(px(pause, 23, 28), rgba(255, 255, 255), 10)) << str(px(pause, 23, 28));
    EXPECT_TRUE(near(px(play, 18, 28), rgba(0x21, 0x21, 0x21), 10)) << str(px(play, 18, 28));
    // The inner disc lightens with hover.
    EXPECT_TRUE(near(px(play, 28, 44), rgba(0x21, 0x21, 0x21), 6)) << str(px(play, 28, 44));
    EXPECT_TRUE(near(px(play_hover, 28, 44), rgba(0x38, 0x38, 0x38), 6)) << str(px(play_hover, 28, 44));
    // Corners: beyond the glow without hover; outside the rounded square with it.
    for (const QImage* img : {&play, &play_hover})
        for (auto [x, y] : {std::pair{0, 0}, {55, 0}, {0, 55}, {55, 55}})
            EXPECT_LE(qAlpha(px(*img, x, y)), 3) << x << "," << y << " " << str(px(*img, x, y));
    // Edge middle: the hover square is opaque, without it only a faint glow.
    EXPECT_EQ(qAlpha(px(play_hover, 0, 28)), 255);
    EXPECT_LT(qAlpha(px(play, 0, 28)), 60);
    // The ring is opaque and orange-pink at 12 o'clock.
    const QRgb top = px(play, 28, 5);
    EXPECT_GE(qAlpha(top), 245);
    EXPECT_GT(qRed(top), 240);
}

TEST(ControlIcon, SizesAndTransparentCorners) {
    for (const char* type : {"prev", "next", "shuffle", "repeat", "other"}) {
        for (bool active : {true, false}) {
            const QImage icon = generate_control_icon(type, active, false);
            ASSERT_EQ(icon.size(), QSize(36, 36)) << type;
            for (auto [x, y] : {std::pair{0, 0}, {35, 0}, {0, 35}, {35, 35}, {18, 0}, {0, 18}})
                EXPECT_EQ(qAlpha(px(icon, x, y)), 0) << type << " " << x << "," << y;
        }
        EXPECT_EQ(generate_control_icon(type, true, true, 30, 24).size(), QSize(30, 24)) << type;
    }
}

TEST(ControlIcon, UnknownTypeIsTheBackgroundAlone) {
    const QImage bare = generate_control_icon("other");
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) ASSERT_EQ(qAlpha(px(bare, x, y)), 0) << x << "," << y;
    const QImage hover = generate_control_icon("other", true, true);
    EXPECT_TRUE(near(px(hover, 18, 18), rgba(0x38, 0x38, 0x38), 2));
    EXPECT_TRUE(near(px(hover, 18, 0), rgba(0x38, 0x38, 0x38), 2));
    EXPECT_LT(qAlpha(px(hover, 0, 0)), 40);  // rounded corner
}

TEST(ControlIcon, GlyphColourFollowsActive) {
    struct Case {
        const char* type;
        int x, y;  // a pixel well inside a glyph stroke
    };
    // prev/next bars at x = -8.25 / +8.25; triangle bodies; the repeat loop's left side.
    const std::vector<Case> cases = {
        {"prev", 9, 18}, {"prev", 20, 18}, {"next", 26, 18}, {"next", 15, 18}, {"repeat", 12, 18}};
    for (const auto& c : cases) {
        const QRgb on = px(generate_control_icon(c.type, true), c.x, c.y);
        const QRgb off = px(generate_control_icon(c.type, false), c.x, c.y);
        EXPECT_TRUE(near(on, rgba(255, 255, 255), 12)) << c.type << " " << str(on);
        EXPECT_TRUE(near(off, rgba(130, 130, 130), 12)) << c.type << " " << str(off);
    }
}

TEST(ControlIconCanvas, SlashOnlyWhenShuffleIsOff) {
    // A point on the slash, (-2.4, +2.25) in icon pixels, clear of the glyph lines.
    const int x = static_cast<int>(54 - 2.4 * 3), y = static_cast<int>(54 + 2.25 * 3);
    const QImage off = render_control_icon_canvas("shuffle", false, false, 36, 36, RepeatMode::OFF);
    const QImage on = render_control_icon_canvas("shuffle", true, false, 36, 36, RepeatMode::OFF);
    ASSERT_EQ(off.size(), QSize(108, 108));
    EXPECT_EQ(px(off, x, y), rgba(100, 100, 100)) << str(px(off, x, y));
    EXPECT_EQ(qAlpha(px(on, x, y)), 0) << str(px(on, x, y));
    // Both ends are rounded by discs: the pixel just past the end along the line is slash-coloured.
    EXPECT_EQ(px(off, 54 - 24 - 2, 54 + 22), rgba(100, 100, 100)) << str(px(off, 28, 76));
    EXPECT_GT(
        count_differences(generate_control_icon("shuffle", true), generate_control_icon("shuffle", false)),
        150);
}

TEST(ControlIconCanvas, RepeatOneMarkOnlyWhenActiveInModeTwo) {
    const QImage all = render_control_icon_canvas("repeat", true, false, 36, 36, RepeatMode::ALL);
    const QImage one = render_control_icon_canvas("repeat", true, false, 36, 36, RepeatMode::ONE);
    const QImage a = all.convertToFormat(QImage::Format_ARGB32),
                 b = one.convertToFormat(QImage::Format_ARGB32);
    int diff = 0;
    for (int y = 0; y < 108; ++y)
        for (int x = 0; x < 108; ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            ++diff;
            // The mark is white and starts at its top-left corner (-2.5, -5.5).
            EXPECT_EQ(b.pixel(x, y), rgba(255, 255, 255)) << x << "," << y;
            EXPECT_GE(x, 54 - 8) << y;
            EXPECT_GE(y, 54 - 17) << x;
        }
    EXPECT_GT(diff, 20);
    // Inactive: the slash, and no mark whatever the mode says.
    EXPECT_EQ(count_differences(render_control_icon_canvas("repeat", false, false, 36, 36, RepeatMode::ONE),
                                render_control_icon_canvas("repeat", false, false, 36, 36, RepeatMode::OFF)),
              0);
    EXPECT_GT(count_differences(generate_control_icon("repeat", true, false, 36, 36, RepeatMode::ONE),
                                generate_control_icon("repeat", true, false, 36, 36, RepeatMode::ALL)),
              10);
}

TEST(ControlIconCanvas, RepeatArcLiesInsideItsEllipseOpenAtThreeOClock) {
    const QImage img = render_control_icon_canvas("repeat", true, false, 36, 36, RepeatMode::ALL);
    // Left end of the ellipse: x = -7 icon = 33 in the drawing; the 6-pixel stroke covers 33..38.
    EXPECT_EQ(qAlpha(px(img, 32, 54)), 0);
    EXPECT_EQ(px(img, 33, 54), rgba(255, 255, 255));
    EXPECT_EQ(px(img, 38, 54), rgba(255, 255, 255));
    EXPECT_EQ(qAlpha(px(img, 40, 54)), 0);
    // Bottom: y = +5.5 icon = 70.5; the stroke ends at its curve.
    EXPECT_EQ(px(img, 54, 69), rgba(255, 255, 255));
    EXPECT_EQ(qAlpha(px(img, 54, 71)), 0);
    // Open at 3 o'clock: nothing on the right end of the ellipse at mid height.
    for (int x = 66; x < 76; ++x) EXPECT_EQ(qAlpha(px(img, x, 54)), 0) << x;
}

// Keys of the icons shown, in order.
struct ShownKeys : IconShelf {
    std::vector<std::string> shown;
    void show_icon(const std::string& key, const QImage&) override { shown.push_back(key); }
};

// TransportControls with a fake playback state.
struct Fixture : ShownKeys {
    test::FakePlayback playback;
    test::BusyMixer mixer;
    PlaybackState& state = playback.state;
    std::vector<std::string>& actions = playback.log;
    TransportControls controls{playback, playback.state, mixer, *this};
};

const std::vector<std::string> ALL_FIVE = {"shuffle", "prev", "play", "next", "repeat"};

// A pixel where the hover square shows and the glyph does not.
bool shows_hover(const std::string& key, const QImage& icon) {
    if (key == "play") return near(px(icon, 28, 44), rgba(0x38, 0x38, 0x38), 6);  // lighter inner disc
    return near(px(icon, 18, 1), rgba(0x38, 0x38, 0x38), 2);
}

TEST(TransportControls, PointerAcrossTheButtonsHoversOnlyTheOneUnderIt) {
    Fixture f;
    f.controls.update_control_buttons();
    EXPECT_EQ(f.shown, ALL_FIVE);
    for (const auto& key : ALL_FIVE) EXPECT_FALSE(shows_hover(key, f.controls.icon_cache().at(key))) << key;
    for (const auto& key : ALL_FIVE) {
        for (bool enter : {true, false}) {
            f.shown.clear();
            f.controls.set_hover(key, enter);
            EXPECT_EQ(f.shown, ALL_FIVE) << key;  // all five drawn anew at every enter and leave
            for (const auto& other : ALL_FIVE) {
                EXPECT_EQ(f.controls.hover_states().at(other), enter && other == key);
                EXPECT_EQ(shows_hover(other, f.controls.icon_cache().at(other)), enter && other == key)
                    << "pointer " << (enter ? "on " : "left ") << key << ", icon " << other;
            }
        }
    }
}

TEST(TransportControls, RepeatCyclesThroughThreeLooks) {
    Fixture f;
    f.controls.update_control_buttons();
    std::vector<QImage> looks = {f.controls.icon_cache().at("repeat")};
    for (int i = 0; i < 3; ++i) {
        f.shown.clear();
        f.controls.press("repeat");
        EXPECT_EQ(f.shown, ALL_FIVE);
        looks.push_back(f.controls.icon_cache().at("repeat"));
    }
    EXPECT_EQ(f.actions, (std::vector<std::string>{"repeat 1", "repeat 2", "repeat 0"}));
    EXPECT_EQ(f.state.repeat_mode, RepeatMode::OFF);
    // off, all, one differ from each other; back to off looks like off again.
    EXPECT_GT(count_differences(looks[0], looks[1]), 50);
    EXPECT_GT(count_differences(looks[1], looks[2]), 10);
    EXPECT_GT(count_differences(looks[0], looks[2]), 50);
    EXPECT_EQ(count_differences(looks[0], looks[3]), 0);
    EXPECT_TRUE(near(px(looks[0], 12, 18), rgba(130, 130, 130), 12));  // grey
    EXPECT_TRUE(near(px(looks[1], 12, 18), rgba(255, 255, 255), 12));  // white
}

TEST(TransportControls, ShuffleTogglesAndPlayIconFollowsBusyAndPaused) {
    Fixture f;
    f.controls.press("shuffle");
    const QImage on = f.controls.icon_cache().at("shuffle");
    f.controls.press("shuffle");
    const QImage off = f.controls.icon_cache().at("shuffle");
    EXPECT_EQ(f.actions, (std::vector<std::string>{"shuffle on", "shuffle off"}));
    EXPECT_EQ(count_differences(on, generate_control_icon("shuffle", true)), 0);
    EXPECT_EQ(count_differences(off, generate_control_icon("shuffle", false)), 0);

    struct Case {
        bool busy, paused, pause_bars;
    };
    for (const Case& c : std::vector<Case>{
             {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}}) {
        f.mixer.busy = c.busy;
        f.state.is_paused = c.paused;
        f.controls.update_control_buttons();
        const QRgb centre = px(f.controls.icon_cache().at("play"), 28, 28);
        EXPECT_EQ(near(centre, rgba(255, 255, 255), 10), !c.pause_bars) << c.busy << c.paused << str(centre);
    }
}

TEST(TransportControls, PrevPlayNextCallTheirActionsWithoutRegenerating) {
    Fixture f;
    for (const char* key : {"prev", "play", "next"}) f.controls.press(key);
    EXPECT_EQ(f.actions, (std::vector<std::string>{"prev", "play", "next"}));
    EXPECT_TRUE(f.shown.empty());  // the engine regenerates after a start or a play/pause press
}

// Wired as the composer wires them: the setter goes to the engine, whose
// event reaches the buttons before the toggle returns. The icons are still
// drawn once per press.
TEST(TransportControls, ToggleWhoseEventArrivesFirstDrawsOnce) {
    test::FakePlayback playback;
    test::BusyMixer mixer;
    PlaybackState& state = playback.state;
    ShownKeys keys;
    std::vector<std::string>& shown = keys.shown;
    TransportControls controls{playback, playback.state, mixer, keys};
    playback.after_change = [&] { controls.refresh_if_changed(); };  // the event
    controls.update_control_buttons();
    for (const char* key : {"shuffle", "repeat", "repeat"}) {
        shown.clear();
        controls.press(key);
        EXPECT_EQ(shown, ALL_FIVE) << key;
    }
    EXPECT_TRUE(state.is_shuffle);
    EXPECT_EQ(state.repeat_mode, RepeatMode::ONE);
    // Told again without a change: nothing is drawn.
    shown.clear();
    controls.refresh_if_changed();
    EXPECT_TRUE(shown.empty());
}

// A change made outside the window reaches the icons through the event.
TEST(TransportButtonsWidget, OutsideChangesShowThroughTheEvents) {
    test::FakePlayback playback;
    test::BusyMixer mixer;
    PlaybackState& state = playback.state;
    TransportButtons buttons(playback, playback.state, mixer);
    const QImage shuffle_off = buttons.btn_shuffle->pixmap().toImage();
    const QImage repeat_off = buttons.btn_repeat->pixmap().toImage();
    const QImage play_idle = buttons.btn_play->pixmap().toImage();
    state.is_shuffle = true;
    buttons.on_shuffle_changed(true);
    EXPECT_GT(count_differences(buttons.btn_shuffle->pixmap().toImage(), shuffle_off), 50);
    state.repeat_mode = RepeatMode::ALL;
    buttons.on_repeat_changed(RepeatMode::ALL);
    EXPECT_GT(count_differences(buttons.btn_repeat->pixmap().toImage(), repeat_off), 50);
    mixer.busy = true;
    buttons.on_play_state(PlayState::PLAYING);
    EXPECT_GT(count_differences(buttons.btn_play->pixmap().toImage(), play_idle), 50);
}

// The widget: toolkit events on the labels reach the controls.
TEST(TransportButtonsWidget, LabelsShowIconsAndReactToPointer) {
    test::FakePlayback playback;
    test::BusyMixer mixer;
    PlaybackState& state = playback.state;
    TransportButtons buttons(playback, playback.state, mixer);
    // Only the presses of prev, play and next are looked at here.
    auto actions_of = [&] {
        std::vector<std::string> out;
        for (const auto& l : playback.log)
            if (l == "prev" || l == "play" || l == "next") out.push_back(l);
        return out;
    };
    for (const auto& key : ALL_FIVE) {
        QLabel* label = buttons.button(key);
        ASSERT_NE(label, nullptr) << key;
        const int side = key == "play" ? 56 : 36;
        EXPECT_EQ(label->pixmap().size(), QSize(side, side)) << key;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(buttons.btn_next, &enter);
    EXPECT_TRUE(buttons.controls().hover_states().at("next"));
    EXPECT_TRUE(shows_hover("next", buttons.btn_next->pixmap().toImage()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(buttons.btn_next, &leave);
    EXPECT_FALSE(buttons.controls().hover_states().at("next"));
    EXPECT_FALSE(shows_hover("next", buttons.btn_next->pixmap().toImage()));

    auto press = [](QWidget* w, Qt::MouseButton b) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), b, b,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    press(buttons.btn_repeat, Qt::LeftButton);
    press(buttons.btn_repeat, Qt::RightButton);  // only the left button acts
    press(buttons.btn_shuffle, Qt::LeftButton);
    press(buttons.btn_play, Qt::LeftButton);
    press(buttons.btn_prev, Qt::LeftButton);
    press(buttons.btn_next, Qt::LeftButton);
    EXPECT_EQ(state.repeat_mode, RepeatMode::ALL);
    EXPECT_TRUE(state.is_shuffle);
    EXPECT_EQ(actions_of(), (std::vector<std::string>{"play", "prev", "next"}));
    // Quick pairs of presses reach the label as press, double click: each
    // press acts.
    auto double_click = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    playback.log.clear();
    press(buttons.btn_next, Qt::LeftButton);
    double_click(buttons.btn_next);
    double_click(buttons.btn_prev);
    EXPECT_EQ(actions_of(), (std::vector<std::string>{"next", "next", "prev"}));
    double_click(buttons.btn_repeat);
    EXPECT_EQ(state.repeat_mode, RepeatMode::ONE);
    // A release does not act.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(buttons.btn_repeat, &release);
    EXPECT_EQ(state.repeat_mode, RepeatMode::ONE);
}

}  // namespace
}  // namespace velmora
