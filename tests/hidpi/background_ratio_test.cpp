// SPDX-License-Identifier: GPL-3.0-or-later
// The full view's blurred background is made at the window's logical size and
// scaled up by the screen. A blur of this width has no detail a denser image
// could show: what is seen at ratio 2 stays within a few levels of the same
// background made at the screen's pixels (blurred over twice the pixels).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "library/image_ops.h"
#include "nowplaying/now_playing_images.h"
#include "nowplaying/now_playing_layout.h"
#include "nowplaying/now_playing_view.h"
#include "tests/common/test_util.h"
#include "ui/pixel_ratio.h"

namespace velmora {
namespace {

const int R = std::atoi(VELMORA_TEST_PIXEL_RATIO);

// Hard-edged blocks of saturated colour: the steepest the blur gets.
std::string block_cover() {
    QImage img(400, 400, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(0, 200, 0)};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) img.setPixel(x, y, colours[(x / 100 + y / 100) % 4]);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png.toStdString();
}

TEST(BackgroundRatio, ShownWithinAFewLevelsOfOneMadeAtTheScreensPixels) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"fixture cover", test::read_file_bytes(test::fixture_path("cover.jpg"))},
        {"colour blocks", block_cover()},
    };
    const int w = 900, h = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlayingData data;
        data.now_playing_raw_image_data = c.bytes;
        QWidget split, frame;
        frame.resize(w, h);
        struct : LeftJacket {
            void redraw_left_jacket() override {}
        } jacket;
        NowPlayingView view(data, &split, &frame, jacket);
        view.resize(w, h);
        frame.show();
        view.toggle_now_playing_view();
        QApplication::processEvents();
        view.redraw_big_jacket_canvas();
        const BigJacketDrawing& d = view.drawing();
        ASSERT_TRUE(d.background.has_value());
        ASSERT_EQ(d.background->size(), QSize(w, h));

        // What the screen shows: the view's background painted as the view
        // paints it, onto the screen's pixels.
        QImage shown(w * R, h * R, QImage::Format_RGB32);
        shown.setDevicePixelRatio(R);
        {
            QPainter p(&shown);
            p.drawPixmap(0, 0, *d.background);
        }
        // The same made at the screen's pixels from the same source.
        const auto layout = big_jacket_layout(w, h);
        ASSERT_TRUE(layout.has_value());
        const auto decoded = image::decode_image(c.bytes, device_length(layout->jacket_side, R));
        ASSERT_TRUE(decoded.has_value());
        const QImage rgb = image::drop_alpha(*decoded);
        const int j = device_length(layout->jacket_side, R);
        const QImage square = image::resize_lanczos(rgb, j, j);
        const QImage& source =
            qint64(square.width()) * square.height() < qint64(rgb.width()) * rgb.height() ? square : rgb;
        const QImage dense =
            make_blurred_background(source, w * R, h * R, BIG_BACKGROUND_SIGMA * R, BIG_BACKGROUND_BRIGHTNESS)
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(dense.size(), shown.size());

        int worst = 0;
        double sum = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(dense.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                for (int diff :
                     {qRed(a[x]) - qRed(b[x]), qGreen(a[x]) - qGreen(b[x]), qBlue(a[x]) - qBlue(b[x])}) {
                    worst = std::max(worst, std::abs(diff));
                    sum += std::abs(diff);
                }
        }
        const double mean = sum / (3.0 * shown.width() * shown.height());
        std::cout << "background at ratio " << R << ", " << c.name << ": largest difference " << worst
                  << " of 255, mean " << mean << std::endl;
        EXPECT_LE(worst, 4);
        EXPECT_LT(mean, 1.0);
    }
}

}  // namespace
}  // namespace velmora
