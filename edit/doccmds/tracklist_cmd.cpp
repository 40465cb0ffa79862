#include "edit/doccmds/tracklist.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/properties/property.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/duperswapper.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/menutext.h"
#include "app/undo/streamundo.h"
#include "app/undo/undohistory.h"
#include "audio/base/audevent.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/waitcursor.h"
#include "base/kvcomptr.h"
#include "core/event.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/dialogs/clonedlg.h"
#include "edit/dialogs/trackdlgs.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/script/kal.h"
#include "midi/transportedit.h"
#include "platform/ui/commdlg.h"

namespace kv::tracklist {
namespace {

constexpr int kLastOrdinary = 2046;
// Moves park a track here first: above every ordinary index and the hidden track's.
constexpr int kParkBase = 2049;

struct SortRecord {
  CPropEnum<ESortBy> key{kByName, kByName, kByChannel};
  CPropEnum<EOrder> order{kAscending, kDescending, kAscending};
};
SortRecord& Sort() {
  static SortRecord record;
  return record;
}
SortPrompt& StoredSortPrompt() {
  static SortPrompt prompt;
  return prompt;
}
ClonePrompt& StoredClonePrompt() {
  static ClonePrompt prompt;
  return prompt;
}

std::string MenuName(UINT id, const char* fallback) {
  std::string text = kv::undo::CleanMenuText(kv::undo::MainMenuText(id), kv::app::Settings().IsJapanese());
  return text.empty() ? std::string(fallback) : text;
}

void WarnNoMemory() { kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.")); }

KVComPtr<IAutomationDoc> AutomationOf(CKorvantaDoc* document) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetAutomationDocument();
}

// The sequence's tracks by index, the hidden tracks left out.
std::vector<std::pair<int, CTrack*>> OrdinaryTracks(CSeq* seq) {
  std::vector<std::pair<int, CTrack*>> out;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    if (seq->m_tracks.GetEntryAt(i, &index, &track) && track != nullptr && !track->IsHidden())
      out.emplace_back(index, track);
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Steps = std::vector<std::pair<CTrack*, int>>;

// Whether every step's target is free when its turn comes (CTrack::SetId would refuse it otherwise).
bool StepsFit(CSeq* seq, const Steps& steps) {
  std::set<int> taken;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) taken.insert(seq->m_tracks.GetKeyAt(i));
  for (const auto& [track, to] : steps) {
    const int from = track->GetId();
    if (from == to) continue;
    if (to < 0 || taken.count(to) != 0) return false;
    taken.erase(from);
    taken.insert(to);
  }
  return true;
}

void RunSteps(const Steps& steps) {
  for (const auto& [track, to] : steps) track->SetId(to);
}

// The two passes of a reorder over the first `count` entries (park, then place); empty when the
// table names an index outside the ordinary ones for a track.
bool ReorderSteps(CSeq* seq, const TrackTable& table, int count, int park, Steps* out) {
  Steps first;
  Steps second;
  for (int i = 0; i < count && i < 2048; ++i) {
    if (table[static_cast<std::size_t>(i)] == i) continue;
    CTrack* track = seq->GetTrack(i);
    if (track == nullptr || track->IsHidden()) continue;
    const int to = table[static_cast<std::size_t>(i)];
    if (to < 0 || to > kLastOrdinary) return false;
    first.emplace_back(track, park + i);
    second.emplace_back(track, to);
  }
  out->assign(first.begin(), first.end());
  out->insert(out->end(), second.begin(), second.end());
  return true;
}

TrackTable Inverse(const TrackTable& table, int count) {
  TrackTable inverse{};
  for (int i = 0; i < 2048; ++i) inverse[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  for (int i = 0; i < count && i < 2048; ++i) {
    const int to = table[static_cast<std::size_t>(i)];
    if (to >= 0 && to < 2048) inverse[static_cast<std::size_t>(to)] = static_cast<std::int16_t>(i);
  }
  return inverse;
}

// The server moves only containers it holds, and refuses a reorder or a gap's removal over one
// it lacks; a track without automation has none yet, so each index the step covers gets one.
bool EnsureContainers(IAutomationDoc* automation, int from, int to) {
  GUID category = CONTAINER_TRACK;
  for (int index = std::max(from, 0); index < to && index <= kLastOrdinary; ++index) {
    INT handle = 0;
    const HRESULT hr = automation->GetContainerHandle(&category, index, &handle);
    if (hr == S_FALSE && FAILED(automation->CreateContainerHandle(&category, index, &handle))) return false;
    if (FAILED(hr)) return false;
  }
  return true;
}

// Swaps the containers and renumbers the tracks by the table; hint 19 after.
bool ApplyReorder(CKorvantaDoc* document, const TrackTable& table, int park) {
  if (document == nullptr || document->GetSeq() == nullptr) return false;
  CSeq* seq = document->GetSeq();
  CTransportEditGuard guard(seq);
  KVComPtr<IAutomationDoc> automation = AutomationOf(document);
  if (automation.Get() == nullptr) return false;
  const int count = static_cast<int>(document->GetTrackMap().size());
  Steps steps;
  if (!ReorderSteps(seq, table, count, park < 0 ? count : park, &steps) || !StepsFit(seq, steps)) return false;
  if (!EnsureContainers(automation.Get(), 0, count)) return false;
  GUID category = CONTAINER_TRACK;
  TrackTable copy = table;
  if (FAILED(automation->SwapContainers(&category, reinterpret_cast<SHORT*>(copy.data()), count))) return false;
  RunSteps(steps);
  document->RebuildTrackMap();
  document->NotifyViews(nullptr, kv::hint::kTracksReordered, std::make_shared<const TrackTable>(table));
  return true;
}

// Files a done action; a refused one is undone. False when it was not filed (the caller deletes it).
bool File(CKorvantaDoc* document, CUndoAction* action) {
  if (document->GetUndoHistory().Add(action)) return true;
  action->Undo();
  return false;
}

// The key of a track for the sort by something other than its name.
std::int32_t SortKey(CKorvantaDoc* document, CTrack* track, int index, int by) {
  CXStrip& strip = track->GetStrip();
  switch (by) {
    case kByMute: {
      BYTE flags = 0;
      strip.UpdateMuteState(&flags);
      return (flags & CXStrip::kMuteUser) != 0 ? 1 : 0;
    }
    case kByArchive: return strip.GetArchive();
    case kBySelected: {
      CDocSelection* holder = document->GetDocSelection();
      CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
      return selection != nullptr && selection->IsTrackSelected(index) ? 1 : 0;
    }
    case kBySize: return track->GetEventCount();
    case kByPort: return strip.GetPort();
    case kByChannel: return strip.GetChannel();
    default: return 0;
  }
}

// Whether a should come before b in the order; missing tracks come last either way.
bool Before(CKorvantaDoc* document, int a, int b, int by, int order) {
  CSeq* seq = document->GetSeq();
  CTrack* ta = seq->GetTrack(a);
  CTrack* tb = seq->GetTrack(b);
  const bool ascending = order == kAscending;
  if (by == kByName) {
    if (ta == nullptr || tb == nullptr) return ta != nullptr && tb == nullptr;
    const int c = std::strcmp(ta->GetName(), tb->GetName());
    return ascending ? c < 0 : c > 0;
  }
  const std::int32_t missing = ascending ? INT_MAX : INT_MIN;
  const std::int32_t ka = ta != nullptr ? SortKey(document, ta, a, by) : missing;
  const std::int32_t kb = tb != nullptr ? SortKey(document, tb, b, by) : missing;
  return ascending ? ka < kb : ka > kb;
}

// Loop data of a stretchable audio event for the clip, its start at the time and its length.
void ApplyGroove(CStream* stream, CAudEvent* audio, const CXTime& time) {
  if (audio->GetStretchable()) {
    stream->CreateLoopRemix();
    if (CStreamLoopRemix* remix = stream->GetLoopRemix()) {
      const CAudEvent::LoopProps& loop = audio->GetLoopProps();
      remix->SetLoopEnabled(1);
      remix->SetGrooveClip(1);
      remix->SetTransposable(loop.transposable);
      remix->SetBeatsAndTempo(loop.beats, loop.origBpm);
      remix->SetRefPitch(loop.refPitch);
      CLoopMarkerManager& markers = remix->GetMarkers();
      CArray<LONG, LONG> positions;
      CArray<float, float> strengths;
      audio->BuildTransientList(positions, strengths);
      const double perSample = audio->GetUTicksPerSample();
      const LONG duration = audio->GetDuration();
      for (INT_PTR i = positions.GetSize() - 1; i >= 0; --i) {
        const LONG p = positions[i];
        if (p > 0 && p < duration)
          markers.AddMarker(CLoopMarkerManager::kAutomatic, static_cast<LONGLONG>(p * perSample), 0, 0, -1);
      }
      const bool header = audio->HasStretchHeader() != 0;
      if (positions.GetSize() == 0 && !header) {
        remix->SetSliceDivision(4);
        remix->SetTransientSensitivity(100);
      }
      if (!(header && positions.GetSize() == 0)) markers.RebuildUserAndDeletedLists();
      audio->ClearTransientArray();
    }
  }
  stream->SetStart(time);
  CStreamLoopRemix* remix = stream->GetLoopRemix();
  if (remix != nullptr && remix->IsLoopEnabled()) {
    CXTime length(stream->GetSeq() != nullptr ? stream->GetSeq()->GetTimeServer() : nullptr,
                  static_cast<TIME>(static_cast<LONGLONG>(remix->GetBeats()) * 960));
    stream->SetLength(length);
  }
}

// A clip in the track holding the audio at the time, named; null on failure (nothing left).
CStream* MakeAudioClip(CTrack* track, const char* name, CAudEvent* audio, const CXTime& time) {
  CSeq* seq = track->GetSeq();
  CStream* stream = CStream::Create(track, 1, 0);
  if (stream == nullptr) return nullptr;
  CEvent event(*audio);
  if (event.GetAudEvent() == nullptr) {
    CStream::Destroy(stream);
    return nullptr;
  }
  event.SetTimeUTicks(0);
  stream->SetStart(time);
  if (stream->InsertEventAt(0, &event) == 0) {
    CStream::Destroy(stream);
    return nullptr;
  }
  CXTime length(seq->GetTimeServer(), static_cast<TIME>(0));
  event.ComputeDuration(&length, 0);
  stream->SetLength(length);
  stream->SetName(name != nullptr ? name : "");
  ApplyGroove(stream, audio, time);
  return stream;
}

}  // namespace

void InstallSortPrompt(SortPrompt prompt) { StoredSortPrompt() = std::move(prompt); }
void InstallClonePrompt(ClonePrompt prompt) { StoredClonePrompt() = std::move(prompt); }

void GetSortOptions(std::int32_t* sortBy, std::int32_t* order) {
  *sortBy = Sort().key.m_int.m_value;
  *order = Sort().order.m_int.m_value;
}
void SetSortOptions(std::int32_t sortBy, std::int32_t order) {
  Sort().key.m_int.m_value = sortBy;
  Sort().order.m_int.m_value = order;
}
CloneOptions& MenuCloneOptions() {
  static CloneOptions options;
  return options;
}
CloneOptions& ScriptCloneOptions() {
  static CloneOptions options;
  return options;
}

int NextFreeIndexAbove(CKorvantaDoc* document, int current) {
  CSeq* seq = document->GetSeq();
  int index = current + 1;
  while (index <= kLastOrdinary && seq->GetTrack(index) != nullptr) ++index;
  return index;
}

BOOL OpenPlaceAndRun(CKorvantaDoc* document, CUndoComposite* composite, int index, CCommand* portCommand,
                     CSelection* selection) {
  if (composite == nullptr) {
    delete portCommand;
    return FALSE;
  }
  auto fail = [composite] {
    composite->UndoAndClear();
    return FALSE;
  };
  auto* shift = new (std::nothrow) CCmdTrackShift(document, index, 1);
  if (shift == nullptr || portCommand == nullptr) {
    delete shift;
    delete portCommand;
    return fail();
  }
  if (!shift->Shift(index, 1) || !shift->CanUndo() || !composite->Add(shift)) {
    if (shift->CanUndo()) shift->Undo();
    delete shift;
    delete portCommand;
    return fail();
  }
  if (selection == nullptr || !portCommand->Execute(selection) || !portCommand->CanUndo() ||
      !composite->Add(portCommand)) {
    if (portCommand->CanUndo()) portCommand->Undo();
    delete portCommand;
    return fail();
  }
  return TRUE;
}

BOOL InsertAudioTrack(CKorvantaDoc* document, CUndoComposite* composite, int index, const char* name, int port,
                      double volume, double pan, CAudEvent* audio, const CXTime& time) {
  if (document == nullptr || composite == nullptr) return FALSE;
  auto fail = [composite] {
    composite->UndoAndClear();
    return FALSE;
  };
  auto* portCommand = new (std::nothrow) CCmdTrackPort(index);
  if (portCommand == nullptr) return fail();
  portCommand->m_audioPort = document->CanAddAudioTrack() ? port : 0;
  portCommand->m_midiPort = portCommand->m_audioPort;
  CDocSelection* holder = document->GetDocSelection();
  if (!OpenPlaceAndRun(document, composite, index, portCommand, holder != nullptr ? holder->GetSelection() : nullptr))
    return FALSE;
  document->RebuildTrackMap();
  document->SetCurrentTrack(index, TRUE);
  CTrack* track = document->FindSeqTrack(index);
  if (track == nullptr) return fail();
  track->SetPort(port);
  track->SetName(name != nullptr ? name : "");
  track->GetStrip().SetVolume(volume);
  track->GetStrip().SetPan(pan);
  if (audio == nullptr || MakeAudioClip(track, name, audio, time) == nullptr) return fail();
  return TRUE;
}

BOOL AddAudioClip(CStream** clip, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                  const CXTime& time) {
  if (clip != nullptr) *clip = nullptr;
  auto fail = [composite] {
    if (composite != nullptr) {
      composite->UndoAndClear();
      delete composite;
    }
    WarnNoMemory();
    return FALSE;
  };
  if (track == nullptr || composite == nullptr || audio == nullptr) return fail();
  CSeq* seq = track->GetSeq();
  if (seq == nullptr || CKorvantaDoc::FromSeq(seq) == nullptr) return fail();
  CStream* stream = MakeAudioClip(track, name, audio, time);
  if (stream == nullptr) return fail();
  auto* action = new (std::nothrow) CCreateStream(stream);
  if (action == nullptr || !action->Do(nullptr) || !composite->Add(action)) {
    delete action;
    CStream::Destroy(stream);
    return fail();
  }
  if (clip != nullptr) *clip = stream;
  return TRUE;
}

}  // namespace kv::tracklist

using namespace kv::tracklist;

// ---- delete tracks -------------------------------------------------------------------------------

namespace {
// Duplicates what a delete or a wipe changes: for every track of the project's own sequence that
// is selected or current, its clips (a track without clips itself when `wholeTrack`).
BOOL DupeTargets(CSelection* selection, CDuperSwapper* snapshot, bool wholeTrack) {
  if (selection == nullptr || snapshot == nullptr) return FALSE;
  CKorvantaDoc* document = selection->GetDocument();
  CSeq* seq = document != nullptr ? document->GetSeq() : selection->GetSeq();
  if (seq == nullptr) return FALSE;
  const int current = document != nullptr ? document->GetCurrentTrack() : -1;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    if (!seq->m_tracks.GetEntryAt(i, &index, &track) || track == nullptr) continue;
    if (!selection->IsTrackSelected(index) && index != current) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    if (streams->GetCount() == 0 && wholeTrack && snapshot->DupeTrack(track) == nullptr) return FALSE;
    for (int s = 0; s < streams->GetCount(); ++s)
      if (snapshot->DupeStream(streams->GetItem(s)) == nullptr) return FALSE;
  }
  return TRUE;
}
}  // namespace

BOOL CCmdTrackKill::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  return DupeTargets(selection, snapshot, true);
}

BOOL CCmdTrackKill::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  auto* trk = dynamic_cast<CTrkEvtSelection*>(working);
  if (trk != nullptr && trk->GetTrackSet().GetCount() > 0) return working->ForEachSelectedTrack(this);
  CKorvantaDoc* document = working->GetDocument();
  CSeq* seq = working->GetSeq();
  if (document == nullptr || seq == nullptr) return FALSE;
  CTrack* track = seq->GetTrack(document->GetCurrentTrack());
  if (track == nullptr) return FALSE;
  return Visit(working, track) == 1 ? TRUE : FALSE;
}

int CCmdTrackKill::Visit(CSelection*, CTrack* track) {
  if (track->IsHidden()) return 0;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) ForgetStream(streams->GetItem(i));
  ForgetTrack(track);
  CTrack::Destroy(track);
  return 1;
}

// ---- shift ---------------------------------------------------------------------------------------

std::string CCmdTrackShift::GetName() { return kv::undo::ResourceName(16549, "Spur einfügen"); }

BOOL CCmdTrackShift::Undo() {
  if (!Shift(m_nFirst + m_nOffset, -m_nOffset)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdTrackShift::Redo() { return Shift(m_nFirst, m_nOffset); }

BOOL CCmdTrackShift::Shift(int first, int offset) {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  CTransportEditGuard guard(seq);
  const auto tracks = OrdinaryTracks(seq);
  KVComPtr<IAutomationDoc> automation = AutomationOf(m_pDoc);
  if (automation.Get() == nullptr) return FALSE;
  Steps steps;
  if (offset > 0) {
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
      if (it->first >= first) steps.emplace_back(it->second, it->first + offset);
  } else {
    for (const auto& [index, track] : tracks)
      if (index >= first && index != CTrack::kHiddenIndex) steps.emplace_back(track, index + offset);
  }
  // Every step is checked before the containers move: a refused one would leave its track behind.
  for (const auto& step : steps)
    if (step.second > kLastOrdinary) return FALSE;
  if (!StepsFit(seq, steps)) return FALSE;
  if (offset < 0 && !EnsureContainers(automation.Get(), first + offset, first)) return FALSE;
  GUID category = CONTAINER_TRACK;
  const HRESULT hr = offset > 0 ? automation->InsertContainers(&category, first, offset)
                                : automation->DeleteContainers(&category, first + offset, -offset);
  if (FAILED(hr)) return FALSE;
  RunSteps(steps);
  m_pDoc->RebuildTrackMap();
  m_pDoc->NotifyViews(nullptr, kv::hint::kTracksShifted,
                      static_cast<LONG>((static_cast<std::uint32_t>(offset) << 16) |
                                        (static_cast<std::uint32_t>(first) & 0xFFFF)));
  m_state = kDone;
  return TRUE;
}

// ---- move ----------------------------------------------------------------------------------------

std::string CCmdMoveTrack::GetName() { return kv::undo::ResourceName(16547, "Ziehen und verschieben"); }

BOOL CCmdMoveTrack::Apply(const TrackTable& table) {
  if (!ApplyReorder(m_pDoc, table, kParkBase)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdMoveTrack::Create(CKorvantaDoc* document, const TrackTable& table) {
  auto* action = new (std::nothrow) CCmdMoveTrack(document, table);
  if (action == nullptr) return FALSE;
  if (action->Apply(table) && File(document, action)) return TRUE;
  delete action;
  return FALSE;
}

BOOL CCmdMoveTrack::Undo() {
  if (!ApplyReorder(m_pDoc, Inverse(m_table, 2048), kParkBase)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdMoveTrack::Redo() { return Apply(m_table); }

// ---- sort ----------------------------------------------------------------------------------------

std::string CSortTracks::GetName() { return MenuName(32932, "Sortieren"); }

BOOL CSortTracks::Apply(const TrackTable& table) {
  if (m_pDoc == nullptr) return FALSE;
  if (!ApplyReorder(m_pDoc, table, m_nCount)) return FALSE;
  const int current = m_pDoc->GetCurrentTrack();
  if (current >= 0 && current < 2048) m_pDoc->SetCurrentTrack(table[static_cast<std::size_t>(current)], FALSE);
  const int echo = m_pDoc->GetMidiEchoTrack();
  if (echo >= 0 && echo < 2048) m_pDoc->UpdateMidiEchoTrack(table[static_cast<std::size_t>(echo)]);
  m_state = kDone;
  return TRUE;
}

BOOL CSortTracks::Create(CKorvantaDoc* document, const TrackTable& table, int count) {
  auto* action = new (std::nothrow) CSortTracks(document, table, count);
  if (action == nullptr) return FALSE;
  if (action->Apply(table) && File(document, action)) return TRUE;
  delete action;
  return FALSE;
}

BOOL CSortTracks::Undo() {
  TrackTable inverse = Inverse(m_table, m_nCount);
  if (!Apply(inverse)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CSortTracks::Redo() { return Apply(m_table); }

void SortTracks(CKorvantaDoc* document, int sortBy, int order) {
  if (document == nullptr || document->GetSeq() == nullptr) return;
  kv::CWaitCursorScope wait;
  const int n = static_cast<int>(document->GetTrackMap().size());
  std::vector<int> sorted(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) sorted[static_cast<std::size_t>(k)] = k;
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (Before(document, sorted[static_cast<std::size_t>(j)], sorted[static_cast<std::size_t>(best)], sortBy, order))
        best = j;
    std::swap(sorted[static_cast<std::size_t>(i)], sorted[static_cast<std::size_t>(best)]);
  }
  TrackTable table{};
  for (int i = 0; i < 2048; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  for (int k = 0; k < n; ++k) table[static_cast<std::size_t>(sorted[static_cast<std::size_t>(k)])] = static_cast<std::int16_t>(k);
  if (!CSortTracks::Create(document, table, n)) WarnNoMemory();
}

void OnSortTracks(CKorvantaDoc* document) {
  std::int32_t by = 0;
  std::int32_t order = 0;
  GetSortOptions(&by, &order);
  BOOL ok = FALSE;
  if (const SortPrompt& prompt = StoredSortPrompt()) {
    ok = prompt(&by, &order);
  } else {
    CSortTracksDlg dialog(&Sort().key, &Sort().order, nullptr);
    ok = dialog.DoModal() == IDOK ? TRUE : FALSE;
    GetSortOptions(&by, &order);
  }
  if (!ok) return;
  SetSortOptions(by, order);
  SortTracks(document, by, order);
}

// ---- duplicate -----------------------------------------------------------------------------------

std::string CCloneTrack::GetName() { return MenuName(32929, "Duplizieren"); }

BOOL CCloneTrack::Create(CKorvantaDoc* document, int index, CTrack* source, BOOL events, BOOL properties, BOOL effects,
                         BOOL link) {
  auto* action = new (std::nothrow) CCloneTrack(document, index, source, events, properties, effects, link);
  if (action == nullptr) return FALSE;
  if (action->Redo() && File(document, action)) return TRUE;
  delete action;
  return FALSE;
}

BOOL CCloneTrack::Redo() {
  CSeq* seq = m_pDoc->GetSeq();
  CTransportEditGuard guard(seq);
  const int mode = !m_bEvents ? 0 : (m_bLink ? 1 : 2);
  if (m_pSource == nullptr || m_pSource->Duplicate(seq, mode, m_bProperties, 0, m_nIndex, m_bEffects) == nullptr) {
    WarnNoMemory();
    return FALSE;
  }
  m_pDoc->RebuildTrackMap();
  m_pDoc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{m_nIndex});
  m_state = kDone;
  return TRUE;
}

BOOL CCloneTrack::Undo() {
  CSeq* seq = m_pDoc->GetSeq();
  CTransportEditGuard guard(seq);
  if (CTrack* track = seq->GetTrack(m_nIndex)) {
    m_pDoc->NotifyViews(nullptr, kv::hint::kTrackRemoved, LONG{m_nIndex});
    CTrack::Destroy(track);
    m_pDoc->RebuildTrackMap();
    m_state = kUndone;
  }
  return TRUE;
}

void CloneTrack(CKorvantaDoc* document, BOOL events, BOOL properties, BOOL effects, BOOL link, int index) {
  if (document == nullptr || document->GetSeq() == nullptr) return;
  if (index < 0 || index > 2047 || (!events && !properties && !effects)) return;
  CSeq* seq = document->GetSeq();
  CTrack* destination = seq->GetTrack(index);
  if (events && destination != nullptr) {
    kv::doc::ShowWarning(
        kv::doc::Text(16385, "Duplizierte Events können nicht in eine aufgenommene Spur kopiert werden."));
    return;
  }
  CTrack* source = seq->GetTrack(document->GetCurrentTrack());
  if (source == nullptr) return;
  if (!events && !effects && destination != nullptr) {
    auto* action = new (std::nothrow) CUndoDupeAndSwap(32929, document);
    CDocSelection* holder = document->GetDocSelection();
    CSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
    CTrack* working = nullptr;
    bool ok = action != nullptr && selection != nullptr && action->MakeSnapshot(selection) &&
              (working = action->GetSnapshot()->DupeTrack(destination)) != nullptr;
    if (ok) {
      source->CopyPropertiesTo(working);
      ok = action->Commit() != FALSE;
    }
    if (!ok) {
      delete action;
      WarnNoMemory();
      return;
    }
  } else if (!CCloneTrack::Create(document, index, source, events, properties, effects, link)) {
    return;
  }
  if (properties) {
    document->NotifyViews(nullptr, 7, LONG{index});
    document->NotifyViews(nullptr, 10, LONG{index});
  }
  document->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{link ? -1 : index});
}

namespace {
// The duplicate's dialog on an option record: the events choice offered only with clips. The
// index to use goes to *index; FALSE on Cancel or without a current track.
BOOL AskClone(CKorvantaDoc* document, CloneOptions& options, int* index, CTrack** source) {
  CSeq* seq = document->GetSeq();
  *source = seq != nullptr ? seq->GetTrack(document->GetCurrentTrack()) : nullptr;
  if (*source == nullptr) return FALSE;
  const BOOL hasClips = (*source)->GetStreams()->GetCount() > 0 ? TRUE : FALSE;
  options.events = hasClips;
  *index = NextFreeIndexAbove(document, document->GetCurrentTrack());
  BOOL ok = FALSE;
  if (const ClonePrompt& prompt = StoredClonePrompt()) {
    ok = prompt(&options);
  } else {
    CPropBool events(options.events != 0), properties(options.properties != 0), effects(options.effects != 0),
        link(options.link != 0);
    CCloneDlg dialog(&events, &properties, &effects, &link, nullptr);
    ok = dialog.DoModal() == IDOK ? TRUE : FALSE;
    if (ok) {
      options.events = events.m_value ? TRUE : FALSE;
      options.properties = properties.m_value ? TRUE : FALSE;
      options.effects = effects.m_value ? TRUE : FALSE;
      options.link = link.m_value ? TRUE : FALSE;
    }
  }
  if (!ok) return FALSE;
  if (!hasClips) options.events = FALSE;
  return TRUE;
}

// The proposed index is the hidden track's when every ordinary one above is taken: refused.
bool RefuseHiddenIndex(int index) {
  if (index <= kLastOrdinary) return false;
  kv::doc::ShowWarning(kv::doc::Text(16408, "Neue Spur kann nicht zugeordnet werden"));
  return true;
}
}  // namespace

BOOL OnTrackClone(CKorvantaDoc* document) {
  if (document == nullptr) return FALSE;
  CloneOptions& options = MenuCloneOptions();
  int index = -1;
  CTrack* source = nullptr;
  if (!AskClone(document, options, &index, &source)) return FALSE;
  ScriptEcho("(TrackClone)");
  if (RefuseHiddenIndex(index)) return TRUE;
  CloneTrack(document, options.events, options.properties, options.effects, options.link, index);
  return TRUE;
}

kv::undo::ScriptValue CloneTrackScript(CKorvantaDoc* document, int count, const void* items, void* context) {
  if (document == nullptr || document->GetSeq() == nullptr ||
      document->GetSeq()->GetTrack(document->GetCurrentTrack()) == nullptr)
    return {};
  if (count <= 1) {
    CloneOptions& options = ScriptCloneOptions();
    int index = -1;
    CTrack* source = nullptr;
    if (!AskClone(document, options, &index, &source)) return {};
    if (RefuseHiddenIndex(index)) return {};
    CloneTrack(document, options.events, options.properties, options.effects, options.link, index);
    return {};
  }
  // A statement with arguments names no index to duplicate into: it is refused, not passed as done.
  (void)items;
  KalErrorWrongArgCount(context);
  return {};
}

// ---- delete events -------------------------------------------------------------------------------

BOOL CCmdTrackWipe::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  return DupeTargets(selection, snapshot, false);
}

BOOL CCmdTrackWipe::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  CKorvantaDoc* document = working->GetDocument();
  auto* trk = dynamic_cast<CTrkEvtSelection*>(working);
  if (trk != nullptr && trk->GetTrackSet().GetCount() > 0) {
    if (!working->ForEachSelectedTrack(this)) return FALSE;
  } else {
    CSeq* seq = working->GetSeq();
    CTrack* track = seq != nullptr && document != nullptr ? seq->GetTrack(document->GetCurrentTrack()) : nullptr;
    if (track == nullptr) return FALSE;
    Visit(working, track);
  }
  if (document != nullptr) {
    const int current = document->GetCurrentTrack();
    for (int index = 0; index <= 2047; ++index)
      if (working->IsTrackSelected(index) || index == current)
        document->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{index});
  }
  return TRUE;
}

int CCmdTrackWipe::Visit(CSelection*, CTrack* track) {
  KVArray<CStream*>* streams = track->GetStreams();
  while (streams->GetCount() > 0) {
    CStream* clip = streams->GetItem(0);
    ForgetStream(clip);
    CStream::Destroy(clip);
  }
  streams->RemoveAll();
  return kVisitNext;
}
