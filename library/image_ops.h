// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image operations every view shares. Pure functions over QImage, usable
// from any thread (no widget or pixmap is touched).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>
#include <string>

namespace velmora::image {

// Decodes bytes with format detection. When target_side > 0 and the image is
// more than four times larger, JPEGs are decoded at a reduced size in the DCT.
std::optional<QImage> decode_image(const std::string& bytes, int target_side = 0);
// The same for a target of any shape (the reduction keeps both sides >= target).
std::optional<QImage> decode_image_for(const std::string& bytes, QSize target);
// Separable Lanczos-3 to exactly w x h (premultiplied alpha, no dark fringes).
QImage resize_lanczos(const QImage& src, int w, int h);
// Gaussian blur with sigma as the standard deviation.
QImage gaussian_blur(const QImage& src, double sigma);
// Every colour channel multiplied by factor (alpha untouched).
QImage adjust_brightness(const QImage& src, double factor);
// The image as RGB32 with its alpha dropped, colour channels kept as stored
// (a plain channel drop would composite them onto black).
QImage drop_alpha(const QImage& img);
// Decode, resize to side x side with Lanczos, round the corners (RGBA), or no
// value when the bytes are no image. The one scaling helper for covers.
std::optional<QImage> make_rounded_cover(const std::string& bytes, int side, int radius);
// JPEG at full colour resolution (4:4:4); empty bytes on failure.
QByteArray encode_jpeg_444(const QImage& img, int quality);
// PNG (8-bit RGBA) of the image's exact pixels, alpha not premultiplied;
// empty bytes on failure. Not the stored thumbnail's encoder.
QByteArray encode_png_rgba(const QImage& img);
// A stored thumbnail text (Base64 PNG) back to an image, or no value.
std::optional<QImage> decode_thumbnail(const std::string& b64);

}  // namespace velmora::image

namespace velmora {

// A copy whose alpha is the rounded-rectangle mask (box (0,0)-(w,h) inclusive).
QImage make_rounded_corners(const QImage& img, int radius);

}  // namespace velmora
