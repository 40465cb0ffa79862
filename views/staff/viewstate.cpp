// The page in its window: which tracks are shown, when the page is laid out again, update hints,
// the now line and page turning, scrolling and the stored view data.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/shell/transportflags.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/file.h"
#include "views/staff/staffview.h"
#include "views/staff/stafftool.h"

namespace {

constexpr int kIdsMeterTooLong = 16538;
constexpr int kMaxTrackNumber = 2047;

int MeasureOf(const CSeq* seq, TIME tick) {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  return meters != nullptr ? std::max(1, meters->TicksToMeasure(tick)) : 1;
}

// The record after the placement, as stored (all 32-bit).
struct Settings {
  std::int32_t snapEnabled;
  std::int32_t durationFill;
  std::int32_t durationTrim;
  std::int32_t resolution;
  std::int32_t firstVisibleStaff;
  std::int32_t pointSize;
  std::int32_t count;
  std::int32_t tool;
};
static_assert(sizeof(WINDOWPLACEMENT) + sizeof(Settings) == CStaffView::kViewDataHeader);

bool ReadAll(CFile* file, void* data, UINT size) {
  try {
    return file->Read(data, size) == size;
  } catch (CFileException*) {
    return false;
  }
}

}  // namespace

bool CStaffView::HasTooLongMeter(CSeq* seq, const std::function<void(int, int)>& warn) {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return false;
  for (int i = 0; i < meters->GetCount(); ++i) {
    const MeterKeyEntry& e = meters->GetEntry(i);
    const int exponent = std::clamp(e.beatValueExponent, 0, 5);
    if (e.beatsPerMeasure * (32 >> exponent) >= 128) {
      if (warn) warn(kIdsMeterTooLong, 0);
      return true;
    }
  }
  return false;
}

int CStaffView::Relayout(int trackFilter, const int* band) {
  const int result = LayoutMeasures(trackFilter, MeasureOf(seq, layoutStartTick), clientWidth, nullptr);
  if (result == -2) return result;
  if (band != nullptr && result != -1 && invalidateBand) {
    invalidateBand(band[0], band[1]);
  } else if (invalidateAll) {
    invalidateAll();
  }
  return result;
}

void CStaffView::SetTracks(TrackSet* tracks) {
  if (!AssignStaves(tracks)) return;
  if (LayoutMeasures(-1, MeasureOf(seq, layoutStartTick), clientWidth, nullptr) == -2) return;
  if (updateTitle) updateTitle();
  UpdateVertScrollBar(0);
  if (invalidateAll) invalidateAll();
}

void CStaffView::ShowNeighbourTracks(int delta) {
  if (seq == nullptr || (delta != 1 && delta != -1)) return;
  auto* next = new TrackSet(16, 0, FALSE);
  if (trackSet != nullptr) {
    for (int i = 0; i < trackSet->GetCount(); ++i) {
      const int number = trackSet->GetKeyAt(i) + delta;
      if (CTrack* track = number >= 0 ? seq->GetTrack(number) : nullptr) next->SetAt(number, track);
    }
  }
  if (next->GetCount() == 0) {
    // Back from the first track: the last ordinary one (the sequence's last child is no track of notes).
    const int wrapped = delta > 0 ? 0 : seq->GetChildCount() - 2;
    if (CTrack* track = wrapped >= 0 ? seq->GetTrack(wrapped) : nullptr) next->SetAt(wrapped, track);
  }
  SetTracks(next);
}

BOOL CStaffView::GetTracks(int kind, CSet<CTrack*>& tracks) const {
  if (trackSet == nullptr) return TRUE;
  for (int i = 0; i < trackSet->GetCount() && (kind != 0 || i < 1); ++i) {
    CTrack* track = trackSet->GetItem(i);
    if (track != nullptr && !tracks.Contains(track)) tracks.Add(track);
  }
  return TRUE;
}

std::uint16_t CStaffView::FindTrackEntry(const CStream* stream) const {
  CTrack* parent = stream != nullptr ? stream->GetTrack() : nullptr;
  if (parent == nullptr) return 0xFFFF;
  for (int e = 0; e < trackEntryCount; ++e) {
    if (trackEntries[e].track == parent->GetTrackIndex()) return static_cast<std::uint16_t>(e);
  }
  return 0xFFFF;
}

bool CStaffView::IsTrackShown(int track, int* top, int* bottom) const {
  for (int e = 0; e < trackEntryCount; ++e) {
    if (trackEntries[e].track != track) continue;
    const int first = trackEntries[e].firstStaff;
    if (top != nullptr && first > firstVisibleStaff && first >= 1) {
      const StaffRecord& above = staves[first - 1];
      *top = above.y - scrollOrigin[1] + (above.clefCode == kClefPercOneLine ? 0 : 4 * lineGap);
    }
    if (bottom != nullptr && e + 1 < trackEntryCount) {
      *bottom = staves[trackEntries[e + 1].firstStaff].y - scrollOrigin[1];
    }
    return true;
  }
  return false;
}

void CStaffView::UpdateHorzScrollBar(int measure) {
  const int last = seq != nullptr ? MeasureOf(seq, seq->GetLastTick()) : 1;
  if (setScrollBar) setScrollBar(0, 0, std::max({128, last, measure}), measure);
}

int CStaffView::StaffScrollPosition(int staff) const {
  if (staff < 1 || staffCount == 0) return 0;
  const StaffRecord& above = staves[std::min<int>(staff - 1, staffCount - 1)];
  return (above.y + above.spaceBelow + 4 * lineGap) / 8 + 1;
}

int CStaffView::StaffAtPosition(int position) const {
  for (int k = 0; k < staffCount; ++k) {
    if (staves[k].y + staves[k].spaceBelow + 4 * lineGap >= position * 8) return k;
  }
  return staffCount > 0 ? staffCount - 1 : 0;
}

void CStaffView::UpdateVertScrollBar(int position) {
  LayoutStavesVertically(nullptr);
  firstVisibleStaff = StaffAtPosition(position);
  if (setScrollBar) setScrollBar(1, 0, pageHeight / 8 - 1, position);
  scrollOrigin[1] = position * 8;
}

bool CStaffView::ScrollHorz(int code, int position) {
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return false;
  TIME t = layoutStartTick;
  switch (code) {
    case 0: meters->GetPrevBeatTick(layoutStartTick, &t); break;
    case 1: meters->GetNextBeatTick(layoutStartTick, &t); break;
    case 2: meters->GetPrevMeasureTick(layoutStartTick, &t); break;
    case 3: meters->GetNextMeasureTick(layoutStartTick, &t); break;
    case 5: meters->MBTToTicks(&t, position, 1, 0); break;
    case 6: t = 0; break;
    case 7: meters->MBTToTicks(&t, MeasureOf(seq, seq->GetLastTick()), 1, 0); break;
    default: return false;
  }
  if (t < 0) t = 0;
  if (t == layoutStartTick) return false;
  layoutStartTick = t;
  pageAligned = code != 0 && code != 1;
  UpdateHorzScrollBar(MeasureOf(seq, t));
  Relayout(-1);
  return true;
}

bool CStaffView::ScrollVert(int code, int position) {
  const int range = pageHeight / 8;
  const int old = VertScrollPosition();
  int next = old;
  switch (code) {
    case 0: next = std::max(0, old - 1); break;
    case 1: next = std::min(old + 1, range - 1); break;
    case 2: next = firstVisibleStaff - 1 < 1 ? 0 : StaffScrollPosition(firstVisibleStaff - 1); break;
    case 3: next = firstVisibleStaff + 1 < staffCount ? StaffScrollPosition(firstVisibleStaff + 1) : range - 1; break;
    case 5: next = position; break;
    case 6: next = 0; break;
    case 7: next = range - 1; break;
    default: return false;
  }
  next = std::max(0, next);
  if (next == old) return false;
  UpdateVertScrollBar(next);
  if (invalidateAll) invalidateAll();
  return true;
}

void CStaffView::CloseFrame(bool wait) {
  const bool held = staffCloseInProgress;
  staffCloseInProgress = true;
  if (closeFrameHow) {
    closeFrameHow(wait);
  } else if (closeFrame) {
    closeFrame();
  }
  staffCloseInProgress = held;
}

void CStaffView::OnHint(int hint, LONG value, const CStream* stream, const std::int16_t* table) {
  const auto track = static_cast<int>(value);
  // A scrub in progress takes its notes again: only the now line leaves the project as it was.
  if (hint != 13) CStaffToolScrub::ForgetNotes();
  switch (hint) {
    case 0: case 3:
      if (HasTooLongMeter(seq, showWarning)) {
        if (hint == 0) closing = true;
        CloseFrame(hint == 3);
      } else {
        Relayout(-1);
      }
      return;
    case 1: case 12:
      if (invalidateAll) invalidateAll();
      return;
    case 5: case 14: {
      if (track != -1 && !IsTrackShown(track)) return;
      if (hint == 5 && trackEntryCount == 1 && updateTitle) updateTitle();
      if (track == -1) {
        Relayout(-1);
        return;
      }
      int band[2] = {0, clientHeight};
      IsTrackShown(track, &band[0], &band[1]);
      Relayout(hint == 14 ? track : -1, band);
      return;
    }
    case 11:
      if (track == -1 || IsTrackShown(track)) Relayout(-1);
      return;
    case 13:
      OnNowChanged(static_cast<TIME>(value));
      return;
    case 15:
      Relayout(-1);
      return;
    case 16: {
      CTrack* parent = stream != nullptr ? stream->GetTrack() : nullptr;
      if (parent != nullptr && IsTrackShown(parent->GetTrackIndex()) && parent->GetStreams()->GetCount() == 1) CloseFrame(true);
      return;
    }
    case 17:
      if (track == -1 || IsTrackShown(track)) CloseFrame(true);
      return;
    case 18: case 19: {
      if (trackSet == nullptr) return;
      const int first = static_cast<std::int16_t>(value & 0xFFFF);
      const int offset = static_cast<std::int16_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF);
      if (hint == 19 && table == nullptr) return;
      auto* renumbered = new TrackSet(16, 0, FALSE);
      for (int i = 0; i < trackSet->GetCount(); ++i) {
        const int old = trackSet->GetKeyAt(i);
        int now = old;
        if (hint == 18 && old >= first) now = old + offset;
        if (hint == 19 && old >= 0 && old <= kMaxTrackNumber) now = table[old];
        renumbered->SetAt(now, trackSet->GetItem(i));
      }
      delete trackSet;
      trackSet = renumbered;
      for (int e = 0; e < trackEntryCount; ++e) {
        const int old = trackEntries[e].track;
        if (hint == 18 && old >= first) trackEntries[e].track = static_cast<std::int16_t>(old + offset);
        if (hint == 19 && old >= 0 && old <= kMaxTrackNumber) trackEntries[e].track = table[old];
      }
      if ((hint == 18 || trackEntryCount == 1) && updateTitle) updateTitle();
      return;
    }
    case 24:
      if (invalidateAll) invalidateAll();
      return;
    case 25:
      if (recreateFonts) recreateFonts();
      Relayout(-1);
      return;
    case 2: case 7: case 8: case 9: case 10: case 21: case 22: case 23: case 27: case 28: case 29:
      return;
    default:
      // 4, 6, 20, 26 and every code above 29.
      Relayout(-1);
      return;
  }
}

void CStaffView::OnNowChanged(TIME now) {
  nowTick = now;
  int column = 0;
  const std::int32_t x = TimeToX(now, false, &column);
  const bool running = transportPlaying ? transportPlaying() : g_bPlaying != FALSE;
  const bool offPage = x == kNoX || (running && column >= 2 && column >= measureCount);
  const bool userHere = (focusInView && focusInView()) || (scrollLockOn && scrollLockOn());
  if (offPage && running && !userHere) {
    pageAligned = !IsFarFromStart(now);
    layoutStartTick = now;
    UpdateHorzScrollBar(MeasureOf(seq, now));
    Relayout(-1);
  } else {
    const std::int32_t shown = offPage ? kNoX : x;
    if (shown != nowMarkerX) {
      if (moveNowLine) moveNowLine(nowMarkerX, shown);
      nowMarkerX = shown;
    }
  }
}

BOOL CStaffView::SaveViewData(CFile* file, const WINDOWPLACEMENT& placement) const {
  if (skipStaffViewData) return TRUE;
  if (file == nullptr) return FALSE;
  WINDOWPLACEMENT stored = placement;
  stored.length = sizeof(WINDOWPLACEMENT);
  const int count = trackSet != nullptr ? trackSet->GetCount() : 0;
  Settings s{snapEnabled,        DurationFill() ? 1 : 0, DurationTrim() ? 1 : 0, GetResolution(),
             firstVisibleStaff, pointSize,              count,                  toolCode};
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(trackSet->GetKeyAt(i));
  try {
    file->Write(&stored, sizeof stored);
    file->Write(&s, sizeof s);
    if (!numbers.empty()) file->Write(numbers.data(), static_cast<UINT>(numbers.size() * sizeof(std::int32_t)));
  } catch (CFileException*) {
    return FALSE;
  }
  return TRUE;
}

BOOL CStaffView::RestoreViewData(CFile* file, bool older, DWORD length, bool skipTracks, WINDOWPLACEMENT* placement) {
  const DWORD header = older ? kOlderViewDataHeader : kViewDataHeader;
  if (file == nullptr || length < header || (length - header) % 4 != 0 || (length - header) / 4 > kMaxTrackNumber + 1) {
    return FALSE;
  }
  WINDOWPLACEMENT stored{};
  Settings s{};
  if (!ReadAll(file, &stored, sizeof stored)) return FALSE;
  if (older) {
    std::int32_t rest[6] = {};
    if (!ReadAll(file, rest, sizeof rest)) return FALSE;
    s = Settings{rest[0], rest[1], rest[2], rest[3], firstVisibleStaff, pointSize, rest[4], rest[5]};
  } else if (!ReadAll(file, &s, sizeof s)) {
    return FALSE;
  }
  if (s.count < 0 || static_cast<DWORD>(s.count) != (length - header) / 4) return FALSE;
  std::vector<std::int32_t> numbers(static_cast<size_t>(s.count));
  if (s.count > 0 && !ReadAll(file, numbers.data(), static_cast<UINT>(numbers.size() * sizeof(std::int32_t)))) return FALSE;
  TrackSet* tracks = nullptr;
  if (!skipTracks) {
    for (std::int32_t n : numbers) {
      if (n < 0 || n > kMaxTrackNumber || seq == nullptr || seq->GetTrack(n) == nullptr) return FALSE;
    }
    tracks = new TrackSet(16, 0, FALSE);
    for (std::int32_t n : numbers) tracks->SetAt(n, seq->GetTrack(n));
    if (!older) {
      firstVisibleStaff = std::clamp<std::int32_t>(s.firstVisibleStaff, 0, kMaxStaves - 1);
      const int size = s.pointSize >= 7 && s.pointSize <= 128 ? s.pointSize : 26;
      if (size != pointSize) {
        pointSize = static_cast<std::int16_t>(size);
        if (setSizeFader) setSizeFader(size);
        if (recreateFonts) recreateFonts();
      }
    }
    if (!AssignStaves(tracks)) return FALSE;
    if (LayoutMeasures(-1, MeasureOf(seq, layoutStartTick), clientWidth, nullptr) == -2) return FALSE;
  }
  if (placement != nullptr) *placement = stored;
  snapEnabled = s.snapEnabled != 0 ? 1 : 0;
  snapGridOn = snapEnabled != 0;
  toolCode = s.tool == 0 || s.tool == 2 || s.tool == 3 ? s.tool : 1;
  UpdateVertScrollBar(0);
  return TRUE;
}
