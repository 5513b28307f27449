// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stored thumbnail text, made with the image operations of image_ops.h
// (which also hold the rounded-corner mask). Stateless and usable from any
// thread.
#include <QImage>
#include <string>

#include "library/image_ops.h"

namespace velmora {

// Cover bytes -> Base64 of a 70x70 PNG with alpha and radius-8 corners, or "".
std::string encode_thumbnail(const std::string& cover_bytes);

}  // namespace velmora
