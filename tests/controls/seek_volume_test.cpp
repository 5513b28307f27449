// SPDX-License-Identifier: GPL-3.0-or-later
// Seek strip and volume control: geometry, pointer handling and painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/seek_bar.h"
#include "controls/volume_bar.h"
#include "tests/common/fake_playback.h"

namespace velmora {
namespace {

// Tests three layers that build on each other: plain functions that turn sizes, positions and
// volumes into drawable items and back, controls that turn pointer steps into playback calls, and
// widgets that feed those controls from Qt events and paint the items. The control tests and the
// pointer-event tests hand the code a FakePlayback and compare its log as a whole, so a missing,
// extra or reordered call fails. Paint tests render a widget into an image and sample pixels whose
// colours follow from the item geometry. The widget tests need a QApplication to exist.
TEST(FormatTime, WholeSecondsAsMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut off, not rounded, so 59.9 stays at 00:59. Minutes are never carried into
    // hours and simply grow wider: 6061.5 seconds is 101 whole minutes and 1 second, giving
    // 101:01.
    const std::vector<Case> cases = {
        {0.0, "00:00"},     {0.999, "00:00"},  {59.9, "00:59"},    {60.0, "01:00"},    {245.7, "04:05"},
        {3599.99, "59:59"}, {5999.0, "99:59"}, {6000.0, "100:00"}, {6061.5, "101:01"}, {60000.0, "1000:00"}};
    for (const auto& c : cases) EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
}

TEST(SeekBarItems, NotLaidOutOrTooNarrow) {
    struct Case {
        int w, h;
        bool drawn, has_bar;
    };
    // Both thresholds are tested on each side. Nothing is drawn unless width and height both
    // exceed 10. The bar keeps 55 pixels free at either end, so width 110 leaves it no pixels and
    // 111 leaves it one.
    const std::vector<Case> cases = {
        {10, 20, false, false}, {300, 10, false, false}, {0, 0, false, false},
        {11, 11, true, false},  {110, 20, true, false},  {111, 20, true, true},
    };
    for (const auto& c : cases) {
        const SeekBarItems it = seek_bar_items(c.w, c.h, 30, 60);
        EXPECT_EQ(it.drawn, c.drawn) << c.w << "x" << c.h;
        EXPECT_EQ(it.has_bar, c.has_bar) << c.w << "x" << c.h;
        // A progress line without a bar is ruled out, even for sizes where nothing is drawn.
        EXPECT_FALSE(!it.has_bar && it.progress.has_value());
        if (c.drawn) {
            // The two time texts depend only on the canvas being drawn, so they must also appear
            // when it is too narrow for a bar.
            EXPECT_EQ(it.position_text, (CanvasText{"00:30", 25, c.h / 2, "#aaaaaa"}));
            EXPECT_EQ(it.length_text, (CanvasText{"01:00", c.w - 25, c.h / 2, "#aaaaaa"}));
        }
    }
}

TEST(SeekBarItems, KnobAndProgressFollowTheClampedRatio) {
    struct Case {
        int w, h;
        double pos, len;
        int knob_x;
        bool progress;
    };
    // The knob sits at 55 plus the truncated product of bar width and ratio, with the ratio held
    // between 0 and 1. For width 310 the bar is 200 pixels, so 50 of 100 gives 55 + 100 = 155. A
    // progress line exists only once the knob has left 55.
    const std::vector<Case> cases = {
        {310, 20, 0, 0, 55, false},       // no song: knob at the left end, no orange line
        {310, 20, 5, 0, 55, false},       // length 0 never divides
        {310, 20, 50, 100, 155, true},    // half way
        {310, 21, 33.3, 100, 121, true},  // 200 * 0.333 = 66.6, truncated
        {310, 20, 100, 100, 255, true},   // the end
        {310, 20, 150, 100, 255, true},   // clock ahead of the stream: clamped
        {310, 20, 0.1, 100, 55, false},   // less than a pixel: no progress line
        {111, 20, 60, 60, 56, true},      // a one-pixel bar
    };
    for (const auto& c : cases) {
        const SeekBarItems it = seek_bar_items(c.w, c.h, c.pos, c.len);
        // Integer halving: height 21 gives the same centre line, 10, as height 20.
        const int cy = c.h / 2;
        const int right = 55 + (c.w - 110);
        SCOPED_TRACE(testing::Message() << c.w << " " << c.pos << "/" << c.len);
        ASSERT_TRUE(it.has_bar);
        EXPECT_EQ(it.knob_x, c.knob_x);
        EXPECT_EQ(it.track, (CanvasLine{55, cy, right, cy, "#555555", 3, false}));
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_EQ(it.progress.has_value(), c.progress);
        if (c.progress) EXPECT_EQ(*it.progress, (CanvasLine{55, cy, c.knob_x, cy, "#ff7200", 3, false}));
        EXPECT_EQ(it.knob_outer, (CanvasCircle{c.knob_x, cy, 7, "#444444"}));
        EXPECT_EQ(it.knob_inner, (CanvasCircle{c.knob_x, cy, 4, "#ff7200"}));
    }
}

TEST(SeekPositionFromX, ClampsToTheBarAndScalesToTheLength) {
    struct Case {
        int w;
        double len;
        int x;
        std::optional<double> pos;
    };
    // The inverse of the knob placement: the pointer is clamped to the bar, then scaled by the
    // length. For x = 122 on a 200-pixel bar, 67 / 200 * 90 = 30.15. An empty optional means that
    // no position can be derived, which callers must tell apart from position 0.
    const std::vector<Case> cases =
        {
            {310, 200, -40, 0.0},         {310, 200, 55, 0.0},    {310, 200, 56, 1.0},
            {310, 200, 155, 100.0},       {310, 200, 255, 200.0}, {310, 200, 900, 200.0},
            {310, 90, 122, 30.15},         // not rounded to whole seconds
            {110, 200, 60, std::nullopt},  // no bar
            {310, 0, 155, std::nullopt},   // no length
        };
    for (const auto& c : cases) {
        const auto got = seek_position_from_x(c.w, c.len, c.x);
        ASSERT_EQ(got.has_value(), c.pos.has_value()) << c.w << " " << c.x;
        if (c.pos) EXPECT_NEAR(*got, *c.pos, 1e-9) << c.w << " " << c.x;
    }
}

// Press, drag and release sequences with every callback recorded in order.
TEST(SeekControl, PressDragReleaseSequences) {
    enum Kind { PRESS, DRAG, RELEASE };
    struct Step {
        Kind kind;
        int x;
    };
    // The log holds the exact calls expected, and final_pos the position the control shows
    // afterwards. The two can differ in what they prove: a knob may move without a seek being
    // started.
    struct Case {
        const char* name;
        double pos, len;
        bool has_file;
        int width;
        std::vector<Step> steps;
        std::vector<std::string> log;
        double final_pos;
    };
    // Pointer x maps to seconds as (x - 55) / 200 * length at width 310, so 155 of a 200-second
    // song is 100. A release first updates the position, then seeks, and ends the seeking state
    // last. Seeking must end even when no seek was possible, or the control would stay in that
    // state.
    const std::vector<Case> cases = {
        {"normal seek",
         0,
         200,
         true,
         310,
         {{PRESS, 155}, {DRAG, 205}, {RELEASE, 255}},
         {"seeking 1", "pos 100", "pos 150", "pos 200", "seek 200", "seeking 0"},
         200},
        {"release left of the bar after leaving the canvas",
         50,
         200,
         true,
         310,
         {{PRESS, 100}, {DRAG, -30}, {RELEASE, -40}},
         {"seeking 1", "pos 45", "pos 0", "pos 0", "seek 0", "seeking 0"},
         0},
        {"drag without a press does nothing", 10, 200, true, 310, {{DRAG, 155}}, {}, 10},
        {"no song: nothing changes, nothing starts",
         0,
         0,
         false,
         310,
         {{PRESS, 100}, {DRAG, 150}, {RELEASE, 150}},
         {"seeking 1", "seeking 0"},
         0},
        {"file without duration",
         0,
         0,
         true,
         310,
         {{PRESS, 100}, {RELEASE, 150}},
         {"seeking 1", "seeking 0"},
         0},
        {"file cleared: the knob moves but no seek",
         0,
         200,
         false,
         310,
         {{PRESS, 155}, {RELEASE, 155}},
         {"seeking 1", "pos 100", "seeking 0"},
         100},
        {"canvas too narrow: the release seeks to the shown position",
         30,
         200,
         true,
         100,
         {{PRESS, 50}, {DRAG, 60}, {RELEASE, 70}},
         {"seeking 1", "seek 30", "seeking 0"},
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake and control for each case keep calls and seeking state from leaking into
        // the next one.
        test::FakePlayback playback;
        const std::vector<std::string>& log = playback.log;
        SeekControl ctl(playback);
        // Sets the starting state and must itself leave no log entry, as the drag without a press
        // expects an empty log.
        ctl.show_playback(c.pos, c.len, c.has_file);
        for (const Step& s : c.steps) {
            if (s.kind == PRESS) ctl.on_canvas_seek_start(s.x, c.width);
            if (s.kind == DRAG) ctl.on_canvas_seek_drag(s.x, c.width);
            if (s.kind == RELEASE) ctl.on_canvas_seek_end(s.x, c.width);
        }
        EXPECT_EQ(log, c.log);
        EXPECT_DOUBLE_EQ(ctl.position(), c.final_pos);
        EXPECT_FALSE(ctl.is_seeking());
    }
}

TEST(SeekControl, SeekingLastsFromPressToRelease) {
    test::FakePlayback playback;
    SeekControl ctl(playback);
    ctl.show_playback(0, 100, true);
    EXPECT_FALSE(ctl.is_seeking());
    ctl.on_canvas_seek_start(100, 310);
    EXPECT_TRUE(ctl.is_seeking());
    ctl.on_canvas_seek_drag(120, 310);
    EXPECT_TRUE(ctl.is_seeking());
    ctl.on_canvas_seek_end(120, 310);
    EXPECT_FALSE(ctl.is_seeking());
}

TEST(VolumeBarItems, FillForStoredAndSetVolumes) {
    struct Case {
        double volume;
        int fill_x;
    };
    // The fill ends at 4 plus the truncated share of a 112-pixel track: volume 20 gives 4 + 22.4,
    // so 26. Values outside 0 to 100 are held to the ends, and NaN counts as empty.
    const std::vector<Case> cases = {
        {0, 4},  {1, 5},     {20, 26}, {50, 60}, {100, 116}, {150, 116},  // stored above 100: a full bar
        {-5, 4}, {55.5, 66}, {NAN, 4},
    };
    for (const auto& c : cases) {
        const VolumeBarItems it = volume_bar_items(c.volume);
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(it.fill_x, c.fill_x);
        EXPECT_EQ(it.track, (CanvasLine{4, 10, 116, 10, "#555555", 9, true}));
        // At fill 4 the level line would have no length, so it must be absent, not merely short.
        ASSERT_EQ(it.level.has_value(), c.fill_x > 4);
        if (it.level) EXPECT_EQ(*it.level, (CanvasLine{4, 10, c.fill_x, 10, "#ff7200", 9, true}));
    }
}

TEST(VolumeFromX, PointerToWholePercent) {
    struct Case {
        int x, volume;
    };
    // The reverse mapping also truncates: x = 6 is 2 / 112 of the track, 1.78 percent, so 1.
    // Because both directions cut off, they are not exact inverses: volume 1 fills to x = 5, yet a
    // pointer at 5 reads 0.
    const std::vector<Case> cases = {{-20, 0}, {4, 0},    {5, 0},     {6, 1},
                                     {60, 50}, {115, 99}, {116, 100}, {400, 100}};
    for (const auto& c : cases) EXPECT_EQ(volume_from_x(c.x), c.volume) << c.x;
    // Walks past both ends of the track to show that the volume never falls as the pointer moves
    // right. Starting from 0 also rules out negative results.
    int last = 0;
    for (int x = -5; x <= 125; ++x) {
        const int v = volume_from_x(x);
        EXPECT_GE(v, last) << x;
        EXPECT_LE(v, 100) << x;
        last = v;
    }
}

TEST(VolumeControl, EveryStepSetsAndReportsTheVolume) {
    test::FakePlayback playback;
    playback.state.current_volume_val = 150;
    VolumeControl ctl(playback, playback.state);
    EXPECT_EQ(ctl.volume(), 150);  // shown as stored until the bar is used
    // Pointers 60 and 61 both give 50, and 200 is repeated, so the log shows that equal values are
    // passed on again and not filtered out. The first step also replaces the stored 150 with a
    // value inside the range.
    for (int x : {60, 61, 200, 200, -3}) ctl.update_vol_from_mouse(x);
    EXPECT_EQ(playback.log,
              (std::vector<std::string>{"volume 50", "volume 50", "volume 100", "volume 100", "volume 0"}));
    EXPECT_EQ(ctl.volume(), 0);
}

TEST(VolumeControl, RefusedVolumeStillShowsTheNewValue) {
    test::FakePlayback playback;
    playback.state.current_volume_val = 20;
    playback.refuse_volume = true;
    VolumeControl ctl(playback, playback.state);
    // The control keeps the requested 50 although the playback refuses it, so the bar follows the
    // pointer and does not jump back to 20.
    EXPECT_EQ(ctl.update_vol_from_mouse(60), 50);
    EXPECT_EQ(playback.log, (std::vector<std::string>{"volume 50"}));
    EXPECT_EQ(ctl.volume(), 50);
    EXPECT_EQ(volume_bar_items(ctl.volume()).fill_x, 60);
}

TEST(VolumeIconItems, SpeakerAndTwoArcsOpeningLeft) {
    const VolumeIconItems icon = volume_icon_items();
    EXPECT_EQ(icon.speaker,
              (std::vector<std::pair<int, int>>{{2, 7}, {6, 7}, {11, 3}, {11, 17}, {6, 13}, {2, 13}}));
    ASSERT_EQ(icon.arcs.size(), 2u);
    // Each arc is given by its bounding box, then start angle and extent in degrees. From -60 over
    // 120 degrees it reaches +60, centred on 3 o'clock, and both boxes are centred on y = 10 like
    // the speaker.
    EXPECT_EQ(icon.arcs[0], (CanvasArc{10, 6, 16, 14, -60, 120}));
    EXPECT_EQ(icon.arcs[1], (CanvasArc{12, 3, 21, 17, -60, 120}));
    EXPECT_EQ(icon.colour, "#ffffff");
}

// Widgets: the toolkit's events reach the handlers and the paint shows the items.
void send_mouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(x, 10);
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and callers can
    // check the log straight away.
    QApplication::sendEvent(w, &e);
}

QImage render(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents. Filling it gives each sample a known value wherever the
    // widget paints nothing.
    img.fill(Qt::black);
    w->render(&img);
    return img;
}

// Compares red, green and blue within an inclusive tolerance, which absorbs blending at
// antialiased edges. Alpha is ignored.
bool near_colour(QColor got, const char* want, int tol = 12) {
    const QColor w(want);
    return std::abs(got.red() - w.red()) <= tol && std::abs(got.green() - w.green()) <= tol &&
           std::abs(got.blue() - w.blue()) <= tol;
}

TEST(SeekCanvasWidget, MouseEventsSeekOnReleaseAndPaintTheKnob) {
    test::FakePlayback playback;
    const std::vector<std::string>& log = playback.log;
    SeekCanvas canvas(playback);
    canvas.resize(310, 20);
    canvas.show_playback(0, 200, true);
    send_mouse(&canvas, QEvent::MouseButtonPress, 155, Qt::LeftButton, Qt::LeftButton);
    // With the button held, this move counts as a drag to (205 - 55) / 200 * 200 = 150. The next
    // move differs in having no button held and must add nothing to the log.
    send_mouse(&canvas, QEvent::MouseMove, 205, Qt::NoButton, Qt::LeftButton);
    send_mouse(&canvas, QEvent::MouseMove, 215, Qt::NoButton, Qt::NoButton);  // button not held
    send_mouse(&canvas, QEvent::MouseButtonRelease, 205, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log, (std::vector<std::string>{"seeking 1", "pos 100", "pos 150", "pos 150", "seek 150",
                                             "seeking 0"}));

    // Position 100 of 200 puts the knob at 155, so x = 100 lies on the progress line and x = 230
    // on the bare track. The samples at x = 155 are 0, 6 and 9 pixels from the knob's centre:
    // inside the inner radius 4, between it and the outer 7, and beyond both.
    canvas.show_playback(100, 200, true);
    const QImage img = render(&canvas);
    EXPECT_TRUE(near_colour(img.pixelColor(100, 10), "#ff7200"))
        << img.pixelColor(100, 10).name().toStdString();
    EXPECT_TRUE(near_colour(img.pixelColor(230, 10), "#555555"))
        << img.pixelColor(230, 10).name().toStdString();
    EXPECT_TRUE(near_colour(img.pixelColor(230, 3), "#212121"));
    EXPECT_TRUE(near_colour(img.pixelColor(155, 10), "#ff7200"));  // knob centre
    EXPECT_TRUE(near_colour(img.pixelColor(155, 4), "#444444"));   // knob rim above the line
    EXPECT_TRUE(near_colour(img.pixelColor(155, 19), "#212121"));  // outside the knob
}

TEST(SeekCanvasWidget, TooSmallCanvasPaintsOnlyBackground) {
    test::FakePlayback playback;
    SeekCanvas canvas(playback);
    // resize() keeps within a widget's minimum and maximum size, so the height limits are set
    // first to make sure that 10 takes effect. That is one pixel below the smallest height that
    // draws anything.
    canvas.setFixedHeight(10);
    canvas.resize(300, 10);
    canvas.show_playback(50, 100, true);
    const QImage img = render(&canvas);
    // Row 5 is the centre line, where track, knob and texts would lie. Zero tolerance means that
    // not even a faint trace of them passes.
    for (int x = 0; x < img.width(); ++x) ASSERT_TRUE(near_colour(img.pixelColor(x, 5), "#212121", 0)) << x;
}

TEST(VolumeCanvasWidget, PressAndDragApplyEachStep) {
    test::FakePlayback playback;
    playback.state.current_volume_val = 20;
    VolumeFrame frame(playback, playback.state);
    VolumeCanvas* canvas = frame.canvas();
    EXPECT_EQ(canvas->size(), QSize(120, 20));
    EXPECT_TRUE(near_colour(render(canvas).pixelColor(20, 10), "#ff7200"));  // 20 -> fill to 26
    EXPECT_TRUE(near_colour(render(canvas).pixelColor(40, 10), "#555555"));

    // Each accepted step reports at once, without waiting for a release: 60 gives 50, 116 gives
    // 100, and 300 is clamped to 100 and reported again. The last two events must add nothing, one
    // having no button held and the other using the right button.
    send_mouse(canvas, QEvent::MouseButtonPress, 60, Qt::LeftButton, Qt::LeftButton);
    send_mouse(canvas, QEvent::MouseMove, 116, Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas, QEvent::MouseMove, 300, Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas, QEvent::MouseMove, 2, Qt::NoButton, Qt::NoButton);  // hover only
    send_mouse(canvas, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(playback.log, (std::vector<std::string>{"volume 50", "volume 100", "volume 100"}));

    send_mouse(canvas, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(playback.log.back(), "volume 0");
    const QImage img = render(canvas);
    // The scan starts and ends 2 pixels beyond the track's ends at 4 and 116. The wide tolerance
    // also catches orange that is partly blended, while the grey track differs by 170 in red alone
    // and cannot match.
    for (int x = 2; x < 118; ++x)  // volume 0: no orange anywhere on the line
        ASSERT_FALSE(near_colour(img.pixelColor(x, 10), "#ff7200", 60)) << x;
}

// A volume set elsewhere (the engine's event) moves the bar and is not
// reported back, so it cannot be applied or saved twice.
TEST(VolumeCanvasWidget, VolumeEventMovesTheBarWithoutReportingIt) {
    test::FakePlayback playback;
    playback.state.current_volume_val = 20;
    const std::vector<std::string>& applied = playback.log;
    VolumeFrame frame(playback, playback.state);
    // Calling through the listener type reaches the frame the way an event sender would, which
    // knows only the interface.
    PlaybackListener& listener = frame;
    for (int v : {100, 0, 50}) {
        playback.state.current_volume_val = v;  // the engine's, as it tells the event
        listener.on_volume_changed(v);
        EXPECT_EQ(frame.canvas()->control().volume(), v);
        // Volume 50 fills to x = 60 and 100 to 116, both past the sampled x = 40, while 0 leaves
        // it grey.
        EXPECT_EQ(near_colour(render(frame.canvas()).pixelColor(40, 10), "#ff7200"), v >= 50) << v;
    }
    EXPECT_TRUE(applied.empty());
}

// The seek strip shows every position the engine tells.
TEST(SeekCanvasWidget, PositionEventsRepaintTheStrip) {
    test::FakePlayback playback;
    SeekBarFrame frame(playback);
    PlaybackListener& listener = frame;
    listener.on_position_changed({50, 200, true, PositionChange::PLAYING});
    EXPECT_EQ(frame.canvas()->control().position(), 50);
    EXPECT_EQ(frame.canvas()->control().length(), 200);
    EXPECT_TRUE(frame.canvas()->control().has_file());
    // Position and length stay the same and only the file flag changes, so the control must take
    // it from the event and not infer it from a non-zero length.
    listener.on_position_changed({50, 200, false, PositionChange::CLEARED});
    EXPECT_FALSE(frame.canvas()->control().has_file());
}

TEST(VolumeIconWidget, DrawsWhiteOutlineOnly) {
    VolumeIconCanvas icon;
    EXPECT_EQ(icon.size(), QSize(24, 20));
    const QImage img = render(&icon);
    // The samples follow the icon's geometry: the speaker's left edge is at x = 2, (5, 10) lies
    // inside its outline, the outer arc's box ends at x = 21, and (13, 1) is above both arcs. The
    // lightness limits are loose because thin antialiased strokes do not reach full white.
    EXPECT_GT(img.pixelColor(2, 10).lightness(), 150);               // left edge of the speaker
    EXPECT_TRUE(near_colour(img.pixelColor(5, 10), "#212121", 30));  // not filled
    EXPECT_GT(img.pixelColor(20, 10).lightness(), 120);              // outer arc on the right
    EXPECT_TRUE(near_colour(img.pixelColor(13, 1), "#212121", 30));
}

}  // namespace
}  // namespace velmora
