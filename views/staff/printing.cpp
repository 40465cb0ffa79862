// Printing the staff view: pages of justified systems with a header.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/metermap.h"
#include "core/seq.h"
#include "app/controls/staffdraw.h"
#include "views/staff/staffview.h"

namespace {

constexpr char kHeaderFace[] = "Times New Roman";

int MeasureWidth(const MeasureSlot& m) { return (m.pxPerWhole * m.Length32() + 16) >> 5; }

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

int CStaffView::PrintPiece(HDC dc, int rastralIndex, const char* title) {
  if (dc == nullptr || seq == nullptr || staffCount == 0) return 0;
  // Print mode: the screen's state comes back afterwards.
  const bool savedPrinting = printing, savedPageAligned = pageAligned;
  const std::int32_t savedFirstStaff = firstVisibleStaff, savedOrigin[2] = {scrollOrigin[0], scrollOrigin[1]};
  const TIME savedStart = layoutStartTick;
  printing = true;
  drawingSuspended = true;
  firstVisibleStaff = 0;
  pageAligned = true;
  const auto leave = [&] {
    printing = savedPrinting;
    pageAligned = savedPageAligned;
    firstVisibleStaff = savedFirstStaff;
    scrollOrigin[0] = savedOrigin[0], scrollOrigin[1] = savedOrigin[1];
    layoutStartTick = savedStart;
    drawingSuspended = false;
    DeleteStaffFonts();
  };
  if (!CreateStaffFonts(dc, true, CStaffDoc::GetRastralSize(rastralIndex))) {
    leave();
    return 0;
  }
  const int r = ::GetDeviceCaps(dc, LOGPIXELSY);
  const int margin = r / 2, lineWidth = ::GetDeviceCaps(dc, HORZRES) - 2 * margin, bottom = ::GetDeviceCaps(dc, VERTRES) - margin;
  const CMeterMap* meters = seq->GetMeterMap();
  const TIME lastTick = seq->GetLastTick();
  const int lastMeasure = meters != nullptr ? std::max(1, meters->TicksToMeasure(std::max<TIME>(0, lastTick - 1))) : 1;
  HFONT header = ::CreateFontA(-::MulDiv(10, r, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, 0, 0,
                               VARIABLE_PITCH | FF_ROMAN, kHeaderFace);
  HFONT titleFont = ::CreateFontA(-::MulDiv(24, r, 72), 0, 0, 0, 600, 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, 0, 0,
                                  VARIABLE_PITCH | FF_ROMAN, kHeaderFace);
  int measure = 1, page = 0;
  bool done = false;
  CDC* printDc = CDC::FromHandle(dc);
  printedPageStarts.clear();
  while (!done && measure <= lastMeasure) {
    ::StartPage(dc);
    ++page;
    printedPageStarts.push_back(measure);
    int y = r / 4;
    const int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SelectObject(dc, header);
    char number[16];
    const int len = std::snprintf(number, sizeof number, "%d", page);
    const bool odd = page % 2 == 1;
    ::SetTextAlign(dc, TA_TOP | (odd ? TA_RIGHT : TA_LEFT));
    ::TextOutA(dc, odd ? ::GetDeviceCaps(dc, HORZRES) - margin : margin, y, number, len);
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    y += tm.tmHeight + r / 16;
    if (page == 1 && title != nullptr && *title != 0) {
      ::SelectObject(dc, titleFont);
      ::SetTextAlign(dc, TA_TOP | TA_CENTER);
      ::TextOutA(dc, ::GetDeviceCaps(dc, HORZRES) / 2, y, title, static_cast<int>(std::strlen(title)));
      ::GetTextMetricsA(dc, &tm);
      y += tm.tmHeight + r / 8;
    }
    ::RestoreDC(dc, saved);
    bool firstSystem = true;
    for (;;) {
      if (meters != nullptr) meters->MBTToTicks(&layoutStartTick, measure, 1, 0);
      if (LayoutMeasures(-1, measure, lineWidth, printDc) == -2) {
        done = true;
        break;
      }
      LayoutStavesVertically(nullptr);
      int count = measureCount - 1;
      bool pieceEnds = false;
      if (measure + count - 1 >= lastMeasure) {
        count = lastMeasure - measure + 1;
        pieceEnds = true;
      }
      const StaffRecord& lowest = staves[staffCount - 1];
      const int systemHeight = lowest.y + lowest.spaceBelow + (lowest.clefCode == kClefPercOneLine ? 0 : 4 * lineGap);
      if (count < 1 || (firstSystem && y + systemHeight > bottom)) {
        // Nothing of it fits even on an empty page: printing cannot go on.
        if (showWarning) showWarning(count < 1 ? kIdsMeasureTooWide : kIdsTooManyStavesForPage, count < 1 ? measure : staffCount);
        done = true;
        break;
      }
      if (y + systemHeight > bottom) break;
      measureCount = static_cast<std::int16_t>(count);
      JustifySystem(lineWidth);
      const std::int32_t sx = scrollOrigin[0];
      scrollOrigin[0] = sx - margin;
      scrollOrigin[1] = -y;
      DrawStaves(dc, measure, sx, lineWidth, pieceEnds, true);
      scrollOrigin[0] = sx;
      y += systemHeight;
      measure += count;
      firstSystem = false;
      if (pieceEnds) {
        done = true;
        break;
      }
    }
    ::EndPage(dc);
  }
  ::DeleteObject(header);
  ::DeleteObject(titleFont);
  FreeLayout();
  leave();
  return page;
}
