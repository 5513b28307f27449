// SPDX-License-Identifier: GPL-3.0-or-later
// The mini card, the side jacket and the full view as widgets, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <map>

#include "covers/cover_service.h"
#include "covers/now_playing_cover.h"
#include "library/image_ops.h"
#include "nowplaying/mini_card.h"
#include "nowplaying/now_playing_images.h"
#include "nowplaying/now_playing_view.h"
#include "nowplaying/side_jacket.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

// Returned by reference, which the full view's arrival test relies on when it stores the address
// of each cover.
const std::string& jpg_bytes() { return test::fixture_bytes("cover.jpg"); }
const std::string& png_bytes() { return test::fixture_bytes("cover.png"); }
const std::string NOT_AN_IMAGE = "this is not an image, only text";

// Moves on by one position after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

// The jpg fixture is a red-to-blue gradient, the png a green disc.
bool looks_green(const QPixmap& pm) {
    // Samples the middle pixel only, which the rounded corners do not touch, so the check works at
    // whatever size the cover was drawn.
    const QColor c = pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2);
    return c.green() > 150 && c.red() < 100;
}
// The middle of a red-to-blue gradient has a fair share of both and little green. The limit of 120
// on green keeps this apart from looks_green, which asks for more than 150.
bool looks_like_gradient(const QPixmap& pm) {
    const QColor c = pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2);
    return c.green() < 120 && c.red() > 60 && c.blue() > 60;
}

// Delivers the press straight to the widget through sendEvent, so the handler has run by the time
// this returns and the caller can check the result at once. The position is in the widget's own
// coordinates.
void send_press(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// ---- mini card --------------------------------------------------------------

// A full view that counts what the card asks of it.
struct CountingView : NowPlayingSwitch {
    int toggles = 0;
    int big_redraws = 0;
    // Set by the test to play a shown or hidden full view; toggling does not change it, so the two
    // can be tested apart.
    bool view_active = false;
    void toggle_now_playing_view() override { ++toggles; }
    bool is_now_playing_view_active() const override { return view_active; }
    void redraw_big_jacket_canvas() override { ++big_redraws; }
};

// The fixture is itself the switch handed to the card. The base and the data are constructed
// before the card, which takes references to both, so the member order matters.
struct CardFixture : CountingView {
    NowPlayingData data;
    std::map<std::string, std::optional<std::string>> covers;
    MiniCard card{data, *this};
    // A song start as the engine tells it, with the cover it read.
    void start(const std::string& path, const NowPlayingInfo& info) {
        // A path that is not in the map counts as a song without cover. Looking with count first
        // avoids adding an entry through the index operator.
        card.update_now_playing_display(path, info, covers.count(path) ? covers[path] : std::nullopt);
    }
};

TEST(MiniCard, StartsWithPlaceholderAndIdleTexts) {
    CardFixture f;
    EXPECT_TRUE(f.card.placeholder_visible());
    EXPECT_FALSE(f.card.cached_mini_photo().has_value());
    // The idle texts differ from "Unknown", which stands for a started song whose fields are
    // missing.
    EXPECT_EQ(f.card.shown_texts(), (CardTexts{"未再生", "-"}));
    EXPECT_EQ(f.card.size(), QSize(320, 80));
}

TEST(MiniCard, BackgroundIsARoundedGreyCardWithTransparentCorners) {
    CardFixture f;
    // Converted to non-premultiplied ARGB so that the pixel reads below give the alpha and the
    // colour as separate values.
    const QImage bg = f.card.card_bg_photo().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(bg.size(), QSize(320, 80));
    EXPECT_EQ(qAlpha(bg.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(bg.pixel(319, 79)), 0);
    const QColor mid = bg.pixelColor(160, 40);
    EXPECT_EQ(mid.alpha(), 255);
    EXPECT_NEAR(mid.red(), 56, 1);
    // Drawn at twice the size and reduced: the corner arc has partial alpha.
    bool partial = false;
    // Walks the diagonal in from the corner. It crosses from fully transparent to opaque, so a
    // smooth arc must leave at least one value strictly between 0 and 255.
    for (int i = 0; i < 12; ++i) {
        const int a = qAlpha(bg.pixel(i, i));
        partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial);
}

TEST(MiniCard, SongStartShowsCoverAndShortenedTexts) {
    CardFixture f;
    f.covers["/m/a.mp3"] = jpg_bytes();
    f.start("/m/a.mp3", NowPlayingInfo{std::string(23, 't'), "Al", std::string(27, 'r'), {}});
    EXPECT_FALSE(f.card.placeholder_visible());
    ASSERT_TRUE(f.card.cached_mini_photo().has_value());
    const QImage img = f.card.cached_mini_photo()->toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.size(), QSize(56, 56));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);  // rounded corner
    EXPECT_EQ(qAlpha(img.pixel(28, 28)), 255);
    EXPECT_EQ(f.card.shown_texts(), (CardTexts{std::string(20, 't') + "...", std::string(24, 'r') + "..."}));
    // The card also writes the bytes and the song info into the shared data, from which the other
    // displays draw. The album is kept there although the card does not show it.
    EXPECT_EQ(f.data.now_playing_raw_image_data, jpg_bytes());
    EXPECT_EQ(f.data.current_playing_song_info->album, std::optional<std::string>("Al"));
}

TEST(MiniCard, MissingOrBrokenCoverShowsThePlaceholder) {
    struct Case {
        std::optional<std::string> cover;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt}, {std::string()}, {NOT_AN_IMAGE}}) {
        CardFixture f;
        // Start with a cover that works, so that the second song has a picture to remove. Without
        // this step a card that kept the old cover would pass.
        f.covers["/m/a.mp3"] = jpg_bytes();
        f.start("/m/a.mp3", NowPlayingInfo{});
        ASSERT_FALSE(f.card.placeholder_visible());
        f.covers["/m/b.mp3"] = c.cover;
        f.start("/m/b.mp3", NowPlayingInfo{});
        EXPECT_TRUE(f.card.placeholder_visible());
        EXPECT_FALSE(f.card.cached_mini_photo().has_value());
        // The data keep what was read, even bytes that are no image.
        EXPECT_EQ(f.data.now_playing_raw_image_data, c.cover);
        EXPECT_EQ(f.card.shown_texts(), (CardTexts{"Unknown", "Unknown"}));
    }
}

TEST(MiniCard, PaintsPlaceholderThenCover) {
    CardFixture f;
    QImage shot = f.card.grab().toImage();
    // The cover begins 12 pixels down and is 56 high, so y = 40 is its middle: 12 + 28. The same
    // point is sampled again once the cover is there.
    EXPECT_EQ(shot.pixelColor(40, 40), QColor("#484848"));
    EXPECT_EQ(shot.pixelColor(0, 0), QColor("#212121"));  // transparent corner over the bar
    EXPECT_EQ(shot.pixelColor(300, 70), QColor(56, 56, 56));
    f.covers["/m/a.mp3"] = jpg_bytes();
    f.start("/m/a.mp3", NowPlayingInfo{});
    shot = f.card.grab().toImage();
    const QColor c = shot.pixelColor(40, 40);
    EXPECT_TRUE(c.green() < 120 && c.red() > 60 && c.blue() > 60) << c.name().toStdString();
}

// The card asks the switch whether the full view is active at each song start and requests a
// redraw only then. The second start uses the same path, so the redraw does not depend on the song
// having changed.
TEST(MiniCard, RedrawsTheFullViewOnlyWhileItIsShown) {
    CardFixture f;
    f.start("/x", NowPlayingInfo{});
    EXPECT_EQ(f.big_redraws, 0);
    f.view_active = true;
    f.start("/x", NowPlayingInfo{});
    EXPECT_EQ(f.big_redraws, 1);
}

TEST(MiniCard, AnyLeftPressOnTheCardTogglesTheView) {
    CardFixture f;
    // The four outermost pixels of the 320x80 card, its middle and a point on the cover. The
    // corner pixels are transparent in the background picture, yet a press there must still count.
    const std::vector<QPoint> points = {{0, 0}, {319, 0}, {0, 79}, {319, 79}, {160, 40}, {40, 40}};
    for (const QPoint& p : points) send_press(&f.card, p);
    EXPECT_EQ(f.toggles, static_cast<int>(points.size()));
    send_press(&f.card, {160, 40}, Qt::RightButton);
    // The count has not moved, so the right button is ignored.
    EXPECT_EQ(f.toggles, static_cast<int>(points.size()));
}

// ---- side jacket ------------------------------------------------------------

struct JacketFixture {
    NowPlayingData data;
    QWidget pane;
    // Owned by the pane as its Qt parent, hence the plain pointer without a delete. The data are
    // declared before the pane and so outlive the jacket that refers to them.
    SideJacket* jacket = new SideJacket(data, &pane);
    // The pane gives the jacket its size minus 10 pixels on each side.
    void set_jacket_size(int w, int h) {
        // Adds both margins: a jacket of 430x600 needs a pane of 450x620.
        pane.resize(w + 20, h + 20);
        // The pane must be shown and the events processed, because layout and resize events do not
        // reach hidden widgets. Only after that does the jacket have its new size.
        pane.show();
        QApplication::processEvents();
    }
};

TEST(SideJacket, StartsWithPlaceholderText) {
    JacketFixture f;
    EXPECT_EQ(f.jacket->label_text().toStdString(), "No Image\n(未選択)");
    EXPECT_FALSE(f.jacket->current_left_jacket_photo().has_value());
}

TEST(SideJacket, CoverSideFollowsEverySizeChange) {
    JacketFixture f;
    // The bytes are set without asking for a redraw, so the photo below can only come from the
    // size change.
    f.data.now_playing_raw_image_data = jpg_bytes();
    f.set_jacket_size(430, 600);
    ASSERT_EQ(f.jacket->size(), QSize(430, 600));
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    const QImage big =
        f.jacket->current_left_jacket_photo()->toImage().convertToFormat(QImage::Format_ARGB32);
    // The smaller dimension less 20: 430 - 20 = 410.
    EXPECT_EQ(big.size(), QSize(410, 410));
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(big.pixel(16, 16)), 255);  // inside radius 16
    EXPECT_TRUE(f.jacket->label_text().isEmpty());

    f.set_jacket_size(40, 300);  // never smaller than 50
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_EQ(f.jacket->current_left_jacket_photo()->size(), QSize(50, 50));

    // Too small to draw: nothing changes, even when the data did.
    f.set_jacket_size(430, 600);
    f.data.now_playing_raw_image_data.reset();
    f.set_jacket_size(10, 500);
    ASSERT_EQ(f.jacket->size(), QSize(10, 500));
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_EQ(f.jacket->current_left_jacket_photo()->size(), QSize(410, 410));
}

TEST(SideJacket, PreviewOrPlayingCover) {
    struct Case {
        // Named in the failure messages, since the cases share the same check lines.
        const char* name;
        std::optional<std::string> preview, playing;
        enum { GREEN, GRADIENT, PLACEHOLDER } shows;
    };
    // The choice between preview and playing cover is made on whether the preview has a value,
    // before decoding. Empty or undecodable preview bytes therefore lead to the placeholder and
    // not to the playing cover.
    const std::vector<Case> cases = {
        {"selected without cover, playing with", std::nullopt, jpg_bytes(), Case::GRADIENT},
        {"selected with cover wins", png_bytes(), jpg_bytes(), Case::GREEN},
        {"neither", std::nullopt, std::nullopt, Case::PLACEHOLDER},
        {"preview empty bytes", std::string(), jpg_bytes(), Case::PLACEHOLDER},
        {"preview not an image", NOT_AN_IMAGE, jpg_bytes(), Case::PLACEHOLDER},
    };
    for (const auto& c : cases) {
        JacketFixture f;
        f.set_jacket_size(200, 200);
        f.data.preview_raw_image_data = c.preview;
        f.data.now_playing_raw_image_data = c.playing;
        // Changing the shared data draws nothing by itself; whoever changes them has to ask for
        // the redraw.
        f.jacket->redraw_left_jacket();
        const auto& photo = f.jacket->current_left_jacket_photo();
        switch (c.shows) {
            case Case::GREEN:
                ASSERT_TRUE(photo.has_value()) << c.name;
                EXPECT_TRUE(looks_green(*photo)) << c.name;
                break;
            case Case::GRADIENT:
                ASSERT_TRUE(photo.has_value()) << c.name;
                EXPECT_TRUE(looks_like_gradient(*photo)) << c.name;
                break;
            case Case::PLACEHOLDER:
                EXPECT_FALSE(photo.has_value()) << c.name;
                EXPECT_EQ(f.jacket->label_text().toStdString(), "No Image\n(未選択)") << c.name;
                break;
        }
    }
}

TEST(SideJacket, FollowsTheSelectionAndFallsBackToThePlayingCover) {
    JacketFixture f;
    f.set_jacket_size(200, 200);
    // A song with the gradient cover starts: the engine sets both.
    f.data.preview_raw_image_data = jpg_bytes();
    // Drawn before the playing bytes are set, so the gradient seen below comes from the preview
    // alone.
    f.jacket->redraw_left_jacket();
    f.data.now_playing_raw_image_data = jpg_bytes();
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_TRUE(looks_like_gradient(*f.jacket->current_left_jacket_photo()));
    // A row with the green cover is selected.
    f.data.preview_raw_image_data = png_bytes();
    f.jacket->redraw_left_jacket();
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_TRUE(looks_green(*f.jacket->current_left_jacket_photo()));
    // A row without cover: the playing song's cover shows again.
    f.data.preview_raw_image_data.reset();
    f.jacket->redraw_left_jacket();
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_TRUE(looks_like_gradient(*f.jacket->current_left_jacket_photo()));
}

// ---- full view --------------------------------------------------------------

struct ViewFixture {
    NowPlayingData data;
    QWidget content;
    QWidget* split = new QWidget(&content);
    QWidget* frame = new QWidget(&content);
    struct CountingJacket : LeftJacket {
        int redraws = 0;
        void redraw_left_jacket() override { ++redraws; }
    } jacket;
    int& jacket_redraws = jacket.redraws;
    NowPlayingView* view;
    ViewFixture() {
        auto* lay = new QVBoxLayout(&content);
        // Without margins the one visible widget fills the content, so the tests can expect the
        // view to have exactly the content's size.
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(split);
        lay->addWidget(frame);
        // The starting state is the split view; the first toggle goes to the full view.
        frame->hide();
        view = new NowPlayingView(data, split, frame, jacket);
    }
    void set_playing(std::optional<std::string> cover, NowPlayingInfo info) {
        data.now_playing_raw_image_data = std::move(cover);
        data.current_playing_song_info = std::move(info);
    }
    // Sets the size, draws directly and returns what the drawing printed. It must not be called
    // while another stdout capture is open, because GoogleTest allows one at a time. On a hidden
    // view Qt holds the resize event back, so the output comes from the explicit redraw.
    std::string redraw_at(int w, int h) {
        view->resize(w, h);
        testing::internal::CaptureStdout();
        view->redraw_big_jacket_canvas();
        return testing::internal::GetCapturedStdout();
    }
};

TEST(NowPlayingView, ToggleSwapsWithTheSplitView) {
    ViewFixture f;
    f.set_playing(std::nullopt, {});
    EXPECT_FALSE(f.view->is_now_playing_view_active());
    f.view->toggle_now_playing_view();
    EXPECT_TRUE(f.view->is_now_playing_view_active());
    // isHidden tells the widget's own state. The content is not shown in this test, so isVisible
    // would be false for both widgets and prove nothing.
    EXPECT_TRUE(f.split->isHidden());
    EXPECT_FALSE(f.frame->isHidden());
    EXPECT_EQ(f.jacket_redraws, 0);
    f.view->toggle_now_playing_view();
    EXPECT_FALSE(f.view->is_now_playing_view_active());
    EXPECT_FALSE(f.split->isHidden());
    EXPECT_TRUE(f.frame->isHidden());
    // The side jacket is redrawn on the way back to the split view, once, and not on the way in.
    EXPECT_EQ(f.jacket_redraws, 1);
}

}  // namespace
}  // namespace velmora

// Qt's own entry for a key press that shortcuts may take (QtGui exports it
// for its test library): the path a key from the window system takes.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace velmora {
namespace {

// Returns whether a shortcut took the key.
bool press_key_on(QWidget* window, Qt::Key key) {
    const bool taken = qt_sendShortcutOverrideEvent(window, 0, key, Qt::NoModifier, QString(), false, 1);
    QApplication::processEvents();
    return taken;
}

TEST(NowPlayingView, EscapeLeavesTheViewAsTheCardsSecondPressDoes) {
    ViewFixture f;
    f.set_playing(std::nullopt, {});
    f.view->close_on_escape(&f.content);
    f.content.show();
    f.content.activateWindow();
    QApplication::setActiveWindow(&f.content);
    // A window's shortcuts work only while that window is active, and activation can arrive late.
    // Without this wait the key press below could be lost and the test would fail now and then.
    ASSERT_TRUE(test::pump_until([&] { return f.content.isActiveWindow(); }, 2000));

    // In the split view Escape changes nothing.
    press_key_on(&f.content, Qt::Key_Escape);
    EXPECT_FALSE(f.view->is_now_playing_view_active());
    // No redraw either: Escape must not run the toggle when the view is not open, or it would open
    // it.
    EXPECT_EQ(f.jacket_redraws, 0);

    f.view->toggle_now_playing_view();
    ASSERT_TRUE(f.view->is_now_playing_view_active());
    EXPECT_TRUE(press_key_on(&f.content, Qt::Key_Escape));
    EXPECT_FALSE(f.view->is_now_playing_view_active());
    EXPECT_FALSE(f.split->isHidden());
    EXPECT_TRUE(f.frame->isHidden());
    // The same end state as a second toggle, including the single redraw of the side jacket.
    EXPECT_EQ(f.jacket_redraws, 1);
}

TEST(NowPlayingView, DrawsBlurredBackgroundCoverAndTexts) {
    ViewFixture f;
    f.set_playing(jpg_bytes(), NowPlayingInfo{"T", "A", "R", "G"});
    const std::string out = f.redraw_at(1200, 800);
    // A cover that decodes prints nothing; error lines are for undecodable bytes.
    EXPECT_EQ(out, "");
    const auto& d = f.view->drawing();
    ASSERT_TRUE(d.background.has_value());
    EXPECT_EQ(d.background->size(), QSize(1200, 800));
    ASSERT_TRUE(d.jacket.has_value());
    EXPECT_EQ(d.jacket->size(), QSize(336, 336));
    EXPECT_EQ(d.jacket_cx, 600);
    EXPECT_EQ(d.jacket_cy, 280);
    const QImage jacket = d.jacket->toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(jacket.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(jacket.pixel(20, 20)), 255);
    // The texts must be exactly what the layout function gives for this size and song, so their
    // positions are tested in one place, the layout tests.
    EXPECT_EQ(d.texts, big_jacket_texts(*big_jacket_layout(1200, 800), NowPlayingInfo{"T", "A", "R", "G"}));

    // Darkened to about a third: no channel of the cover reaches 0.35 x 255
    // by much (the blur only averages).
    const QImage bg = d.background->toImage();
    int brightest = 0;
    // The steps of 37 and 41 pixels take 22 x 30 = 660 samples spread over the picture instead of
    // reading all 960,000 pixels.
    for (int y = 0; y < bg.height(); y += 37)
        for (int x = 0; x < bg.width(); x += 41) {
            const QColor c = bg.pixelColor(x, y);
            brightest = std::max({brightest, c.red(), c.green(), c.blue()});
        }
    // 0.35 x 255 is 89.25, and 92 leaves a little room for rounding. The lower bound makes sure
    // that the background is a darkened cover and not plain black.
    EXPECT_LE(brightest, 92);
    EXPECT_GT(brightest, 30);
}

TEST(NowPlayingView, PaintsCoverOverDarkBackground) {
    ViewFixture f;
    f.set_playing(jpg_bytes(), NowPlayingInfo{"T", {}, {}, {}});
    f.content.resize(600, 400);
    f.content.show();
    // Opens the view through the toggle so that the layout gives it the full content size.
    // Processing the events then delivers the resize, and the view draws for 600x400.
    f.view->toggle_now_playing_view();
    QApplication::processEvents();
    ASSERT_EQ(f.view->size(), QSize(600, 400));
    const QImage shot = f.view->grab().toImage();
    // For 600x400 the side is 168 and the centre (300, 140), so the sample in the middle falls on
    // the cover.
    const auto l = *big_jacket_layout(600, 400);
    const QColor centre = shot.pixelColor(l.cx, l.cy);
    EXPECT_TRUE(centre.green() < 120 && centre.red() > 60 && centre.blue() > 60)
        << centre.name().toStdString();
    const QColor edge = shot.pixelColor(3, 3);
    EXPECT_LE(std::max({edge.red(), edge.green(), edge.blue()}), 92);
    // The jacket's rounded corner shows the darkened background, not the cover.
    const int left = l.cx - l.jacket_side / 2, top = l.cy - l.jacket_side / 2;
    const QColor corner = shot.pixelColor(left + 1, top + 1);
    EXPECT_LE(std::max({corner.red(), corner.green(), corner.blue()}), 92);
}

TEST(NowPlayingView, WithoutCoverOnlyNoImage) {
    // No value and empty bytes both mean that there is no cover, and neither prints an error,
    // unlike bytes that cannot be decoded.
    for (const auto& cover : std::vector<std::optional<std::string>>{std::nullopt, std::string()}) {
        ViewFixture f;
        f.set_playing(cover, NowPlayingInfo{"T", "A", "R", "G"});
        EXPECT_EQ(f.redraw_at(300, 200), "");
        const auto& d = f.view->drawing();
        EXPECT_FALSE(d.background.has_value());
        EXPECT_FALSE(d.jacket.has_value());
        // "No Image" stands alone: the title and artist are set, but they are not drawn without a
        // cover.
        EXPECT_EQ(d.texts, std::vector<JacketText>{big_no_image_text(300, 200)});
    }
}

TEST(NowPlayingView, UndecodableCoverPrintsOneErrorLineAndNoImage) {
    ViewFixture f;
    f.set_playing(NOT_AN_IMAGE, NowPlayingInfo{"T", {}, {}, {}});
    const std::string out = f.redraw_at(1200, 800);
    EXPECT_EQ(count_of(out, "描画エラー: "), 1) << out;
    // rfind with start 0 can match only at the very beginning, so this checks that the output
    // starts with the error prefix. Together with the single newline it rules out any other
    // output.
    EXPECT_EQ(out.rfind("描画エラー: ", 0), 0u) << out;
    EXPECT_EQ(count_of(out, "\n"), 1) << out;
    EXPECT_EQ(f.view->drawing().texts, std::vector<JacketText>{big_no_image_text(1200, 800)});
    EXPECT_FALSE(f.view->drawing().jacket.has_value());
}

TEST(NowPlayingView, TinyCanvasKeepsThePreviousDrawing) {
    ViewFixture f;
    f.set_playing(jpg_bytes(), NowPlayingInfo{"T", {}, {}, {}});
    f.redraw_at(1920, 830);
    ASSERT_TRUE(f.view->drawing().jacket.has_value());
    EXPECT_EQ(f.view->drawing().jacket->size(), QSize(348, 348));
    // With the cover gone, a redraw that went through would leave the single "No Image" text. The
    // old jacket and the second text below show that both tiny sizes were refused.
    f.set_playing(std::nullopt, {});
    f.redraw_at(10, 500);
    f.redraw_at(500, 10);
    ASSERT_TRUE(f.view->drawing().jacket.has_value());
    EXPECT_EQ(f.view->drawing().jacket->size(), QSize(348, 348));
    // The first line of the 1920x830 layout: 290 + 174 + 25 = 489. Index 1 is the title itself,
    // after its shadow.
    EXPECT_EQ(f.view->drawing().texts[1].y, 489);
}

TEST(NowPlayingView, SizeChangeRedraws) {
    ViewFixture f;
    f.set_playing(jpg_bytes(), NowPlayingInfo{});
    f.content.resize(700, 500);
    f.content.show();
    f.view->toggle_now_playing_view();
    QApplication::processEvents();
    ASSERT_TRUE(f.view->drawing().background.has_value());
    EXPECT_EQ(f.view->drawing().background->size(), f.view->size());
    // No redraw is requested here; the resize event alone must make the background follow the new
    // size.
    f.content.resize(900, 640);
    QApplication::processEvents();
    EXPECT_EQ(f.view->drawing().background->size(), f.view->size());
    EXPECT_EQ(f.view->size().width(), 900);
}

// The card and the full view wired as the composer does.
TEST(NowPlayingDisplays, BrokenCoverKeepsCardPlaceholderAndGivesOneErrorLine) {
    ViewFixture v;
    // The real view is the card's switch, and both work on the same data object. What the card
    // stores at a song start is what the view then draws.
    MiniCard card(v.data, *v.view);
    v.content.resize(800, 600);
    v.content.show();
    QApplication::processEvents();
    testing::internal::CaptureStdout();
    send_press(&card, {2, 2});  // a transparent corner
    const std::string opened = testing::internal::GetCapturedStdout();
    QApplication::processEvents();
    // Checked after the capture has ended, because a failing ASSERT leaves the function and would
    // otherwise leave the capture open.
    ASSERT_TRUE(v.view->is_now_playing_view_active());
    ASSERT_EQ(v.view->size(), QSize(800, 600));
    EXPECT_EQ(opened, "");  // nothing played yet: only "No Image"
    EXPECT_EQ(v.view->drawing().texts, std::vector<JacketText>{big_no_image_text(800, 600)});

    testing::internal::CaptureStdout();
    // The card updates while the view is open, so the view is redrawn within this call. Both
    // displays meet the broken bytes, but the error line must appear once, not once for each.
    card.update_now_playing_display("/m/broken.mp3", NowPlayingInfo{"T", {}, "R", {}},
                                    std::optional<std::string>(NOT_AN_IMAGE));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(card.placeholder_visible());
    EXPECT_EQ(count_of(out, "描画エラー: "), 1) << out;
    EXPECT_EQ(v.view->drawing().texts, std::vector<JacketText>{big_no_image_text(800, 600)});
}

using test::pump_until;

// Brings both pictures to one format before they are compared with ==, so that a difference means
// a difference in pixels and not in storage.
QImage argb(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

// A song start as the window wires it: the engine's start gives the card its
// texts and asks for the cover; the cover, read once off this thread, reaches
// the side jacket before the card, so for a song without cover the jacket
// still shows the previous song's cover until the list's selection redraws
// it. Until a cover comes the card keeps the one it shows.
TEST(NowPlayingDisplays, TheStartedSongsCoverReachesTheJacketBeforeTheCard) {
    JacketFixture f;
    f.set_jacket_size(200, 200);
    CountingView view;
    MiniCard card(f.data, view);
    const std::map<std::string, std::optional<std::string>> files = {{"/m/a.mp3", jpg_bytes()},
                                                                     {"/m/b.mp3", std::nullopt}};
    // The reader runs on another thread and refers to the map, which is declared earlier and
    // therefore outlives the service. A path missing from the map would make at() throw.
    CoverService service([&files](const std::string& p) { return files.at(p); }, {});
    NowPlayingCover holder(service);
    // Listeners are told in this order, and the order matters: the jacket chooses its picture
    // while the data still hold the previous playing cover, and then the card replaces it.
    holder.add_listener(*f.jacket);
    holder.add_listener(card);
    // The holder comes last, so the card already has its texts when the cover is asked for.
    std::vector<PlaybackListener*> in_order = {f.jacket, &card, &holder};
    auto start = [&](const std::string& path) {
        Song info;
        info.title = "Title of " + path;
        const SongStart s{path, info, 10};
        for (PlaybackListener* l : in_order) l->on_song_started(s);
    };

    start("/m/a.mp3");
    EXPECT_EQ(card.shown_texts().title, "Title of /m/a.mp3");
    // The playing bytes are written by the card, which is told after the jacket. Once they are
    // there, the jacket has had its turn and can be checked too.
    ASSERT_TRUE(pump_until([&] { return f.data.now_playing_raw_image_data.has_value(); }));
    // One read serves both displays.
    EXPECT_EQ(service.reads(), 1u);
    EXPECT_EQ(f.data.preview_raw_image_data, jpg_bytes());
    EXPECT_EQ(f.data.now_playing_raw_image_data, jpg_bytes());
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
    EXPECT_TRUE(looks_like_gradient(*f.jacket->current_left_jacket_photo()));
    ASSERT_FALSE(card.placeholder_visible());
    ASSERT_TRUE(card.cached_mini_photo().has_value());
    // The sizes made off this thread are the ones the displays draw themselves.
    const QImage jacket_came = argb(*f.jacket->current_left_jacket_photo());
    const QImage card_came = argb(*card.cached_mini_photo());
    // Draws again from the stored bytes, on this thread. The result must equal the picture that
    // arrived, pixel for pixel, or the cover would visibly change at the next redraw.
    f.jacket->redraw_left_jacket();
    EXPECT_EQ(argb(*f.jacket->current_left_jacket_photo()), jacket_came);
    card.update_now_playing_display("/m/a.mp3", NowPlayingInfo{}, jpg_bytes());
    ASSERT_TRUE(card.cached_mini_photo().has_value());
    EXPECT_EQ(argb(*card.cached_mini_photo()), card_came);

    start("/m/b.mp3");
    EXPECT_EQ(card.shown_texts().title, "Title of /m/b.mp3");
    EXPECT_FALSE(card.placeholder_visible()) << "the previous cover stays until the new one comes";
    // Here the wait is for the value to go away, since the second song has no cover.
    ASSERT_TRUE(pump_until([&] { return !f.data.now_playing_raw_image_data.has_value(); }));
    EXPECT_EQ(service.reads(), 2u);
    EXPECT_EQ(f.data.preview_raw_image_data, std::nullopt);
    ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value()) << "still the previous song's cover";
    // When the jacket was told, the preview became empty and the fallback was still the first
    // song's bytes. The card cleared those only afterwards, and nothing has redrawn the jacket
    // since.
    EXPECT_TRUE(looks_like_gradient(*f.jacket->current_left_jacket_photo()));
    EXPECT_TRUE(card.placeholder_visible());
    f.jacket->redraw_left_jacket();  // the selection's own redraw
    // Now neither preview nor playing bytes are left, so the same redraw ends in the placeholder.
    EXPECT_FALSE(f.jacket->current_left_jacket_photo().has_value());
}

// The list selects the started song's row just after its start (the row's
// cover read there): the jacket ends as it would had the cover come with the
// start, the selection's redraw after the card took it. A row chosen by hand
// meanwhile stays the preview.
TEST(NowPlayingDisplays, ARowChosenBeforeTheCoverComesStaysAsIfChosenAfter) {
    struct Case {
        const char* name;
        std::optional<std::string> started;  // the started song's cover
        std::optional<std::string> chosen;   // the chosen row's
        // Whether a cover is expected in the jacket at the end; the next field matters only when
        // this is true.
        bool jacket_photo;
        bool gradient;  // else green
    };
    const std::vector<Case> cases = {
        {"the started song, without cover", std::nullopt, std::nullopt, false, false},
        {"the started song, with cover", png_bytes(), png_bytes(), true, false},
        {"another row, with cover", std::nullopt, jpg_bytes(), true, true},
    };
    for (const Case& c : cases) {
        JacketFixture f;
        f.set_jacket_size(200, 200);
        CountingView view;
        MiniCard card(f.data, view);
        const std::map<std::string, std::optional<std::string>> files = {{"/m/a.mp3", jpg_bytes()},
                                                                         {"/m/b.mp3", c.started}};
        CoverService service([&files](const std::string& p) { return files.at(p); }, {});
        NowPlayingCover holder(service);
        holder.add_listener(*f.jacket);
        holder.add_listener(card);
        auto start = [&](const std::string& path) {
            const SongStart s{path, Song{}, 10};
            for (PlaybackListener* l : std::initializer_list<PlaybackListener*>{f.jacket, &card, &holder})
                l->on_song_started(s);
        };
        // A first song with the gradient cover gives the jacket something to fall back on. A stale
        // fallback would then show up as a gradient in the cases that expect green or no photo.
        start("/m/a.mp3");
        ASSERT_TRUE(pump_until([&] { return f.data.now_playing_raw_image_data.has_value(); })) << c.name;

        start("/m/b.mp3");
        // Called without processing events since the start, so the row is chosen before the new
        // song's cover can be delivered to the displays.
        f.jacket->show_preview(c.chosen);
        ASSERT_TRUE(pump_until([&] {
            // The read count alone is not enough, since a read can finish before its result is
            // delivered; the data show that the card has taken it.
            return service.reads() == 2 && f.data.now_playing_raw_image_data == c.started;
        })) << c.name;
        // The condition is never true, so this simply runs the event loop for 50 ms. A late redraw
        // that wrongly replaced the chosen row's picture would happen in that time.
        pump_until([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(f.data.preview_raw_image_data, c.chosen) << c.name;
        EXPECT_EQ(f.jacket->current_left_jacket_photo().has_value(), c.jacket_photo) << c.name;
        // The EXPECT above does not stop the test, so the photo is checked again before it is
        // dereferenced.
        if (c.jacket_photo && f.jacket->current_left_jacket_photo())
            EXPECT_EQ(c.gradient ? looks_like_gradient(*f.jacket->current_left_jacket_photo())
                                 : looks_green(*f.jacket->current_left_jacket_photo()),
                      true)
                << c.name;
        if (!c.jacket_photo) EXPECT_EQ(f.jacket->label_text().toStdString(), "No Image\n(未選択)") << c.name;
    }
}

// Each display shows the size that came when it was made for the size it
// has now (nothing decoded here), and draws the bytes itself otherwise.
TEST(NowPlayingDisplays, EachDisplayUsesTheSizeThatCameOnlyWhereItFits) {
    // The ready-made pictures are plain cyan while the bytes hold the gradient, so the colour
    // tells which source a display used. Cyan has full green and cannot pass looks_like_gradient,
    // which needs green below 120.
    QImage marker(64, 64, QImage::Format_ARGB32);
    marker.fill(QColor(0, 255, 255));
    auto is_marker = [](const QPixmap& pm) {
        const QColor c = pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2);
        return c.red() < 60 && c.green() > 200 && c.blue() > 200;
    };
    for (const bool fits : {true, false}) {
        // A single pixel of difference must already be enough to reject the ready-made picture.
        const int off = fits ? 0 : 1;
        SongCover cover;
        cover.path = "/m/a.mp3";
        cover.bytes = jpg_bytes();

        CountingView counting;
        NowPlayingData card_data;
        MiniCard card(card_data, counting);
        // The card needs a side of 56 with radius 8. In the second round the cover says 57, so the
        // card has to decode the bytes and draw the gradient.
        cover.made_for.card = RoundedSide{56 + off, 8};
        cover.card = marker.scaled(56 + off, 56 + off);
        card.on_song_cover(cover);
        ASSERT_TRUE(card.cached_mini_photo().has_value());
        EXPECT_EQ(is_marker(*card.cached_mini_photo()), fits) << "card";
        EXPECT_EQ(looks_like_gradient(*card.cached_mini_photo()), !fits) << "card";

        JacketFixture f;
        f.set_jacket_size(200, 200);
        // 200 - 20 = 180, taken from the layout function so that the test follows the rule the
        // jacket uses.
        const int side = *left_jacket_side(200, 200);
        cover.made_for.jacket = RoundedSide{side + off, 16};
        cover.jacket = marker.scaled(side + off, side + off);
        f.jacket->on_song_cover(cover);
        ASSERT_TRUE(f.jacket->current_left_jacket_photo().has_value());
        EXPECT_EQ(is_marker(*f.jacket->current_left_jacket_photo()), fits) << "jacket";
        EXPECT_EQ(looks_like_gradient(*f.jacket->current_left_jacket_photo()), !fits) << "jacket";

        ViewFixture v;
        v.content.resize(800, 600);
        v.content.show();
        v.view->toggle_now_playing_view();
        QApplication::processEvents();
        const auto layout = big_jacket_layout(800, 600);
        ASSERT_TRUE(layout);
        // No card is connected to this view, so the test puts the bytes and the song info into the
        // shared data itself.
        v.set_playing(jpg_bytes(), NowPlayingInfo{"T", {}, {}, {}});
        // For 800x600 the side is 0.42 x 600 = 252, or 253 in the round that must not fit. The
        // picture stays 64x64 in both rounds, so the decision rests on the stated side and not on
        // the picture's own size.
        cover.made_for.view_side = layout->jacket_side + off;
        cover.view_picture = marker.convertToFormat(QImage::Format_RGB32);
        v.view->on_song_cover(cover);
        ASSERT_TRUE(v.view->drawing().jacket.has_value());
        EXPECT_EQ(is_marker(*v.view->drawing().jacket), fits) << "view";
        EXPECT_EQ(looks_like_gradient(*v.view->drawing().jacket), !fits) << "view";
    }
}

// The full view shown during a start draws the cover that comes exactly as
// it draws the same bytes itself, and says the same about a broken one.
TEST(NowPlayingDisplays, FullViewDrawsTheArrivedCoverAsItDrawsTheBytes) {
    // Pointers rather than copies, so that the broken cover can be recognised further down by its
    // address.
    for (const std::string* cover : {&jpg_bytes(), &png_bytes(), &NOT_AN_IMAGE}) {
        ViewFixture v;
        v.content.resize(800, 600);
        v.content.show();
        v.view->toggle_now_playing_view();
        QApplication::processEvents();
        ASSERT_EQ(v.view->size(), QSize(800, 600));
        MiniCard card(v.data, *v.view);
        CoverService service([cover](const std::string&) { return std::optional<std::string>(*cover); }, {});
        NowPlayingCover holder(service);
        // The card stands before the view, as it stores the bytes and the song info in the data
        // they share.
        for (SongCoverListener* l : std::initializer_list<SongCoverListener*>{&card, v.view})
            holder.add_listener(*l);
        testing::internal::CaptureStdout();
        Song info;
        info.title = "T";
        const SongStart s{"/m/a.mp3", info, 10};
        card.on_song_started(s);
        holder.on_song_started(s);
        // The result is kept and asserted only after the capture has been closed. An ASSERT at
        // this point could leave the function with stdout still captured.
        const bool came = pump_until([&] { return v.data.now_playing_raw_image_data.has_value(); });
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(came);
        // A copy, because the redraw below overwrites the view's drawing; a reference would
        // compare the new drawing with itself.
        const BigJacketDrawing got = v.view->drawing();

        // The view already has this size, so resizing sends no event and there is exactly one
        // redraw, made from the stored bytes.
        const std::string again = v.redraw_at(800, 600);
        const BigJacketDrawing& want = v.view->drawing();
        EXPECT_EQ(got.texts, want.texts);
        // Both ways of drawing must report a broken cover equally often, and stay equally silent
        // about a good one.
        EXPECT_EQ(count_of(said, "描画エラー: "), count_of(again, "描画エラー: "));
        ASSERT_EQ(got.jacket.has_value(), want.jacket.has_value());
        ASSERT_EQ(got.background.has_value(), want.background.has_value());
        if (cover == &NOT_AN_IMAGE) {
            EXPECT_FALSE(got.jacket.has_value());
            EXPECT_EQ(count_of(said, "描画エラー: "), 1) << said;
            // A broken cover leaves no pictures to compare.
            continue;
        }
        ASSERT_TRUE(got.jacket.has_value());
        EXPECT_EQ(argb(*got.jacket), argb(*want.jacket));
        EXPECT_EQ(argb(*got.background), argb(*want.background));
    }
}

// ---- images -----------------------------------------------------------------

TEST(NowPlayingImages, ReducedBlurMatchesTheFullComputation) {
    const QImage cover = image::drop_alpha(QImage::fromData(QByteArray::fromStdString(jpg_bytes())));
    for (const QSize size : {QSize(640, 360), QSize(300, 200)}) {
        // Both functions get the same cover, size and parameters, so the differences come from the
        // shortcut alone. Converting to RGB32 gives the pixel loop one common format.
        const QImage fast = make_blurred_background(cover, size.width(), size.height(), 35, 0.35)
                                .convertToFormat(QImage::Format_RGB32);
        const QImage full = make_blurred_background_full(cover, size.width(), size.height(), 35, 0.35)
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(fast.size(), size);
        ASSERT_EQ(full.size(), size);
        double total = 0;
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = fast.pixel(x, y), b = full.pixel(x, y);
                // Compares the channels one by one, so that an excess in one colour cannot cancel
                // a lack in another.
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        // The mean over pixels and three channels, 691,200 values at 640x360, must stay below one
        // step of 255. The limit on the worst value catches a small faulty spot that the mean
        // would hide.
        EXPECT_LT(total / (size.width() * size.height() * 3.0), 1.0) << size.width();
        EXPECT_LE(worst, 4) << size.width();
    }
}

TEST(NowPlayingImages, DropAlphaKeepsTheStoredColour) {
    QImage img(2, 1, QImage::Format_ARGB32);
    // A fully transparent pixel that still stores a colour. Going through a premultiplied format
    // would lose it and give black.
    img.setPixel(0, 0, qRgba(10, 200, 30, 0));
    img.setPixel(1, 0, qRgba(90, 80, 70, 128));
    const QImage rgb = image::drop_alpha(img);
    EXPECT_FALSE(rgb.hasAlphaChannel());
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(10, 200, 30));
    // Blending onto black would halve the values at alpha 128, 90 becoming 45; dropping the alpha
    // has to leave them as stored.
    EXPECT_EQ(rgb.pixel(1, 0), qRgb(90, 80, 70));
}

}  // namespace
}  // namespace velmora
