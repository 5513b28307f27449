#pragma once
// The settings file: registered folders, volume, window geometry and list
// column widths, kept in settings.json in the working directory.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/song_fields.h"

namespace velmora {

inline constexpr const char* SETTINGS_FILE = "settings.json";

// ColumnWidths and default_column_widths() (the widths' keys, defaults and
// written order) come from the song list's column table.

// The defaults with the file's top-level members laid over them. A missing,
// unreadable or malformed file (including one that starts with a UTF-8 BOM or
// whose top level is not an object) gives the defaults.
nlohmann::ordered_json load_settings(const std::string& file = SETTINGS_FILE);

// The values start-up takes from the settings object.
struct AppliedSettings {
    std::vector<std::string> registered_folders;
    std::string initial_geometry = "1920x1080";
    double current_volume_val = 20;
    ColumnWidths saved_column_widths;  // every kept key, in default order
};
AppliedSettings apply_settings(const nlohmann::ordered_json& settings);

// The state one save writes.
struct SettingsSnapshot {
    std::vector<std::string> registered_folders;
    double current_volume_val = 20;
    std::string geometry;
    ColumnWidths column_widths;
};

// The exact text a save writes for a snapshot. Throws when a value cannot be
// written (a volume that is not a finite number).
std::string settings_text(const SettingsSnapshot& s);

// Writes the file atomically (temporary file in the same folder, then rename).
// On failure prints "設定保存エラー: <reason>" to standard output, leaves the
// old file as it was and returns false.
bool save_settings(const SettingsSnapshot& s, const std::string& file = SETTINGS_FILE);

// Window geometry text "WxH" or "WxH+X+Y" (signs may be - as well).
struct Geometry {
    int width = 1920;
    int height = 1080;
    bool has_position = false;
    int x = 0;
    int y = 0;
    bool operator==(const Geometry&) const = default;
};
// No value when the text is not a geometry the window accepts.
std::optional<Geometry> parse_geometry(const std::string& text);
std::string format_geometry(int width, int height, int x, int y);

}  // namespace velmora
