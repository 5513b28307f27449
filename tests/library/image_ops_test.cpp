// SPDX-License-Identifier: GPL-3.0-or-later
// The image module and the rounded thumbnail, tested on properties.
#include "library/image_ops.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImageWriter>
#include <QPainter>
#include <chrono>
#include <cmath>

#include "library/audio_metadata.h"
#include "library/image_thumbnail.h"
#include "tests/common/test_util.h"

namespace velmora {
namespace {

using test::fixture_path;
using test::read_file_bytes;

// Encodes in memory: the writer fills a QByteArray through the buffer. A quality of -1 leaves the
// choice to the format's handler. The string is built with an explicit length because encoded
// images contain zero bytes. A failed write is only recorded by EXPECT_TRUE, so the caller still
// gets whatever bytes were written.
std::string encode(const QImage& img, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(quality);
    EXPECT_TRUE(w.write(img));
    return std::string(out.constData(), std::size_t(out.size()));
}

// Red grows from 0 at the left to 255 at the right, green likewise from top to bottom, so a
// pixel's colour tells where it came from and a crop or a flip shows up. The max(1, ...) keeps a
// side of one pixel from dividing by zero; its only column or row then gets 0.
QImage gradient(int w, int h, QImage::Format f = QImage::Format_RGB32) {
    QImage img(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 128));
    return img;
}

// ----------------------------------------------------- make_rounded_corners --

TEST(MakeRoundedCorners, MaskPixelsOnA70SquareRgbImage) {
    QImage rgb(70, 70, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 200, 30));
    const QImage out = make_rounded_corners(rgb, 8);
    ASSERT_EQ(out.size(), QSize(70, 70));
    EXPECT_TRUE(out.hasAlphaChannel());
    EXPECT_FALSE(rgb.hasAlphaChannel());  // the input is unchanged
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(10, 200, 30));
    // Each case is x, y and the expected alpha: the four extreme corners are cut, while the centre
    // and the middles of the four edges stay opaque.
    const std::vector<std::tuple<int, int, int>> cases = {{0, 0, 0},    {69, 0, 0},   {69, 69, 0},
                                                          {0, 69, 0},   {0, 35, 255}, {35, 35, 255},
                                                          {35, 0, 255}, {69, 35, 255}};
    for (const auto& [x, y, a] : cases) EXPECT_EQ(qAlpha(out.pixel(x, y)), a) << x << "," << y;
    // The top byte is masked off on both sides, so this compares colour alone; alpha has its own
    // check above.
    EXPECT_EQ(QColor(out.pixel(35, 35)).rgb() & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFF);
}

// The box ends at (width, height): the right and bottom corners are cut one
// pixel less deep than the left and top ones.
TEST(MakeRoundedCorners, RightAndBottomCornersAreOnePixelShallower) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QImage out = make_rounded_corners(img, 8);
    // Counts the fully transparent pixels at one end of row y, stopping at the first visible one.
    // In row 0 that is how far the top left or top right corner is cut.
    auto run = [&](int y, bool from_left) {
        int n = 0;
        for (int i = 0; i < out.width(); ++i) {
            const int x = from_left ? i : out.width() - 1 - i;
            if (qAlpha(out.pixel(x, y)) != 0) break;
            ++n;
        }
        return n;
    };
    const int left = run(0, true), right = run(0, false);
    EXPECT_GT(left, 0);
    EXPECT_EQ(left, right + 1);
    // The same count down or up a column; column 0 crosses the top left and bottom left corners.
    auto col_run = [&](int x, bool from_top) {
        int n = 0;
        for (int i = 0; i < out.height(); ++i) {
            const int y = from_top ? i : out.height() - 1 - i;
            if (qAlpha(out.pixel(x, y)) != 0) break;
            ++n;
        }
        return n;
    };
    EXPECT_EQ(col_run(0, true), col_run(0, false) + 1);
    // The straight edges are untouched between the corners.
    for (int x = 9; x < 31; ++x) EXPECT_EQ(qAlpha(out.pixel(x, 0)), 255) << x;
    // Unsmoothed: only 0 and 255.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int a = qAlpha(out.pixel(x, y));
            ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
        }
}

// The mask replaces the source's alpha instead of being combined with it: alpha 10 becomes 255 in
// the middle. Red must still be exactly 50. A detour through 8-bit premultiplied colour would
// store 50 * 10 / 255 as 2 and return 51.
TEST(MakeRoundedCorners, ReplacesAlphaAndKeepsGreyAsEqualChannels) {
    QImage faint(20, 20, QImage::Format_ARGB32);
    faint.fill(qRgba(50, 60, 70, 10));
    const QImage a = make_rounded_corners(faint, 4);
    EXPECT_EQ(qAlpha(a.pixel(10, 10)), 255);
    EXPECT_EQ(qRed(a.pixel(10, 10)), 50);
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(faint.pixel(10, 10)), 10);

    // In an 8-bit grey image the fill value is the grey level itself, so all three channels must
    // read 90 once the result has gained alpha.
    QImage grey(20, 20, QImage::Format_Grayscale8);
    grey.fill(90);
    const QImage g = make_rounded_corners(grey, 4);
    EXPECT_TRUE(g.hasAlphaChannel());
    const QRgb p = g.pixel(10, 10);
    EXPECT_EQ(qRed(p), 90);
    EXPECT_EQ(qGreen(p), 90);
    EXPECT_EQ(qBlue(p), 90);
    // A null image comes back as a null image, so a caller may pass on a failed load without
    // checking it first.
    EXPECT_TRUE(make_rounded_corners(QImage(), 8).isNull());
}

// ---------------------------------------------------------- encode_thumbnail -

TEST(EncodeThumbnail, SeventyPixelPngWithAlphaAsPlainBase64) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    // Two entries are referred to further down: the first by its index in the check against
    // cropping, and the small PNG with alpha by its exact name. Reordering or renaming them
    // changes what is tested.
    const std::vector<Case> cases = {
        {"600x300 jpeg (squeezed)", encode(gradient(600, 300), "jpeg", 90)},
        {"1000x1000 jpeg (reduced in the DCT)", encode(gradient(1000, 1000), "jpeg", 90)},
        {"small png with alpha", read_file_bytes(fixture_path("cover.png"))},
        {"small jpeg", read_file_bytes(fixture_path("cover.jpg"))},
        {"grey png", encode(gradient(90, 90).convertToFormat(QImage::Format_Grayscale8), "png")},
    };
    for (const auto& c : cases) {
        const std::string b64 = encode_thumbnail(c.bytes);
        ASSERT_FALSE(b64.empty()) << c.name;
        // Only the base64 alphabet may occur, which rules out line breaks and a "data:" prefix.
        // Together with the length being a multiple of four, this shows that the padding is kept.
        EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(b64.size() % 4, 0u) << c.name;
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(b64));
        EXPECT_TRUE(png.startsWith("\x89PNG")) << c.name;
        QImage img;
        ASSERT_TRUE(img.loadFromData(png, "PNG")) << c.name;
        EXPECT_EQ(img.size(), QSize(70, 70)) << c.name;
        EXPECT_TRUE(img.hasAlphaChannel()) << c.name;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << c.name;
        EXPECT_EQ(qAlpha(img.pixel(69, 69)), 0) << c.name;
        if (c.name != "small png with alpha") EXPECT_EQ(qAlpha(img.pixel(35, 0)), 255) << c.name;
    }
    // The squeezed gradient still spans left to right: no crop.
    QImage wide;
    // Squeezing 600 columns into 70 puts output column 3 near source column 30, where red is about
    // 13, and column 66 near 570, where it is about 242. A centred square crop would give roughly
    // 70 and 185 and fail both limits. Row 35 lies clear of the rounded corners.
    wide.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(encode_thumbnail(cases[0].bytes))));
    EXPECT_LT(qRed(wide.pixel(3, 35)), 20);
    EXPECT_GT(qRed(wide.pixel(66, 35)), 235);
}

// Bad input is reported through the return value. The inputs include a JPEG cut after 40 bytes,
// which starts with a valid signature but ends before any picture data, so recognising the format
// is not enough to pass.
TEST(EncodeThumbnail, NotAnImageGivesTheEmptyText) {
    const std::string jpeg = encode(gradient(64, 64), "jpeg");
    for (const std::string& bytes :
         {std::string(), std::string("not an image at all"), jpeg.substr(0, 40), std::string(5000, '\xff')})
        EXPECT_EQ(encode_thumbnail(bytes), "");
}

// A PNG header that declares 20000 x 20000 pixels is refused before decoding.
std::string png_declaring(int w, int h) {
    // PNG stores its numbers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    // The braces build the string from single characters, so the zero bytes are kept.
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    // The type name is part of this string because the checksum covers it too. After it come 4 + 4
    // + 5 = 13 data bytes, the length written in front of the chunk; the explicit 5 keeps the
    // trailing zeros from ending the literal early.
    const std::string ihdr_body =
        "IHDR" + be(std::uint32_t(w)) + be(std::uint32_t(h)) + std::string("\x08\x06\x00\x00\x00", 5);
    // CRC-32 worked out bit by bit. 0u - (c & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is applied without a branch. The header needs a correct
    // checksum, or a reader could reject it for that and the declared size would never be tested.
    const quint32 crc = [&] {
        quint32 c = 0xFFFFFFFFu;
        for (unsigned char b : ihdr_body) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    }();
    // A short IDAT follows, as in a real file, so the header parses cleanly.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr_body + be(crc) + be(4) + "IDAT" +
           "\x78\x9c\x03\x00" + be(0) + be(0) + "IEND" + be(0xAE426082u);
}

// At four bytes a pixel, 20000 x 20000 would need 1.6 GB. The one-second limit covers both calls,
// the direct decode and the one through encode_thumbnail.
TEST(DecodeImage, HugeDeclaredSizeIsRefusedQuickly) {
    const std::string bomb = png_declaring(20000, 20000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(image::decode_image(bomb).has_value());
    EXPECT_EQ(encode_thumbnail(bomb), "");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

// The target is a lower bound, not the size delivered. For 200, an eighth would leave 125 pixels,
// too few, so a quarter gives 250. For 300, a half would still cover the target, but 1000 is less
// than 4 * 300, so nothing is reduced. Callers still have to resize the result.
TEST(DecodeImage, LargeJpegIsReducedInTheDctOnlyWhenFarLarger) {
    const std::string big = encode(gradient(1000, 1000), "jpeg", 90);
    const std::vector<std::tuple<int, int>> cases = {
        {70, 125},    // 1/8 still covers 70
        {200, 250},   // 1/4
        {300, 1000},  // not more than four times larger: full decode
        {0, 1000},    // no target
    };
    for (const auto& [target, want] : cases) {
        const auto img = image::decode_image(big, target);
        ASSERT_TRUE(img.has_value()) << target;
        EXPECT_EQ(img->width(), want) << target;
        EXPECT_EQ(img->height(), want) << target;
    }
    // The reduction belongs to JPEG decoding; a PNG ignores the target and arrives at full size.
    const auto png = image::decode_image(encode(gradient(1000, 1000), "png"), 70);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width(), 1000);
}

// ------------------------------------------------------------ resize_lanczos -

TEST(ResizeLanczos, ExactSizesAndColourKind) {
    // The pairs cover shrinking, enlarging, an unchanged size, and both directions at once: 3x500
    // to 300x5 grows in width while it shrinks in height. The single-pixel source leaves the
    // filter no neighbours at all.
    const std::vector<std::tuple<QSize, QSize, QImage::Format>> cases = {
        {{1000, 1000}, {70, 70}, QImage::Format_RGB32},    {{600, 300}, {70, 70}, QImage::Format_RGB32},
        {{70, 70}, {1920, 830}, QImage::Format_RGB32},     {{1, 1}, {56, 56}, QImage::Format_ARGB32},
        {{333, 17}, {1, 1}, QImage::Format_ARGB32},        {{50, 80}, {50, 80}, QImage::Format_RGB32},
        {{64, 64}, {140, 140}, QImage::Format_Grayscale8}, {{3, 500}, {300, 5}, QImage::Format_RGB32},
    };
    for (const auto& [from, to, format] : cases) {
        const QImage out = image::resize_lanczos(
            gradient(from.width(), from.height()).convertToFormat(format), to.width(), to.height());
        EXPECT_EQ(out.size(), to) << from.width() << "x" << from.height();
        EXPECT_EQ(out.format(), format) << from.width() << "x" << from.height();
    }
    // A null source or a target side of zero gives a null image.
    EXPECT_TRUE(image::resize_lanczos(QImage(), 10, 10).isNull());
    EXPECT_TRUE(image::resize_lanczos(gradient(4, 4), 0, 10).isNull());
}

TEST(ResizeLanczos, FlatStaysFlat) {
    // The half-transparent colour is the demanding one, since it must survive premultiplying and
    // its reversal unchanged. Rounded to 8 bits in between, red 200 at alpha 128 would become 100
    // and return as 199, failing the exact comparison.
    const std::vector<std::pair<QRgb, QImage::Format>> cases = {
        {qRgb(17, 130, 250), QImage::Format_RGB32},
        {qRgba(200, 100, 50, 128), QImage::Format_ARGB32},
        {qRgb(255, 255, 255), QImage::Format_RGB32},
        {qRgb(0, 0, 0), QImage::Format_RGB32}};
    for (const auto& [colour, format] : cases) {
        QImage img(97, 61, format);
        img.fill(colour);
        // From 97x61, the first size narrows the image but makes it taller, the second enlarges
        // both sides, and the third narrows strongly while it stretches the height.
        for (QSize to : {QSize(70, 70), QSize(300, 211), QSize(13, 200)}) {
            // A flat image stays flat only if the filter weights add up to one for every output
            // pixel, including those at the border where part of the filter falls outside the
            // image.
            const QImage out = image::resize_lanczos(img, to.width(), to.height());
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), img.pixel(0, 0)) << x << "," << y << " to " << to.width();
        }
    }
}

TEST(ResizeLanczos, MirrorSymmetricInputGivesSymmetricOutput) {
    QImage img(101, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 101; ++x) {
            // The width is odd, so column 50 is the exact centre and columns 50 - d and 50 + d get
            // the same colour. The remainders add hard jumps: red is 222 at d = 6 and 3 at d = 7,
            // which makes a filter shifted off centre visible.
            const int d = std::abs(x - 50);
            img.setPixel(x, y, qRgb((d * 37) % 256, (d * d) % 256, d < 10 ? 255 : 0));
        }
    for (QSize to : {QSize(33, 40), QSize(70, 70), QSize(257, 20)}) {
        const QImage out = image::resize_lanczos(img, to.width(), to.height());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width() / 2; ++x) {
                // Compares each column of the left half with its mirror image; in an odd width the
                // middle column is its own mirror and is left out. One level of difference is
                // allowed for rounding.
                const QRgb a = out.pixel(x, y), b = out.pixel(out.width() - 1 - x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)), 1) << x << " to " << to.width();
                ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), 1);
                ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), 1);
            }
    }
}

// Transparent black next to opaque white: a filter that ignored alpha would
// smear grey into the edge; premultiplied resampling keeps it white.
void expect_no_dark_fringe(const QImage& out, const std::string& label) {
    // The asserts here end only this helper, not the test that called it, so a failure for one
    // image does not keep the next from being checked.
    int semi = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            // Getting the colour back from premultiplied values divides by alpha, so at very low
            // alpha a tiny rounding error becomes a large colour error. Such pixels are nearly
            // invisible and are skipped.
            if (qAlpha(p) < 8) continue;
            if (qAlpha(p) < 250) ++semi;
            ASSERT_GE(qRed(p), 235) << label << " at " << x << "," << y << " alpha " << qAlpha(p);
        }
    EXPECT_GT(semi, 0) << label;  // there is an edge to look at
}

// The transparent half holds black on purpose: any of its colour that leaks across the edge
// darkens the white. With a width of 99, columns 0 to 48 are transparent and 49 to 98 are opaque.
QImage half_transparent(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? qRgba(0, 0, 0, 0) : qRgba(255, 255, 255, 255));
    return img;
}

TEST(ResizeLanczos, AlphaEdgesWithoutDarkFringes) {
    const QImage img = half_transparent(99, 20);
    // Scaled from 99 to 31 columns, the edge lands at about 15.3, inside an output pixel, so a
    // partly transparent column has to appear.
    expect_no_dark_fringe(image::resize_lanczos(img, 31, 20), "down");
    expect_no_dark_fringe(image::resize_lanczos(img, 400, 20), "up");
}

// ------------------------------------------------------------- blur, bright --

TEST(GaussianBlur, FlatStaysFlatAndSpreadMatchesSigma) {
    QImage flat(80, 50, QImage::Format_RGB32);
    flat.fill(qRgb(40, 90, 160));
    const QImage bf = image::gaussian_blur(flat, 7.5);
    for (int y = 0; y < bf.height(); ++y)
        for (int x = 0; x < bf.width(); ++x) ASSERT_EQ(bf.pixel(x, y), flat.pixel(0, 0));
    // A sigma of zero means no blur and must give back an equal image.
    EXPECT_EQ(image::gaussian_blur(flat, 0.0), flat);

    // A one-pixel line blurred across: its spread's standard deviation is sigma.
    for (double sigma : {2.0, 5.0, 12.0}) {
        // With 150 columns on either side of the line, even a sigma of 12 fades out long before
        // the border. All three rows are alike, so the vertical pass changes nothing and the
        // middle row shows the horizontal spread alone.
        QImage line(301, 3, QImage::Format_Grayscale8);
        line.fill(0);
        for (int y = 0; y < 3; ++y) line.scanLine(y)[150] = 255;
        const QImage out = image::gaussian_blur(line, sigma);
        EXPECT_EQ(out.format(), QImage::Format_Grayscale8);
        double sum = 0, m2 = 0;
        for (int x = 0; x < 301; ++x) {
            const double v = out.constScanLine(1)[x];
            sum += v;
            // Sums the squared distance from column 150 weighted by brightness; divided by the
            // plain sum this is the variance, and its root is compared with sigma.
            m2 += v * (x - 150) * (x - 150);
        }
        // The tolerance is 0.54 for sigma 2 and 1.74 for sigma 12. Wide blurs need the slack: at
        // sigma 12 the line's peak is only about 8 of 255 levels, so rounding to whole levels
        // distorts the tails.
        EXPECT_NEAR(std::sqrt(m2 / sum), sigma, sigma * 0.12 + 0.3) << sigma;
        for (int d = 1; d < 100; ++d)
            ASSERT_LE(std::abs(int(out.constScanLine(1)[150 - d]) - int(out.constScanLine(1)[150 + d])), 1)
                << d;
    }
}

TEST(GaussianBlur, AlphaEdgesWithoutDarkFringes) {
    expect_no_dark_fringe(image::gaussian_blur(half_transparent(120, 30), 4.0), "blur");
}

TEST(AdjustBrightness, ScalesColourKeepsAlpha) {
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(qRgba(200, 100, 40, 77));
    const QImage dim = image::adjust_brightness(img, 0.5);
    EXPECT_EQ(dim.pixel(1, 1), qRgba(100, 50, 20, 77));
    const QImage bright = image::adjust_brightness(img, 2.0);
    // Doubling red 200 gives 400, which has to stop at 255 instead of wrapping round; alpha stays
    // 77 whatever the factor.
    EXPECT_EQ(bright.pixel(1, 1), qRgba(255, 200, 80, 77));
    EXPECT_EQ(image::adjust_brightness(img, 1.0).pixel(2, 2), img.pixel(2, 2));
}

// -------------------------------------------------- covers and thumbnails ----

TEST(RoundedCover, ExactSquareWithRoundedCorners) {
    // The source is twice as wide as it is high, yet the cover must be an exact square of the
    // requested side.
    const auto cover = image::make_rounded_cover(encode(gradient(600, 300), "png"), 140, 12);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->size(), QSize(140, 140));
    EXPECT_EQ(qAlpha(cover->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(cover->pixel(70, 70)), 255);
    EXPECT_FALSE(image::make_rounded_cover("garbage", 140, 12).has_value());
}

TEST(DecodeThumbnail, RoundTripAndInvalidText) {
    const std::string b64 = encode_thumbnail(read_file_bytes(fixture_path("cover.jpg")));
    const auto img = image::decode_thumbnail(b64);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size(), QSize(70, 70));
    EXPECT_EQ(qAlpha(img->pixel(0, 0)), 0);
    // Text that yields no picture gives an empty optional, so callers must test it before they use
    // the image.
    for (const std::string& bad : {std::string(), std::string("!!!not base64!!!"), std::string("aGVsbG8=")})
        EXPECT_FALSE(image::decode_thumbnail(bad).has_value()) << bad;
}

// Every pixel comes back exactly as Qt's PNG reader sees it: colour under
// full transparency, partial alpha not premultiplied, grey, odd sizes.
TEST(EncodePngRgba, ReadBackPixelForPixel) {
    QImage noisy(37, 5, QImage::Format_ARGB32);
    // The fixed seed gives the same image on every run, so a failure can be repeated. The
    // arithmetic is unsigned, where overflow wraps by definition.
    std::uint32_t seed = 12345;
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noisy.setPixel(x, y, seed);  // every channel, alpha included, at random
        }
    const auto cover = image::make_rounded_cover(read_file_bytes(fixture_path("cover.jpg")), 140, 12);
    ASSERT_TRUE(cover);
    QImage grey = gradient(9, 4).convertToFormat(QImage::Format_Grayscale8);
    const std::vector<std::pair<std::string, QImage>> cases = {
        {"rounded cover", *cover},
        {"random ARGB", noisy},
        {"opaque RGB", gradient(16, 16)},
        {"grey", grey},
        {"one pixel", noisy.copy(3, 2, 1, 1)},
    };
    for (const auto& [name, img] : cases) {
        SCOPED_TRACE(name);
        const QByteArray png = image::encode_png_rgba(img);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "png"));
        // Both sides are brought to ARGB32 because the reader may pick another format than the
        // source had. That format is not premultiplied, so the comparison also sees the colour
        // stored under an alpha of zero.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), img.convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_TRUE(image::encode_png_rgba(QImage()).isEmpty());
}

}  // namespace
}  // namespace velmora
