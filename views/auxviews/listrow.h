// The start of painting a row of the auxiliary views' owner-drawn lists: the row filled in the
// selection's or the window's colours, its text colours set and the regular list font chosen.
#pragma once

#include "app/framework/baseapp.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"

namespace kv::auxviews {

// The font that was selected before, to be selected back when the row is done.
inline CFont* BeginListRow(CDC* dc, const DRAWITEMSTRUCT* item) {
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  RECT r = item->rcItem;
  dc->FillSolidRect(&r, back);
  dc->SetBkColor(back);
  dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  return dc->SelectObject(&g_fontNormal);
}

}  // namespace kv::auxviews
