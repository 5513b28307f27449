// SPDX-License-Identifier: GPL-3.0-or-later
// Cover work measured against the plain way of doing it, in the same run.
// Run on one core with medians, e.g.:
//   taskset -c 0 ./image_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageWriter>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "library/audio_metadata.h"
#include "library/image_ops.h"
#include "library/image_thumbnail.h"

namespace {

// A photo-like cover: smooth colour fields plus fine noise, so the JPEG is not trivially small.
QImage synthetic_cover(int w, int h, int grain = 12) {
    // RGB32 keeps one QRgb per pixel, so each scan line can be cast and written by index below.
    QImage img(w, h, QImage::Format_RGB32);
    // The fixed seed makes every call with the same size and grain return the same pixels, so a
    // baseline and its rival work on equal input.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-grain, grain);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            // Red stays within 28 to 228 before noise, so the default grain of 12 gives 16 to 240
            // and the clamp changes nothing. It starts to matter at a grain of 28, where 228 + 28
            // would pass 255 and wrap in qRgb.
            const int r = int(128 + 100 * std::sin(6.0 * fx + 2.0 * fy)) + noise(rng);
            const int g = int(128 + 100 * std::cos(4.0 * fy - 3.0 * fx)) + noise(rng);
            const int b = int(128 + 90 * std::sin(9.0 * fx * fy)) + noise(rng);
            p[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return img;
}

// The size is passed explicitly when copying out, since encoded images contain zero bytes that
// would end a C string early.
std::string encode(const QImage& img, const char* format, int quality) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(quality);
    w.write(img);
    return std::string(out.constData(), std::size_t(out.size()));
}

// Built on the first call and then shared. Being local to the function, it is also not encoded
// before main has created the application that loads the image plugins.
const std::string& jpeg_1000() {
    static const std::string bytes = encode(synthetic_cover(1000, 1000), "jpeg", 90);
    return bytes;
}

// Smooth artwork with little grain: the easier, more common case.
const std::string& smooth_jpeg_1000() {
    // Size and quality match jpeg_1000, and only the noise drops from 12 to 2, so a difference
    // between the two thumbnail timings comes from the picture's grain.
    static const std::string bytes = encode(synthetic_cover(1000, 1000, 2), "jpeg", 90);
    return bytes;
}

// Kept as decoded pixels, so the background benchmarks below include no JPEG decoding.
const QImage& cover_600() {
    static const QImage img = synthetic_cover(600, 600);
    return img;
}

// ---- 1000 x 1000 JPEG -> stored 70 x 70 thumbnail text ---------------------

void BM_EncodeThumbnail(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velmora::encode_thumbnail(jpeg_1000()));
}
BENCHMARK(BM_EncodeThumbnail)->Unit(benchmark::kMillisecond);

void BM_EncodeThumbnail_SmoothCover(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velmora::encode_thumbnail(smooth_jpeg_1000()));
}
BENCHMARK(BM_EncodeThumbnail_SmoothCover)->Unit(benchmark::kMillisecond);

// The plain way: decode the whole JPEG, smooth-scale with Qt, round, encode.
void BM_EncodeThumbnail_PlainBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QImage full;
        // fromRawData wraps the bytes without copying them, which is valid because the string
        // behind them is static and outlives the array.
        full.loadFromData(QByteArray::fromRawData(jpeg_1000().data(), qsizetype(jpeg_1000().size())));
        const QImage small = full.scaled(70, 70, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Rounding goes through the program's own helper, so the plain part of this baseline is
        // the decoding, scaling and encoding.
        const QImage rounded = velmora::make_rounded_corners(small, 8);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QImageWriter(&buf, "png").write(rounded);
        // The stored thumbnail is text, so the Base64 step belongs inside the timed work.
        benchmark::DoNotOptimize(png.toBase64());
    }
}
BENCHMARK(BM_EncodeThumbnail_PlainBaseline)->Unit(benchmark::kMillisecond);

// ---- resampling alone, already decoded -------------------------------------

void BM_ResizeLanczos_1000To70(benchmark::State& state) {
    // Made before the loop, so only the resampling is timed.
    const QImage src = synthetic_cover(1000, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(velmora::image::resize_lanczos(src, 70, 70));
}
BENCHMARK(BM_ResizeLanczos_1000To70)->Unit(benchmark::kMillisecond);

void BM_QtSmoothScale_1000To70_Baseline(benchmark::State& state) {
    const QImage src = synthetic_cover(1000, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(src.scaled(70, 70, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_QtSmoothScale_1000To70_Baseline)->Unit(benchmark::kMillisecond);

// ---- now-playing background: 600 x 600 cover -> 1920 x 830, blurred ---------

constexpr double BLUR_SIGMA = 30.0;

void BM_Upscale1920x830AndBlur(benchmark::State& state) {
    for (auto _ : state) {
        // The square cover is stretched, not cropped: 600 to 1920 is 3.2 times across, 600 to 830
        // about 1.4 times down.
        const QImage big = velmora::image::resize_lanczos(cover_600(), 1920, 830);
        benchmark::DoNotOptimize(velmora::image::gaussian_blur(big, BLUR_SIGMA));
    }
}
BENCHMARK(BM_Upscale1920x830AndBlur)->Unit(benchmark::kMillisecond);

// The upscale without the blur; set against the combined benchmark above, it shows how much of the
// time the blur takes.
void BM_ResizeLanczos_Upscale1920x830(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velmora::image::resize_lanczos(cover_600(), 1920, 830));
}
BENCHMARK(BM_ResizeLanczos_Upscale1920x830)->Unit(benchmark::kMillisecond);

// The plain way: Qt's smooth scale, then a direct separable Gaussian convolution
// (kernel out to three sigma), in floating point.
QImage plain_gaussian(const QImage& src, double sigma) {
    // For a sigma of 30 the radius is 90, which gives 181 weights; index i + r maps offsets
    // -90..90 to 0..180.
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    // With weights that add up to 1, an area of flat colour keeps its value.
    for (float& v : k) v /= sum;
    const int w = src.width(), h = src.height();
    // Premultiplied colour lets the four bytes of a pixel be averaged independently, without
    // transparent pixels tinting their neighbours.
    const QImage in = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The horizontal pass is kept in floats, so values are rounded only once, after the vertical
    // pass.
    std::vector<float> tmp(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* row = in.constScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                float acc = 0;
                // Clamping repeats the border pixel: at x = 0 all the negative offsets read column
                // 0. The full kernel weight is thus used everywhere and the edges do not darken.
                for (int i = -r; i <= r; ++i) acc += k[i + r] * row[std::clamp(x + i, 0, w - 1) * 4 + c];
                tmp[(std::size_t(y) * w + x) * 4 + c] = acc;
            }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                float acc = 0;
                for (int i = -r; i <= r; ++i)
                    acc += k[i + r] * tmp[(std::size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 4 + c];
                // The cast truncates, so adding 0.5 rounds to nearest: 127.6 becomes 128.
                o[x * 4 + c] = uchar(std::clamp(int(acc + 0.5f), 0, 255));
            }
    }
    return out;
}

void BM_Upscale1920x830AndBlur_PlainBaseline(benchmark::State& state) {
    for (auto _ : state) {
        const QImage big = cover_600().scaled(1920, 830, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(plain_gaussian(big, BLUR_SIGMA));
    }
}
// The count is fixed because one blur costs 2 passes x 181 weights x 4 channels x 1,593,600
// pixels, about 2.3 billion multiply-adds.
BENCHMARK(BM_Upscale1920x830AndBlur_PlainBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QtSmoothScale_Upscale1920x830_Baseline(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cover_600().scaled(1920, 830, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_QtSmoothScale_Upscale1920x830_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform while being constructed.
    // The final 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);  // loads the image plugins
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is unknown and ends
    // the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
