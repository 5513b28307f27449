// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an audio file under each of the five audio extensions: every
// reader must return (no crash, no hang, bounded memory), and the thumbnail
// encoder must survive both the extracted cover and the raw input as an image.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/audio_metadata.h"
#include "library/image_thumbnail.h"

namespace {

constexpr const char* EXTENSIONS[] = {".mp3", ".flac", ".m4a", ".ogg", ".wav"};

const std::string& work_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/velmora-fuzz-audio-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return std::string(d);
    }();
    return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* ext : EXTENSIONS) {
        const std::string path = work_dir() + "/input" + ext;
        write_file(path, data, size);

        velmora::read_song_tags(path);
        const double length = velmora::read_duration(path);
        if (!(length >= 0.0)) std::abort();
        if (const auto cover = velmora::extract_image_data(path)) velmora::encode_thumbnail(*cover);
        std::remove(path.c_str());
    }
    const std::string thumb =
        velmora::encode_thumbnail(std::string(reinterpret_cast<const char*>(data), size));
    if (!thumb.empty() && thumb.size() % 4 != 0) std::abort();  // Base64 comes in whole quads
    return 0;
}
