// SPDX-License-Identifier: GPL-3.0-or-later
// Images made for the screen, run on a screen of device pixel ratio 1 and on
// one of ratio 2: at ratio r each is made at r times the pixels from its own
// source (never a 1x image scaled up) and shown at the same logical size; at
// ratio 1 its pixels are those it always had.
#include "ui/pixel_ratio.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "controls/control_icons.h"
#include "controls/transport_buttons.h"
#include "library/audio_metadata.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "nowplaying/mini_card.h"
#include "nowplaying/now_playing_images.h"
#include "nowplaying/now_playing_view.h"
#include "nowplaying/side_jacket.h"
#include "tests/common/fake_playback.h"
#include "tests/common/test_util.h"
#include "views/song_list_thumbnails.h"

namespace velmora {
namespace {

std::string cover_bytes() { return test::read_file_bytes(test::fixture_path("cover.jpg")); }

// The stored thumbnail text of a cover, as a scan writes it.
std::string thumbnail_text() { return encode_thumbnail(cover_bytes()); }

bool same_pixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

const int R = std::atoi(VELMORA_TEST_PIXEL_RATIO);

TEST(PixelRatio, TheScreensRatio) { EXPECT_EQ(image_pixel_ratio(), qreal(R)); }

// Every transport icon is reduced from its three-times drawing straight to
// R times its size; the label keeps its logical size.
TEST(PixelRatio, TransportIconsAreDrawnAtTheScreensRatio) {
    test::FakePlayback playback;
    test::BusyMixer mixer;
    TransportButtons buttons(playback, playback.state, mixer);
    struct Case {
        std::string key;
        int side;
        QImage canvas;
    };
    const Case cases[] = {
        {"shuffle", 36, render_control_icon_canvas("shuffle", false, false, 36, 36, RepeatMode::OFF)},
        {"prev", 36, render_control_icon_canvas("prev", true, false, 36, 36, RepeatMode::OFF)},
        {"play", 56, render_play_button_canvas(56, false, false)},
        {"next", 36, render_control_icon_canvas("next", true, false, 36, 36, RepeatMode::OFF)},
        {"repeat", 36, render_control_icon_canvas("repeat", false, false, 36, 36, RepeatMode::OFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QLabel* label = buttons.button(c.key);
        ASSERT_NE(label, nullptr);
        const QPixmap pm = label->pixmap();
        EXPECT_EQ(pm.size(), QSize(R * c.side, R * c.side));
        EXPECT_EQ(pm.devicePixelRatio(), qreal(R));
        EXPECT_EQ(label->size(), QSize(c.side, c.side));
        EXPECT_TRUE(same_pixels(pm.toImage(), image::resize_lanczos(c.canvas, R * c.side, R * c.side)));
    }
}

// A list thumbnail: at ratio 1 the stored 70-pixel image rounded at radius 8;
// at ratio 2 resampled once to 140 and rounded at radius 16, so the corner is
// as fine as the screen.
TEST(PixelRatio, ListThumbnailsAreRoundedAtTheScreensDensity) {
    test::TempDir dir;
    SongDatabase db((dir.path() / "music_db.db").string());
    db.init_db();
    const ThumbnailIo io = make_thumbnail_io(db);
    const auto img = io.decode_thumbnail(thumbnail_text());
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size(), QSize(70 * R, 70 * R));
    EXPECT_EQ(img->devicePixelRatio(), qreal(R));
    EXPECT_EQ(img->deviceIndependentSize(), QSizeF(70, 70));
    const auto stored = image::decode_thumbnail(thumbnail_text());
    ASSERT_TRUE(stored.has_value());
    if (R == 1) {
        EXPECT_TRUE(same_pixels(*img, make_rounded_corners(*stored, 8)));
    } else {
        EXPECT_TRUE(
            same_pixels(*img, make_rounded_corners(image::resize_lanczos(*stored, 70 * R, 70 * R), 8 * R)));
        // Not the 1x rounded thumbnail scaled up: its corner would be coarser.
        EXPECT_FALSE(same_pixels(*img, make_rounded_corners(*stored, 8).scaled(70 * R, 70 * R)));
    }
}

// The card's background and cover, and the side jacket, at R times the pixels.
TEST(PixelRatio, CardAndJacketImagesAtTheScreensRatio) {
    NowPlayingData data;
    QWidget bar;
    struct ClosedView : NowPlayingSwitch {
        void toggle_now_playing_view() override {}
        bool is_now_playing_view_active() const override { return false; }
        void redraw_big_jacket_canvas() override {}
    } view;
    MiniCard card(data, view, &bar);
    EXPECT_EQ(card.card_bg_photo().size(), QSize(320 * R, 80 * R));
    EXPECT_EQ(card.card_bg_photo().devicePixelRatio(), qreal(R));
    EXPECT_EQ(card.size(), QSize(320, 80));
    card.update_now_playing_display("/song.mp3", NowPlayingInfo{}, cover_bytes());
    ASSERT_TRUE(card.cached_mini_photo().has_value());
    EXPECT_EQ(card.cached_mini_photo()->size(), QSize(56 * R, 56 * R));
    EXPECT_EQ(card.cached_mini_photo()->devicePixelRatio(), qreal(R));
    EXPECT_TRUE(
        same_pixels(card.cached_mini_photo()->toImage(),
                    QPixmap::fromImage(*image::make_rounded_cover(cover_bytes(), 56 * R, 8 * R)).toImage()));

    QWidget pane;
    pane.resize(430, 600);
    data.preview_raw_image_data = cover_bytes();
    SideJacket jacket(data, &pane);
    pane.show();
    QApplication::processEvents();
    jacket.redraw_left_jacket();
    ASSERT_TRUE(jacket.current_left_jacket_photo().has_value());
    const QPixmap& pm = *jacket.current_left_jacket_photo();
    EXPECT_EQ(pm.devicePixelRatio(), qreal(R));
    EXPECT_EQ(pm.size(), QSize(390 * R, 390 * R));
    EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(390, 390));  // 430 - 2 * 10 space, - 20
    EXPECT_TRUE(same_pixels(
        pm.toImage(),
        QPixmap::fromImage(*image::make_rounded_cover(cover_bytes(), 390 * R, 16 * R)).toImage()));
}

// The full view's cover: made at R times its side and drawn centred on its
// point, whatever the ratio.
TEST(PixelRatio, NowPlayingJacketAtTheScreensRatio) {
    NowPlayingData data;
    data.now_playing_raw_image_data = cover_bytes();
    QWidget split, frame;
    frame.resize(900, 700);
    struct : LeftJacket {
        void redraw_left_jacket() override {}
    } jacket;
    NowPlayingView view(data, &split, &frame, jacket);
    view.resize(900, 700);
    frame.show();
    view.toggle_now_playing_view();
    QApplication::processEvents();
    view.redraw_big_jacket_canvas();
    const BigJacketDrawing& d = view.drawing();
    ASSERT_TRUE(d.jacket.has_value());
    const QSizeF side = d.jacket->deviceIndependentSize();
    EXPECT_EQ(d.jacket->devicePixelRatio(), qreal(R));
    EXPECT_EQ(d.jacket->size(), (side * R).toSize());

    // Points just inside the cover's four edges show the cover's own pixels.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage cover = d.jacket->toImage().convertToFormat(QImage::Format_RGB32);
    const int half = static_cast<int>(side.width()) / 2;
    const QPoint inside[] = {{-half + 30, 0}, {half - 30, 0}, {0, -half + 30}, {0, half - 30}};
    for (QPoint o : inside) {
        SCOPED_TRACE(testing::Message() << o.x() << "," << o.y());
        const QPoint at_view = (QPoint(d.jacket_cx, d.jacket_cy) + o) * R;
        const QPoint at_cover = (QPoint(half, half) + o) * R;
        EXPECT_EQ(QColor(shown.pixel(at_view)), QColor(cover.pixel(at_cover)));
    }
}

}  // namespace
}  // namespace velmora
