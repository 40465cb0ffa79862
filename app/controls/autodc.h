// A scoped guard over a device context: the attributes its flags name are read when it is made
// and put back when it goes, whatever the drawing in between selected or set.
#pragma once

#include "platform/ui/gdi.h"

class CAutoDCRestorer {
 public:
  enum : UINT {
    kBkColor = 0x001,
    kTextColor = 0x002,
    kBkMode = 0x004,
    kPen = 0x008,
    kBrush = 0x010,
    kBitmap = 0x020,
    kFont = 0x040,
    kRop2 = 0x100,
    kStretchMode = 0x200,
    kMapMode = 0x400,
  };

  CAutoDCRestorer(CDC* dc, UINT flags);
  ~CAutoDCRestorer();
  CAutoDCRestorer(const CAutoDCRestorer&) = delete;
  CAutoDCRestorer& operator=(const CAutoDCRestorer&) = delete;

 private:
  UINT m_flags;
  CDC* m_pDC;
  COLORREF m_bkColor = 0;
  COLORREF m_textColor = 0;
  int m_bkMode = 0;
  int m_rop2 = 0;
  int m_stretchMode = 0;
  int m_mapMode = 0;
  HGDIOBJ m_bitmap = nullptr;
  HGDIOBJ m_pen = nullptr;
  HGDIOBJ m_brush = nullptr;
  HGDIOBJ m_font = nullptr;
};
