// SPDX-License-Identifier: GPL-3.0-or-later
// Lanczos-3 resampling, box-approximated Gaussian blur and brightness, on
// 8-bit channels in premultiplied space (so transparent pixels lend no colour
// to their neighbours: no dark fringes at alpha edges).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#include "library/image_ops.h"

namespace velmora::image {

namespace {

// Resizes, blurs and recolours images. Resizing and blurring share one frame: to_working picks a
// working format, templated passes run over its 8-bit or 16-bit samples, and from_working uses the
// same Kinds to repair and convert the result. A resize builds one Taps table per axis and runs a
// horizontal and a vertical pass in the cheaper order; a blur sends the image back and forth
// between two buffers. Brightness and alpha removal skip that frame and change unpremultiplied
// pixels directly.
constexpr int PRECISION = 14;
// The fixed-point 1.0, or 16384. A full 8-bit sample at this weight is 4177920, which leaves a
// 32-bit sum ample room; a 16-bit one already takes about half of it.
constexpr int ONE = 1 << PRECISION;

// sinc(x) times sinc(x/3), zero from 3 outwards. Near 0 the formula would be 0/0, so its limit 1
// is returned. Between 1 and 2 it is negative, about -0.135 at 1.5, which is why results can
// overshoot and need clamping.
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
    // Also the stride of weights: those of output i start at i * ksize, and only the first
    // count[i] of them are used.
    int ksize = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // out * ksize
};

Taps make_taps(int in, int out) {
    Taps t;
    const double scale = double(in) / out;
    // When shrinking, the kernel widens with the scale so that the source samples between two
    // outputs still count, which limits aliasing. From 1000 to 250 the scale is 4, the support 12
    // and ksize 25; when enlarging, the support stays 3 and ksize 7.
    const double filterscale = std::max(scale, 1.0);
    const double support = 3.0 * filterscale;
    t.ksize = int(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(std::size_t(out) * t.ksize, 0);
    std::vector<double> w(t.ksize);
    for (int i = 0; i < out; ++i) {
        // Positions are measured between pixel centres. At scale 4, output 0 is centred on 2.0 in
        // the source and, with support 12, takes samples 0 to 13 once the range is cut at the
        // edge.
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
            // Dividing by the sum makes up for taps cut off at the borders, so edges do not
            // darken.
            dst[k] = std::int32_t(std::lround(w[k] / sum * ONE));
            isum += dst[k];
            if (dst[k] > dst[big]) big = k;
        }
        // Rounding can leave the sum slightly off ONE. Three equal weights would each round to
        // 5461, 16383 together, and the missing 1 goes to the largest weight, where it matters
        // least.
        dst[big] += ONE - isum;
        t.first[i] = lo;
        t.count[i] = hi - lo;
    }
    return t;
}

template <typename T>
inline T clamp_px(std::int64_t acc) {
    constexpr std::int64_t MAXV = std::numeric_limits<T>::max();
    // Adding half of ONE before the shift rounds to the nearest value: a sum standing for 100.5
    // gives 101. The clamp must come before the cast, or an overshoot to 300 would wrap around in
    // 8 bits.
    const std::int64_t v = (acc + (ONE >> 1)) >> PRECISION;
    return T(v < 0 ? 0 : (v > MAXV ? MAXV : v));
}

// 8-bit samples fit a 32-bit accumulator; 16-bit ones need 64 bits.
template <typename T>
using Acc = std::conditional_t<sizeof(T) == 1, std::int32_t, std::int64_t>;

// Resamples rows of `ch` interleaved channels horizontally (strides in samples).
template <typename T>
void pass_horizontal(const T* src, int h, std::ptrdiff_t sstride, T* dst, int dw, std::ptrdiff_t dstride,
                     int ch, const Taps& t) {
    for (int y = 0; y < h; ++y) {
        const T* row = src + y * sstride;
        T* out = dst + y * dstride;
        for (int x = 0; x < dw; ++x) {
            const std::int32_t* w = &t.weights[std::size_t(x) * t.ksize];
            const T* p = row + std::ptrdiff_t(t.first[x]) * ch;
            const int n = t.count[x];
            // Handles one or four channels and nothing else: the other branch writes a single
            // sample per pixel.
            if (ch == 4) {
                Acc<T> a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                for (int k = 0; k < n; ++k, p += 4) {
                    a0 += Acc<T>(w[k]) * p[0];
                    a1 += Acc<T>(w[k]) * p[1];
                    a2 += Acc<T>(w[k]) * p[2];
                    a3 += Acc<T>(w[k]) * p[3];
                }
                out[x * 4 + 0] = clamp_px<T>(a0);
                out[x * 4 + 1] = clamp_px<T>(a1);
                out[x * 4 + 2] = clamp_px<T>(a2);
                out[x * 4 + 3] = clamp_px<T>(a3);
            } else {
                Acc<T> a = 0;
                for (int k = 0; k < n; ++k) a += Acc<T>(w[k]) * p[k];
                out[x] = clamp_px<T>(a);
            }
        }
    }
}

// Resamples columns; walks whole rows so the inner loop runs over contiguous samples.
template <typename T>
void pass_vertical(const T* src, int rowlen, std::ptrdiff_t sstride, T* dst, int dh, std::ptrdiff_t dstride,
                   const Taps& t) {
    // Sums stay in fixed point until all taps of an output row are added, so each sample is
    // rounded once in this pass. rowlen counts samples, not pixels, so interleaved channels need
    // no special handling.
    std::vector<Acc<T>> acc(rowlen);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const std::int32_t* w = &t.weights[std::size_t(y) * t.ksize];
        for (int k = 0; k < t.count[y]; ++k) {
            const T* row = src + std::ptrdiff_t(t.first[y] + k) * sstride;
            const Acc<T> wk = w[k];
            for (int i = 0; i < rowlen; ++i) acc[i] += wk * row[i];
        }
        T* out = dst + y * dstride;
        for (int i = 0; i < rowlen; ++i) out[i] = clamp_px<T>(acc[i]);
    }
}

// Ringing can push a colour above its alpha, which is no valid premultiplied
// pixel. Alpha is the fourth sample in both working formats.
template <typename T>
void clamp_premultiplied(QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        T* p = reinterpret_cast<T*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x, p += 4) {
            const T a = p[3];
            // A colour of 200 over an alpha of 180 becomes 180. Without this, converting back to
            // straight alpha would ask for a colour above the maximum.
            for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], a);
        }
    }
}

// Working formats: grey stays one 8-bit channel; opaque colour and already
// premultiplied images use 8-bit premultiplied ARGB; straight alpha goes
// through 16-bit premultiplied so that it comes back exactly.
struct Kinds {
    QImage work;
    // The format the caller gets back, which to_working settles before it converts.
    QImage::Format back;
    int ch;
    // True when samples are 16 bits; it selects the template instance, so it must match the format
    // of work.
    bool wide;
};

Kinds to_working(const QImage& src) {
    if (src.format() == QImage::Format_Grayscale8) return {src, QImage::Format_Grayscale8, 1, false};
    QImage::Format back = src.format();
    // Formats other than these three and 8-bit grey do not come back as they were: a palette image
    // returns as ARGB32 or RGB32, depending on whether it has alpha.
    if (back != QImage::Format_RGB32 && back != QImage::Format_ARGB32 &&
        back != QImage::Format_ARGB32_Premultiplied)
        back = src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // In 8-bit premultiplied form a pixel with alpha 3 has only the colour levels 0 to 3, too few
    // to recover its straight colour.
    if (src.hasAlphaChannel() && src.format() != QImage::Format_ARGB32_Premultiplied)
        return {src.convertToFormat(QImage::Format_RGBA64_Premultiplied), back, 4, true};
    return {src.convertToFormat(QImage::Format_ARGB32_Premultiplied), back, 4, false};
}

QImage from_working(QImage img, const Kinds& k) {
    if (k.ch == 4) {
        if (k.wide)
            clamp_premultiplied<std::uint16_t>(img);
        else
            clamp_premultiplied<std::uint8_t>(img);
    }
    if (img.format() != k.back) img = img.convertToFormat(k.back);
    return img;
}

// Box sizes of a three-pass box blur whose variance matches sigma².
std::vector<int> box_sizes(double sigma, int n = 3) {
    // A box of width w has variance (w² - 1) / 12, and the variances of successive passes add up;
    // solving for n equal boxes gives this width. For sigma 2 and three passes it is 4.12.
    const double w_ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = int(std::floor(w_ideal));
    // Widths stay odd so that a box is centred on a pixel and does not shift the image. Here 4
    // becomes 3, and wu is 5.
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double m_ideal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    // How many passes take the smaller width. For sigma 2, m_ideal is 1.5 and rounds to 2, giving
    // boxes of 3, 3 and 5.
    const int m = int(std::lround(m_ideal));
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
    return sizes;
}

// One horizontal box pass over a row of `ch` interleaved channels, edges extended.
template <typename T>
void box_row(const T* in, T* out, int len, int ch, int r) {
    // The reciprocal in 32-bit fixed point. For r = 1 it is 1431655765; a sum of 30 times this,
    // plus one half, shifts down to 10. Even with 16-bit samples the product stays below 2^48.
    const std::uint64_t inv = (std::uint64_t(1) << 32) / std::uint64_t(2 * r + 1);  // multiply, not divide
    std::uint64_t sum[4] = {0, 0, 0, 0};
    // Fills the window around pixel 0. Positions before the row repeat its first sample, and the
    // clamp also covers a radius larger than the row.
    for (int i = -r; i <= r; ++i) {
        const T* p = in + std::ptrdiff_t(std::clamp(i, 0, len - 1)) * ch;
        for (int c = 0; c < ch; ++c) sum[c] += p[c];
    }
    for (int i = 0; i < len; ++i) {
        T* o = out + std::ptrdiff_t(i) * ch;
        // Slides the window after pixel i is written: with r = 2, sample 8 enters and sample 3
        // leaves after pixel 5. The input is read again after its position was written, so in and
        // out must be different buffers.
        const T* add = in + std::ptrdiff_t(std::min(i + r + 1, len - 1)) * ch;
        const T* sub = in + std::ptrdiff_t(std::max(i - r, 0)) * ch;
        for (int c = 0; c < ch; ++c) {
            o[c] = T((sum[c] * inv + (std::uint64_t(1) << 31)) >> 32);
            sum[c] += add[c];
            sum[c] -= sub[c];
        }
    }
}

// The vertical box pass row by row: one running sum per sample column.
template <typename T>
void box_columns(const QImage& in, QImage& out, int rowlen, int h, int r) {
    const std::uint64_t inv = (std::uint64_t(1) << 32) / std::uint64_t(2 * r + 1);
    auto row = [&](int y) { return reinterpret_cast<const T*>(in.constScanLine(std::clamp(y, 0, h - 1))); };
    std::vector<std::uint64_t> sum(rowlen, 0);
    for (int y = -r; y <= r; ++y) {
        const T* p = row(y);
        for (int i = 0; i < rowlen; ++i) sum[i] += p[i];
    }
    for (int y = 0; y < h; ++y) {
        T* o = reinterpret_cast<T*>(out.scanLine(y));
        for (int i = 0; i < rowlen; ++i) o[i] = T((sum[i] * inv + (std::uint64_t(1) << 31)) >> 32);
        const T* add = row(y + r + 1);
        const T* sub = row(y - r);
        // The difference may wrap below zero, but unsigned arithmetic is modulo 2^64, so the sum
        // still comes out right.
        for (int i = 0; i < rowlen; ++i) sum[i] += std::uint64_t(add[i]) - sub[i];
    }
}

// Each round goes horizontally from a to b and vertically back from b to a, so the result is in a
// after any number of rounds and b is only scratch space. Both need the same size and format.
template <typename T>
void blur_passes(QImage& a, QImage& b, int ch, double sigma) {
    const int w = a.width(), h = a.height();
    for (int size : box_sizes(sigma)) {
        const int r = (size - 1) / 2;
        // A box of width 1 changes nothing. At sigma 0.3 all three boxes are that narrow, and the
        // image stays as it is.
        if (r <= 0) continue;
        for (int y = 0; y < h; ++y)
            box_row<T>(reinterpret_cast<const T*>(a.constScanLine(y)), reinterpret_cast<T*>(b.scanLine(y)), w,
                       ch, r);
        box_columns<T>(b, a, w * ch, h, r);
    }
}

template <typename T>
void resize_passes(const QImage& in, QImage& out, int ch, const Taps& tx, const Taps& ty) {
    const int sw = in.width(), sh = in.height(), w = out.width(), h = out.height();
    // In samples, not bytes, because the passes step typed pointers. It comes from bytesPerLine,
    // as QImage may pad rows: a grey row of 5 pixels takes 8 bytes.
    const auto stride = [](const QImage& i) { return std::ptrdiff_t(i.bytesPerLine() / sizeof(T)); };
    const auto* src = reinterpret_cast<const T*>(in.constBits());
    auto* dst = reinterpret_cast<T*>(out.bits());
    // Do the pass that shrinks the intermediate image most first.
    const double cost_h_first = double(sh) * w * tx.ksize + double(h) * w * ty.ksize;
    // Counts multiplications per channel. From 4000 x 1000 to 100 x 500 the tap counts are 241 and
    // 13: horizontal first costs about 24.8 million, vertical first about 38 million.
    const double cost_v_first = double(h) * sw * ty.ksize + double(h) * w * tx.ksize;
    if (cost_h_first <= cost_v_first) {
        QImage mid(w, sh, in.format());
        if (mid.isNull()) return;
        pass_horizontal<T>(src, sh, stride(in), reinterpret_cast<T*>(mid.bits()), w, stride(mid), ch, tx);
        pass_vertical<T>(reinterpret_cast<const T*>(mid.constBits()), w * ch, stride(mid), dst, h,
                         stride(out), ty);
    } else {
        QImage mid(sw, h, in.format());
        if (mid.isNull()) return;
        pass_vertical<T>(src, sw * ch, stride(in), reinterpret_cast<T*>(mid.bits()), h, stride(mid), ty);
        pass_horizontal<T>(reinterpret_cast<const T*>(mid.constBits()), h, stride(mid), dst, w, stride(out),
                           ch, tx);
    }
}

}  // namespace

QImage resize_lanczos(const QImage& src, int w, int h) {
    if (src.isNull() || w <= 0 || h <= 0) return QImage();
    Kinds k = to_working(src);
    const QImage& in = k.work;
    if (in.isNull()) return QImage();
    // Nothing to resample, but the result still goes through from_working so that it returns in
    // the same format as a resized one.
    if (in.width() == w && in.height() == h) return from_working(in.copy(), k);
    const Taps tx = make_taps(in.width(), w);
    const Taps ty = make_taps(in.height(), h);
    QImage out(w, h, in.format());
    if (out.isNull()) return QImage();
    if (k.wide)
        resize_passes<std::uint16_t>(in, out, k.ch, tx, ty);
    else
        resize_passes<std::uint8_t>(in, out, k.ch, tx, ty);
    return from_working(std::move(out), k);
}

QImage gaussian_blur(const QImage& src, double sigma) {
    if (src.isNull()) return QImage();
    Kinds k = to_working(src);
    // The passes write into a, so it starts as its own copy; for a grey source, work still shares
    // the caller's pixels.
    QImage a = k.work.copy();
    if (a.isNull()) return QImage();
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(sigma > 0.0)) return from_working(std::move(a), k);
    QImage b(a.size(), a.format());
    if (b.isNull()) return QImage();
    if (k.wide)
        blur_passes<std::uint16_t>(a, b, k.ch, sigma);
    else
        blur_passes<std::uint8_t>(a, b, k.ch, sigma);
    return from_working(std::move(a), k);
}

QImage drop_alpha(const QImage& img) {
    if (!img.hasAlphaChannel()) return img.convertToFormat(QImage::Format_RGB32);
    QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        // Alpha is forced to 255 before the last conversion, which then has nothing to blend:
        // 0x80FF0000 becomes 0xFFFF0000 and keeps its full red.
        for (int x = 0; x < argb.width(); ++x) line[x] |= 0xff000000u;
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

QImage adjust_brightness(const QImage& src, double factor) {
    if (src.isNull()) return QImage();
    const bool grey = src.format() == QImage::Format_Grayscale8;
    // Colour is scaled in unpremultiplied form, where it does not depend on alpha. A premultiplied
    // source therefore comes back as ARGB32.
    QImage img =
        grey ? src.copy()
             : src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull()) return QImage();
    // A negative factor counts as 0 and gives black. The argument order matters: with 0.0 first,
    // NaN also becomes 0.
    factor = std::max(0.0, factor);
    std::uint8_t lut[256];
    // One rounded and clamped result per possible channel value: with factor 1.5, 100 becomes 150
    // and 200 stops at 255.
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
