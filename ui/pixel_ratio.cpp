// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pixel_ratio.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace velmora {

// Without an application, or with a ratio that is not finite or is below 1, images are made at
// ratio 1.
qreal image_pixel_ratio() {
    const qreal r = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return std::isfinite(r) ? std::max<qreal>(1.0, r) : 1.0;
}

// Rounds to the nearest pixel: 15 at ratio 1.5 is 22.5, giving 23.
int device_length(int logical, qreal ratio) { return static_cast<int>(std::lround(logical * ratio)); }

QImage with_pixel_ratio(QImage img, qreal ratio) {
    img.setDevicePixelRatio(ratio);
    return img;
}

QPixmap pixmap_for_logical(const QImage& img, int logical_width) {
    QPixmap pm = QPixmap::fromImage(img);
    // A 140-pixel image shown 70 wide gets ratio 2.
    if (!pm.isNull() && logical_width > 0 && img.width() != logical_width)
        pm.setDevicePixelRatio(static_cast<qreal>(img.width()) / logical_width);
    return pm;
}

}  // namespace velmora
