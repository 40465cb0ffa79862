// How scripts reach the interpreter from outside a running script: a text (the local socket, the
// panels, the key bindings) or a script file (the menu, the key bindings), the script folder, the
// editor's settings and the code page of script files. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "edit/kal/kal.h"
#include "platform/mfc/cstring.h"

class CKorvantaDoc;
class CUserPath;

namespace kv::kal {

// The largest script file that is read: a larger one is refused (16587) and nothing runs.
constexpr std::uint64_t kMaxKalFileSize = 16u << 20;

// Runs the text on the document under the wait cursor. A result buffer is emptied first and
// keeps one byte for its terminator. False only when another run is in progress.
bool KalRunText(CKorvantaDoc* doc, std::string_view text, char* result = nullptr, std::size_t resultSize = 0,
                const char* exchangeName = nullptr, std::int32_t* exchangeValue = nullptr,
                KalSourceKind source = KalSourceKind::kUser);

// Runs a script file: a bare name from the script folder's stored path, a name with a folder as
// it stands, a name beginning with "." the folder's AUTOEXEC.KAL (quietly, the splash closed
// first), null the open dialog. False when nothing ran or KalRunText refused.
bool KalRunFile(CKorvantaDoc* doc, const char* name);

// What KalRunFile asks of the program; unset members: no dialog (Cancel), no splash.
struct KalFileHooks {
  // The open dialog: filter text (NUL-separated, double NUL at the end), start folder and
  // default extension; the chosen path, false on Cancel.
  std::function<bool(const std::string& filter, const std::string& folder, const std::string& extension,
                     std::string& path)>
      openDialog;
  std::function<void()> closeSplash;
};
void InstallKalFileHooks(KalFileHooks hooks);

// The script folder "KalFolder": its stored path and the path in use (which a run file's folder
// becomes). Made on first use from the registry; ReloadKalFolder reads it again.
CUserPath& KalFolder();
void ReloadKalFolder();

// The editor's "KAL View" values, read when a view is made: values outside 1..16 (tab size) and
// 0..2000 (kiss time) fall back to the defaults.
struct KalViewSettings {
  int tabSize = 2;
  int kissTime = 350;
};
KalViewSettings ReadKalViewSettings();

// Script files hold their text in the OEM code page (850). Every byte decodes; a character
// without a place in it is stored as its nearest form, else "?".
std::string KalTextFromOem(std::string_view bytes);
std::string KalTextToOem(std::string_view text);

// The script texts of the string table.
CString KalString(UINT id);

}  // namespace kv::kal
