// What lies under the pointer on the laid-out page: note heads and free positions.
#include <algorithm>

#include "app/properties/pitchstr.h"
#include "core/layouts.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "app/controls/staffdraw.h"
#include "views/staff/staffview.h"

bool CStaffView::IsOnOtherStaff(int trackEntry, int staff, int pitch) const {
  if (trackEntry < 0 || trackEntry >= trackEntryCount) return false;
  const StaffTrackEntry& e = trackEntries[trackEntry];
  if (e.splitKey == 0) return false;
  return staff == e.firstStaff ? pitch < e.splitKey : pitch >= e.splitKey;
}

namespace {

// The last percussion position and the input note chosen there: the pointer steps through the
// instruments of one line by nudging, from one hit test to the next.
struct PercussionNudge {
  int step = -1;
  int index = 0;
};
PercussionNudge g_percNudge;

enum Band { kLyricBand = 1, kChordBand = 2, kExprBand = 4, kPedalBand = 8 };

}  // namespace

int CStaffView::HitTest(int firstMeasure, int x, int y, StaffHit* hit, bool chromatic, bool snap, bool wantItems) {
  *hit = StaffHit{};
  hit->anchorX = x, hit->anchorY = y;
  if (y < 0 || y >= clientHeight) return kHitNothing;
  if (x < 0) return kHitLeft;
  if (x >= clientWidth) return kHitRight;
  if (staffCount == 0 || measureCount == 0) return kHitNothing;
  const int px = x + scrollOrigin[0];
  int py = y + scrollOrigin[1];
  const int u = noteUnit, g = lineGap;
  constexpr int tpq = CStaffDoc::kTicksPerQuarter;
  const int mode = hitMode;

  // The staff: the first whose lower boundary lies below the pointer.
  int staff = staffCount - 1;
  for (int s = 0; s + 1 < staffCount; ++s) {
    const int entry = FindEntryOfStaff(s);
    int boundary;
    if (entry >= 0 && trackEntries[entry].splitKey != 0 && trackEntries[entry].firstStaff == s) {
      const int splitStep = GetDiatonicStep(trackEntries[entry].splitKey, 0, 0) & 0xFF;
      boundary = StepY(staves[s + 1].y, staves[s + 1].topLineStep, splitStep, g) - g;
    } else {
      boundary = staves[s + 1].y - staves[s + 1].spaceAbove;
    }
    if (boundary > py) {
      staff = s;
      break;
    }
  }
  const StaffRecord& sr = staves[staff];
  hit->staff = static_cast<BYTE>(staff);
  hit->trackEntry = static_cast<std::int16_t>(std::max(0, FindEntryOfStaff(staff)));
  const StaffTrackEntry* entry = hit->trackEntry < trackEntryCount ? &trackEntries[hit->trackEntry] : nullptr;
  if (trackSet != nullptr && entry != nullptr) {
    CTrack* track = nullptr;
    if (trackSet->Lookup(entry->track, &track)) hit->track = track;
  }

  // The measure column.
  int m = measureCount;
  for (int k = 1; k <= measureCount; ++k) {
    const MeasureSlot& slot = measures[k];
    if (slot.startX + (slot.beatsPerMeasure * slot.beatLength32 * slot.pxPerWhole + 16) / 32 > px) {
      m = k;
      break;
    }
  }
  const MeasureSlot& slot = measures[m];
  hit->measureColumn = static_cast<std::int16_t>(m);
  TIME measureStart = 0;
  if (seq != nullptr && seq->GetMeterMap() != nullptr) seq->GetMeterMap()->MBTToTicks(&measureStart, firstMeasure + m - 1, 1, 0);

  int code = 0;
  const int ppw = std::max(1, static_cast<int>(slot.pxPerWhole));
  const auto offsetAt = [&](int atX) {
    const int d = std::max(0, atX - u / 2 - static_cast<int>(slot.startX));
    return std::min(((tpq / 8) * 32 * d + ppw / 2) / ppw, slot.LengthTicks() - 1);
  };
  const auto gridPositionOf = [&](int ticks) {
    return insertGrid == '0' ? (ticks * 12 + tpq / 2) / tpq : (ticks + tpq / 16) / (tpq / 8);
  };
  int offset = offsetAt(px);
  const auto place = [&]() {
    hit->tickInMeasure = static_cast<std::int16_t>(offset);
    hit->time = measureStart + offset;
    hit->gridPosition = gridPositionOf(offset);
    hit->anchorX = (offset * ppw + 2 * tpq) / (4 * tpq) + u / 2 + slot.startX - scrollOrigin[0];
    if (hit->anchorX < 0) code = kHitLeft;
    else if (hit->anchorX >= clientWidth) code = kHitRight;
  };
  if (px < measures[1].startX - u) code = kHitLeft;
  place();

  // The diatonic step.
  int step = (sr.topLineStep * g - 2 * py + g / 2 + 2 * sr.y) / std::max(1, g);
  if (step < 0 || step > 77) {
    step = std::clamp(step, 0, 77);
    if (code == 0) code = kHitNoNote;
  }

  // The bands of the track's marks around its staves.
  int bands = 0;
  if (code == 0 && entry != nullptr) {
    const auto size = [&](int font) { return staffDoc != nullptr ? staffDoc->fonts[font].size : StaffFontDesc{}.size; };
    const int t = sr.topExtent, b = sr.bottomExtent;
    const int last = entry->splitKey != 0 ? entry->firstStaff + 1 : entry->firstStaff;
    if (staff == entry->firstStaff) {
      if (py >= b && py <= b + ::MulDiv(::MulDiv(size(CStaffDoc::kFontLyric), 4, 3), g, 128)) bands |= kLyricBand;
      if (py >= t - 7 * g && py <= t - g) bands |= kChordBand;
      if (py >= b + 2 * g && py <= b + 2 * g + ::MulDiv(size(CStaffDoc::kFontExpr), g, 128)) bands |= kExprBand;
    }
    if (staff == last && py >= b + g / 2 && py <= b + g / 2 + 2 * g) bands |= kPedalBand;
  }
  const bool lyricMode = mode == CEvent::kLyric;

  // Marks and heads under the pointer; 0 when nothing is there.
  const auto findItem = [&]() -> int {
    if (bands != 0 && (wantItems || (lyricMode && (bands & kLyricBand) != 0)))
      for (const StaffMark* mark = slot.marks[staff]; mark != nullptr; mark = mark->next) {
        const int mx = MarkX(slot, u, mark->offset);
        if (mx - (u + 1) / 2 > px) break;
        int endX = mx, found = 0;
        switch (mark->kind) {
          case CEvent::kLyric:
            if ((bands & kLyricBand) != 0) found = wantItems ? kHitLyric : kHitLyricNote;
            break;
          case CEvent::kExpression:
            if ((bands & kExprBand) != 0) found = kHitExpression;
            break;
          case CEvent::kHairpin:
            if ((bands & kExprBand) != 0) {
              found = kHitHairpin;
              TIME at = 0;
              const CEvent* e = mark->stream != nullptr ? mark->stream->GetEventAtTicks(mark->eventIndex, &at) : nullptr;
              if (e != nullptr) endX = MarkX(slot, u, mark->offset + e->GetDuration());
            }
            break;
          case CEvent::kChord:
            if ((bands & kChordBand) != 0) found = kHitChord;
            break;
          case CEvent::kController:
            if ((bands & kPedalBand) != 0) found = kHitPedal;
            break;
          default:
            break;
        }
        if (found == 0 || px > endX + (u + 1) / 2) continue;
        hit->item.stream = mark->stream;
        hit->item.eventIndex = mark->eventIndex;
        hit->markKind = mark->kind;
        hit->anchorX = mx - scrollOrigin[0];
        hit->tickInMeasure = static_cast<std::int16_t>(std::clamp(mark->offset, 0, slot.LengthTicks() - 1));
        hit->time = measureStart + mark->offset;
        hit->gridPosition = gridPositionOf(mark->offset);
        return found;
      }
    const bool inLyrics = (bands & kLyricBand) != 0;
    int first = staff, last = staff;
    if (inLyrics && entry != nullptr && entry->splitKey != 0) first = entry->firstStaff, last = entry->firstStaff + 1;
    for (int s = first; s <= last && s < staffCount; ++s)
      for (StaffVoice* v = slot.voices[s]; v != nullptr; v = v->next) {
        int p3 = 0;
        for (StaffColumn* c = v->columns; c != nullptr; p3 += ColumnSpan(c), c = c->next) {
          const int cx = ColumnX(slot, p3);
          const int columnTicks = p3 * (tpq / 24);
          for (StaffNote* n = c->notes; n != nullptr; n = n->next) {
            RECT r{};
            const int shift = GetNoteHeadRect(cx, n, c->len32, s, &r);
            const bool tied = (n->flags & kTiedFromPrevious) != 0;
            if (px < r.left || px >= r.right) continue;
            if (inLyrics ? tied : (py < r.top || py >= r.bottom)) continue;
            int found = tied ? kHitTiedNote : kHitNote;
            if (inLyrics) {
              found = 0;
              if (wantItems)
                for (const StaffMark* mark = slot.marks[entry->firstStaff]; mark != nullptr; mark = mark->next)
                  if (mark->kind == CEvent::kLyric && gridPositionOf(mark->offset) == gridPositionOf(columnTicks)) {
                    hit->item.stream = mark->stream;
                    hit->item.eventIndex = mark->eventIndex;
                    hit->markKind = mark->kind;
                    hit->anchorX = MarkX(slot, u, mark->offset) - scrollOrigin[0];
                    hit->tickInMeasure = static_cast<std::int16_t>(std::clamp(mark->offset, 0, slot.LengthTicks() - 1));
                    hit->time = measureStart + mark->offset;
                    hit->gridPosition = gridPositionOf(mark->offset);
                    return kHitLyric;
                  }
              if (lyricMode) found = kHitLyricNote;
              if (found == 0) continue;
            }
            hit->column = *c;
            hit->item = *n;
            hit->headLeft = r.left, hit->headRight = r.right, hit->headShift = shift;
            hit->anchorX = (r.left + r.right) / 2 - scrollOrigin[0];
            hit->anchorY = (r.top + r.bottom) / 2 - scrollOrigin[1];
            hit->tickInMeasure = static_cast<std::int16_t>(std::min(columnTicks, slot.LengthTicks() - 1));
            hit->time = measureStart + hit->tickInMeasure;
            hit->gridPosition = gridPositionOf(hit->tickInMeasure);
            return found;
          }
        }
      }
    return 0;
  };

  if (code == 0)
    if (const int found = findItem(); found != 0) return found;
  if (code == 0 && snap) {
    // The snap grid's own step, at most a beat; a grid without a value snaps to single ticks.
    int grid = snapGridOn ? snapValue : 1;
    grid = std::max(1, std::min(grid, slot.LengthTicks() / std::max(1, static_cast<int>(slot.beatsPerMeasure))));
    offset = (offset + grid / 2) / grid * grid;
    if (offset > slot.LengthTicks() - 1) offset -= grid;
    place();
    if (code == 0)
      if (const int found = findItem(); found != 0) return found;
  }

  // A free position: the step's pitch in the measure's key.
  const int keySig = slot.keySig[staff];
  int spelling = 0;
  int pitch = std::max(0, GetPitchStr().DiatonicToPitch(static_cast<std::uint16_t>(step), keySig, &spelling));
  const int lineY = StepY(sr.y, sr.topLineStep, step, g);
  hit->anchorY = lineY - scrollOrigin[1];
  const bool percussion = sr.clefCode == kClefPerc || sr.clefCode == kClefPercOneLine;
  const int threshold = (g + 4) / 8, fine = py - lineY;
  bool unmapped = false;
  if (!percussion && chromatic) {
    if (fine >= threshold && step > 0) {
      const int below = std::max(0, GetPitchStr().DiatonicToPitch(static_cast<std::uint16_t>(step - 1), keySig, &spelling));
      pitch -= (pitch - below) / 2;
    } else if (fine <= -threshold && step < 77) {
      const int above = std::min(127, GetPitchStr().DiatonicToPitch(static_cast<std::uint16_t>(step + 1), keySig, &spelling));
      pitch += (above - pitch) / 2;
    }
  }
  pitch = std::clamp(pitch, 0, 127);
  hit->pitch = pitch;
  const std::uint16_t diatonic = GetPitchStr().PitchToDiatonic(pitch, keySig, 0);
  hit->item.step = static_cast<BYTE>(diatonic & 0xFF);
  BYTE accidental = static_cast<BYTE>(diatonic >> 8);
  if (accidental != 0xA0) accidental &= 0x7F;
  hit->item.accidental = accidental;
  hit->item.eventIndex = -1;
  if (percussion && hit->track != nullptr && code == 0) {
    // The displayed note's input notes: entering from below takes the first, from above the last;
    // a nudge below or above the line steps back or on and puts the pointer back on the line.
    CPercLayout* layout = hit->track->GetPercLayout();
    if (layout != nullptr && layout->IsOutputUsed(pitch)) {
      const int count = layout->GetReverseCount(pitch);
      if (step != g_percNudge.step) {
        g_percNudge.index = step > g_percNudge.step ? 0 : count - 1;
      } else if (fine >= threshold || fine <= -threshold) {
        g_percNudge.index = std::clamp(g_percNudge.index + (fine >= threshold ? -1 : 1), 0, count - 1);
        hit->anchorY = lineY - scrollOrigin[1];
      }
      g_percNudge.index = std::min(g_percNudge.index, count - 1);
      g_percNudge.step = step;
      const int input = GetPercInputNote(hit->track, pitch, g_percNudge.index, nullptr, insertVelocity);
      if (input > 0) hit->pitch = input;
    } else {
      g_percNudge.step = step;
      int head = 0, mark = 0, circle = 0;
      unmapped = layout != nullptr && layout->GetDefault(&head, &mark, &circle) != pitch;
    }
  }
  if (code != 0) return code;
  switch (mode) {
    case CEvent::kLyric:
      return kHitNothing;
    case CEvent::kExpression:
      return (bands & kExprBand) != 0 ? kHitExpressionFree : kHitNothing;
    case CEvent::kHairpin:
      return (bands & kExprBand) != 0 ? kHitHairpinFree : kHitNothing;
    case CEvent::kChord:
      return (bands & kChordBand) != 0 ? kHitChordFree : kHitNothing;
    case CEvent::kController:
      return (bands & kPedalBand) != 0 ? kHitPedalFree : kHitNothing;
    default:
      break;
  }
  if (unmapped) return kHitNothing;
  return IsOnOtherStaff(hit->trackEntry, staff, pitch) ? kHitNoNote : kHitFree;
}

int CStaffView::FirstShownMeasure() const {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  return meters != nullptr ? std::max(1, meters->TicksToMeasure(layoutStartTick)) : 1;
}

bool CStaffView::IsFarFromStart(TIME time) const {
  const int beatTicks = (CStaffDoc::kTicksPerQuarter / 8) * std::max(1, static_cast<int>(measures[1].beatLength32));
  const TIME distance = time > layoutStartTick ? time - layoutStartTick : layoutStartTick - time;
  return distance > beatTicks;
}

std::int32_t CStaffView::TimeToX(TIME time, bool scrollIntoView, int* column, int* position) {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  constexpr int tpq = CStaffDoc::kTicksPerQuarter;
  const int u = noteUnit;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int measure = 1, beat = 1, tick = 0;
    if (meters != nullptr) meters->TicksToMBT(std::max<TIME>(0, time), &measure, &beat, &tick);
    const int col = measure - FirstShownMeasure() + 1;
    if (column != nullptr) *column = col;
    if (col >= 0 && col <= measureCount) {
      const MeasureSlot& slot = measures[col];
      int offset = (tpq / 8) * (beat - 1) * slot.beatLength32 + tick;
      const int r = GetResolution();
      int pos = 0, length = slot.Length32();
      const bool triplet = insertGrid == '0';
      if (triplet) {
        pos = (48 * offset + tpq * (1 << (5 - r))) / (tpq * (1 << (6 - r))) * (1 << (4 - r));
        length = length * 3 / 2;
      } else {
        const int unit = tpq >> r;
        offset = (offset + unit / 2) / unit * unit;
        pos = offset / (tpq / 8);
      }
      if (position != nullptr) *position = pos;
      int x;
      if (pos < length) {
        x = slot.startX + u / 2 + (triplet ? (((slot.pxPerWhole * pos + 16) & ~31) + 24) / 48 : (slot.pxPerWhole * pos + 16) / 32);
      } else if (col + 1 < kMeasureSlots) {
        x = measures[col + 1].startX + u / 2;
      } else {
        x = kNoX;
      }
      if (x != kNoX && x > scrollOrigin[0] && x < scrollOrigin[0] + clientWidth) return x;
    }
    if (!scrollIntoView || attempt > 0 || meters == nullptr) break;
    // The page moves to the time's measure and is laid out from there.
    const bool far = IsFarFromStart(time);
    meters->MBTToTicks(&layoutStartTick, measure, 1, 0);
    pageAligned = !far;
    if (LayoutMeasures(-1, measure, clientWidth, nullptr) == -2) break;
    LayoutStavesVertically(nullptr);
    if (invalidatePage) invalidatePage();
  }
  return kNoX;
}

std::int32_t CStaffView::TimeToXClamped(TIME time) {
  const std::int32_t x = TimeToX(time, false);
  if (x != kNoX) return x;
  return time < layoutStartTick ? scrollOrigin[0] - 1 : scrollOrigin[0] + clientWidth;
}

int CStaffView::XToTime(TIME* time, int x, bool snap) {
  StaffHit hit;
  const BYTE savedMode = hitMode;
  hitMode = CEvent::kNote;
  const int code = HitTest(FirstShownMeasure(), x, 0, &hit, false, snap, false);
  hitMode = savedMode;
  *time = hit.time;
  return code;
}

namespace {

int FontSize(const CStaffDoc* doc, int font) { return doc != nullptr ? doc->fonts[font].size : StaffFontDesc{}.size; }

}  // namespace

RECT CStaffView::ComputeSelectionOutline(const StaffSelectionExtent& e) {
  using X = StaffSelectionExtent;
  const int g = lineGap, u = noteUnit;
  RECT r{};
  r.left = TimeToXClamped(e.firstTime) - u;
  r.right = TimeToXClamped(e.lastTime) + u;
  const auto rowY = [&](int staff, int row, bool top) {
    const StaffRecord& sr = staves[std::clamp(staff, 0, kMaxStaves - 1)];
    const int t = sr.topExtent, b = sr.bottomExtent;
    switch (row) {
      case X::kRowExpression:
        return top ? b + 2 * g : b + 2 * g + ::MulDiv(::MulDiv(FontSize(staffDoc, CStaffDoc::kFontExpr), 3, 2), g, 128);
      case X::kRowPedal:
        return top ? b + g / 2 : b + 3 * g + g / 2;
      case X::kRowLyric:
        return top ? b : b + ::MulDiv(::MulDiv(FontSize(staffDoc, CStaffDoc::kFontLyric), 4, 3), g, 128);
      case X::kRowChord:
        return top ? t - g - ::MulDiv(::MulDiv(FontSize(staffDoc, CStaffDoc::kFontChord), 4, 3), g, 128) : t - g;
      case X::kRowChordGrid:
        return top ? t - 7 * g : t - g;
      default: {
        const int step = GetPitchStr().PitchToDiatonic(std::clamp(row, 0, 127), 0, 0) & 0xFF;
        return ((g * (sr.topLineStep - (top ? step + 2 : step - 2)) + 1) >> 1) + sr.y;
      }
    }
  };
  // The extreme y of the rows present on a staff; fallback when none is.
  const auto extreme = [&](int staff, bool top, std::initializer_list<int> rows, int fallback) {
    int y = fallback;
    for (int row : rows) {
      if (row == X::kNoRow) continue;
      const int ry = rowY(staff, row, top);
      if (y == fallback || (top ? ry < y : ry > y)) y = ry;
    }
    return y;
  };
  const auto entryOf = [&](int index) -> const StaffTrackEntry& { return trackEntries[std::clamp(index, 0, kMaxStaves - 1)]; };
  const StaffTrackEntry& topEntry = entryOf(e.topEntry);
  const int topUpper = topEntry.firstStaff;
  if (topEntry.splitKey == 0) {
    r.top = extreme(topUpper, true, {e.topNote, e.topOther, e.topPedal}, staves[topUpper].y);
  } else if (e.topNote != X::kNoRow && e.topNote < topEntry.splitKey) {
    r.top = e.topOther != X::kNoRow ? rowY(topUpper, e.topOther, true) : extreme(topUpper + 1, true, {e.topNote, e.topPedal}, staves[topUpper + 1].y);
  } else {
    r.top = extreme(topUpper, true, {e.topNote, e.topOther}, staves[topUpper].y);
  }
  const StaffTrackEntry& bottomEntry = entryOf(e.bottomEntry);
  const int bottomUpper = bottomEntry.firstStaff;
  const int lineBottom = staves[bottomUpper].y + 4 * g;
  if (bottomEntry.splitKey == 0) {
    r.bottom = extreme(bottomUpper, false, {e.bottomNote, e.bottomOther, e.bottomPedal}, lineBottom);
  } else if (e.bottomNote == X::kNoRow || e.bottomNote >= bottomEntry.splitKey) {
    r.bottom = e.bottomPedal != X::kNoRow ? rowY(bottomUpper + 1, e.bottomPedal, false)
                                          : extreme(bottomUpper, false, {e.bottomNote, e.bottomOther}, lineBottom);
  } else {
    r.bottom = extreme(bottomUpper + 1, false, {e.bottomNote, e.bottomPedal}, staves[bottomUpper + 1].y + 4 * g);
  }
  return r;
}

void CStaffXorFrame::Toggle(HDC dc) const {
  const int saved = ::SaveDC(dc);
  HPEN pen = ::CreatePen(m_dotted ? PS_DOT : PS_SOLID, m_dotted ? 1 : 3, RGB(0, 0, 0));
  ::SelectObject(dc, pen);
  ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::SetROP2(dc, R2_NOT);
  ::Rectangle(dc, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
  ::RestoreDC(dc, saved);
  ::DeleteObject(pen);
}

void CStaffXorFrame::Draw(HDC dc, const RECT& rect) {
  m_rect = rect;
  Toggle(dc);
  m_shown = true;
}

void CStaffXorFrame::Erase(HDC dc) {
  if (!m_shown) return;
  Toggle(dc);
  m_shown = false;
}
