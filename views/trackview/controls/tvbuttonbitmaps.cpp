#include "views/trackview/controls/tvbuttonbitmaps.h"

#include <algorithm>

#include "base/ui/drawhelpers.h"
#include "platform/ui/resource.h"

namespace {

HBITMAP LoadButtonBitmap(UINT id) {
  return static_cast<HBITMAP>(::LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

HBITMAP (*g_loader)(UINT) = &LoadButtonBitmap;
std::vector<CTVButtonBitmaps*> g_inUse;

}  // namespace

CTVButtonBitmaps::CTVButtonBitmaps(std::vector<Ids> slots) : m_ids(std::move(slots)) {}

void CTVButtonBitmaps::AddRef() {
  if (m_nInstances++ == 0) {
    Load();
    g_inUse.push_back(this);
  }
}

void CTVButtonBitmaps::Release() {
  if (m_nInstances == 0 || --m_nInstances > 0) return;
  Free();
  g_inUse.erase(std::remove(g_inUse.begin(), g_inUse.end(), this), g_inUse.end());
}

void CTVButtonBitmaps::Load() {
  const bool lowColour = GetDisplayColorCount() < 257;
  m_bitmaps.clear();
  for (const Ids& ids : m_ids) m_bitmaps.push_back(g_loader(lowColour ? ids.lowColour : ids.moreColours));
}

void CTVButtonBitmaps::Free() {
  for (HBITMAP bitmap : m_bitmaps)
    if (bitmap != nullptr) ::DeleteObject(bitmap);
  m_bitmaps.clear();
}

HBITMAP CTVButtonBitmaps::Get(int slot) const {
  return slot >= 0 && slot < static_cast<int>(m_bitmaps.size()) ? m_bitmaps[static_cast<size_t>(slot)] : nullptr;
}

SIZE CTVButtonBitmaps::GetSize(int slot) const {
  BITMAP info{};
  if (HBITMAP bitmap = Get(slot)) ::GetObjectA(bitmap, sizeof(info), &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

BOOL CTVButtonBitmaps::Copy(CDC* dc, int slot, const RECT& rect) const {
  HBITMAP bitmap = Get(slot);
  if (dc == nullptr || bitmap == nullptr) return FALSE;
  const SIZE size = GetSize(slot);
  CDC mem;
  if (!mem.CreateCompatibleDC(dc)) return FALSE;
  HGDIOBJ old = ::SelectObject(mem.m_hDC, bitmap);
  dc->BitBlt(rect.left, rect.top, std::min<int>(rect.right - rect.left, size.cx),
             std::min<int>(rect.bottom - rect.top, size.cy), &mem, 0, 0, SRCCOPY);
  ::SelectObject(mem.m_hDC, old);
  return TRUE;
}

void CTVButtonBitmaps::SetLoaderForTesting(HBITMAP (*loader)(UINT id)) {
  g_loader = loader != nullptr ? loader : &LoadButtonBitmap;
  for (CTVButtonBitmaps* set : g_inUse) {
    set->Free();
    set->Load();
  }
}
