#include "views/staff/staffview.h"

#include <algorithm>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/properties/pitchstr.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "platform/ui/resource.h"
#include "views/staff/formatdlg.h"
#include "views/staff/staffpalette.h"
#include "views/staff/stafftool.h"

namespace {

struct PercEntry {
  int input, display, head, circle;
};
constexpr PercEntry kGmPercussion[] = {
    {35, 64, 0, 0}, {36, 65, 0, 0}, {38, 72, 0, 0}, {40, 72, 0, 0}, {41, 67, 0, 0}, {42, 79, 1, 0},
    {43, 69, 0, 0}, {44, 62, 1, 0}, {45, 71, 0, 0}, {46, 79, 1, 1}, {47, 74, 0, 0}, {48, 76, 0, 0},
    {49, 81, 1, 0}, {50, 77, 0, 0}, {51, 77, 1, 0}, {52, 86, 1, 0}, {53, 74, 1, 0}, {55, 84, 1, 0},
    {56, 76, 2, 0}, {57, 83, 1, 0}, {59, 74, 1, 0}};

bool InstrumentSaysDrums(CTrack* track) {
  CXStrip& strip = track->GetStrip();
  IInstrument* instrument = strip.GetInstrument();
  if (instrument == nullptr) return false;
  return instrument->IsDrum(static_cast<WORD>(strip.GetBank()), static_cast<WORD>(strip.GetPatch())) != 0;
}

}  // namespace

BYTE CStaffView::HeadByte(BYTE kept, int head, int mark, int circle, int velocity) {
  BYTE out = static_cast<BYTE>((head & 7) | ((mark & 7) << 3) | (circle != 0 ? 64 : 0) | (kept & 128));
  if (velocity < 32) out |= 128;
  return out;
}

CStaffView::CStaffView() {
  isDrumTrack = InstrumentSaysDrums;
  findOrCreateStream = [](CSeq* s, int track) {
    return CKorvantaDoc::FindOrCreateTrackStream(s, track, CStream::kContentMidi, FALSE, FALSE, nullptr);
  };
  showWarning = [](int id, int value) {
    CBaseApp* app = GetBaseApp();
    if (app == nullptr) return;
    if (id == kIdsNotGraphicPrinter) {
      app->ShowWarning("Der Drucker kann keine Grafiken drucken. Die Partituransicht kann auf ihm nicht drucken.", 0);
    } else if (id == kIdsTooManyStaves) {
      CString text;
      text.Format("Maximale Anzahl der Notensysteme überschritten (%d)", value);
      app->ShowWarning(text, 0);
    } else {
      app->ShowWarning(kv::ui::LoadResString(static_cast<UINT>(id)), 0);
    }
  };
  runPercussionSheet = [this](CWnd* parent, CTrack* track) { return RunPercussionSheet(this, parent, track); };
  chooseFont = ChooseStaffFont;
  for (StaffRecord& staff : staves) {
    staff.carriedLyric.eventIndex = -1;
    staff.carriedExpression.eventIndex = -1;
  }
  InstallFirstTool();
}

CStaffView::~CStaffView() {
  DeleteStaffFonts();
  DetachStaffDoc();
  FreeLayout();
  delete trackSet;
}

int CStaffView::GetDiatonicStep(int pitch, int keySig, int spelling) {
  return GetPitchStr().PitchToDiatonic(pitch, keySig, spelling);
}

// ---- percussion layouts ------------------------------------------------------------------

CPercLayout* CStaffView::CreateDefaultPercLayout(int lines) {
  CPercLayout* layout = CPercLayout::Create();
  if (layout == nullptr) return nullptr;
  if (lines == 1) {
    layout->SetDefault(58, 64, 0, 0, 0);
    return layout;
  }
  layout->SetDefault(58, 60, 2, 0, 0);
  for (const PercEntry& e : kGmPercussion) {
    if (layout->SetMapping(e.input, e.display, e.head, 0, e.circle) == 0) {
      CPercLayout::Destroy(layout);
      return nullptr;
    }
  }
  return layout;
}

int CStaffView::GetPercDisplayKey(CTrack* track, int inputKey, StaffNote* note, int velocity) {
  CPercLayout* layout = track->GetPercLayout();
  if (layout == nullptr) return 0;
  int head = 0, mark = 0, circle = 0;
  const int display = layout->GetMapping(inputKey, &head, &mark, &circle);
  if (note != nullptr) note->head = HeadByte(note->head, head, mark, circle, velocity);
  return display;
}

int CStaffView::GetPercInputNote(CTrack* track, int displayKey, int index, StaffNote* note, int velocity) {
  CPercLayout* layout = track->GetPercLayout();
  if (layout == nullptr) return 0;
  int head = 0, mark = 0, circle = 0;
  const int input = layout->GetReverse(displayKey, index, &head, &mark, &circle);
  if (note != nullptr) note->head = HeadByte(note->head, head, mark, circle, velocity);
  return input;
}

// ---- clefs and staves --------------------------------------------------------------------

int CStaffView::ChooseTrackClef(CTrack* track, int* splitKey, int* drumNote, const std::function<bool(CTrack*)>& isDrum) {
  if (drumNote != nullptr) *drumNote = -1;
  if (track->m_nStaffSplitKey == 0 && track->m_nStaffClef == CTrack::kNoClef) {
    int low = 128, high = -1;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* event = stream->GetChildAt(i);
        if (event == nullptr || event->GetKind() != CEvent::kNote) continue;
        const int key = GetEventKey(*event);
        low = std::min(low, key);
        high = std::max(high, key);
      }
    }
    int clef = kClefTreble, split = 0;
    if (isDrum && isDrum(track)) {
      if (low == high) {
        clef = kClefPercOneLine;
        if (drumNote != nullptr) *drumNote = low;
      } else {
        clef = kClefPerc;
      }
    } else if (high == -1) {
      clef = kClefTreble;
    } else if (low < 49 && high >= 72) {
      clef = kClefSplit;
      split = 60;
    } else {
      const int mean = (low + high) / 2;
      clef = mean >= 60 ? kClefTreble : (mean < 43 ? kClefBassDown : kClefBass);
    }
    track->m_nStaffClef = clef;
    track->m_nStaffSplitKey = split;
  }
  if (splitKey != nullptr) *splitKey = track->m_nStaffSplitKey;
  return track->m_nStaffClef;
}

BOOL CStaffView::AssignStaves(TrackSet* tracks) {
  if (tracks != trackSet) {
    delete trackSet;
    trackSet = tracks;
  }
  staffCount = 0;
  trackEntryCount = 0;
  if (trackSet == nullptr) return TRUE;
  std::vector<int> numbers;
  for (int i = 0; i < trackSet->GetCount(); ++i) numbers.push_back(trackSet->GetKeyAt(i));
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> dropped;
  bool full = false;
  for (int number : numbers) {
    if (full) {
      dropped.push_back(number);
      continue;
    }
    CTrack* track = nullptr;
    trackSet->Lookup(number, &track);
    if (track == nullptr || !findOrCreateStream || findOrCreateStream(seq, number) == nullptr) return FALSE;
    int split = 0, drumNote = -1;
    int clef = ChooseTrackClef(track, &split, &drumNote, isDrumTrack);
    const int need = split != 0 ? 2 : 1;
    if (staffCount + need > kMaxStaves) {
      full = true;
      dropped.push_back(number);
      continue;
    }
    if (split != 0) clef = kClefTreble;
    StaffTrackEntry& entry = trackEntries[trackEntryCount];
    entry.track = static_cast<std::int16_t>(number);
    entry.firstStaff = static_cast<std::int8_t>(staffCount);
    entry.splitKey = static_cast<BYTE>(split);
    StaffRecord& first = staves[staffCount];
    switch (clef) {
      case kClefBassDown:
      case kClefBass:
      case kClefTenor:
      case kClefTrebleDown:
      case kClefAlto:
      case kClefTreble:
        first.topLineStep = static_cast<BYTE>(35 + clef);
        break;
      case kClefPercOneLine: {
        first.topLineStep = 37;
        if (track->GetPercLayout() == nullptr) track->SetPercLayout(CreateDefaultPercLayout(1));
        CPercLayout* layout = track->GetPercLayout();
        if (layout != nullptr && drumNote >= 0 && layout->HasMapping(drumNote) == 0) layout->SetDefaultMidiNote(drumNote);
        break;
      }
      case kClefPerc:
        first.topLineStep = 45;
        if (track->GetPercLayout() == nullptr) track->SetPercLayout(CreateDefaultPercLayout(5));
        break;
      default:
        clef = kClefTreble;
        first.topLineStep = 45;
        break;
    }
    first.clefCode = static_cast<std::int8_t>(clef);
    if (split != 0) {
      staves[staffCount + 1].clefCode = kClefBass;
      staves[staffCount + 1].topLineStep = 33;
    }
    staffCount = static_cast<BYTE>(staffCount + need);
    ++trackEntryCount;
  }
  for (int number : dropped) trackSet->RemoveKey(number);
  return TRUE;
}

int CStaffView::FindEntryOfStaff(int staff) const {
  for (int e = 0; e < trackEntryCount; ++e) {
    const int first = trackEntries[e].firstStaff;
    if (staff == first || (trackEntries[e].splitKey != 0 && staff == first + 1)) return e;
  }
  return -1;
}

// ---- heap records ------------------------------------------------------------------------

void CStaffView::FreeColumn(StaffColumn* column) {
  for (StaffNote* note = column->notes; note != nullptr;) {
    StaffNote* next = note->next;
    heap.Delete(note);
    note = next;
  }
  heap.Delete(column);
}

void CStaffView::FreeVoiceChain(StaffVoice* voice) {
  while (voice != nullptr) {
    StaffVoice* nextVoice = voice->next;
    for (StaffColumn* column = voice->columns; column != nullptr;) {
      StaffColumn* next = column->next;
      FreeColumn(column);
      column = next;
    }
    heap.Delete(voice);
    voice = nextVoice;
  }
}

void CStaffView::ResetVoices(int staff, int slot, bool noteValueForm) {
  MeasureSlot& m = measures[slot];
  FreeVoiceChain(m.voices[staff]);
  m.voices[staff] = nullptr;
  for (StaffMark* mark = m.marks[staff]; mark != nullptr;) {
    StaffMark* next = mark->next;
    heap.Delete(mark);
    mark = next;
  }
  m.marks[staff] = nullptr;
  StaffVoice* voice = heap.New<StaffVoice>();
  voice->channel = -1;
  m.voices[staff] = voice;
  StaffColumn* column = heap.New<StaffColumn>();
  voice->columns = column;
  if (noteValueForm) {
    column->len32 = static_cast<BYTE>(m.Length32());
    column->grid = 32;
  } else {
    column->ticks = m.LengthTicks();
  }
}

void CStaffView::FreeLayout() {
  for (MeasureSlot& m : measures) {
    for (int s = 0; s < kMaxStaves; ++s) {
      FreeVoiceChain(m.voices[s]);
      m.voices[s] = nullptr;
      for (StaffMark* mark = m.marks[s]; mark != nullptr;) {
        StaffMark* next = mark->next;
        heap.Delete(mark);
        mark = next;
      }
      m.marks[s] = nullptr;
    }
  }
}
