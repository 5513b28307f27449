// Lanczos-3 resampling, box-approximated Gaussian blur and brightness, on
// 8-bit channels in premultiplied space (so transparent pixels lend no colour
// to their neighbours: no dark fringes at alpha edges).
#include "library/image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmora::image {

namespace {

constexpr int PRECISION = 14;
constexpr int ONE = 1 << PRECISION;

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Per output sample: first source index, tap count and fixed-point weights that
// sum to exactly ONE (so a flat image stays flat).
struct Taps {
    int ksize = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // out * ksize
};

Taps make_taps(int in, int out) {
    Taps t;
    const double scale = double(in) / out;
    const double filterscale = std::max(scale, 1.0);
    const double support = 3.0 * filterscale;
    t.ksize = int(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(std::size_t(out) * t.ksize, 0);
    std::vector<double> w(t.ksize);
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        int lo = std::max(int(std::floor(center - support + 0.5)), 0);
        int hi = std::min(int(std::floor(center + support + 0.5)), in);
        if (hi - lo > t.ksize) hi = lo + t.ksize;
        double sum = 0;
        for (int x = lo; x < hi; ++x) {
            w[x - lo] = lanczos3((x - center + 0.5) / filterscale);
            sum += w[x - lo];
        }
        if (hi <= lo || std::abs(sum) < 1e-12) {  // degenerate: take the nearest sample
            lo = std::clamp(int(center), 0, in - 1);
            hi = lo + 1;
            w[0] = sum = 1.0;
        }
        std::int32_t* dst = &t.weights[std::size_t(i) * t.ksize];
        int isum = 0, big = 0;
        for (int k = 0; k < hi - lo; ++k) {
            dst[k] = std::int32_t(std::lround(w[k] / sum * ONE));
            isum += dst[k];
            if (dst[k] > dst[big]) big = k;
        }
        dst[big] += ONE - isum;
        t.first[i] = lo;
        t.count[i] = hi - lo;
    }
    return t;
}

inline std::uint8_t clamp8(std::int32_t acc) {
    const std::int32_t v = (acc + (ONE >> 1)) >> PRECISION;
    return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Resamples rows of `ch` interleaved channels horizontally.
void pass_horizontal(const std::uint8_t* src, int sw, int h, std::ptrdiff_t sstride, std::uint8_t* dst,
                     int dw, std::ptrdiff_t dstride, int ch, const Taps& t) {
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src + y * sstride;
        std::uint8_t* out = dst + y * dstride;
        for (int x = 0; x < dw; ++x) {
            const std::int32_t* w = &t.weights[std::size_t(x) * t.ksize];
            const std::uint8_t* p = row + std::ptrdiff_t(t.first[x]) * ch;
            const int n = t.count[x];
            if (ch == 4) {
                std::int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                for (int k = 0; k < n; ++k, p += 4) {
                    a0 += w[k] * p[0];
                    a1 += w[k] * p[1];
                    a2 += w[k] * p[2];
                    a3 += w[k] * p[3];
                }
                out[x * 4 + 0] = clamp8(a0);
                out[x * 4 + 1] = clamp8(a1);
                out[x * 4 + 2] = clamp8(a2);
                out[x * 4 + 3] = clamp8(a3);
            } else {
                std::int32_t a = 0;
                for (int k = 0; k < n; ++k) a += w[k] * p[k];
                out[x] = clamp8(a);
            }
        }
    }
    (void)sw;
}

// Resamples columns; walks whole rows so the inner loop runs over contiguous bytes.
void pass_vertical(const std::uint8_t* src, int rowbytes, std::ptrdiff_t sstride, std::uint8_t* dst, int dh,
                   std::ptrdiff_t dstride, const Taps& t) {
    std::vector<std::int32_t> acc(rowbytes);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const std::int32_t* w = &t.weights[std::size_t(y) * t.ksize];
        for (int k = 0; k < t.count[y]; ++k) {
            const std::uint8_t* row = src + std::ptrdiff_t(t.first[y] + k) * sstride;
            const std::int32_t wk = w[k];
            for (int i = 0; i < rowbytes; ++i) acc[i] += wk * row[i];
        }
        std::uint8_t* out = dst + y * dstride;
        for (int i = 0; i < rowbytes; ++i) out[i] = clamp8(acc[i]);
    }
}

// Ringing can push a colour above its alpha, which is no valid premultiplied pixel.
void clamp_premultiplied(QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(p[x]);
            if (a == 255) continue;
            p[x] = qRgba(std::min(qRed(p[x]), a), std::min(qGreen(p[x]), a), std::min(qBlue(p[x]), a), a);
        }
    }
}

// The working format and the format to hand back, keeping the colour kind.
struct Kinds {
    QImage work;
    QImage::Format back;
    int ch;
};

Kinds to_working(const QImage& src) {
    if (src.format() == QImage::Format_Grayscale8) return {src, QImage::Format_Grayscale8, 1};
    QImage::Format back = src.format();
    if (back != QImage::Format_RGB32 && back != QImage::Format_ARGB32 &&
        back != QImage::Format_ARGB32_Premultiplied)
        back = src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return {src.convertToFormat(QImage::Format_ARGB32_Premultiplied), back, 4};
}

QImage from_working(QImage img, const Kinds& k) {
    if (k.ch == 4) clamp_premultiplied(img);
    if (img.format() != k.back) img = img.convertToFormat(k.back);
    return img;
}

// Box sizes of a three-pass box blur whose variance matches sigma².
std::vector<int> box_sizes(double sigma, int n = 3) {
    const double w_ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = int(std::floor(w_ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double m_ideal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(m_ideal));
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
    return sizes;
}

// One box pass along a line of `len` samples `step` bytes apart, edges extended.
void box_line(const std::uint8_t* in, std::uint8_t* out, int len, std::ptrdiff_t step, int r) {
    if (r <= 0) {
        for (int i = 0; i < len; ++i) out[i * step] = in[i * step];
        return;
    }
    const int width = 2 * r + 1;
    const std::uint32_t inv = (1u << 24) / width;  // multiply instead of divide
    auto at = [&](int i) { return std::uint32_t(in[std::ptrdiff_t(std::clamp(i, 0, len - 1)) * step]); };
    std::uint32_t sum = 0;
    for (int i = -r; i <= r; ++i) sum += at(i);
    for (int i = 0; i < len; ++i) {
        out[i * step] = std::uint8_t(std::min<std::uint64_t>(255, (std::uint64_t(sum) * inv + (1u << 23)) >> 24));
        sum += at(i + r + 1);
        sum -= at(i - r);
    }
}

// The vertical box pass row by row: one running sum per byte column.
void box_columns(const QImage& in, QImage& out, int rowbytes, int h, int r) {
    if (r <= 0) {
        for (int y = 0; y < h; ++y) std::copy_n(in.constScanLine(y), rowbytes, out.scanLine(y));
        return;
    }
    const std::uint32_t inv = (1u << 24) / (2 * r + 1);
    auto row = [&](int y) { return in.constScanLine(std::clamp(y, 0, h - 1)); };
    std::vector<std::uint32_t> sum(rowbytes, 0);
    for (int y = -r; y <= r; ++y) {
        const std::uint8_t* p = row(y);
        for (int i = 0; i < rowbytes; ++i) sum[i] += p[i];
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* o = out.scanLine(y);
        for (int i = 0; i < rowbytes; ++i)
            o[i] = std::uint8_t(std::min<std::uint32_t>(255, std::uint32_t((std::uint64_t(sum[i]) * inv + (1u << 23)) >> 24)));
        const std::uint8_t* add = row(y + r + 1);
        const std::uint8_t* sub = row(y - r);
        for (int i = 0; i < rowbytes; ++i) sum[i] += std::uint32_t(add[i]) - sub[i];
    }
}

}  // namespace

QImage resize_lanczos(const QImage& src, int w, int h) {
    if (src.isNull() || w <= 0 || h <= 0) return QImage();
    Kinds k = to_working(src);
    const QImage& in = k.work;
    const int sw = in.width(), sh = in.height(), ch = k.ch;
    if (sw == w && sh == h) return from_working(in.copy(), k);
    const Taps tx = make_taps(sw, w);
    const Taps ty = make_taps(sh, h);
    const QImage::Format f = in.format();
    QImage out(w, h, f);
    if (out.isNull()) return QImage();
    // Do the pass that shrinks the intermediate image most first.
    const double cost_h_first = double(sh) * w * tx.ksize + double(h) * w * ty.ksize;
    const double cost_v_first = double(h) * sw * ty.ksize + double(h) * w * tx.ksize;
    if (cost_h_first <= cost_v_first) {
        QImage mid(w, sh, f);
        if (mid.isNull()) return QImage();
        pass_horizontal(in.constBits(), sw, sh, in.bytesPerLine(), mid.bits(), w, mid.bytesPerLine(), ch, tx);
        pass_vertical(mid.constBits(), w * ch, mid.bytesPerLine(), out.bits(), h, out.bytesPerLine(), ty);
    } else {
        QImage mid(sw, h, f);
        if (mid.isNull()) return QImage();
        pass_vertical(in.constBits(), sw * ch, in.bytesPerLine(), mid.bits(), h, mid.bytesPerLine(), ty);
        pass_horizontal(mid.constBits(), sw, h, mid.bytesPerLine(), out.bits(), w, out.bytesPerLine(), ch, tx);
    }
    return from_working(std::move(out), k);
}

QImage gaussian_blur(const QImage& src, double sigma) {
    if (src.isNull()) return QImage();
    Kinds k = to_working(src);
    QImage a = k.work.copy();
    if (!(sigma > 0.0)) return from_working(std::move(a), k);
    QImage b(a.size(), a.format());
    if (a.isNull() || b.isNull()) return QImage();
    const int w = a.width(), h = a.height(), ch = k.ch;
    for (int size : box_sizes(sigma)) {
        const int r = (size - 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < ch; ++c)
                box_line(a.constScanLine(y) + c, b.scanLine(y) + c, w, ch, r);
        box_columns(b, a, w * ch, h, r);
    }
    return from_working(std::move(a), k);
}

QImage adjust_brightness(const QImage& src, double factor) {
    if (src.isNull()) return QImage();
    const bool grey = src.format() == QImage::Format_Grayscale8;
    QImage img = grey ? src.copy() : src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                 : QImage::Format_RGB32);
    if (img.isNull()) return QImage();
    factor = std::max(0.0, factor);
    std::uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = std::uint8_t(std::clamp<long>(std::lround(v * factor), 0, 255));
    for (int y = 0; y < img.height(); ++y) {
        if (grey) {
            std::uint8_t* p = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x) p[x] = lut[p[x]];
        } else {
            auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                p[x] = qRgba(lut[qRed(p[x])], lut[qGreen(p[x])], lut[qBlue(p[x])], qAlpha(p[x]));
        }
    }
    return img;
}

}  // namespace velmora::image
