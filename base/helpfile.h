// The application's help file and the small help service behind it.
//
// There is no help viewer on Linux. Help requests go to one process-wide service: by default it
// opens an HTML form of the help file (the file itself when it is HTML, else the same name with
// ".html" or ".htm") with xdg-open when such a file exists, and does nothing otherwise. Tests
// install their own service to see the requests. Used on the user-interface thread.
#pragma once

#include <functional>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

// The commands of the old help engine that callers pass to CHelpFile::Show.
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
constexpr UINT HELP_CONTEXTMENU = 0x000A;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_WM_HELP = 0x000C;

// The commands of the HTML help engine that the service receives.
constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_INDEX = 0x0002;
constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_TP_HELP_CONTEXTMENU = 0x0010;
constexpr UINT HH_TP_HELP_WM_HELP = 0x0011;
constexpr UINT HH_CLOSE_ALL = 0x0012;
constexpr UINT HH_INITIALIZE = 0x001C;
constexpr UINT HH_UNINITIALIZE = 0x001D;

namespace kv {

struct HelpRequest {
  HWND owner;
  CString file;  // empty for HH_INITIALIZE, HH_UNINITIALIZE and HH_CLOSE_ALL
  UINT command;  // HH_*
  DWORD_PTR data;  // the topic or context id; the cookie for HH_UNINITIALIZE
};

// Answers a request: for HH_INITIALIZE a nonzero cookie when the service is ready; for the other
// commands nonzero when the request was carried out.
using HelpService = std::function<DWORD_PTR(const HelpRequest&)>;

// Installs a service; an empty function goes back to the default one.
void SetHelpService(HelpService service);

// Passes a request to the current service.
DWORD_PTR CallHelpService(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);

// The HTML help command for an old help command (every unknown one shows the topic).
UINT HtmlHelpCommand(UINT winHelpCommand);

// A dialog's help context: its template id above the base of resource contexts.
constexpr DWORD_PTR DialogHelpContext(UINT templateId) { return 0x20000 + templateId; }
// Shows the program's help at a dialog's context.
inline void ShowDialogHelp(HWND owner, UINT templateId) { CallHelpService(owner, "", HH_HELP_CONTEXT, DialogHelpContext(templateId)); }

}  // namespace kv

class CHelpFile {
 public:
  CHelpFile() = default;
  ~CHelpFile() = default;
  CHelpFile(const CHelpFile&) = delete;
  CHelpFile& operator=(const CHelpFile&) = delete;

  // A name with '\' or '/' is a full path; any other name is taken from the module's folder.
  // Keeps the owner window; TRUE when the help service gave a cookie. Without a module (for a
  // name alone) or without a name: FALSE.
  BOOL Init(HMODULE module, HWND owner, LPCSTR fileName);
  // Only when initialised: shows `data` of `file` (null: the kept path; nothing when that is
  // empty) with the HTML help command mapped from `command`. The service's answer.
  DWORD_PTR Show(UINT command, DWORD_PTR data, LPCSTR file = nullptr);
  // Ends the session when initialised.
  void Uninit();

  BOOL IsInitialized() const { return m_cookie != 0 ? TRUE : FALSE; }
  const CString& GetPath() const { return m_path; }

 private:
  CString m_path;
  HWND m_owner = nullptr;
  DWORD_PTR m_cookie = 0;
};
