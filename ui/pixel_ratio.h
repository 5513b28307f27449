// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Images made for the screen are made at its device pixel ratio, so that
// nothing is shown scaled up on a high-density screen. At ratio 1 every image
// is exactly what it was made as before.
#include <QImage>
#include <QPixmap>

namespace velmora {

// The ratio images are made at: the highest of the screens', at least 1.
qreal image_pixel_ratio();
// A logical length in pixels of an image made at `ratio`.
int device_length(int logical, qreal ratio);
// `img` with `ratio` recorded, so that it is drawn at its logical size.
QImage with_pixel_ratio(QImage img, qreal ratio);
// A pixmap that shows `img` `logical_width` wide: its ratio is the image's
// width over that width.
QPixmap pixmap_for_logical(const QImage& img, int logical_width);

}  // namespace velmora
