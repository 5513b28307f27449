// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file: registered folders, volume, window geometry and list
// column widths, kept in settings.json in the working directory; after them
// the state a restart brings back (SessionState).
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "song/song_fields.h"

namespace velmora {

inline constexpr const char* SETTINGS_FILE = "settings.json";

// Bounds on what is read from the file: no setting nests deeper than two
// levels or needs more than a few megabytes, and a larger or deeper file must
// not be able to exhaust the stack or the memory.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 16u << 20;
inline constexpr std::size_t MAX_SETTINGS_DEPTH = 64;

// ColumnWidths and default_column_widths() (the widths' keys, defaults and
// written order) come from the song list's column table.

// The defaults with the file's top-level members laid over them. A missing,
// unreadable or malformed file, anything but a regular file (a FIFO, device
// or folder, which are never waited on) (including one that starts with a UTF-8 BOM, one
// larger than MAX_SETTINGS_BYTES, or one whose top level is not an object)
// gives the defaults. Arrays and objects nested inside MAX_SETTINGS_DEPTH
// others are dropped (a member holding one is left out).
nlohmann::ordered_json load_settings(const std::string& file = SETTINGS_FILE);

// What a restart brings back beyond the four original members, written after
// them: the window maximised or not, list or grid, the sort and the filter,
// and the song last loaded with its position (shown paused at the next start).
struct SessionState {
    bool maximized = false;
    bool album_grid_shown = false;
    std::string sort_column = "track";
    bool sort_ascending = true;
    std::string filter_target = "ジャンル";
    std::string filter_value;
    std::string last_song;  // "": none
    double last_position = 0.0;
    bool operator==(const SessionState&) const = default;
};

// The values start-up takes from the settings object. The folders come
// normalised and each once (normalized_folder_list), so a save writes them so.
struct AppliedSettings {
    std::vector<std::string> registered_folders;
    std::string initial_geometry = "1920x1080";
    double current_volume_val = 20;
    ColumnWidths saved_column_widths;  // every kept key, in default order
    // Members missing or of the wrong kind keep their defaults; a sort column
    // or filter field the list does not have falls back to the default.
    SessionState session;
};
AppliedSettings apply_settings(const nlohmann::ordered_json& settings);

// The state one save writes.
struct SettingsSnapshot {
    std::vector<std::string> registered_folders;
    double current_volume_val = 20;
    std::string geometry;
    ColumnWidths column_widths;
    // Without a value only the four original members are written.
    std::optional<SessionState> session;
};

// The exact text a save writes for a snapshot. Throws when a value cannot be
// written (a volume that is not a finite number).
std::string settings_text(const SettingsSnapshot& s);

// Writes the file atomically (a temporary file beside it, then a rename over
// the name): a symbolic link in its place is replaced, never followed; the
// mode of a replaced regular file of this user carries over. On failure
// prints "設定保存エラー: <reason>" to standard output, leaves the old file as
// it was and returns false.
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
