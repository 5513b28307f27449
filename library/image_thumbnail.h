// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rounded-corner mask and the stored thumbnail text (image_thumbnail.cpp).
// Stateless and usable from any thread.
#include <QImage>
#include <string>

namespace velmora {

// A copy whose alpha is the rounded-rectangle mask (box (0,0)-(w,h) inclusive).
QImage make_rounded_corners(const QImage& img, int radius);
// Cover bytes -> Base64 of a 70x70 PNG with alpha and radius-8 corners, or "".
std::string encode_thumbnail(const std::string& cover_bytes);

}  // namespace velmora
