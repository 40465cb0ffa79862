// The clef, split and percussion choices of the Format dialog: they change the track's staff
// fields at once and mark the project modified (they are not undo entries).
#include <cstring>

#include "core/layouts.h"
#include "core/seq.h"
#include "core/track.h"
#include "views/staff/staffview.h"

namespace {

struct ClefChoice {
  int clef, top;
};
// Index 2 (treble and bass) is a pair of staves and handled apart.
constexpr ClefChoice kClefChoices[9] = {{10, 45}, {-2, 33}, {10, 45}, {4, 39}, {2, 37}, {3, 38}, {-9, 26}, {127, 45}, {126, 37}};

}  // namespace

int CStaffView::ClefListIndex(int entry) const {
  const StaffTrackEntry& e = trackEntries[entry];
  if (e.splitKey != 0) return 2;
  switch (staves[e.firstStaff].clefCode) {
    case kClefBass: return 1;
    case kClefAlto: return 3;
    case kClefTenor: return 4;
    case kClefTrebleDown: return 5;
    case kClefBassDown: return 6;
    case kClefPerc: return 7;
    case kClefPercOneLine: return 8;
    default: return 0;
  }
}

BOOL CStaffView::ApplyClefChoice(int entry, int index) {
  if (entry < 0 || entry >= trackEntryCount || index < 0 || index > 8) return FALSE;
  StaffTrackEntry& e = trackEntries[entry];
  CTrack* track = seq != nullptr ? seq->GetTrack(e.track) : nullptr;
  if (track == nullptr) return FALSE;
  const int first = e.firstStaff;
  if (index == 2) {
    if (e.splitKey != 0) return FALSE;
    if (staffCount >= kMaxStaves) {
      if (showWarning) showWarning(kIdsTooManyStaves, kMaxStaves);
      return FALSE;
    }
    std::memmove(&staves[first + 2], &staves[first + 1], sizeof(StaffRecord) * (staffCount - first - 1));
    ++staffCount;
    for (int k = entry + 1; k < trackEntryCount; ++k) ++trackEntries[k].firstStaff;
    e.splitKey = 60;
    staves[first].clefCode = kClefTreble;
    staves[first].topLineStep = 45;
    staves[first + 1] = StaffRecord{};
    staves[first + 1].clefCode = kClefBass;
    staves[first + 1].topLineStep = 33;
    staves[first + 1].carriedLyric.eventIndex = -1;
    staves[first + 1].carriedExpression.eventIndex = -1;
    track->m_nStaffClef = CTrack::kNoClef;
    track->m_nStaffSplitKey = 60;
    track->SetPercLayout(nullptr);
  } else {
    staves[first].clefCode = static_cast<std::int8_t>(kClefChoices[index].clef);
    staves[first].topLineStep = static_cast<BYTE>(kClefChoices[index].top);
    // A percussion clef chosen again starts from the default mapping.
    track->SetPercLayout(index == 7 ? CreateDefaultPercLayout(5) : index == 8 ? CreateDefaultPercLayout(1) : nullptr);
    track->m_nStaffClef = kClefChoices[index].clef;
    track->m_nStaffSplitKey = 0;
    if (e.splitKey != 0) {
      std::memmove(&staves[first + 1], &staves[first + 2], sizeof(StaffRecord) * (staffCount - first - 2));
      --staffCount;
      for (int k = entry + 1; k < trackEntryCount; ++k) --trackEntries[k].firstStaff;
      e.splitKey = 0;
    }
  }
  if (markModified) markModified();
  return TRUE;
}

void CStaffView::CommitSplitKey(int entry, int key) {
  if (entry < 0 || entry >= trackEntryCount || trackEntries[entry].splitKey == 0) return;
  CTrack* track = seq != nullptr ? seq->GetTrack(trackEntries[entry].track) : nullptr;
  if (track == nullptr) return;
  if (key <= 0) key = 1;
  trackEntries[entry].splitKey = static_cast<BYTE>(key);
  track->m_nStaffSplitKey = key;
  track->m_nStaffClef = CTrack::kNoClef;
  if (markModified) markModified();
}
