// What lies under the pointer on the laid-out page: note heads and free positions.
#include <algorithm>

#include "app/properties/pitchstr.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "app/controls/staffdraw.h"
#include "views/staff/staffview.h"

bool CStaffView::IsOnOtherStaff(int trackEntry, int staff, int pitch) const {
  if (trackEntry < 0 || trackEntry >= trackEntryCount) return false;
  const StaffTrackEntry& e = trackEntries[trackEntry];
  if (e.splitKey == 0) return false;
  return staff == e.firstStaff ? pitch < e.splitKey : pitch >= e.splitKey;
}

int CStaffView::HitTest(int firstMeasure, int x, int y, StaffHit* hit, bool chromatic, bool snap) {
  *hit = StaffHit{};
  hit->anchorX = x, hit->anchorY = y;
  if (y < 0 || y >= clientHeight) return kHitNothing;
  if (x < 0) return kHitLeft;
  if (x >= clientWidth) return kHitRight;
  if (staffCount == 0 || measureCount == 0) return kHitNothing;
  const int px = x + scrollOrigin[0], py = y + scrollOrigin[1];
  const int u = noteUnit, g = lineGap;
  constexpr int tpq = CStaffDoc::kTicksPerQuarter;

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
  if (trackSet != nullptr && hit->trackEntry < trackEntryCount) {
    CTrack* track = nullptr;
    if (trackSet->Lookup(trackEntries[hit->trackEntry].track, &track)) hit->track = track;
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
  int offset = offsetAt(px);
  const auto place = [&]() {
    hit->tickInMeasure = static_cast<std::int16_t>(offset);
    hit->time = measureStart + offset;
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

  // The heads of the staff's voices.
  if (code == 0)
    for (StaffVoice* v = slot.voices[staff]; v != nullptr; v = v->next) {
      int p = 0;
      for (StaffColumn* c = v->columns; c != nullptr; p += c->len32, c = c->next) {
        const int cx = slot.startX + ((p * slot.pxPerWhole + 16) >> 5);
        for (StaffNote* n = c->notes; n != nullptr; n = n->next) {
          RECT r{};
          const int shift = GetNoteHeadRect(cx, n, c->len32, staff, &r);
          if (px < r.left || px >= r.right || py < r.top || py >= r.bottom) continue;
          hit->column = *c;
          hit->item = *n;
          hit->headLeft = r.left, hit->headRight = r.right, hit->headShift = shift;
          hit->anchorX = (r.left + r.right) / 2 - scrollOrigin[0];
          hit->anchorY = (r.top + r.bottom) / 2 - scrollOrigin[1];
          hit->tickInMeasure = static_cast<std::int16_t>(std::min(p * (tpq / 8), slot.LengthTicks() - 1));
          hit->time = measureStart + hit->tickInMeasure;
          return (n->flags & kTiedFromPrevious) != 0 ? kHitTiedNote : kHitNote;
        }
      }
    }

  if (code == 0 && snap) {
    int grid = snapEnabled ? StepTicks() : 1;
    grid = std::max(1, std::min(grid, slot.LengthTicks() / std::max(1, static_cast<int>(slot.beatsPerMeasure))));
    offset = (offset + grid / 2) / grid * grid;
    if (offset > slot.LengthTicks() - 1) offset -= grid;
    place();
  }

  // A free position: the step's pitch in the measure's key.
  const int keySig = slot.keySig[staff];
  int spelling = 0;
  int pitch = std::max(0, GetPitchStr().DiatonicToPitch(static_cast<std::uint16_t>(step), keySig, &spelling));
  const int lineY = StepY(sr.y, sr.topLineStep, step, g);
  hit->anchorY = lineY - scrollOrigin[1];
  const bool percussion = sr.clefCode == kClefPerc || sr.clefCode == kClefPercOneLine;
  if (!percussion && chromatic) {
    const int fine = py - lineY, threshold = (g + 4) / 8;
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
  if (code != 0) return code;
  return IsOnOtherStaff(hit->trackEntry, staff, pitch) ? kHitNoNote : kHitFree;
}
