// The staff view's font set, glyph metrics and the drawing rules that the hit test shares.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "platform/ui/wndapi.h"
#include "app/controls/staffdraw.h"
#include "settings/chords/chorddiagram.h"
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

namespace {

constexpr int kNoSignatureCancel = 8;

// The key-signature base step of a clef; -1 for percussion.
int KeyBase(int clef) {
  switch (clef) {
    case kClefTreble: return 35;
    case kClefTrebleDown: case kClefAlto: case kClefTenor: return 28;
    case kClefBass: return 21;
    case kClefBassDown: return 14;
    default: return -1;
  }
}

void Text(HDC dc, int x, int y, char ch) { ::TextOutA(dc, x, y, &ch, 1); }

int BeamCount(int len32) { return len32 == 4 || len32 == 6 ? 1 : len32 == 2 || len32 == 3 ? 2 : len32 == 1 ? 3 : 0; }

}  // namespace

BOOL CStaffView::FindBeamGroup(int p, StaffColumn* column, BeamGroup* group, const BeamState& st) const {
  if (column == nullptr) return FALSE;
  const int b = st.beatLength32;
  const int bu = std::min(b, 8);
  int unit = bu, e = 0, n = 0;
  if (st.compound && bu < 8) {
    unit = 3 * bu;
  } else if (st.compound && b == 8) {
    if (p % 8 == 0) n = 6 - (p / 4) % 6;
  } else if ((st.beatsPerMeasure % 4 == 0 || b > 8) && p % (2 * bu) == 0) {
    n = 4;
  }
  if (n >= 2 && column->notes != nullptr && column->len32 == bu / 2) {
    int c = 0;
    for (StaffColumn* k = column; k != nullptr && c < n && k->notes != nullptr && k->len32 == column->len32; k = k->next) ++c;
    if (c >= 2) e = (c - 2) / 2;
  }
  const int groupEnd = (p / unit + e + 1) * unit;
  const bool beamRests = staffDoc != nullptr && staffDoc->beamRests != 0;
  int low = 1000, high = -1000, shortest = 8, count = 0, q = p;
  StaffColumn* last = nullptr;
  // A triplet's beam ends with the triplet.
  StaffColumn* const tripletEnd = column->grid == 48 ? FindTripletEnd(column, nullptr) : nullptr;
  for (StaffColumn* k = column; k != nullptr && k->grid == column->grid; k = k->next) {
    if ((tripletEnd == nullptr && q + k->len32 > groupEnd) || (k->notes == nullptr && !beamRests) || k->len32 >= 8) break;
    if (k->notes == nullptr) {
      low = std::min(low, st.restStep - 1), high = std::max(high, st.restStep + 1);
    }
    for (const StaffNote* note = k->notes; note != nullptr; note = note->next)
      low = std::min<int>(low, note->step), high = std::max<int>(high, note->step);
    shortest = std::min<int>(shortest, k->len32);
    q += k->len32;
    last = k;
    ++count;
    if (k == tripletEnd) break;
  }
  if (count < 2) return FALSE;
  group->groupEnd = groupEnd;
  group->last = last;
  group->columns = count;
  group->shortest = shortest;
  group->stemUp = st.voiceCount == 1 ? ChooseStemDirection(low, high, st.staff) : st.voiceIndex > 0;
  const StaffRecord& s = staves[st.staff];
  group->beamY = StepY(s.y, s.topLineStep, group->stemUp ? high + 6 : low - 6, lineGap);
  return TRUE;
}

void CStaffView::DrawStaves(HDC dc, int firstMeasureNumber, int clipLeft, int clipWidth, BOOL pieceEnds, bool printing) {
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
  if (staffFonts[kNoteFont] != nullptr) ::SelectObject(dc, staffFonts[kNoteFont]);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::SetBkMode(dc, TRANSPARENT);
  if (!printing) ::PatBlt(dc, clipLeft, 0, clipWidth, pageHeight > 0 ? pageHeight : 0x4000, WHITENESS);
  ::SetWindowOrgEx(dc, scrollOrigin[0], scrollOrigin[1], nullptr);
  if (staffFonts[kNoteFont] != nullptr) {
    DrawMeasureHeaders(dc, firstMeasureNumber, clipLeft, clipWidth, pieceEnds);
    DrawNotes(dc);
    DrawLyrics(dc, nowTick, nowTick, true);
    DrawChordSymbols(dc, nowTick, nowTick, true);
    DrawExpressions(dc, nowTick, nowTick, true);
    DrawPedalMarks(dc, nowTick, nowTick, true);
  }
  // The now line, inverted so that moving it repaints nothing.
  nowMarkerX = kNoX;
  if (!printing) {
    const std::int32_t x = TimeToX(nowTick, false);
    if (x != kNoX) {
      ::SetROP2(dc, R2_NOT);
      ::MoveToEx(dc, x, scrollOrigin[1], nullptr);
      ::LineTo(dc, x, scrollOrigin[1] + std::max<int>(clientHeight, pageHeight));
      nowMarkerX = x;
    }
  }
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawMeasureHeaders(HDC dc, int firstMeasureNumber, int clipLeft, int clipWidth, BOOL pieceEnds) {
  const int u = noteUnit, g = lineGap;
  const int firstStaff = firstVisibleStaff > 0 ? firstVisibleStaff - 1 : 0;
  const auto oneLine = [this](int s) { return staves[s].clefCode == kClefPercOneLine; };
  const auto bottomLine = [&](int s) { return staves[s].y + (oneLine(s) ? 0 : 4 * g); };
  for (int m = 1; m <= measureCount; ++m) {
    const MeasureSlot& slot = measures[m];
    const int keyCount = (slot.measureFlags >> 2) & 7;
    const bool signature = (slot.measureFlags & 1) != 0 || keyCount > 0;
    int x = slot.startX - slot.leadIn + (signature ? 0 : u);
    if (slot.measureFlags & 1) {
      x -= 2 * u;
      for (int s = firstStaff; s < staffCount; ++s) {
        const int y = staves[s].y + (oneLine(s) ? 0 : 2 * g);
        DrawMeterNumber(dc, slot.beatsPerMeasure, x + u, y - g, u);
        DrawMeterNumber(dc, slot.beatLength32 > 0 ? 32 / slot.beatLength32 : 0, x + u, y + g, u);
      }
    }
    if (keyCount > 0) {
      x -= keyCount * sharpWidth + u / 2;
      for (int s = firstStaff; s < staffCount; ++s) {
        const int base = KeyBase(staves[s].clefCode);
        if (base < 0) continue;
        const int k = slot.keySigShown[s] & 7;
        const int key = slot.keySig[s];
        const bool flatPositions = key < 0 || (key == 0 && (slot.keySigShown[s] & kNoSignatureCancel) != 0);
        const char glyph = key > 0 ? '#' : key < 0 ? 'b' : 'n';
        for (int i = 0; i < k && i < 7; ++i) {
          int step = base + (flatPositions ? kFlatSteps[i] : kSharpSteps[i]);
          if (staves[s].clefCode == kClefTenor && !flatPositions && (i == 0 || i == 2)) step -= 7;
          Text(dc, x + i * sharpWidth, StepY(staves[s].y, staves[s].topLineStep, step, g), glyph);
        }
      }
    }
    if (pageAligned && m == 1) {
      x -= clefWidth + u;
      for (int s = firstStaff; s < staffCount; ++s) {
        const int y = staves[s].y, cx = x + ::MulDiv(u, 2, 3);
        switch (staves[s].clefCode) {
          case kClefTreble: Text(dc, cx, y + 3 * g, '&'); break;
          case kClefTrebleDown: Text(dc, cx, y + 3 * g, 'O'); break;
          case kClefBass: Text(dc, cx, y + g, '?'); break;
          case kClefBassDown: Text(dc, cx, y + g, '@'); break;
          case kClefTenor: Text(dc, cx, y + g, 'B'); break;
          case kClefAlto: Text(dc, cx, y + 2 * g, 'B'); break;
          case kClefPerc:
            FillBlackRect(dc, cx, y + g, cx + u / 4, y + 3 * g);
            FillBlackRect(dc, cx + u / 2, y + g, cx + u / 2 + u / 4, y + 3 * g);
            break;
          default: break;
        }
      }
      if (staffFonts[kMeasNumFont] != nullptr && staffCount > 0) {
        HGDIOBJ old = ::SelectObject(dc, staffFonts[kMeasNumFont]);
        const UINT align = ::SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
        char number[16];
        const int len = std::snprintf(number, sizeof number, "%u ", static_cast<unsigned>(firstMeasureNumber + m - 1));
        ::TextOutA(dc, x, staves[firstStaff].y - g * 3 / 2, number, len);
        ::SetTextAlign(dc, align);
        ::SelectObject(dc, old);
      }
    } else {
      x -= signature ? u / 3 + u / 2 : 1;
      for (int t = 0; t < trackEntryCount; ++t) {
        const int first = trackEntries[t].firstStaff;
        const int lastStaff = t + 1 < trackEntryCount ? trackEntries[t + 1].firstStaff - 1 : staffCount - 1;
        const int top = staves[first].y - (oneLine(first) ? g : 0);
        const int bottom = bottomLine(lastStaff) + (oneLine(lastStaff) ? g : 0);
        FillBlackRect(dc, x, top, x, bottom);
        if (keyCount > 0) FillBlackRect(dc, x + u / 3, top, x + u / 3, bottom);
      }
    }
    if (m != 1) continue;
    // Staff lines and the system's lines, once.
    const int lineStart = pageAligned ? x : x - u;
    const int right = clipLeft + clipWidth;
    for (int s = firstStaff; s < staffCount; ++s)
      for (int line = 0; line < (oneLine(s) ? 1 : 5); ++line) FillBlackRect(dc, lineStart, staves[s].y + line * g, right, staves[s].y + line * g);
    if (!pageAligned || staffCount == 0) continue;
    const MeasureSlot& lastSlot = measures[measureCount];
    const int end = lastSlot.startX + ((lastSlot.pxPerWhole * lastSlot.Length32() + 16) >> 5);
    for (int t = 0; t < trackEntryCount; ++t) {
      const int first = trackEntries[t].firstStaff;
      if (first < firstStaff) continue;
      const int lastStaff = t + 1 < trackEntryCount ? trackEntries[t + 1].firstStaff - 1 : staffCount - 1;
      const int top = staves[first].y - (oneLine(first) ? g : 0);
      const int bottom = bottomLine(lastStaff) + (oneLine(lastStaff) ? g : 0);
      if (trackEntries[t].splitKey != 0 && lastStaff > first)
        FillBlackRect(dc, x - ::MulDiv(u, 2, 3), staves[first].y, x - ::MulDiv(u, 1, 3), bottomLine(lastStaff));
      if (pieceEnds) {
        FillBlackRect(dc, end - u / 3, top, end, bottom);
        FillBlackRect(dc, end - 2 * (u / 3), top, end - 2 * (u / 3), bottom);
      } else {
        FillBlackRect(dc, end, top, end, bottom);
      }
    }
    FillBlackRect(dc, x, staves[0].y - (oneLine(0) ? g : 0), x, bottomLine(staffCount - 1));
  }
}

void CStaffView::DrawRest(HDC dc, int staff, int x, int len32, int step, bool wholeMeasure) {
  const StaffRecord& s = staves[staff];
  const int u = noteUnit, g = lineGap;
  const bool oneLine = s.clefCode == kClefPercOneLine;
  const int y = StepY(s.y, s.topLineStep, step, g);
  const int base = len32 % 3 == 0 ? len32 * 2 / 3 : len32;
  switch (base) {
    case 1: Text(dc, x, oneLine ? y - g : y, 'u'); break;
    case 2: Text(dc, x, oneLine ? y - g : y, 't'); break;
    case 4: Text(dc, x, y, 's'); break;
    case 8: Text(dc, x, y, 'r'); break;
    case 16: FillBlackRect(dc, x, y - g / 2, x + u, y); break;
    default:
      if (base >= 32 || wholeMeasure) FillBlackRect(dc, x, y - g, x + u, y - g / 2);
      break;
  }
  if (len32 != base) {
    const int r = ::MulDiv(g, 2, 9), cx = x + ::MulDiv(u, 4, 9) + u, cy = y - g / 2;
    ::Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
  }
}

void CStaffView::DrawStemAndFlags(HDC dc, int x, int headY, int endY, int value32, BOOL stemUp) {
  const int sx = stemUp ? x + noteUnit - 1 : x;
  FillBlackRect(dc, sx, headY, sx, endY);
  const int base = value32 % 3 == 0 ? value32 * 2 / 3 : value32;
  const int flags = BeamCount(base);
  if (flags == 0) return;
  static constexpr char kUp[] = {'c', 'e', 'j'}, kDown[] = {'d', 'f', 'l'};
  Text(dc, sx, endY, stemUp ? kUp[flags - 1] : kDown[flags - 1]);
}

void CStaffView::DrawHead(HDC dc, int staff, const StaffNote* note, int value32, int x, int secondShift, BOOL stemUp) {
  const StaffRecord& s = staves[staff];
  const int u = noteUnit, g = lineGap;
  const int y = StepY(s.y, s.topLineStep, note->step, g);
  const int base = value32 % 3 == 0 ? value32 * 2 / 3 : value32;
  const int w = base >= 32 ? wholeHeadWidth : base >= 16 ? halfHeadWidth : u;
  const int side = note->flags & 7;
  int hx = x;
  if (side == 3) hx -= w - 1;
  if (side == 4) hx += w - 1;
  // Ledger lines beyond the staff.
  const int ledger = ::MulDiv(u, 2, 5);
  if (s.clefCode != kClefPercOneLine) {
    for (int step = s.topLineStep + 2; step <= note->step; step += 2) {
      const int ly = StepY(s.y, s.topLineStep, step, g);
      FillBlackRect(dc, hx - ledger, ly, hx + w + ledger, ly);
    }
    for (int step = s.topLineStep - 10; step >= note->step; step -= 2) {
      const int ly = StepY(s.y, s.topLineStep, step, g);
      FillBlackRect(dc, hx - ledger, ly, hx + w + ledger, ly);
    }
  }
  const char glyph = base >= 32 ? 'w' : base >= 16 ? 'h' : 'q';
  const bool drawn = base == 1 || base == 2 || base == 4 || base == 8 || base == 16 || base == 32;
  const int shape = note->head & 7;
  if (drawn && (shape == 0 || shape > 4)) Text(dc, hx, y, glyph);
  if (drawn && shape >= 1 && shape <= 4) DrawPercussionHead(dc, shape, hx, y, w, base < 16);
  if (drawn) DrawHeadMarks(dc, note->head, hx, y, w, stemUp);
  if (value32 != base) {
    const int r = ::MulDiv(g, 2, 9), cx = hx + w + ::MulDiv(u, 4, 9), cy = y + 1;
    ::Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
  }
  if ((note->accidental & 0x80) == 0) {
    char acc = 0;
    switch (note->accidental) {
      case ' ': acc = 'n'; break;
      case '"': acc = 'a'; break;
      case '#': acc = '#'; break;
      case 'b': acc = 'b'; break;
      case 'x': acc = '!'; break;
      default: break;
    }
    if (acc != 0) {
      RECT box{};
      GetGlyphBox(dc, acc, &box);
      Text(dc, x - ::MulDiv(u, 1, 4) - (box.right - box.left) - secondShift, y, acc);
    }
  }
}

namespace {

// A pen and brush of the text colour (the note's), selected until the object goes.
class CInkScope {
 public:
  CInkScope(HDC dc, bool filled) : m_dc(dc), m_saved(::SaveDC(dc)) {
    const COLORREF colour = ::GetTextColor(dc);
    m_pen = ::CreatePen(PS_SOLID, 1, colour);
    m_brush = filled ? ::CreateSolidBrush(colour) : nullptr;
    ::SelectObject(dc, m_pen);
    ::SelectObject(dc, m_brush != nullptr ? static_cast<HGDIOBJ>(m_brush) : ::GetStockObject(NULL_BRUSH));
  }
  ~CInkScope() {
    ::RestoreDC(m_dc, m_saved);
    ::DeleteObject(m_pen);
    if (m_brush != nullptr) ::DeleteObject(m_brush);
  }
  CInkScope(const CInkScope&) = delete;
  CInkScope& operator=(const CInkScope&) = delete;

 private:
  HDC m_dc;
  int m_saved;
  HPEN m_pen;
  HBRUSH m_brush;
};

void Stroke(HDC dc, int x1, int y1, int x2, int y2) {
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
}

}  // namespace

void CStaffView::DrawPercussionHead(HDC dc, int shape, int hx, int y, int w, bool black) const {
  const int g = lineGap, top = y - g / 2, bottom = y + g / 2, right = hx + w - 1;
  CInkScope ink(dc, black);
  switch (shape) {
    case 1:  // cross
      Stroke(dc, hx, top, right + 1, bottom + 1);
      Stroke(dc, hx, bottom, right + 1, top - 1);
      break;
    case 2: {  // triangle
      const POINT p[] = {{hx, bottom}, {(hx + right) / 2, top}, {right, bottom}};
      ::Polygon(dc, p, 3);
      break;
    }
    case 3:  // square
      ::Rectangle(dc, hx, top, right + 1, bottom + 1);
      break;
    default: {  // diamond
      const POINT p[] = {{hx, y}, {(hx + right) / 2, top}, {right, y}, {(hx + right) / 2, bottom}};
      ::Polygon(dc, p, 4);
      break;
    }
  }
}

void CStaffView::DrawPreviewNote(HDC dc, int x, int middleY, int staffPitch, int head, bool oneLine) const {
  const int g = lineGap, u = noteUnit;
  constexpr int kMiddleStep = 41;
  const int top = oneLine ? kMiddleStep : kMiddleStep + 4;
  const int staffY = oneLine ? middleY : middleY - 2 * g;
  const int step = GetDiatonicStep(staffPitch, 0, 0) & 0xFF;
  const int y = StepY(staffY, top, step, g);
  if (!oneLine) {
    const int ledger = ::MulDiv(u, 2, 5);
    for (int s = top + 2; s <= step; s += 2) FillBlackRect(dc, x - ledger, StepY(staffY, top, s, g), x + u + ledger, StepY(staffY, top, s, g));
    for (int s = top - 10; s >= step; s -= 2)
      FillBlackRect(dc, x - ledger, StepY(staffY, top, s, g), x + u + ledger, StepY(staffY, top, s, g));
  }
  const int saved = ::SaveDC(dc);
  if (staffFonts[kNoteFont] != nullptr) ::SelectObject(dc, staffFonts[kNoteFont]);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  const int shape = head & 7;
  if (shape == 0 || shape > 4) {
    if (staffFonts[kNoteFont] != nullptr) Text(dc, x, y, 'q');
  } else {
    DrawPercussionHead(dc, shape, x, y, u, true);
  }
  DrawHeadMarks(dc, head, x, y, u, TRUE);
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawNote(HDC dc, int staff, int x, int step, int value32) {
  if (staff < 0 || staff >= staffCount || staffFonts[kNoteFont] == nullptr) return;
  const StaffRecord& s = staves[staff];
  const int g = lineGap;
  const int value = value32 > 0 ? value32 : 8;
  const int base = value % 3 == 0 ? value * 2 / 3 : value;
  const int w = base >= 32 ? wholeHeadWidth : base >= 16 ? halfHeadWidth : noteUnit;
  StaffNote note{};
  note.step = static_cast<BYTE>(step);
  note.accidental = 0x80;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, staffFonts[kNoteFont]);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  ::SetBkMode(dc, TRANSPARENT);
  const int left = x - w / 2;
  // Below the middle line the stem goes up.
  const BOOL stemUp = step < s.topLineStep - 4 ? TRUE : FALSE;
  DrawHead(dc, staff, &note, value, left, 0, stemUp);
  if (base < 32) {
    const int headY = StepY(s.y, s.topLineStep, step, g);
    DrawStemAndFlags(dc, left, headY, stemUp ? headY - 7 * g / 2 : headY + 7 * g / 2, value, stemUp);
  }
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawHeadMarks(HDC dc, int head, int hx, int y, int w, BOOL stemUp) const {
  const int u = noteUnit, g = lineGap, cx = hx + w / 2;
  const int mark = (head >> 3) & 7;
  if (mark != 0) {
    CInkScope ink(dc, false);
    // Away from the stem: above for stems down, below for stems up.
    const int my = stemUp ? y + ::MulDiv(g, 10, 7) : y - ::MulDiv(g, 10, 7);
    if (mark == 2) {
      Stroke(dc, cx - g / 2, my, cx + g / 2 + 1, my);
      Stroke(dc, cx, my - g / 2, cx, my + g / 2 + 1);
    } else {
      const int r = ::MulDiv(g, 3, 7);
      ::Ellipse(dc, cx - r, my - r, cx + r + 1, my + r + 1);
      if (mark == 3) Stroke(dc, cx, my - 3 * g / 4, cx, my + 3 * g / 4 + 1);
    }
  }
  if ((head & 64) != 0) {
    CInkScope ink(dc, false);
    const int r = ::MulDiv(u - 1, 5, 8);
    ::Ellipse(dc, cx - r, y - r, cx + r + 1, y + r + 1);
  }
  if ((head & 128) != 0 && staffFonts[kParenFont] != nullptr) {
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, staffFonts[kParenFont]);
    const int py = y + ::MulDiv(g, 2, 5);
    ::SetTextAlign(dc, TA_BASELINE | TA_RIGHT);
    ::TextOutA(dc, hx - ::MulDiv(u, 1, 3), py, "(", 1);
    ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    ::TextOutA(dc, hx + w + ::MulDiv(u, 1, 3), py, ")", 1);
    ::RestoreDC(dc, saved);
  }
}

void CStaffView::ResetStaffExtents(int staff) {
  StaffRecord& s = staves[staff];
  s.topExtent = s.y - lineGap;
  s.bottomExtent = s.y + lineGap + (s.clefCode == kClefPercOneLine ? 0 : 4 * lineGap);
}

void CStaffView::DrawNotes(HDC dc) {
  const int u = noteUnit, g = lineGap;
  for (int staff = 0; staff < staffCount; ++staff) ResetStaffExtents(staff);
  // The extents grow with every head and stem end drawn.
  const auto reach = [this](int staff, int top, int bottom) {
    staves[staff].topExtent = std::min(staves[staff].topExtent, top);
    staves[staff].bottomExtent = std::max(staves[staff].bottomExtent, bottom);
  };
  for (int m = 1; m <= measureCount; ++m) {
    MeasureSlot& slot = measures[m];
    for (int staff = 0; staff < staffCount; ++staff) {
      const StaffRecord& s = staves[staff];
      const bool oneLine = s.clefCode == kClefPercOneLine;
      const int middle = oneLine ? s.topLineStep : s.topLineStep - 4;
      StaffVoice* first = slot.voices[staff];
      const bool empty = first == nullptr || first->columns == nullptr ||
                         (first->columns->notes == nullptr && first->columns->next == nullptr);
      if (empty) {
        const int width = (slot.pxPerWhole * slot.Length32() + 16) >> 5;
        DrawRest(dc, staff, slot.startX + ((width - slot.leadIn + 1) >> 1), 32, middle + 2, true);
        continue;
      }
      int k = 0;
      for (StaffVoice* v = first; v != nullptr; v = v->next) ++k;
      int i = 0;
      for (StaffVoice* v = first; v != nullptr; v = v->next, ++i) {
        const int restStep = middle + (2 * i - k + 1) * 2;
        BeamState st{slot.beatLength32, slot.beatsPerMeasure, slot.Compound(), staff, k, i, restStep};
        BeamGroup group;
        bool inGroup = false;
        int p3 = 0, previousX = 0, previousLen = 0;
        bool previousStubAllowed = false;
        StaffColumn* previousColumn = nullptr;
        StaffColumn* groupFirst = nullptr;
        // The open triplet: its last column, count, whether a bracket is needed, its stems and y range.
        struct Triplet {
          StaffColumn* last = nullptr;
          int count = 0, x1 = 0, ups = 0, downs = 0, top = 0, bottom = 0;
          bool bracket = false;
        } trip;
        for (StaffColumn* c = v->columns; c != nullptr; p3 += ColumnSpan(c), c = c->next) {
          const int x = ColumnX(slot, p3);
          // Positions in the column's own grid: 32nds, or 48ths of a whole note for triplets.
          const int unit3 = c->grid == 48 ? 2 : 3;
          const int pos = p3 / unit3, end = (p3 + ColumnSpan(c)) / unit3;
          bool startedHere = false;
          if (!inGroup && FindBeamGroup(p3 / 3, c, &group, st)) inGroup = startedHere = true, previousLen = 0, groupFirst = c;
          if (c->grid == 48 && trip.last == nullptr) {
            trip = Triplet{};
            trip.last = FindTripletEnd(c, &trip.count);
            trip.bracket = !(startedHere && group.last == trip.last);
            trip.x1 = x, trip.top = 0x7FFFFFFF, trip.bottom = -0x7FFFFFFF;
          }
          const auto tripletSpan = [&](int top, int bottom) {
            if (trip.last != nullptr) trip.top = std::min(trip.top, top), trip.bottom = std::max(trip.bottom, bottom);
          };
          if (c->notes == nullptr) {
            const int step = c->restShare > 0 ? restStep + ((c->restRank - i) * 2 + c->restShare) * 2 : restStep;
            if (c->mergedRest == nullptr) DrawRest(dc, staff, x, c->len32, step, false);
            const int ry = StepY(s.y, s.topLineStep, step, g);
            tripletSpan(ry - g, ry + g);
          } else {
            int low = 1000, high = -1000;
            for (const StaffNote* n = c->notes; n != nullptr; n = n->next)
              low = std::min<int>(low, n->step), high = std::max<int>(high, n->step);
            // Only the heads of a second leave their place; a lone head stays on its column.
            const auto inSecond = [&](const StaffNote* n) {
              for (const StaffNote* o = c->notes; o != nullptr; o = o->next)
                if (o != n && std::abs(o->step - n->step) < 2) return true;
              return false;
            };
            const BOOL up = inGroup ? group.stemUp : k == 1 ? ChooseStemDirection(low, high, staff) : i > 0;
            const int w = c->len32 >= 32 ? wholeHeadWidth : c->len32 >= 16 ? halfHeadWidth : u;
            for (StaffNote* n = c->notes; n != nullptr; n = n->next) {
              const int sideCode = n->flags & 7;
              const bool second = inSecond(n);
              if (!second) {
                n->flags = static_cast<BYTE>(n->flags & ~7);
              } else if (sideCode == 1 || sideCode == 2) {
                const int final = sideCode == 1 ? (up ? 5 : 3) : (up ? 4 : 6);
                n->flags = static_cast<BYTE>((n->flags & ~7) | final);
              }
              ::SetTextColor(dc, GetNoteColor(n->stream, n->eventIndex, nowTick, nowTick, 0));
              DrawHead(dc, staff, n, c->len32, x, second ? w - 1 : 0, up);
              ::SetTextColor(dc, RGB(0, 0, 0));
              if ((n->flags & kTiedToNext) != 0) {
                int hx = x;
                if ((n->flags & 7) == 3) hx -= w - 1;
                if ((n->flags & 7) == 4) hx += w - 1;
                int target = FindTieTarget(staff, m, n, hx);
                if (target < 0) target = slot.startX + ((slot.pxPerWhole * slot.Length32() + 16) >> 5);
                const int ny = StepY(s.y, s.topLineStep, n->step, g);
                const bool bendUp = (up && k > 1) || (!up && k == 1);
                const int x1 = hx + u, x2 = std::max(target, x1 + 2), h = 3 * g / 4;
                // The arc passes 2 pixels off the head's y, its box 3/4 line gap each way.
                if (bendUp) ::Arc(dc, x1, ny - 2, x2, ny - 2 + 2 * h, x2, ny - 2 + h, x1, ny - 2 + h);
                else ::Arc(dc, x1, ny + 2 - 2 * h, x2, ny + 2, x1, ny + 2 - h, x2, ny + 2 - h);
              }
            }
            const int headTop = StepY(s.y, s.topLineStep, high, g) - (g + 1) / 2;
            const int headBottom = StepY(s.y, s.topLineStep, low, g) + (g + 1) / 2;
            reach(staff, headTop, headBottom);
            tripletSpan(headTop, headBottom);
            if (c->len32 < 32 && c->len32 != 48) {
              int headY = StepY(s.y, s.topLineStep, up ? low : high, g);
              // A drawn head (cross, triangle, square, diamond) has no glyph edge for the stem
              // to meet: the stem starts a quarter line gap from its centre.
              for (const StaffNote* n = c->notes; n != nullptr; n = n->next) {
                const int shape = n->head & 7;
                if (n->step == (up ? low : high) && shape >= 1 && shape <= 4) {
                  headY += up ? -g / 4 : g / 4;
                  break;
                }
              }
              const int endY = inGroup ? group.beamY : StepY(s.y, s.topLineStep, up ? high + 6 : low - 6, g);
              const int flagEnd = c->len32 < 8 ? g / 2 : 0;
              reach(staff, up ? endY - flagEnd : endY, up ? endY : endY + flagEnd);
              tripletSpan(endY, endY);
              if (inGroup) {
                const int sx = up ? x + u - 1 : x;
                FillBlackRect(dc, sx, headY, sx, endY);
              } else {
                DrawStemAndFlags(dc, x, headY, endY, c->len32, up);
              }
            }
            if (trip.last != nullptr) ++(up ? trip.ups : trip.downs);
          }
          if (inGroup) {
            const int value = c->len32 % 3 == 0 ? c->len32 * 2 / 3 : c->len32;
            // Beams from the previous column of the group to this one: the fewer beams of the two
            // span the distance, the extra ones of either column are stubs a head wide.
            if (previousLen > 0) {
              const int mine = BeamCount(value), before = BeamCount(previousLen);
              int common = std::min(before, mine);
              if (group.shortest == 1 && pos % 4 == 0 && c != group.last && previousColumn != groupFirst) common = 1;
              const int t = std::clamp(g * 4 / 8, 1, std::max(1, g * 6 / 8 - 1)), spacing = g * 6 / 8;
              const int x1 = group.stemUp ? previousX + u - 1 : previousX, x2 = group.stemUp ? x + u - 1 : x;
              const auto beamY = [&](int b) { return group.stemUp ? group.beamY - t + b * spacing : group.beamY - b * spacing; };
              for (int b = 0; b < std::clamp(common, 1, 4); ++b) FillBlackRect(dc, x1, beamY(b), x2 + 1, beamY(b) + t);
              if (previousStubAllowed)
                for (int b = std::max(common, 1); b < std::min(before, 4); ++b) FillBlackRect(dc, x1, beamY(b), x1 + u, beamY(b) + t);
              if (c == group.last || (pos / std::max(1, value)) % 2 == 1)
                for (int b = std::max(common, 1); b < std::min(mine, 4); ++b) FillBlackRect(dc, x2 - u, beamY(b), x2 + 1, beamY(b) + t);
            }
            previousX = x;
            previousLen = value;
            previousColumn = c;
            previousStubAllowed = c == groupFirst || (end / std::max(1, value)) % 2 == 1;
            if (c == group.last) inGroup = false;
          }
          if (c == trip.last) {
            DrawTupletNumber(dc, staff, trip.count, trip.x1, x, trip.ups >= trip.downs, trip.top, trip.bottom, trip.bracket);
            trip = Triplet{};
          }
        }
      }
    }
  }
}

StaffColumn* CStaffView::FindTripletEnd(StaffColumn* column, int* count) {
  // Equal triplet columns come in threes; a longer value ends the run where it completes the triplet.
  int sum = 0, longest = 0;
  StaffColumn* last = column;
  for (StaffColumn* k = column; k != nullptr && k->grid == 48; k = k->next) {
    sum += k->len32;
    longest = std::max<int>(longest, k->len32);
    last = k;
    if (sum >= 3 * longest) break;
  }
  if (count != nullptr) *count = longest > 0 ? sum / longest : 0;
  return last;
}

void CStaffView::DrawTupletNumber(HDC dc, int staff, int count, int x1, int x2, bool above, int top, int bottom, bool bracket) {
  if (staffFonts[kTupletFont] == nullptr || count <= 0) return;
  const int u = noteUnit, g = lineGap;
  char text[8];
  const int len = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(count));
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, staffFonts[kTupletFont]);
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text, len, &size);
  const int cx = (x1 + x2 + u) / 2;
  const int y = above ? top - ::MulDiv(g, 5, 8) : bottom + ::MulDiv(g, 5, 8);
  ::SetTextAlign(dc, TA_CENTER | (above ? TA_BOTTOM : TA_TOP));
  ::TextOutA(dc, cx, y, text, len);
  ::RestoreDC(dc, saved);
  StaffRecord& s = staves[staff];
  if (above) s.topExtent = std::min(s.topExtent, y - 2 * g);
  else s.bottomExtent = std::max(s.bottomExtent, y + 2 * g);
  if (!bracket) return;
  // Ends of half the number's height towards the notes, joined on both sides of the number.
  const int h = std::max<int>(1, size.cy / 2), lineY = above ? y - h : y + h, tipY = above ? lineY + h : lineY - h;
  const int left = x1 - u / 2, right = x2 + u + u / 2, gapLeft = cx - size.cx / 2 - 1, gapRight = cx + size.cx / 2 + 1;
  FillBlackRect(dc, left, std::min(lineY, tipY), left, std::max(lineY, tipY));
  FillBlackRect(dc, right, std::min(lineY, tipY), right, std::max(lineY, tipY));
  FillBlackRect(dc, left, lineY, gapLeft, lineY);
  FillBlackRect(dc, gapRight, lineY, right, lineY);
}

COLORREF CStaffView::GetNoteColor(CStream* stream, int eventIndex, TIME now, TIME markEnd, int dragShade) const {
  if (printing) return RGB(0, 0, 0);
  if (stream != nullptr && stream == pickedStream && eventIndex == pickedEventIndex) return dragShade > 0 ? 0xD8D8D8 : 0x808080;
  const auto color = [this](int entry) { return screenColor ? screenColor(entry) : RGB(0, 0, 0); };
  if ((playing || scrubbing) && stream != nullptr) {
    TIME tick = 0;
    const CEvent* event = stream->GetEventAtTicks(eventIndex, &tick);
    if (event != nullptr) {
      TIME end = markEnd;
      if (event->GetKind() == CEvent::kNote) {
        const int minimum = staffDoc != nullptr && staffDoc->minHiliteDur > 0 ? staffDoc->minHiliteDur : StepTicks() + 1;
        end = tick + std::max<TIME>(event->GetDuration(), minimum);
      }
      if (tick <= now && now < end) return color(15);
    }
  }
  if (isEventSelected && stream != nullptr && isEventSelected(stream, eventIndex)) return color(4);
  return RGB(0, 0, 0);
}

namespace {

}  // namespace

namespace {

// A mark's first line without its final "-" (whether it had one goes out), at most 31 characters.
std::string MarkText(const CEvent& event, bool* continues) {
  std::string text(event.GetText() != nullptr ? event.GetText() : "");
  text = text.substr(0, text.find('\n'));
  *continues = !text.empty() && text.back() == '-';
  if (*continues) text.pop_back();
  if (text.size() > 31) text.resize(31);
  return text;
}

int TextHeight(HDC dc, HFONT font) {
  const HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32A(dc, "M", 1, &size);
  ::SelectObject(dc, old);
  return size.cy;
}

}  // namespace

TIME CStaffView::SlotStartTick(int slot) const {
  TIME t = 0;
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters != nullptr) meters->MBTToTicks(&t, std::max(1, FirstShownMeasure() + slot - 1), 1, 0);
  return t;
}

void CStaffView::DrawHairpin(HDC dc, int m, int staff, const StaffMark& mark, TIME fromTime, TIME toTime, bool full) {
  TIME tick = 0;
  const CEvent* event = mark.stream != nullptr ? mark.stream->GetEventAtTicks(mark.eventIndex, &tick) : nullptr;
  if (event == nullptr) return;
  const TIME endTick = tick + std::max<TIME>(0, event->GetDuration());
  const COLORREF colour = GetNoteColor(mark.stream, mark.eventIndex, toTime, endTick, 0);
  if (!full && colour == GetNoteColor(mark.stream, mark.eventIndex, fromTime, endTick, 0)) return;
  const int u = noteUnit, g = lineGap;
  const MeasureSlot& slot = measures[m];
  if (exprTextHeight == 0 && staffFonts[kExprFont] != nullptr) exprTextHeight = TextHeight(dc, staffFonts[kExprFont]);
  const bool cutStart = tick < SlotStartTick(m);
  const int x1 = cutStart ? slot.startX - slot.leadIn - 2 * u : MarkX(slot, u, mark.offset) - u / 2;
  // The end: its measure's x for the end time, or the system's end when it lies beyond.
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  int measure = 1, beat = 1, inBeat = 0;
  if (meters != nullptr) meters->TicksToMBT(endTick, &measure, &beat, &inBeat);
  const int endColumn = measure - FirstShownMeasure() + 1;
  const MeasureSlot& last = measures[measureCount];
  bool cutEnd = endColumn < 1 || endColumn > measureCount;
  int x2;
  if (!cutEnd) {
    const MeasureSlot& e = measures[endColumn];
    x2 = e.startX + u + (e.pxPerWhole * ((960 / 8) * e.beatLength32 * (beat - 1) + inBeat) + 2 * 960) / (4 * 960);
  } else {
    x2 = last.startX + ((last.pxPerWhole * last.Length32() + 16) >> 5) - u / 4;
  }
  const int centre = staves[staff].bottomExtent + 2 * g + exprTextHeight / 2;
  const int open = ::MulDiv(g, 5, 8), small = ::MulDiv(g, 2, 8);
  const bool crescendo = event->GetHairpinDirection() != 0;
  int startOpening = crescendo ? 0 : open, endOpening = crescendo ? open : 0;
  if (cutStart && startOpening == 0) startOpening = small;
  if (cutEnd && endOpening == 0) endOpening = small;
  const int saved = ::SaveDC(dc);
  HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
  ::SelectObject(dc, pen);
  ::MoveToEx(dc, x1, centre - startOpening, nullptr);
  ::LineTo(dc, x2, centre - endOpening);
  ::MoveToEx(dc, x1, centre + startOpening, nullptr);
  ::LineTo(dc, x2, centre + endOpening);
  ::RestoreDC(dc, saved);
  ::DeleteObject(pen);
}

namespace {

// Hyphens from `from` to `to`, one every five note units and at least one, centred in the gap;
// drawn with the text alignment the caller set.
void DrawHyphenRun(HDC dc, int from, int to, int y, int u) {
  const int step = std::max(1, 5 * u);
  const int gap = to - from, n = std::max(1, gap / step);
  const int start = from + (gap - (n - 1) * step) / 2;
  for (int k = 0; k < n; ++k) ::TextOutA(dc, start + k * step, y, "-", 1);
}

}  // namespace

void CStaffView::DrawLyrics(HDC dc, TIME fromTime, TIME toTime, bool full) {
  if (staffFonts[kLyricFont] == nullptr) return;
  const int u = noteUnit;
  if (lyricTextHeight == 0) lyricTextHeight = TextHeight(dc, staffFonts[kLyricFont]);
  const int h = lyricTextHeight;
  const bool leadingHyphen = staffDoc != nullptr && staffDoc->lyricsLeadingHyphen != 0;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, staffFonts[kLyricFont]);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_TOP | TA_CENTER);
  const auto extent = [&](const std::string& text) {
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  const int systemEnd = measureCount > 0 ? measures[measureCount].startX +
                                               ((measures[measureCount].pxPerWhole * measures[measureCount].Length32() + 16) >> 5)
                                         : 0;
  for (int staff = 0; staff < staffCount; ++staff) {
    const int top = staves[staff].bottomExtent + (3 * h + 2) / 4;
    // The x of every chord of the staff, for the extender lines.
    std::vector<int> chords;
    for (int m = 0; m <= measureCount; ++m)
      for (StaffVoice* v = measures[m].voices[staff]; v != nullptr; v = v->next) {
        int p3 = 0;
        for (StaffColumn* c = v->columns; c != nullptr; p3 += ColumnSpan(c), c = c->next)
          if (c->notes != nullptr) chords.push_back(ColumnX(measures[m], p3));
      }
    std::sort(chords.begin(), chords.end());
    // The previous syllable: its right end (none: -1), whether it continues, its colour.
    int previousRight = -1;
    bool previousContinues = false, previousShown = true;
    COLORREF previousColour = RGB(0, 0, 0);
    const StaffCarried& carried = staves[staff].carriedLyric;
    if (carried.stream != nullptr && carried.eventIndex >= 0) {
      previousRight = 0;
      previousContinues = carried.flag != 0;
      previousColour = GetNoteColor(carried.stream, carried.eventIndex, toTime, toTime, 0);
    }
    // Hyphens or the extender from the previous syllable up to left (the next syllable or the system's end).
    const auto join = [&](int left) {
      if (previousRight < 0 || !previousShown) return;
      ::SetTextColor(dc, previousColour);
      if (previousContinues) {
        DrawHyphenRun(dc, previousRight, left, top, u);
      } else {
        int chord = -1;
        for (int x : chords)
          if (x < left) chord = x;
        const int from = previousRight + (u + 4) / 8, to = chord + u;
        if (chord >= 0 && to > from) {
          const HBRUSH brush = ::CreateSolidBrush(previousColour);
          RECT r{from, top + h, to, top + h + 1};
          ::FillRect(dc, &r, brush);
          ::DeleteObject(brush);
        }
      }
    };
    for (int m = 0; m <= measureCount; ++m) {
      const MeasureSlot& slot = measures[m];
      if (m == 1 && leadingHyphen && previousRight >= 0) {
        const bool signature = (slot.measureFlags & 1) != 0 || ((slot.measureFlags >> 2) & 7) > 0;
        previousRight = slot.startX - slot.leadIn + (signature ? 0 : u);
      }
      for (const StaffMark* mark = slot.marks[staff]; mark != nullptr; mark = mark->next) {
        if (mark->kind != CEvent::kLyric) continue;
        TIME tick = 0;
        const CEvent* event = mark->stream != nullptr ? mark->stream->GetEventAtTicks(mark->eventIndex, &tick) : nullptr;
        if (event == nullptr) continue;
        bool continues = false;
        const std::string text = " " + MarkText(*event, &continues) + " ";
        const int x = MarkX(slot, u, mark->offset), width = extent(text);
        const COLORREF colour = GetNoteColor(mark->stream, mark->eventIndex, toTime, toTime, 0);
        const bool shown = full || colour != GetNoteColor(mark->stream, mark->eventIndex, fromTime, fromTime, 0);
        join(x - width / 2);
        if (m >= 1 && shown) {
          ::SetTextColor(dc, colour);
          ::TextOutA(dc, x, top, text.data(), static_cast<int>(text.size()));
        }
        previousRight = x + width / 2;
        previousContinues = continues;
        previousColour = colour;
        previousShown = shown;
      }
    }
    join(systemEnd);
  }
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawChordSymbols(HDC dc, TIME fromTime, TIME toTime, bool full) {
  if (staffFonts[kChordFont] == nullptr) return;
  const int u = noteUnit, g = lineGap;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, staffFonts[kChordFont]);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
  for (int m = 1; m <= measureCount; ++m)
    for (int staff = 0; staff < staffCount; ++staff)
      for (const StaffMark* mark = measures[m].marks[staff]; mark != nullptr; mark = mark->next) {
        if (mark->kind != CEvent::kChord) continue;
        TIME tick = 0;
        const CEvent* event = mark->stream != nullptr ? mark->stream->GetEventAtTicks(mark->eventIndex, &tick) : nullptr;
        if (event == nullptr) continue;
        const COLORREF colour = GetNoteColor(mark->stream, mark->eventIndex, toTime, toTime, 0);
        if (!full && colour == GetNoteColor(mark->stream, mark->eventIndex, fromTime, fromTime, 0)) continue;
        ::SetTextColor(dc, colour);
        const bool grid = event->GetChordStringCount() > 0 && ShowChordGrids();
        DrawChordDiagram(dc, *event, MarkX(measures[m], u, mark->offset), staves[staff].topExtent - g, ::MulDiv(u, 9, 16),
                         ::MulDiv(g, 13, 16), grid, nullptr);
      }
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawExpressions(HDC dc, TIME fromTime, TIME toTime, bool full) {
  if (staffFonts[kExprFont] == nullptr || staffFonts[kDynamicsFont] == nullptr) return;
  const int saved = ::SaveDC(dc);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  ::SetBkMode(dc, TRANSPARENT);
  const int systemEnd = measureCount > 0 ? measures[measureCount].startX +
                                               ((measures[measureCount].pxPerWhole * measures[measureCount].Length32() + 16) >> 5)
                                         : 0;
  for (int staff = 0; staff < staffCount; ++staff) {
    const int y = staves[staff].bottomExtent + 2 * lineGap;
    // A mark that continues ("-" at its end) is followed by hyphens up to the next mark or the
    // system's end; one carried in from the system before continues from the start.
    int previousRight = -1;
    COLORREF previousColour = RGB(0, 0, 0);
    bool previousShown = false;
    const StaffCarried& carried = staves[staff].carriedExpression;
    if (carried.stream != nullptr && carried.eventIndex >= 0 && carried.flag != 0) {
      previousRight = 0;
      previousColour = GetNoteColor(carried.stream, carried.eventIndex, toTime, toTime, 0);
      previousShown = full || previousColour != GetNoteColor(carried.stream, carried.eventIndex, fromTime, fromTime, 0);
    }
    const auto join = [&](int left) {
      if (previousRight < 0 || !previousShown || left <= previousRight) return;
      ::SelectObject(dc, staffFonts[kExprFont]);
      ::SetTextColor(dc, previousColour);
      ::SetTextAlign(dc, TA_BASELINE | TA_CENTER);
      DrawHyphenRun(dc, previousRight, left, y, noteUnit);
      ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    };
    for (int m = 1; m <= measureCount; ++m)
      for (const StaffMark* mark = measures[m].marks[staff]; mark != nullptr; mark = mark->next) {
        if (mark->kind == CEvent::kHairpin) {
          DrawHairpin(dc, m, staff, *mark, fromTime, toTime, full);
          continue;
        }
        if (mark->kind != CEvent::kExpression) continue;
        TIME tick = 0;
        const CEvent* event = mark->stream->GetEventAtTicks(mark->eventIndex, &tick);
        if (event == nullptr || event->GetText() == nullptr) continue;
        std::string text(event->GetText());
        text = text.substr(0, text.find('\n'));
        const bool continues = !text.empty() && text.back() == '-';
        if (continues) text.pop_back();
        if (text.size() > 31) text.resize(31);
        if (text.empty()) continue;
        const COLORREF colour = GetNoteColor(mark->stream, mark->eventIndex, toTime, toTime, 0);
        const bool shown = full || colour != GetNoteColor(mark->stream, mark->eventIndex, fromTime, fromTime, 0);
        const bool dynamic = text.find_first_not_of("fpmsz() ") == std::string::npos;
        HGDIOBJ old = ::SelectObject(dc, staffFonts[kExprFont]);
        SIZE first{};
        ::GetTextExtentPoint32A(dc, text.data(), 1, &first);
        int x = MarkX(measures[m], noteUnit, mark->offset) - noteUnit / 2 - first.cx / 2;
        join(x);
        ::SetTextColor(dc, colour);
        // A dynamic: runs of f, p and blanks bold, the other letters plain.
        for (size_t at = 0; at < text.size();) {
          const bool bold = dynamic && std::strchr("fp ", text[at]) != nullptr;
          size_t end = at;
          while (end < text.size() && (!dynamic || (std::strchr("fp ", text[end]) != nullptr) == bold)) ++end;
          ::SelectObject(dc, staffFonts[bold ? kDynamicsFont : kExprFont]);
          if (shown) ::TextOutA(dc, x, y, text.data() + at, static_cast<int>(end - at));
          SIZE size{};
          ::GetTextExtentPoint32A(dc, text.data() + at, static_cast<int>(end - at), &size);
          x += size.cx;
          at = end;
        }
        ::SelectObject(dc, old);
        previousRight = continues ? x : -1;
        previousColour = colour;
        previousShown = shown;
      }
    join(systemEnd);
  }
  ::RestoreDC(dc, saved);
}

void CStaffView::DrawPedalMarks(HDC dc, TIME fromTime, TIME toTime, bool full) {
  if (staffFonts[kNoteFont] == nullptr) return;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, staffFonts[kNoteFont]);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  ::SetBkMode(dc, TRANSPARENT);
  for (int m = 1; m <= measureCount; ++m)
    for (int staff = 0; staff < staffCount; ++staff)
      for (const StaffMark* mark = measures[m].marks[staff]; mark != nullptr; mark = mark->next) {
        if (mark->kind != CEvent::kController) continue;
        TIME tick = 0;
        const CEvent* event = mark->stream->GetEventAtTicks(mark->eventIndex, &tick);
        if (event == nullptr || event->GetCtrlNum() != 64) continue;
        const COLORREF colour = GetNoteColor(mark->stream, mark->eventIndex, toTime, toTime, 0);
        if (!full && colour == GetNoteColor(mark->stream, mark->eventIndex, fromTime, fromTime, 0)) continue;
        ::SetTextColor(dc, colour);
        const char glyph = event->GetCtrlVal() >= 64 ? 'P' : '*';
        ::TextOutA(dc, MarkX(measures[m], noteUnit, mark->offset), staves[staff].bottomExtent + lineGap / 2 + pedalHeight, &glyph, 1);
      }
  ::RestoreDC(dc, saved);
}

int CStaffView::FindTieTarget(int staff, int slotIndex, const StaffNote* note, int x) const {
  for (int m = slotIndex; m <= std::min<int>(measureCount + 1, kMeasureSlots - 1); ++m) {
    const MeasureSlot& slot = measures[m];
    for (StaffVoice* v = slot.voices[staff]; v != nullptr; v = v->next) {
      int p3 = 0;
      for (StaffColumn* c = v->columns; c != nullptr; p3 += ColumnSpan(c), c = c->next) {
        const int cx = ColumnX(slot, p3);
        for (const StaffNote* n = c->notes; n != nullptr; n = n->next)
          if (n != note && n->stream == note->stream && n->eventIndex == note->eventIndex && cx > x) return cx;
      }
    }
  }
  return -1;
}

void CStaffView::RepaintChangedNotes(HDC dc, TIME fromTime, TIME toTime, bool full, bool marksOnly) {
  if (drawingSuspended) {
    paintPending = true;
    return;
  }
  if (!full && fromTime == toTime) return;
  const int saved = ::SaveDC(dc);
  ::SetBkMode(dc, TRANSPARENT);
  DrawLyrics(dc, fromTime, toTime, full);
  DrawChordSymbols(dc, fromTime, toTime, full);
  DrawExpressions(dc, fromTime, toTime, full);
  DrawPedalMarks(dc, fromTime, toTime, full);
  if (!marksOnly && staffFonts[kNoteFont] != nullptr) {
    ::SelectObject(dc, staffFonts[kNoteFont]);
    ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    for (int m = 1; m <= measureCount; ++m)
      for (int staff = 0; staff < staffCount; ++staff)
        for (StaffVoice* v = measures[m].voices[staff]; v != nullptr; v = v->next) {
          int p3 = 0;
          for (StaffColumn* c = v->columns; c != nullptr; p3 += ColumnSpan(c), c = c->next)
            for (const StaffNote* n = c->notes; n != nullptr; n = n->next) {
              const COLORREF colour = GetNoteColor(n->stream, n->eventIndex, toTime, toTime, 0);
              if (!full && colour == GetNoteColor(n->stream, n->eventIndex, fromTime, fromTime, 0)) continue;
              const int x = ColumnX(measures[m], p3);
              ::SetTextColor(dc, colour);
              const int side = n->flags & 7;
              const int w = c->len32 >= 32 ? wholeHeadWidth : c->len32 >= 16 ? halfHeadWidth : noteUnit;
              DrawHead(dc, staff, n, c->len32, x, side == 0 ? 0 : w - 1);
            }
        }
  }
  ::RestoreDC(dc, saved);
}
