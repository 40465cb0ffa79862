// The staff view's font set, glyph metrics and the drawing rules that the hit test shares.
#include <cstring>

#include "platform/ui/wndapi.h"
#include "views/staff/staffdraw.h"
#include "views/staff/staffview.h"

namespace {

// The parenthesis font around ghost note heads.
constexpr char kParenFace[] = "Times New Roman";

int BoxWidth(const RECT& r) { return r.right - r.left; }
int BoxHeight(const RECT& r) { return r.bottom - r.top; }

}  // namespace

void CStaffView::MakeTextFont(const StaffFontDesc& desc, LOGFONTA* font) const {
  std::memset(font, 0, sizeof *font);
  font->lfHeight = -::MulDiv(desc.size, lineGap, 128);
  font->lfWeight = desc.bold ? FW_BOLD : FW_NORMAL;
  font->lfItalic = desc.italic ? 1 : 0;
  font->lfCharSet = static_cast<BYTE>(desc.charset);
  font->lfOutPrecision = OUT_TT_PRECIS;
  std::strncpy(font->lfFaceName, desc.face.GetString(), LF_FACESIZE - 1);
}

void CStaffView::MeasureNoteGlyphs(HDC dc) {
  RECT box{};
  GetGlyphBox(dc, 'q', &box);
  noteUnit = static_cast<std::int16_t>(BoxWidth(box));
  lineGap = static_cast<std::int16_t>(BoxHeight(box));
  GetGlyphBox(dc, 'a', &box);
  doubleFlatWidth = static_cast<std::int16_t>(BoxWidth(box));
  GetGlyphBox(dc, 'h', &box);
  halfHeadWidth = static_cast<std::int16_t>(BoxWidth(box));
  GetGlyphBox(dc, '#', &box);
  sharpWidth = static_cast<std::int16_t>(BoxWidth(box));
  GetGlyphBox(dc, '?', &box);
  clefWidth = static_cast<std::int16_t>(BoxWidth(box));
  GetGlyphBox(dc, 'w', &box);
  wholeHeadWidth = static_cast<std::int16_t>(BoxWidth(box));
  GetGlyphBox(dc, 'P', &box);
  pedalWidth = static_cast<std::int16_t>(BoxWidth(box));
  pedalHeight = static_cast<std::int16_t>(BoxHeight(box));
}

BOOL CStaffView::CreateStaffFonts(HDC dc, bool printing, int printSize) {
  DeleteStaffFonts();
  if (dc == nullptr) return FALSE;
  if ((::GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT) == 0) {
    if (showWarning) showWarning(kIdsNotGraphicPrinter, 0);
    return FALSE;
  }
  const int size = printing ? printSize : pointSize;
  staffFonts[kNoteFont] = CreateNoteFont(dc, -::MulDiv(size, ::GetDeviceCaps(dc, LOGPIXELSY), 72));
  if (staffFonts[kNoteFont] == nullptr) return FALSE;
  HGDIOBJ old = ::SelectObject(dc, staffFonts[kNoteFont]);
  MeasureNoteGlyphs(dc);
  ::SelectObject(dc, old);
  if (noteUnit <= 0 || lineGap <= 0) {
    DeleteStaffFonts();
    return FALSE;
  }
  const auto desc = [this](int which) {
    return staffDoc != nullptr ? staffDoc->fonts[which] : CStaffDoc::DefaultFont(which);
  };
  struct Made {
    int font;
    int desc;
    int weight;  // 0: the description's
  };
  constexpr Made kText[] = {{kTrackNameFont, CStaffDoc::kFontTrack, 0}, {kMeasNumFont, CStaffDoc::kFontMeasNum, 0},
                            {kTupletFont, CStaffDoc::kFontTuplet, 0},   {kLyricFont, CStaffDoc::kFontLyric, 0},
                            {kExprFont, CStaffDoc::kFontExpr, FW_NORMAL}, {kDynamicsFont, CStaffDoc::kFontExpr, FW_BOLD},
                            {kChordFont, CStaffDoc::kFontChord, 0}};
  for (const Made& m : kText) {
    LOGFONTA lf;
    MakeTextFont(desc(m.desc), &lf);
    if (m.weight != 0) lf.lfWeight = m.weight;
    staffFonts[m.font] = ::CreateFontIndirectA(&lf);
    if (staffFonts[m.font] == nullptr) return FALSE;
  }
  staffFonts[kParenFont] = ::CreateFontA(-::MulDiv(lineGap, 3, 2), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kParenFace);
  exprTextHeight = lyricTextHeight = 0;
  return staffFonts[kParenFont] != nullptr;
}

void CStaffView::DeleteStaffFonts() {
  for (HFONT& font : staffFonts) {
    if (font != nullptr) ::DeleteObject(font);
    font = nullptr;
  }
}

BOOL CStaffView::ComputeGlyphProportions(CStaffDoc* doc) {
  if (doc == nullptr) return FALSE;
  HDC dc = ::GetDC(nullptr);
  HFONT font = CreateNoteFont(dc, -32000);
  if (font == nullptr) {
    ::ReleaseDC(nullptr, dc);
    return FALSE;
  }
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT head{};
  GetGlyphBox(dc, 'q', &head);
  int i = 0;
  for (char ch : {'a', 'h', '#', '?', 'w', 'P'}) {
    RECT box{};
    GetGlyphBox(dc, ch, &box);
    doc->glyphProportions[i][0] = static_cast<std::int16_t>(::MulDiv(BoxWidth(box), 128, BoxWidth(head)));
    doc->glyphProportions[i][1] = static_cast<std::int16_t>(::MulDiv(BoxHeight(box), 128, BoxHeight(head)));
    ++i;
  }
  ::SelectObject(dc, old);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, dc);
  return TRUE;
}

BOOL CStaffView::ChooseStemDirection(int lowStep, int highStep, int staff) const {
  const StaffRecord& s = staves[staff];
  const int middle = s.clefCode == kClefPercOneLine ? s.topLineStep + 1 : s.topLineStep - 4;
  return middle - lowStep > highStep - middle;
}

int CStaffView::GetNoteHeadRect(int x, const StaffNote* note, int value32, int staff, RECT* rect) const {
  const int w = value32 < 16 ? noteUnit : value32 < 32 ? halfHeadWidth : wholeHeadWidth;
  const int side = note->flags & 7;
  const StaffRecord& s = staves[staff];
  const int y = StepY(s.y, s.topLineStep, note->step, lineGap);
  int left = x;
  if (side == 3) left -= w - 1;
  if (side == 4) left += w - 1;
  const int top = y - lineGap / 2;
  *rect = RECT{left, top, left + w, top + lineGap};
  if (side == 0) return 0;
  return side == 3 || side == 6 ? -(w - 1) : w - 1;
}
