// Resources as data: string tables, dialog templates, menus, accelerator tables and bitmaps.
//
// There are no resource sections on Linux. Strings come from a string source that the program
// installs (the foundation library's string tables); the other kinds are registered at start-up
// under the module that owns them (null: the running program). A lookup in a module that lacks
// the resource falls back to the program's own. Registration and lookup may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/strsource.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wndapi.h"

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

namespace kv::ui {

// Where LoadString finds its texts: the framework's string source (platform/mfc/strsource.h).
using kv::mfc::StringSource;
inline void SetStringSource(StringSource source) { kv::mfc::SetStringSource(std::move(source)); }
inline std::optional<std::string> FindString(HMODULE module, UINT id) { return kv::mfc::FindString(module, id); }
// The text of `id` from the resource module, empty when missing.
CString LoadResString(UINT id);

// One control of a dialog template; position and size in dialog units.
struct DialogItemTemplate {
  UINT id = 0;
  std::string className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR", or any registered class
  std::string text;
  DWORD style = WS_CHILD | WS_VISIBLE;  // WS_CHILD is always added
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units; the size is that of the client area
  std::string caption;
  std::string fontFace = "MS Shell Dlg";  // with DS_SETFONT; otherwise the system dialog font is used
  WORD pointSize = 8;
  std::string className;  // empty: the dialog class
  std::vector<DialogItemTemplate> items;
};

// A control of a dialog template, visible and a child, with position and size in dialog units.
inline DialogItemTemplate MakeDialogItem(UINT id, const char* className, const char* text, DWORD style, int x, int y, int cx,
                                         int cy) {
  DialogItemTemplate item;
  item.id = id;
  item.className = className;
  item.text = text;
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.x = x, item.y = y, item.cx = cx, item.cy = cy;
  return item;
}

void RegisterDialogTemplate(HMODULE module, UINT id, DialogTemplate tpl);
// Under a name (such as a file dialog's child template).
void RegisterDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate tpl);
// By MAKEINTRESOURCE id or by name (a name registered through its id's decimal text, "#123").
const DialogTemplate* FindDialogTemplate(HMODULE module, LPCSTR name);

struct MenuTemplateItem {
  std::string text;  // empty with id 0 and no popup: a separator
  UINT id = 0;
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_DISABLED, MF_HELP...
  std::vector<MenuTemplateItem> popup;
};
void RegisterMenuTemplate(HMODULE module, UINT id, std::vector<MenuTemplateItem> items);
const std::vector<MenuTemplateItem>* FindMenuTemplate(HMODULE module, LPCSTR name);

void RegisterAcceleratorTable(HMODULE module, UINT id, std::vector<ACCEL> entries);
const std::vector<ACCEL>* FindAcceleratorTable(HMODULE module, LPCSTR name);

// A bitmap as the bytes of a packed device-independent bitmap: BITMAPINFOHEADER, colour table,
// rows (bottom-up, padded to 32 bits).
void RegisterBitmapResource(HMODULE module, UINT id, std::vector<std::uint8_t> packedDib);
// The same under a resource name ("WALLPAPER1").
void RegisterBitmapResource(HMODULE module, LPCSTR name, std::vector<std::uint8_t> packedDib);
const std::vector<std::uint8_t>* FindBitmapResource(HMODULE module, LPCSTR name);

// An icon under a name ("MAINICON") or "#<id>", as a packed DIB of its picture; in a 32-bit
// picture that carries alpha, pixels of alpha 0 are transparent.
void RegisterIconResource(HMODULE module, const std::string& name, std::vector<std::uint8_t> packedDib);
const std::vector<std::uint8_t>* FindIconResource(HMODULE module, LPCSTR name);

// Tests: forgets every registered resource and the string source.
void ResetResourcesForTesting();

}  // namespace kv::ui

// The text of string `id` copied into `buffer` (at most size - 1 bytes, always terminated);
// returns its length, 0 when missing.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  return LoadStringA(instance, id, buffer, size);
}
// A device bitmap made from a registered bitmap resource; null when missing or damaged.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
#define LoadBitmap LoadBitmapA
// A device bitmap of a bitmap resource with its black, dark grey, light grey and white pixels
// turned into the button text, shadow, face and highlight colours of the system.
HBITMAP CreateMappedBitmap(HINSTANCE instance, INT_PTR id, UINT flags, void* colorMap, int mapSize);

constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
// IMAGE_ICON: kv::ui::LoadIconResource at cx x cy (32 x 32 when 0). IMAGE_BITMAP: a registered
// resource by name, or with LR_LOADFROMFILE a .bmp file by path. LR_LOADMAP3DCOLORS changes nothing: the greys it would map are the 3-D colours of
// this display already. With LR_CREATEDIBSECTION a DIB section, else a device bitmap. A width or height
// other than 0 stretches the picture to it. Null for other types, missing or damaged pictures.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
#define LoadImage LoadImageA
// Parses a packed DIB (header, colour table, rows), checking every size against `size`. The
// pixels come top row first: colour-table indices for 1, 4 and 8 bits per pixel, 0x00RRGGBB for
// 24 and 32. False for damaged data or another depth.
namespace kv::ui {
bool DecodePackedDib(const std::uint8_t* data, std::size_t size, BITMAPINFOHEADER& header, std::vector<RGBQUAD>& colours,
                     std::vector<std::uint32_t>& pixels);
// A 32-bit top-down DIB section of width x height; its pixels (0x00RRGGBB, row after row) in
// `bits`. Null when it cannot be made.
HBITMAP CreateDib32(int width, int height, std::uint32_t** bits);
// The packed DIB of a .bmp file's bytes (file header checked, the rows taken from where the
// header says they start); nothing for another format or a damaged file. Files of more than
// 256 MiB are refused unread.
std::optional<std::vector<std::uint8_t>> PackedDibFromBmpFile(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> ReadBmpFile(const char* path);
}  // namespace kv::ui

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
HINSTANCE AfxGetInstanceHandle();
