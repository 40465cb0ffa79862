// The bitmaps one button class shares among its instances: loaded with the first instance, by
// the display's colour count (the low-colour ids at 256 colours or fewer), freed with the last.
#pragma once

#include <vector>

#include "platform/ui/gdi.h"

class CTVButtonBitmaps {
 public:
  struct Ids {
    UINT lowColour;
    UINT moreColours;
  };
  explicit CTVButtonBitmaps(std::vector<Ids> slots);
  CTVButtonBitmaps(const CTVButtonBitmaps&) = delete;
  CTVButtonBitmaps& operator=(const CTVButtonBitmaps&) = delete;

  void AddRef();
  void Release();
  // Null when the slot's bitmap could not be loaded.
  HBITMAP Get(int slot) const;
  // The bitmap's size; {0, 0} without one.
  SIZE GetSize(int slot) const;
  // The slot's bitmap copied into the rectangle (no larger than the bitmap); FALSE and nothing
  // drawn without a bitmap, so a missing picture never copies a stale memory DC.
  BOOL Copy(CDC* dc, int slot, const RECT& rect) const;

  // Tests: which id each load asks for, or a load that fails (null); every set in use loads again.
  static void SetLoaderForTesting(HBITMAP (*loader)(UINT id));

 private:
  void Load();
  void Free();

  std::vector<Ids> m_ids;
  std::vector<HBITMAP> m_bitmaps;
  int m_nInstances = 0;
};
