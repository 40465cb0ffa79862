// The program's folder: where the mail programs keep their settings, lists, translations, logs
// and (by default) mailboxes. Earlier versions kept them beside the program; here the folder
// is a setting: KV_MAIL_HOME, else $XDG_DATA_HOME/korvanta/mail (~/.local/share when unset).
// Tests and the programs' start-up may set it explicitly.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The folder with a final '/', created when missing.
std::string ProgramFolder();
// Empty: back to the environment and the default.
void SetProgramFolder(const std::string& folder);
// A file in the program's folder.
std::string ProgramFile(std::string_view name);
// A stored path made usable: backslashes become slashes, and a relative path is taken as
// relative to the program's folder (where earlier versions ran).
std::string ResolveStoredPath(std::string_view path);

}  // namespace mail
