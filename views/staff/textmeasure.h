// Text extents of the layout's fonts on a device context of the window layer: the printer's when
// printing, else one compatible with the screen.
#pragma once

#include "platform/ui/gdiapi.h"
#include "views/staff/staffview.h"

class CStaffDCTextMeasure final : public IStaffTextMeasure {
 public:
  // A null dc measures on a memory context compatible with the screen. A text font of size n is
  // n * lineGap / 128 pixels high.
  CStaffDCTextMeasure(HDC dc, const CStaffDoc* doc, int lineGap);
  ~CStaffDCTextMeasure();
  CStaffDCTextMeasure(const CStaffDCTextMeasure&) = delete;
  CStaffDCTextMeasure& operator=(const CStaffDCTextMeasure&) = delete;

  int TextWidth(int font, const char* text, int length) override;

 private:
  HDC m_dc = nullptr;
  bool m_ownDC = false;
  HGDIOBJ m_oldFont = nullptr;
  HFONT m_fonts[CStaffDoc::kFontCount] = {};
};
