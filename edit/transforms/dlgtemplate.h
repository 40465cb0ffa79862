// The modal dialog templates of the transforms: registered once under their id, with the
// program's dialog font and the given controls.
#pragma once

#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"

namespace kv::edit {

// Any template with the given window style (a child page, a child of a file dialog).
inline UINT RegisterTemplate(UINT id, DWORD style, const char* caption, int cx, int cy,
                             std::vector<kv::ui::DialogItemTemplate> items) {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(id)) != nullptr) return id;
  kv::ui::DialogTemplate t;
  t.style = style | DS_SETFONT;
  t.caption = caption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = cx, t.cy = cy;
  t.items = std::move(items);
  kv::ui::RegisterDialogTemplate(nullptr, id, std::move(t));
  return id;
}

inline UINT RegisterModalTemplate(UINT id, const char* caption, int cx, int cy,
                                  std::vector<kv::ui::DialogItemTemplate> items) {
  return RegisterTemplate(id, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, caption, cx, cy, std::move(items));
}

}  // namespace kv::edit
