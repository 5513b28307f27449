#include "playback/m4a_stream.h"

namespace velmora {

// First cut so the engine links: the FFmpeg-backed stream replaces this.
Mix_Music* load_m4a_music(const std::string& path, std::string* error)
{
    Mix_Music* music = Mix_LoadMUS(path.c_str());
    if (!music && error) *error = Mix_GetError();
    return music;
}

}  // namespace velmora
