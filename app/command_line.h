// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: files to play (paths or file: URIs, as a file manager
// hands them over), the desktop actions for a running player, --help and
// --version. Read before anything needs a display or an audio device.
#include <string>
#include <vector>

namespace velmora {

enum class CommandAction {
    RUN,         // start (or hand the files to the running player)
    HELP,        // print usage_text() and end with 0
    VERSION,     // print version_text() and end with 0
    PLAY_PAUSE,  // desktop actions: asked of the running player
    NEXT,
    PREVIOUS,
    BAD_USAGE,  // print the error and the usage to standard error, end with 2
};

struct CommandLine {
    CommandAction action = CommandAction::RUN;
    std::vector<std::string> files;  // local paths, absolute when `cwd` was given
    std::string error;               // BAD_USAGE: what was wrong
};

// argv[1..]; relative paths are made absolute against `cwd`.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd);

std::string usage_text();
std::string version_text();

}  // namespace velmora
