// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The now-playing data the mini card, the side jacket and the full view draw
// from. One instance, created by the composer and handed by reference to the
// three displays; user-interface thread only.
#include <optional>
#include <string>

namespace velmora {

// The song information that goes with a song start; every text is optional.
struct NowPlayingInfo {
    std::optional<std::string> title;
    std::optional<std::string> album;
    std::optional<std::string> artist;
    std::optional<std::string> genre;

    bool operator==(const NowPlayingInfo&) const = default;
};

struct NowPlayingData {
    // Cover bytes of the song being played (set when its cover comes, just
    // after its start).
    std::optional<std::string> now_playing_raw_image_data;
    // Cover bytes of the song last selected in the list or last started.
    // A value, even empty bytes, wins over the playing cover in the side jacket.
    std::optional<std::string> preview_raw_image_data;
    // Song information handed in at the last song start.
    std::optional<NowPlayingInfo> current_playing_song_info;
};

}  // namespace velmora
