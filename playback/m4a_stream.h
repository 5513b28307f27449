#pragma once
// AAC/ALAC in M4A/MP4 files, which the mixer cannot decode itself, decoded
// with FFmpeg and served to the mixer as a stream it plays.
#include <SDL_mixer.h>

#include <string>

namespace velmora {

// A music stream for an m4a/mp4 file, or nullptr with *error set.
Mix_Music* load_m4a_music(const std::string& path, std::string* error);

// The file's audio as a seekable stream of a 16-bit PCM WAV file (header and
// data, with the data length taken from the container's duration), decoded
// piece by piece as it is read. nullptr with *error set when the file does
// not open or its audio does not decode. Close it with SDL_RWclose.
SDL_RWops* open_m4a_wav_rwops(const std::string& path, std::string* error);

}  // namespace velmora
