// Printing the staff view: pages of justified systems with a header, through the framework's
// printing slots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "core/metermap.h"
#include "core/seq.h"
#include "app/controls/staffdraw.h"
#include "platform/ui/afxprint.h"
#include "views/staff/staffview.h"

namespace {

constexpr char kHeaderFace[] = "Times New Roman";

int MeasureWidth(const MeasureSlot& m) { return (m.pxPerWhole * m.Length32() + 16) >> 5; }

// What a print job keeps between its pages.
struct StaffPrintState {
  LOGFONTA headerLf{}, titleLf{};
  HFONT header = nullptr, title = nullptr;
  bool done = false;
  int resolution = 0;
  int rastral = 2;
  // Where each page began (measure, and the last measure once known): page c needs only page c - 1's end.
  std::vector<int> pageStarts{1};
  int lastMeasure = -1;
  ~StaffPrintState() {
    if (header != nullptr) ::DeleteObject(header);
    if (title != nullptr) ::DeleteObject(title);
  }
};

StaffPrintState* StateOf(CPrintInfo* info) { return info != nullptr ? static_cast<StaffPrintState*>(info->m_lpUserData) : nullptr; }

void MakeHeaderFonts(StaffPrintState* st, HDC dc) {
  const int r = ::GetDeviceCaps(dc, LOGPIXELSY);
  if (r != st->resolution) {
    st->resolution = r;
    for (auto [lf, points, weight] : {std::tuple{&st->headerLf, 10, 400}, std::tuple{&st->titleLf, 24, 600}}) {
      *lf = LOGFONTA{};
      lf->lfHeight = -::MulDiv(points, r, 72);
      lf->lfWeight = weight;
      lf->lfCharSet = ANSI_CHARSET;
      lf->lfOutPrecision = OUT_TT_PRECIS;
      lf->lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
      std::snprintf(lf->lfFaceName, sizeof lf->lfFaceName, "%s", kHeaderFace);
    }
    if (st->header != nullptr) ::DeleteObject(st->header), st->header = nullptr;
    if (st->title != nullptr) ::DeleteObject(st->title), st->title = nullptr;
  }
  if (st->header == nullptr) st->header = ::CreateFontIndirectA(&st->headerLf);
  if (st->title == nullptr) st->title = ::CreateFontIndirectA(&st->titleLf);
}

}  // namespace

void CStaffView::JustifySystem(int lineWidth) {
  if (measureCount < 1) return;
  const MeasureSlot& last = measures[measureCount];
  const int extra = lineWidth - (last.startX + MeasureWidth(last) - scrollOrigin[0]);
  if (extra <= 0) return;
  int moved = 0;
  for (int k = 1; k <= measureCount; ++k) {
    MeasureSlot& m = measures[k];
    const int oldWidth = MeasureWidth(m);
    // The share of measure k; the last takes what rounding left.
    const int share = extra * k / measureCount - extra * (k - 1) / measureCount;
    m.startX += moved;
    const int length = std::max(1, m.Length32());
    m.pxPerWhole = ((oldWidth + share) * 32 + length / 2) / length;
    moved += MeasureWidth(m) - oldWidth;
  }
  // Rounding of pxPerWhole: the final bar sits on the line's end.
  MeasureSlot& end = measures[measureCount];
  const int gap = lineWidth - (end.startX + MeasureWidth(end) - scrollOrigin[0]);
  if (gap != 0) end.startX += gap;
}

int CStaffView::PrintHeaderLine(HDC dc, HFONT font, bool draw, int left, int* y, int pageWidth, int margin, const char* text,
                                int alignment) {
  const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  if (length == 0) return 0;
  const HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text, length, &size);
  if (draw) {
    const int x = alignment == 0 ? left : alignment == 1 ? (pageWidth - size.cx) / 2 : pageWidth - size.cx - margin;
    const UINT savedAlign = ::SetTextAlign(dc, TA_TOP | TA_LEFT);
    ::TextOutA(dc, x, *y, text, length);
    ::SetTextAlign(dc, savedAlign);
  }
  *y += size.cy;
  if (old != nullptr) ::SelectObject(dc, old);
  return length;
}

BOOL CStaffView::EnterPrintMode(HDC dc, CPrintInfo* info) {
  printSaved.active = true;
  printSaved.pageAligned = pageAligned;
  printSaved.firstVisibleStaff = firstVisibleStaff;
  printSaved.layoutStartTick = layoutStartTick;
  printSaved.scrollOrigin[0] = scrollOrigin[0], printSaved.scrollOrigin[1] = scrollOrigin[1];
  printing = true;
  previewing = info != nullptr && info->m_bPreview;
  drawingSuspended = true;
  firstVisibleStaff = 0;
  pageAligned = true;
  warnedPage = -1;
  DeleteStaffFonts();
  const StaffPrintState* st = StateOf(info);
  return CreateStaffFonts(dc, true, CStaffDoc::GetRastralSize(st != nullptr ? st->rastral : staffDoc != nullptr ? staffDoc->rastralSizePrint : 2));
}

void CStaffView::LeavePrintMode() {
  if (!printSaved.active) return;
  printSaved.active = false;
  printing = false;
  previewing = false;
  pageAligned = printSaved.pageAligned;
  firstVisibleStaff = printSaved.firstVisibleStaff;
  layoutStartTick = printSaved.layoutStartTick;
  scrollOrigin[0] = printSaved.scrollOrigin[0], scrollOrigin[1] = printSaved.scrollOrigin[1];
  DeleteStaffFonts();
  if (recreateFonts) recreateFonts();
  drawingSuspended = false;
  FreeLayout();
  if (clientWidth > 0 && LayoutMeasures(-1, FirstShownMeasure(), clientWidth, nullptr) != -2) LayoutStavesVertically(nullptr);
  if (paintPending) {
    paintPending = false;
    if (invalidatePage) invalidatePage();
  }
}

BOOL CStaffView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  if (dc == nullptr || info == nullptr) return FALSE;
  auto* st = new StaffPrintState;
  st->rastral = staffDoc != nullptr ? staffDoc->rastralSizePrint : 2;
  info->m_lpUserData = st;
  MakeHeaderFonts(st, dc->GetSafeHdc());
  if (!EnterPrintMode(dc->GetSafeHdc(), info)) {
    delete st;
    info->m_lpUserData = nullptr;
    return FALSE;
  }
  return TRUE;
}

void CStaffView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  StaffPrintState* st = StateOf(info);
  if (info == nullptr) return;
  if (st == nullptr) {
    info->m_bContinuePrinting = FALSE;
    return;
  }
  if (info->m_bPreview) {
    info->m_bContinuePrinting = TRUE;
    const int rastral = staffDoc != nullptr ? staffDoc->rastralSizePrint : 2;
    if (rastral != st->rastral && dc != nullptr) {
      // The configuration changed from the preview: new fonts, and every page start again.
      st->rastral = rastral;
      DeleteStaffFonts();
      CreateStaffFonts(dc->GetSafeHdc(), true, CStaffDoc::GetRastralSize(rastral));
      st->pageStarts.assign(1, 1);
      st->lastMeasure = -1;
      st->done = false;
    }
  } else {
    info->m_bContinuePrinting = !st->done;
  }
}

void CStaffView::OnPrint(CDC* cdc, CPrintInfo* info) {
  StaffPrintState* st = StateOf(info);
  if (cdc == nullptr || st == nullptr || seq == nullptr) return;
  HDC dc = cdc->GetSafeHdc();
  MakeHeaderFonts(st, dc);
  const int r = ::GetDeviceCaps(dc, LOGPIXELSY), pageWidth = ::GetDeviceCaps(dc, HORZRES);
  const int margin = r / 2, lineWidth = pageWidth - 2 * margin, bottom = ::GetDeviceCaps(dc, VERTRES) - margin;
  const int current = static_cast<int>(info->m_nCurPage);
  const CMeterMap* meters = seq->GetMeterMap();
  const TIME lastTick = seq->GetLastTick();
  // The piece ends with the measure of its last event (half a grid step on, so that a note
  // drawn a little early still counts for the measure it is written in).
  const int pieceEnd = meters != nullptr ? std::max(1, meters->TicksToMeasure(lastTick + HalfStepTicks())) : 1;
  // Pages before the current one are laid out only from the last page whose start is known.
  int page = std::min<int>(current, static_cast<int>(st->pageStarts.size()));
  int measure = st->pageStarts[page - 1];
  for (; page <= current; ++page) {
    const bool draw = page == current;
    if (static_cast<int>(st->pageStarts.size()) < page) st->pageStarts.push_back(measure);
    int y = r / 4;
    const int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    char number[16];
    std::snprintf(number, sizeof number, "%d", page);
    PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, number, page % 2 == 1 ? 2 : 0);
    y += r / 16;
    if (page == 1) {
      const CString title = projectName ? projectName() : CString();
      if (PrintHeaderLine(dc, st->title, draw, margin, &y, pageWidth, margin, title, 1) > 0) y += r / 8;
      if (PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, seq->m_description, 1) > 0) y += r / 8;
      int right = 0;
      right += PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, seq->m_author, 2);
      right += PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, seq->m_copyright, 2);
      if (staffDoc != nullptr && staffDoc->printWinkorvText != 0) {
        // "%s" and the trademark sign, filled with the program's name.
        right += PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, "ZARVO Start\xE2\x84\xA2", 2);
      }
      if (staffDoc != nullptr && staffDoc->printWindowText != 0 && frameTitle) {
        CString frame = frameTitle();
        if (frame.GetLength() > 80) frame = frame.Left(80);
        right += PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, frame, 2);
      }
      if (right > 0) y += r / 8;
      if (PrintHeaderLine(dc, st->header, draw, margin, &y, pageWidth, margin, seq->m_instructions, 0) > 0) y += r / 8;
    }
    ::RestoreDC(dc, saved);
    int x = margin;
    int last = st->lastMeasure >= 0 ? st->lastMeasure : -1;
    const int goOn = PaintStaffPage(dc, draw, page, &measure, &last, &x, &y, lineWidth, bottom);
    st->lastMeasure = last;
    if (goOn == 0 || measure > pieceEnd) {
      st->done = true;
      break;
    }
  }
  if (static_cast<int>(st->pageStarts.size()) <= current) st->pageStarts.push_back(measure);
  if (st->done && info->m_pPD != nullptr) info->SetMaxPage(static_cast<UINT>(current));
}

void CStaffView::OnEndPrinting(CDC*, CPrintInfo* info) {
  delete StateOf(info);
  if (info != nullptr) info->m_lpUserData = nullptr;
  LeavePrintMode();
}

int CStaffView::FindLastPrintedMeasure() const {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return -1;
  const int first = FirstShownMeasure();
  const TIME lastTick = seq->GetLastTick();
  const int endMeasure = std::max(1, meters->TicksToMeasure(lastTick + HalfStepTicks()));
  int n = std::max(1, endMeasure - first + 1);
  while (n <= measureCount) {
    bool tiedOn = false;
    for (int s = 0; s < staffCount && !tiedOn; ++s) {
      StaffVoice* voice = measures[n].voices[s];
      while (voice != nullptr && voice->next != nullptr) voice = voice->next;
      if (voice == nullptr) continue;
      for (StaffColumn* c = voice->columns; c != nullptr; c = c->next)
        for (const StaffNote* note = c->notes; note != nullptr; note = note->next) tiedOn = tiedOn || (note->flags & kTiedToNext) != 0;
    }
    if (!tiedOn) return first + n - 1;
    ++n;
  }
  return -1;
}

std::vector<int> CStaffView::SpreadOffsets(int systems, const std::vector<int>& entryStaves, int room) {
  int staffTotal = 0;
  int weights = 2;
  for (int staves : entryStaves) {
    staffTotal += staves;
    weights += staves == 2 ? 6 : 4;
  }
  const int total = systems * weights - 6;
  std::vector<int> offsets(static_cast<size_t>(std::max(0, systems * staffTotal)), 0);
  if (total < 1 || room <= 0) return offsets;
  int offset = 0;
  size_t at = 0;
  for (int k = 0; k < systems; ++k) {
    for (size_t e = 0; e < entryStaves.size(); ++e) {
      const int before = e == 0 ? (k == 0 ? 0 : 3) : 2;
      offset += ::MulDiv(before, room, total);
      offsets[at++] = offset;
      if (entryStaves[e] == 2) {
        offset += ::MulDiv(2, room, total);
        offsets[at++] = offset;
      }
      if (e + 1 < entryStaves.size()) offset += ::MulDiv(2, room, total);
    }
  }
  return offsets;
}

int CStaffView::PaintStaffPage(HDC dc, bool draw, int page, int* measure, int* lastMeasure, int* x, int* y, int lineWidth,
                               int bottom) {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  CDC* printDc = CDC::FromHandle(dc);
  struct Pass {
    bool drawing;
    const std::vector<int>* spread;
    int systems = 0;
    int lastHeight = 0;
    bool ends = false;
  };
  // One pass over the page's systems: lays them out and, drawing, draws them moved down by the
  // spread offsets; 0 when printing ends with this page.
  auto run = [&](Pass& pass, int* m, int* last, int* py) {
    bool firstSystem = true;
    size_t spreadAt = 0;
    for (;;) {
      if (meters != nullptr) meters->MBTToTicks(&layoutStartTick, *m, 1, 0);
      if (LayoutMeasures(-1, *m, lineWidth, printDc) == -2) return 0;
      LayoutStavesVertically(nullptr);
      int count = measureCount - 1;
      const StaffRecord& lowest = staves[staffCount - 1];
      const int systemHeight = lowest.y + lowest.spaceBelow + (lowest.clefCode == kClefPercOneLine ? 0 : 4 * lineGap);
      pass.lastHeight = systemHeight;
      if (count < 1 || (firstSystem && *py + systemHeight > bottom)) {
        if (pass.drawing == draw && (draw || previewing) && warnedPage != page && showWarning) {
          warnedPage = page;
          showWarning(count < 1 ? kIdsMeasureTooWide : kIdsTooManyStavesForPage, count < 1 ? *m : staffCount);
        }
        return 0;
      }
      if (*py + systemHeight > bottom) return 1;
      if (*last < 0) *last = FindLastPrintedMeasure();
      bool pieceEnds = false;
      if (*last >= 0 && *m + count - 1 >= *last) {
        count = std::max(1, *last - *m + 1);
        pieceEnds = true;
      }
      if (pass.drawing) {
        measureCount = static_cast<std::int16_t>(count);
        JustifySystem(lineWidth);
        for (int i = 0; i < staffCount && pass.spread != nullptr && spreadAt < pass.spread->size(); ++i) {
          staves[i].y += (*pass.spread)[spreadAt++];
        }
        const std::int32_t sx = scrollOrigin[0], sy = scrollOrigin[1];
        scrollOrigin[0] = sx - *x;
        scrollOrigin[1] = -*py;
        DrawStaves(dc, *m, sx, lineWidth, pieceEnds, true);
        scrollOrigin[0] = sx, scrollOrigin[1] = sy;
      }
      *m += count;
      *py += systemHeight;
      ++pass.systems;
      firstSystem = false;
      if (pieceEnds) {
        pass.ends = true;
        return 0;
      }
    }
  };
  // A drawn page is measured first: the systems that fit and the room below them, which is
  // spread between the staves. Nothing is spread on the piece's last page when more than a
  // system's height is left.
  std::vector<int> spread;
  if (draw) {
    Pass measuring{false, nullptr};
    int m = *measure, last = *lastMeasure, py = *y;
    run(measuring, &m, &last, &py);
    const int room = bottom - py;
    if (measuring.systems > 0 && !(measuring.ends && room > measuring.lastHeight)) {
      std::vector<int> entryStaves;
      for (int e = 0; e < trackEntryCount; ++e) {
        const int next = e + 1 < trackEntryCount ? trackEntries[e + 1].firstStaff : staffCount;
        entryStaves.push_back(std::clamp(next - trackEntries[e].firstStaff, 1, 2));
      }
      spread = SpreadOffsets(measuring.systems, entryStaves, room);
    }
  }
  Pass pass{draw, &spread};
  return run(pass, measure, lastMeasure, y);
}

int CStaffView::PrintPiece(HDC dc, int rastralIndex, const char* title) {
  if (dc == nullptr || seq == nullptr || staffCount == 0) return 0;
  CPrintInfo info;
  const std::function<CString()> savedName = projectName;
  if (title != nullptr) projectName = [title] { return CString(title); };
  const std::int16_t savedRastral = staffDoc != nullptr ? staffDoc->rastralSizePrint : 2;
  if (staffDoc != nullptr) staffDoc->rastralSizePrint = static_cast<std::int16_t>(rastralIndex);
  CDC* cdc = CDC::FromHandle(dc);
  int pages = 0;
  printedPageStarts.clear();
  if (OnBeginPrinting(cdc, &info)) {
    for (info.m_nCurPage = 1;; ++info.m_nCurPage) {
      OnPrepareDC(cdc, &info);
      if (!info.m_bContinuePrinting) break;
      ::StartPage(dc);
      OnPrint(cdc, &info);
      ::EndPage(dc);
      ++pages;
    }
    if (const StaffPrintState* st = StateOf(&info); st != nullptr)
      printedPageStarts.assign(st->pageStarts.begin(), st->pageStarts.begin() + std::min<size_t>(pages, st->pageStarts.size()));
    OnEndPrinting(cdc, &info);
  }
  if (staffDoc != nullptr) staffDoc->rastralSizePrint = savedRastral;
  projectName = savedName;
  return pages;
}
