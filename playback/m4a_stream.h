// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Audio decoded with FFmpeg and served to the mixer as a WAV stream it plays:
// AAC/ALAC in M4A/MP4 files, which the mixer cannot decode itself, and WAV
// files, whose seeks the mixer's own reader rounds down to whole seconds.
// A seek moves where the stream's audio begins, to the sample, and the mixer
// then plays the stream from its start. SdlMixer no longer plays through it
// (every format goes through AudioDecoder); its tests and the bench use it.
#include <SDL_mixer.h>

#include <string>

namespace velmora {

// A music stream for the file, or nullptr with *error set.
Mix_Music* load_m4a_music(const std::string& path, std::string* error);

// The music and the stream it reads; the mixer owns the stream, which lives
// as long as the music.
struct DecodedMusic {
    Mix_Music* music = nullptr;
    SDL_RWops* stream = nullptr;
};
// Like load_m4a_music, with the stream kept for set_stream_start.
DecodedMusic load_decoded_music(const std::string& path, std::string* error);

// Makes the audio of a stream from open_m4a_wav_rwops begin `seconds` into
// the decoded audio, rounded to the nearest sample (0: the real start). The
// mixer's next play from the start sounds from there; its own position then
// counts from there too.
void set_stream_start(SDL_RWops* stream, double seconds);

// The file's audio as a seekable stream of a 16-bit PCM WAV file (header and
// data, with the data length taken from the container's duration), decoded
// piece by piece as it is read. nullptr with *error set when the file does
// not open or its audio does not decode. Close it with SDL_RWclose.
SDL_RWops* open_m4a_wav_rwops(const std::string& path, std::string* error);

}  // namespace velmora
