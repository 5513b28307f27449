// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The images the now-playing displays are made of. Pure QImage functions
// (no pixmaps), so they can be tested and timed without a screen.
#include <QImage>
#include <optional>
#include <string>

namespace velmora {

// The card's rounded grey background, drawn at 640 x 160 without smoothing
// and reduced to 320 x 80 with Lanczos so that its edges come out smooth; at
// a pixel ratio above 1 it is reduced to 320 x 80 times that ratio instead.
QImage make_card_background(qreal pixel_ratio = 1.0);

// The full view's background: the RGB cover stretched to w x h, blurred with
// the given standard deviation and darkened by `brightness`. The blur removes
// all detail finer than a few pixels, so the work is done at a reduced size
// and scaled up at the end; the result matches the full-size computation.
QImage make_blurred_background(const QImage& rgb_cover, int w, int h, double sigma, double brightness);
// The same at full size, step by step (the reference for the fast path).
QImage make_blurred_background_full(const QImage& rgb_cover, int w, int h, double sigma, double brightness);

}  // namespace velmora
