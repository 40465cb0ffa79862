// Notification-area icons. Each icon is a small window of this process that shows the icon's
// image and tells its owner of the mouse: the owner gets the icon's callback message with the
// icon id in wParam and the mouse message (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN...)
// in lParam. Where a notification-area manager runs (X11), the window is embedded in it;
// otherwise it is a small window of its own, titled with the tip. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[64];  // at most 63 bytes are read, even without a terminator
};
using NOTIFYICONDATA = NOTIFYICONDATAA;


// FALSE for a second NIM_ADD of the same owner and id, for NIM_MODIFY/NIM_DELETE of an unknown
// icon and for a null owner.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);
#define Shell_NotifyIcon Shell_NotifyIconA

// Draws the icon at its own size with its top-left corner at (x, y); FALSE for a null icon.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// The system's icons of message boxes (SM_CXICON square), shared: never destroyed.
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
// A system icon for a null instance and one of the IDI_ ids; otherwise the instance's icon
// resource at the system icon size. Null when there is none.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
#define LoadIcon LoadIconA

namespace kv::ui {

// Copies `tip` into the record's tip: at most 63 bytes, never cutting a UTF-8 character.
void SetNotifyTip(NOTIFYICONDATAA& data, const std::string& tip);

// An icon that shows image `index` of `list` (the list must outlive the icon).
HICON CreateImageListIcon(HIMAGELIST list, int index);
BOOL DestroyIcon(HICON icon);
// An icon of cx x cy pixels made from the icon resource `name` (kv::ui::RegisterIconResource),
// scaled to that size; null when there is none or it is damaged. Free it with DestroyIcon.
HICON LoadIconResource(HMODULE module, LPCSTR name, int cx, int cy);

struct TrayIconInfo {
  HWND owner;
  UINT id;
  std::string tip;
  HICON icon;
  HWND window;  // the icon's window (for clicks)
};
// This process's icons, in the order they were added.
std::vector<TrayIconInfo> TrayIcons();

}  // namespace kv::ui
