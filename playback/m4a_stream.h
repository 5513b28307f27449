#pragma once
// AAC/ALAC in M4A/MP4 files, which the mixer cannot decode itself, decoded
// with FFmpeg and served to the mixer as a stream it plays.
#include <SDL_mixer.h>

#include <string>

namespace velmora {

// A music stream for an m4a/mp4 file, or nullptr with *error set.
Mix_Music* load_m4a_music(const std::string& path, std::string* error);

}  // namespace velmora
