// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as settings.json: loading and applying must always give usable
// values, and the text a save would write must parse back.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings.h"

namespace {

std::string settings_path() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/velmora-fuzz-settings-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        return std::string(dir) + "/settings.json";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = settings_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const auto loaded = velmora::load_settings(path);
    if (!loaded.is_object()) std::abort();
    // Copying and writing walk the whole value recursively: the depth bound
    // must keep them on the stack.
    const nlohmann::ordered_json copy = loaded;
    if (copy.dump().empty()) std::abort();
    const velmora::AppliedSettings a = velmora::apply_settings(loaded);
    if (!std::isfinite(a.current_volume_val)) std::abort();
    if (!velmora::parse_geometry(a.initial_geometry)) std::abort();
    if (a.saved_column_widths.size() != 6) std::abort();

    velmora::SettingsSnapshot s{a.registered_folders, a.current_volume_val, a.initial_geometry,
                                a.saved_column_widths};
    std::string text;
    try {
        text = velmora::settings_text(s);
    } catch (...) {
        // A volume too large for an integer is a reported save failure, not a crash.
        return 0;
    }
    const auto again = velmora::apply_settings(nlohmann::ordered_json::parse(text));
    if (again.registered_folders.size() != a.registered_folders.size()) std::abort();
    if (again.initial_geometry != a.initial_geometry) std::abort();
    return 0;
}
