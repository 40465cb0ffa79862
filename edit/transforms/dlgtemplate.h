// The modal dialog templates of the transforms: registered once under their id, with the
// program's dialog font and the given controls.
#pragma once

#include <vector>

#include "platform/ui/resource.h"

namespace kv::edit {

inline UINT RegisterModalTemplate(UINT id, const char* caption, int cx, int cy,
                                  std::vector<kv::ui::DialogItemTemplate> items) {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(id)) != nullptr) return id;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = caption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = cx, t.cy = cy;
  t.items = std::move(items);
  kv::ui::RegisterDialogTemplate(nullptr, id, std::move(t));
  return id;
}

}  // namespace kv::edit
