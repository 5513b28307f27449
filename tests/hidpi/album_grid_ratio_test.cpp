// SPDX-License-Identifier: GPL-3.0-or-later
// The album grid's covers on a screen of device pixel ratio 1 and of ratio 2:
// each cover and the placeholder are made at R times 140 pixels with the
// corner radius R times 12, and the canvas paints them at the same logical
// place at any ratio, pixel for pixel from that image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "library/image_ops.h"
#include "library/image_thumbnail.h"
#include "views/album_grid.h"
#include "views/album_grid_canvas.h"
#include "views/album_grid_covers.h"

namespace velmora {
namespace {

const int R = std::atoi(VELMORA_TEST_PIXEL_RATIO);

// A cover whose detail is one pixel at ratio 2: columns alternating red and
// blue, 280 wide. Made at 140 it is a flat mix; scaled up it comes in pairs.
std::string striped_cover() {
    QImage img(280, 280, QImage::Format_RGB32);
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 280; ++x) img.setPixel(x, y, x % 2 ? qRgb(230, 20, 40) : qRgb(20, 60, 240));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png.toStdString();
}

// Premultiplied, so that the hidden colour of transparent pixels (dropped by
// the pixmap) does not count.
QImage argb(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// What the cache gives back for a cover made at `side` with `radius`.
QImage compact_round_trip(const std::string& bytes, int side, int radius) {
    const auto made = image::make_rounded_cover(bytes, side, radius);
    return made ? argb(decode_cached_card(encode_cached_card(*made))) : QImage();
}

QImage placeholder_at(int side, int radius) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(QColor(45, 45, 45, 255));
    return argb(make_rounded_corners(img, radius));
}

// One album with the striped cover, one without.
struct Grid : GridSongs, SongPicks {
    std::vector<Song> songs;
    std::unique_ptr<CoverService> covers;
    QWidget frame;
    QWidget* list = new QWidget(&frame);
    AlbumGrid* grid = nullptr;
    const std::string cover = striped_cover();

    std::vector<const Song*> filtered_songs() const override {
        std::vector<const Song*> out;
        for (const Song& s : songs) out.push_back(&s);
        return out;
    }
    const std::vector<Song>& all_songs() const override { return songs; }
    std::uint64_t generation() const override { return 1; }
    void play_row(const RowValues&) override {}
    void play_album(const std::string&) override {}

    Grid() {
        for (const char* album : {"Striped", "Bare"}) {
            Song s;
            s.id = s.original_idx = static_cast<std::int64_t>(songs.size()) + 1;
            s.album = album;
            s.artist = "a";
            s.title = "t";
            s.filepath = std::string("/m/") + album + ".mp3";
            songs.push_back(s);
        }
        auto* lay = new QVBoxLayout(&frame);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(list);
        covers = std::make_unique<CoverService>(
            [bytes = cover](const std::string& p) -> std::optional<std::string> {
                if (p == "/m/Striped.mp3") return bytes;
                return std::nullopt;
            },
            std::string());
        grid = new AlbumGrid(&frame, list, *this, *this, nullptr, *covers);
        grid->preload_album_images_bg();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (grid->is_preloading() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~Grid() { delete grid; }
};

// The first opaque column of each of the top `rows` rows.
std::vector<int> left_edge(const QImage& img, int rows) {
    std::vector<int> out;
    for (int y = 0; y < rows; ++y) {
        int x = 0;
        while (x < img.width() && qAlpha(img.pixel(x, y)) == 0) ++x;
        out.push_back(x);
    }
    return out;
}

TEST(GridCoverRatio, CoverAndPlaceholderAreMadeAtTheScreensDensity) {
    Grid g;
    ASSERT_FALSE(g.grid->is_preloading());
    struct Case {
        const char* album;
        QImage want;   // made once at R times the pixels
        QImage one_x;  // made at 140
    };
    const Case cases[] = {
        {"Striped", compact_round_trip(g.cover, 140 * R, 12 * R), compact_round_trip(g.cover, 140, 12)},
        {"Bare", placeholder_at(140 * R, 12 * R), placeholder_at(140, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.album);
        const QPixmap pm = g.grid->cover_pixmap(c.album);
        EXPECT_EQ(pm.size(), QSize(140 * R, 140 * R));
        EXPECT_EQ(pm.devicePixelRatio(), qreal(R));
        EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(140, 140));
        const QImage got = argb(pm.toImage());
        EXPECT_TRUE(got == c.want);
        // Both wear the mask of radius R times 12 at R times the side.
        const QImage mask = placeholder_at(140 * R, 12 * R);
        EXPECT_TRUE(got.convertToFormat(QImage::Format_Alpha8) ==
                    mask.convertToFormat(QImage::Format_Alpha8));
        if (R > 1) {
            // Not the 1x image scaled up: its pixels, and the steps of its
            // corner, would come in pairs.
            EXPECT_FALSE(got == argb(c.one_x.scaled(140 * R, 140 * R)));
            const std::vector<int> edge = left_edge(got, 12 * R);
            int single_steps = 0;
            for (std::size_t y = 0; y + 1 < edge.size(); y += 2) single_steps += edge[y] != edge[y + 1];
            EXPECT_GT(single_steps, 0) << "the corner steps every other row";
        }
    }
    // The stripes survive at ratio 2: neighbouring columns stay far apart.
    const QImage striped = argb(g.grid->cover_pixmap("Striped").toImage());
    const int mid = striped.height() / 2;
    const int diff = std::abs(qRed(striped.pixel(70 * R, mid)) - qRed(striped.pixel(70 * R + 1, mid)));
    if (R == 1)
        EXPECT_LT(diff, 40);
    else
        EXPECT_GT(diff, 120);
}

// The canvas puts each cover's logical square where the layout says, whatever
// the ratio, and shows the pixmap's own device pixels there.
TEST(GridCoverRatio, CanvasPaintsCoversAtTheSameLogicalPlace) {
    Grid g;
    g.frame.resize(800, 500);
    g.frame.show();
    g.grid->show_album_grid_view();
    QApplication::processEvents();
    const auto& cards = g.grid->canvas()->layout().cards;
    ASSERT_EQ(cards.size(), 2u);
    const QImage shot = argb(g.grid->canvas()->grab().toImage());
    ASSERT_EQ(shot.devicePixelRatio(), qreal(R));
    const QColor pane("#1e1e1e");
    for (const GridCard& c : cards) {
        SCOPED_TRACE(c.album);
        const QImage cover = argb(g.grid->cover_pixmap(c.album).toImage());
        const int left = (c.cover_cx - 70) * R, top = (c.cover_cy - 70) * R, side = 140 * R;
        ASSERT_EQ(left, (c.x + 5) * R);
        // (device point in the cover, true when it is just outside the square)
        struct Probe {
            int x, y;
            bool outside;
        };
        const Probe probes[] = {
            {0, side / 2, false},
            {-1, side / 2, true},
            {side - 1, side / 2, false},
            {side, side / 2, true},
            {side / 2, 0, false},
            {side / 2, -1, true},
            {side / 2, side - 1, false},
            {side / 2, side, true},
            {side / 2 + 1, side / 2, false},
            {side / 3, side / 3, false},
            {side / 3 + 1, side / 3, false},
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const QColor seen = shot.pixelColor(left + p.x, top + p.y);
            EXPECT_EQ(seen, p.outside ? pane : cover.pixelColor(p.x, p.y));
        }
    }
}

}  // namespace
}  // namespace velmora
