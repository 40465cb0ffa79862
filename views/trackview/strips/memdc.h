// The off-screen device context of the strips' paint handlers. Made on the stack over the paint
// DC, it backs only the target's clip box with a bitmap of that size, in the target's logical
// coordinates, and copies the whole clip box to the target when it goes out of scope, so a paint
// never shows half-drawn strips and nothing painted earlier shows through.
//
// Without a bitmap (an empty clip box, or no bitmap could be made) nothing is drawn and nothing
// is copied: the output operations then draw into a DC with no bitmap behind it, which the
// target never sees.
#pragma once

#include "platform/ui/gdi.h"

class CMemDC : public CDC {
 public:
  explicit CMemDC(CDC* target);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  // The clip box the bitmap stands for, in logical coordinates.
  const CRect& GetArea() const { return m_rcArea; }
  BOOL HasBitmap() const { return m_bitmap.GetSafeHandle() != nullptr; }

  // The output operations are the class layer's: they draw on this DC's own (off-screen) handle.

 private:
  CBitmap m_bitmap;
  HGDIOBJ m_hOldBitmap = nullptr;
  CDC* m_pTarget;
  CRect m_rcArea;
};
