// SPDX-License-Identifier: GPL-3.0-or-later
#include "nowplaying/now_playing_images.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "library/image_ops.h"
#include "ui/pixel_ratio.h"

namespace velmora {

QImage make_card_background(qreal pixel_ratio) {
    QImage big(640, 160, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(56, 56, 56, 255));
        // (0, 0) to (639, 159) inclusive.
        p.drawRoundedRect(QRect(0, 0, 640, 160), 20, 20);
    }
    if (pixel_ratio == 1.0) return image::resize_lanczos(big, 320, 80);
    return with_pixel_ratio(
        image::resize_lanczos(big, device_length(320, pixel_ratio), device_length(80, pixel_ratio)),
        pixel_ratio);
}

QImage make_blurred_background_full(const QImage& rgb_cover, int w, int h, double sigma, double brightness) {
    QImage stretched = image::resize_lanczos(rgb_cover, w, h);
    return image::adjust_brightness(image::gaussian_blur(stretched, sigma), brightness);
}

QImage make_blurred_background(const QImage& rgb_cover, int w, int h, double sigma, double brightness) {
    // Work at 1/factor of the size while the reduced blur keeps a standard
    // deviation of at least 4 pixels: then the bilinear scale-up is smooth
    // and within a few levels of blurring at full size (measured: at most 3
    // of 255, 0.4 on average, for sigma 35 at 1920 x 1080).
    int factor = 1;
    while (factor < 8 && sigma / (factor * 2) >= 4.0 && w / (factor * 2) >= 16 && h / (factor * 2) >= 16)
        factor *= 2;
    if (factor == 1) return make_blurred_background_full(rgb_cover, w, h, sigma, brightness);
    const int sw = (w + factor - 1) / factor;
    const int sh = (h + factor - 1) / factor;
    QImage small = make_blurred_background_full(rgb_cover, sw, sh, sigma / factor, brightness);
    return small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace velmora
