// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QUrl>
#include <filesystem>

#ifndef VELMORA_VERSION
// Folds the argument list into one CommandLine in a single pass: options are looked up in a table
// and merged into one action, other arguments become local paths. Checks that need the whole list,
// such as files beside a player command, wait until the loop has ended. Errors come back as
// BAD_USAGE with a message; nothing is printed here.
#define VELMORA_VERSION "unknown"
#endif

namespace velmora {

namespace {

// Names are compared whole, so a joined -hV or --help=x matches no entry.
struct OptionEntry {
    const char* long_name;
    const char* short_name;  // "" when none
    CommandAction action;
};

// An action added here is matched at once and excludes the other player commands by default, but
// it refuses files only if `remote` below names it too.
constexpr OptionEntry OPTIONS[] = {
    {"--help", "-h", CommandAction::HELP},           {"--version", "-V", CommandAction::VERSION},
    {"--play-pause", "", CommandAction::PLAY_PAUSE}, {"--next", "", CommandAction::NEXT},
    {"--previous", "", CommandAction::PREVIOUS},
};

// A file manager's URI or a plain path, as a local path; "" for a URI that
// names no local file.
std::string local_path(const std::string& arg, const std::string& cwd) {
    if (arg.rfind("file:", 0) == 0) {
        const QUrl url(QString::fromStdString(arg));
        // "localhost" is this machine; another host's file is not ours to read.
        if (!url.isValid() || !url.isLocalFile() || (!url.host().isEmpty() && url.host() != "localhost"))
            return {};
        return url.path(QUrl::FullyDecoded).toStdString();
    }
    std::filesystem::path p(arg);
    if (p.is_relative() && !cwd.empty()) p = std::filesystem::path(cwd) / p;
    // Purely textual, so a missing file still yields a path and symbolic links are not followed:
    // ../m/./a.ogg under /home/u becomes /home/m/a.ogg.
    return p.lexically_normal().string();
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd) {
    CommandLine out;
    bool options_done = false;
    for (const std::string& a : args) {
        // A second -- is no longer special and is taken as a file name.
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        // A lone - is too short to be an option and counts as a file.
        if (!options_done && a.size() > 1 && a[0] == '-') {
            const OptionEntry* found = nullptr;
            for (const auto& o : OPTIONS)
                if (a == o.long_name || (*o.short_name && a == o.short_name)) found = &o;
            if (!found) return {CommandAction::BAD_USAGE, {}, "unknown option: " + a};
            // Help and version win over everything else given.
            if (found->action == CommandAction::HELP || out.action == CommandAction::HELP) {
                out.action = CommandAction::HELP;
            } else if (found->action == CommandAction::VERSION || out.action == CommandAction::VERSION) {
                out.action = CommandAction::VERSION;
            } else if (out.action != CommandAction::RUN && out.action != found->action) {
                // Repeating one command is accepted, since the actions agree: --next --next
                // passes, --next --previous ends here.
                return {CommandAction::BAD_USAGE, {}, "only one of --play-pause, --next, --previous"};
            } else {
                out.action = found->action;
            }
            continue;
        }
        if (a.empty()) continue;
        // A URI of another scheme (http:, smb: without a local mount) is not a
        // file we can read: left out, like an empty argument.
        if (a.find("://") != std::string::npos && a.rfind("file:", 0) != 0) continue;
        const std::string p = local_path(a, cwd);
        if (!p.empty()) out.files.push_back(p);
    }
    if (out.action == CommandAction::HELP || out.action == CommandAction::VERSION) out.files.clear();
    // Tested after the loop because files may stand on either side of the option: a.mp3 --next and
    // --next a.mp3 fail alike. Arguments skipped above do not count.
    const bool remote = out.action == CommandAction::PLAY_PAUSE || out.action == CommandAction::NEXT ||
                        out.action == CommandAction::PREVIOUS;
    if (remote && !out.files.empty())
        return {CommandAction::BAD_USAGE, {}, "files cannot be given with --play-pause, --next, --previous"};
    return out;
}

// Written by hand, not built from OPTIONS, so a new option needs its line here too.
std::string usage_text() {
    return "使い方: velmora [オプション] [ファイル...]\n"
           "Usage: velmora [OPTION] [FILE...]\n"
           "\n"
           "音楽プレーヤー Velmora を起動します。ファイルを指定すると最初のファイルを再生します\n"
           "(起動中のプレーヤーがあればそのプレーヤーで)。\n"
           "Starts the Velmora music player. Given files, it plays the first one\n"
           "(in the player already running, if there is one).\n"
           "\n"
           "  -h, --help        この説明を表示して終了 / show this help and exit\n"
           "  -V, --version     バージョンを表示して終了 / show the version and exit\n"
           "      --play-pause  起動中のプレーヤーで再生/一時停止 / play or pause the running player\n"
           "      --next        次の曲 / next song\n"
           "      --previous    前の曲 / previous song\n"
           "\n"
           "設定と曲データベースは作業フォルダの settings.json と music_db.db に保存されます。\n"
           "Settings and the song database are kept in settings.json and music_db.db\n"
           "in the working folder.\n";
}

std::string version_text() { return std::string("velmora ") + VELMORA_VERSION + "\n"; }

}  // namespace velmora
