// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "app/json_reader.h"
#include "library/folder_registry.h"
#include "views/filter_sort.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace velmora {

namespace {

ordered_json defaults() {
    ordered_json d = ordered_json::object();
    d["music_folders"] = ordered_json::array();
    d["volume"] = 20;
    d["geometry"] = "1920x1080";
    ordered_json cw = ordered_json::object();
    for (const auto& [k, v] : default_column_widths()) cw[k] = v;
    d["column_widths"] = cw;
    return d;
}

bool is_empty_value(const ordered_json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0.0;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    if (v.is_object() || v.is_array()) return v.empty();
    return false;
}

// A JSON number as a whole number of pixels, or no value.
std::optional<int> as_width(const ordered_json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d > 100000) return std::nullopt;
    return static_cast<int>(d);
}

// Member names of SessionState in the file, in written order.
constexpr const char* KEY_MAXIMIZED = "maximized";
constexpr const char* KEY_VIEW = "view";
constexpr const char* KEY_SORT_COLUMN = "sort_column";
constexpr const char* KEY_SORT_ASCENDING = "sort_ascending";
constexpr const char* KEY_FILTER_TARGET = "filter_target";
constexpr const char* KEY_FILTER_VALUE = "filter_value";
constexpr const char* KEY_LAST_SONG = "last_song";
constexpr const char* KEY_LAST_POSITION = "last_position";

bool is_sort_column(const std::string& key) {
    for (const auto& c : SORT_COLUMNS)
        if (c.id == key) return true;
    return false;
}

bool is_filter_label(const std::string& label) {
    for (const auto& e : FIELD_MAP)
        if (e.label == label) return true;
    return false;
}

void apply_session(const ordered_json& settings, SessionState& out) {
    const auto member = [&](const char* key) -> const ordered_json* {
        auto it = settings.find(key);
        return it == settings.end() ? nullptr : &*it;
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const ordered_json* v = member(key);
        if (!v || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    };
    const auto flag = [&](const char* key, bool& field) {
        if (const ordered_json* v = member(key); v && v->is_boolean()) field = v->get<bool>();
    };
    flag(KEY_MAXIMIZED, out.maximized);
    if (auto v = text(KEY_VIEW)) out.album_grid_shown = *v == "grid";
    if (auto v = text(KEY_SORT_COLUMN); v && is_sort_column(*v)) out.sort_column = *v;
    flag(KEY_SORT_ASCENDING, out.sort_ascending);
    if (auto v = text(KEY_FILTER_TARGET); v && is_filter_label(*v)) {
        out.filter_target = *v;
        if (auto val = text(KEY_FILTER_VALUE)) out.filter_value = *val;
    }
    if (auto v = text(KEY_LAST_SONG)) out.last_song = *v;
    if (const ordered_json* v = member(KEY_LAST_POSITION); v && v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d > 0) out.last_position = d;
    }
}

}  // namespace

namespace {

// The bytes of `file` when it is a regular file of at most MAX_SETTINGS_BYTES,
// else no value. A FIFO, device or folder is not even opened for reading, and
// the open itself never waits (a FIFO swapped in at that moment is seen by
// fstat and left).
std::optional<std::string> read_regular_file(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= MAX_SETTINGS_BYTES) {
        text.emplace();
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || text->size() + std::size_t(n) > MAX_SETTINGS_BYTES) {
                text.reset();
                break;
            }
            if (n == 0) break;
            text->append(chunk, std::size_t(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

ordered_json load_settings(const std::string& file) {
    ordered_json settings = defaults();
    try {
        const std::optional<std::string> read = read_regular_file(file);
        if (!read) return settings;
        const std::string& text = *read;
        // A byte-order mark is not valid JSON text; the parser would skip it.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) return settings;
        std::optional<ordered_json> parsed = parse_bounded_json(text, MAX_SETTINGS_DEPTH);
        if (!parsed || !parsed->is_object()) return settings;
        // Known members replace their defaults in place; the others follow in
        // the file's order. One pass, as the file may hold very many members.
        auto& members =
            static_cast<ordered_json::object_t::Container&>(settings.get_ref<ordered_json::object_t&>());
        const std::size_t known = members.size();
        for (auto& [key, value] :
             static_cast<ordered_json::object_t::Container&>(parsed->get_ref<ordered_json::object_t&>())) {
            std::size_t i = 0;
            while (i < known && members[i].first != key) ++i;
            if (i < known)
                members[i].second = std::move(value);
            else
                members.emplace_back(key, std::move(value));
        }
    } catch (...) {
        return defaults();
    }
    return settings;
}

AppliedSettings apply_settings(const ordered_json& settings) {
    AppliedSettings out;
    const auto get = [&](const char* key) -> const ordered_json* {
        auto it = settings.find(key);
        return it == settings.end() ? nullptr : &*it;
    };

    if (const auto* mf = get("music_folders")) {
        if (mf->is_array()) {
            for (const auto& e : *mf)
                if (e.is_string()) out.registered_folders.push_back(e.get<std::string>());
        } else if (!is_empty_value(*mf) && mf->is_string()) {
            out.registered_folders.push_back(mf->get<std::string>());
        }
        // One entry per folder, in the form scans register and removals look for.
        out.registered_folders = normalized_folder_list(out.registered_folders);
    }
    if (const auto* g = get("geometry"); g && g->is_string() && parse_geometry(g->get<std::string>()))
        out.initial_geometry = g->get<std::string>();
    if (const auto* v = get("volume"); v && v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d)) out.current_volume_val = d;
    }
    apply_session(settings, out.session);
    const ordered_json* cw = get("column_widths");
    for (const auto& [key, def] : default_column_widths()) {
        int w = def;
        if (cw && cw->is_object()) {
            auto it = cw->find(key);
            if (it != cw->end())
                if (auto parsed = as_width(*it)) w = *parsed;
        }
        out.saved_column_widths.emplace_back(key, w);
    }
    return out;
}

std::string settings_text(const SettingsSnapshot& s) {
    if (!std::isfinite(s.current_volume_val)) throw std::runtime_error("volume is not a finite number");
    const double t = std::trunc(s.current_volume_val);
    if (t > static_cast<double>(std::numeric_limits<long long>::max()) ||
        t < static_cast<double>(std::numeric_limits<long long>::min()))
        throw std::runtime_error("volume out of range");
    ordered_json j = ordered_json::object();
    j["music_folders"] = ordered_json::array();
    for (const auto& f : s.registered_folders) j["music_folders"].push_back(f);
    j["volume"] = static_cast<long long>(t);
    j["geometry"] = s.geometry;
    ordered_json cw = ordered_json::object();
    for (const auto& [k, v] : s.column_widths) cw[k] = v;
    j["column_widths"] = cw;
    if (const auto& st = s.session) {
        j[KEY_MAXIMIZED] = st->maximized;
        j[KEY_VIEW] = st->album_grid_shown ? "grid" : "list";
        j[KEY_SORT_COLUMN] = st->sort_column;
        j[KEY_SORT_ASCENDING] = st->sort_ascending;
        j[KEY_FILTER_TARGET] = st->filter_target;
        j[KEY_FILTER_VALUE] = st->filter_value;
        j[KEY_LAST_SONG] = st->last_song;
        j[KEY_LAST_POSITION] = std::isfinite(st->last_position) ? st->last_position : 0.0;
    }
    return j.dump(4, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

void write_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::strerror(errno));
        }
        off += static_cast<size_t>(n);
    }
}

}  // namespace

bool save_settings(const SettingsSnapshot& s, const std::string& file) {
    std::string tmp;
    try {
        const std::string text = settings_text(s);
        // The new file is made beside the old under a name nobody can guess
        // or plant (mkstemp: O_EXCL, mode 0600), then renamed over it. The
        // rename replaces the name itself: a symbolic link there is replaced
        // by the file, never written through.
        const fs::path target(file);
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        tmp = (dir / (target.filename().string() + ".tmp-XXXXXX")).string();
        std::vector<char> name(tmp.begin(), tmp.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            tmp.clear();
            throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + file + "'");
        }
        tmp = name.data();
        try {
            write_all(fd, text);
            // No fsync: a volume drag saves once per motion step; the rename
            // alone already keeps a failed or killed save from truncating the file.
            // The mode of a replaced file of ours carries over (a private 0600
            // file stays private); a new file is 0644.
            struct stat old {};
            if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
                ::fchmod(fd, old.st_mode & 0777);
            else
                ::fchmod(fd, 0644);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throw std::runtime_error(std::strerror(errno));
        if (::rename(tmp.c_str(), target.c_str()) != 0)
            throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + file + "'");
        return true;
    } catch (const std::exception& e) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        // One write: saves run on the settings writer's thread (settings_writer.h),
        // so the line must not interleave with the window's own lines.
        std::cout << (std::string("設定保存エラー: ") + e.what() + "\n") << std::flush;
        return false;
    }
}

std::optional<Geometry> parse_geometry(const std::string& text) {
    static const std::regex re(R"(^(\d{1,5})x(\d{1,5})(?:([+-])(-?\d{1,6})([+-])(-?\d{1,6}))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    Geometry g;
    g.width = std::stoi(m[1]);
    g.height = std::stoi(m[2]);
    if (g.width <= 0 || g.height <= 0) return std::nullopt;
    if (m[3].matched) {
        g.has_position = true;
        g.x = std::stoi(m[4]) * (m[3] == "-" ? -1 : 1);
        g.y = std::stoi(m[6]) * (m[5] == "-" ? -1 : 1);
    }
    return g;
}

std::string format_geometry(int width, int height, int x, int y) {
    std::string out = std::to_string(width) + "x" + std::to_string(height);
    // Negative positions are written "+-N", as the geometry form has it.
    out += "+" + std::to_string(x) + "+" + std::to_string(y);
    return out;
}

}  // namespace velmora
