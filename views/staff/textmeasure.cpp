#include "views/staff/textmeasure.h"

#include <cstdio>

CStaffDCTextMeasure::CStaffDCTextMeasure(HDC dc, const CStaffDoc* doc, int lineGap) : m_dc(dc) {
  if (m_dc == nullptr) {
    m_dc = ::CreateCompatibleDC(nullptr);
    m_ownDC = true;
  }
  for (int i = 0; i < CStaffDoc::kFontCount; ++i) {
    const StaffFontDesc font = doc != nullptr ? doc->fonts[i] : CStaffDoc::DefaultFont(i);
    LOGFONTA lf{};
    lf.lfHeight = -(font.size * lineGap / 128);
    lf.lfWeight = font.bold != 0 ? 700 : 400;
    lf.lfItalic = font.italic;
    lf.lfCharSet = static_cast<BYTE>(font.charset);
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", font.face.GetString());
    m_fonts[i] = ::CreateFontIndirectA(&lf);
  }
}

CStaffDCTextMeasure::~CStaffDCTextMeasure() {
  if (m_dc != nullptr && m_oldFont != nullptr) ::SelectObject(m_dc, m_oldFont);
  for (HFONT font : m_fonts) {
    if (font != nullptr) ::DeleteObject(font);
  }
  if (m_ownDC && m_dc != nullptr) ::DeleteDC(m_dc);
}

int CStaffDCTextMeasure::TextWidth(int font, const char* text, int length) {
  if (m_dc == nullptr || text == nullptr || length <= 0 || font < 0 || font >= CStaffDoc::kFontCount) return 0;
  if (m_fonts[font] != nullptr) {
    HGDIOBJ previous = ::SelectObject(m_dc, m_fonts[font]);
    if (m_oldFont == nullptr) m_oldFont = previous;
  }
  SIZE size{};
  if (!::GetTextExtentPoint32A(m_dc, text, length, &size)) return 0;
  return size.cx;
}
