// The insertion settings that the staff tools and the palette keep, the snap that follows them,
// and the note information under the pointer.
#include <algorithm>

#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/staff/staffview.h"

int CStaffView::NoteValueSnap(int value) const {
  int v = value == -1 ? (insertValue32 | insertPosition32 | 8) : value;
  int step = 120;
  while (v > 0 && (v & 1) == 0) {
    step *= 2;
    v >>= 1;
  }
  return insertGrid != ' ' ? step * 2 / 3 : step;
}

void CStaffView::AdaptSnapToInsertion() {
  if (durationCommandUsed) {
    snapValue = NoteValueSnap(-1);
    return;
  }
  double s = snapGridOn ? snapValue / 120.0 : 1.0;
  if (insertGrid != ' ') s *= 1.5;
  if (s > insertValue32) snapValue = NoteValueSnap(-1);
  const int rest = insertPosition32 % 8;
  if (rest != 0 && rest < s) snapValue = NoteValueSnap(rest);
}

void CStaffView::PickUpInsertSettings(int code, const StaffHit& hit) {
  insertPosition32 = static_cast<BYTE>(hit.gridPosition);
  if (code != kHitNote) {
    insertValue32 = 0;
    const int step = snapGridOn ? snapValue : 1;
    const int fits = NoteValueSnap(-1);
    if (step > fits) {
      snapValue = fits;
      snapGridOn = fits > 1;
    }
    return;
  }
  CEvent* event = hit.item.stream != nullptr ? hit.item.stream->GetChildAt(hit.item.eventIndex) : nullptr;
  insertValue32 = hit.column.len32;
  insertExtended = (hit.item.flags & kTiedToNext) != 0;
  if (event != nullptr) {
    insertDuration = event->GetDuration();
    insertChannel = static_cast<BYTE>(event->GetChannel());
    insertVelocity = static_cast<BYTE>(event->GetVelocity() & 127);
  }
  insertGrid = hit.column.grid == 48 ? '0' : ' ';
  AdaptSnapToInsertion();
  // The palette button of the duration in 32nds, with the dotted values between.
  double r = insertDuration / 120.0;
  if (insertGrid == '0') r *= 1.5;
  struct Band {
    double upTo;
    int value32;
    bool dotted;
  };
  constexpr Band kBands[] = {{1.5, 1, false}, {2.5, 2, false},  {3.5, 2, true},  {5, 4, false},   {7, 4, true},
                             {10, 8, false},  {14, 8, true},    {20, 16, false}, {28, 16, true},  {40, 32, false}};
  insertDotted = false;
  paletteValue32 = 32;
  bool found = false;
  for (const Band& b : kBands) {
    if (r <= b.upTo) {
      paletteValue32 = b.value32;
      insertDotted = b.dotted;
      found = true;
      break;
    }
  }
  if (!found) insertDotted = true;
}

void CStaffView::ApplyResolution() {
  const int r = GetResolution();
  // The palette places notes until it has more buttons than note values.
  if (insertValue32 < (16 >> r)) {
    insertPosition32 = 0;
    insertDotted = false;
    insertGrid = ' ';
    insertValue32 = static_cast<BYTE>(8 >> r);
    snapValue = NoteValueSnap(-1);
    snapGridOn = snapValue >= 2;
  }
  const int step = CStaffDoc::kTicksPerQuarter >> r;
  insertExtended = insertValue32 < ((((CStaffDoc::kTicksPerQuarter >> (r + 1)) + insertDuration) / step) << (3 - r));
}

CString CStaffView::FormatNoteInfo(TIME time, int staff, int pitch) const {
  CString when;
  CPropTime(time, 0, 0x7FFFFFFF).Format(when, seq);
  if (pitch == -1) return when;
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  int key = meters != nullptr && meters->GetCount() > 0 ? meters->GetEntry(meters->FindIndexAtTick(time)).keySignature : 0;
  if (staff >= 0 && staff < staffCount) {
    const int entry = FindEntryOfStaff(staff);
    CTrack* track = seq != nullptr && entry >= 0 ? seq->GetTrack(trackEntries[entry].track) : nullptr;
    key = ShownKey(key, staves[staff].clefCode, track);
  }
  CString name;
  CPropPitch(pitch, key).Format(name, seq);
  CString text;
  text.Format("%s  %s (%d)", when.GetString(), name.GetString(), pitch);
  return text;
}

void CStaffView::ShowNoteInfo(TIME time, int staff, int pitch) {
  if (time == infoTime && pitch == infoPitch) return;
  infoTime = time;
  infoPitch = pitch;
  if (setNoteInfoText) setNoteInfoText(FormatNoteInfo(time, staff, pitch));
}
