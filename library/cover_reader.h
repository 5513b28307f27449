// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one signature of "read the embedded cover of this audio file", shared by
// the scan, the song list, the album grid and playback so a fake is written once.
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// Embedded cover bytes exactly as stored, or no value (extract_image_data in
// production).
using CoverReader = std::function<std::optional<std::string>(const std::string& path)>;

}  // namespace velmora
