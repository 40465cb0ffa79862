// The groove-clip command and its creators.
#include "edit/doccmds/loopremix.h"

#include <memory>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/loopmarkers.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/doccmds/clipcmds.h"
#include "midi/transportedit.h"

namespace {

struct KindName {
  UINT id;
  const char* text;
};
// By kind.
constexpr KindName kNames[] = {{18303, "Timing-Markierung hinzufügen"},
                               {18304, "Timing-Markierung löschen"},
                               {18306, "Timing-Markierung deaktivieren"},
                               {18305, "Timing-Markierung aktivieren"},
                               {18307, "Timing-Markierung verschieben"},
                               {18308, "Automatische Vorgabe-Markierungen"},
                               {18295, "Clip beschneiden"},
                               {18295, "Clip beschneiden"},
                               {18311, "Clip-Schleife"},
                               {18313, "Clip-Dehnung"},
                               {18312, "Clip-Transposition"},
                               {18293, "Groove-Clip-Eigenschaften"},
                               {18293, "Groove-Clip-Eigenschaften"},
                               {18293, "Groove-Clip-Eigenschaften"},
                               {18293, "Groove-Clip-Eigenschaften"},
                               {18293, "Groove-Clip-Eigenschaften"},
                               {18293, "Groove-Clip-Eigenschaften"}};

void RegisterNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {18303, "Timing-Markierung hinzufügen"},   {18304, "Timing-Markierung löschen"},
        {18306, "Timing-Markierung deaktivieren"}, {18305, "Timing-Markierung aktivieren"},
        {18307, "Timing-Markierung verschieben"},  {18308, "Automatische Vorgabe-Markierungen"},
        {18295, "Clip beschneiden"},               {18311, "Clip-Schleife"},
        {18313, "Clip-Dehnung"},                   {18312, "Clip-Transposition"},
        {18293, "Groove-Clip-Eigenschaften"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

CXTime UTicksOn(CStream* clip, LONGLONG uticks) { return CXTime(clip->GetTimeConverter(), XTimeUTicks{uticks}); }

// A fresh loop: the audio the window hides goes, the markers start over.
CStreamLoopRemix* FreshLoopData(CStream* clip) {
  if (clip->GetLoopRemix() == nullptr) clip->CreateLoopRemix();
  (void)clip->TrimAudioToClip();
  CStreamLoopRemix* remix = clip->GetLoopRemix();
  if (remix != nullptr) remix->GetMarkers().RemoveAllMarkers();
  return remix;
}

void SetMarkerParams(CStreamLoopRemix* remix, int first, int second) {
  remix->SetSliceDivision(first);
  remix->SetTransientSensitivity(second);
  remix->GetMarkers().SliceAtMarkers();
}

}  // namespace

CCmdLoopRemix::CCmdLoopRemix(const LoopRemixParams* params, int kind) : m_kind(kind) {
  RegisterNames();
  if (params != nullptr) {
    m_p = *params;
  } else {
    m_p.pitchRatio = 1.0;
  }
}

std::string CCmdLoopRemix::GetName() {
  if (m_kind < 0 || m_kind > kAll) return {};
  return kv::undo::ResourceName(kNames[m_kind].id, kNames[m_kind].text);
}

void CCmdLoopRemix::RefreshPitchAfterSwap() {
  if (m_pClip != nullptr && m_pClip->IsGrooveClip() != 0)
    if (CStreamLoopRemix* remix = m_pClip->GetLoopRemix()) remix->ApplyToAudioEvents();
}

BOOL CCmdLoopRemix::Undo() {
  CTransportEditGuard guard(m_pClip != nullptr ? m_pClip->GetSeq() : nullptr);
  if (!CCommand::Undo()) return FALSE;
  RefreshPitchAfterSwap();
  return TRUE;
}

BOOL CCmdLoopRemix::Redo() {
  CTransportEditGuard guard(m_pClip != nullptr ? m_pClip->GetSeq() : nullptr);
  if (!CCommand::Redo()) return FALSE;
  RefreshPitchAfterSwap();
  return TRUE;
}

BOOL CCmdLoopRemix::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  m_pWork = snapshot != nullptr && m_pClip != nullptr ? snapshot->DupeStream(m_pClip) : nullptr;
  return m_pWork != nullptr ? TRUE : FALSE;
}

BOOL CCmdLoopRemix::DoIt(CSelection*) {
  CStream* clip = m_pWork;
  if (clip == nullptr) return FALSE;
  CStreamLoopRemix* remix = clip->GetLoopRemix();
  const bool groove = clip->IsGrooveClip() != 0;
  const bool loops = clip->IsLoopEnabled() != 0;
  // The marker and groove settings act on a clip stretched to the project tempo only.
  const bool grooveOnly = (m_kind >= kAddMarker && m_kind <= kDefaultMarkers) || (m_kind >= kFollowPitch && m_kind <= kMarkerParams);
  if (grooveOnly && (!groove || remix == nullptr)) return TRUE;
  CLoopMarkerManager* markers = remix != nullptr ? &remix->GetMarkers() : nullptr;
  switch (m_kind) {
    case kAddMarker:
      // Marker positions come as samples of the clip's audio; the list keeps UTicks.
      markers->AddMarker(CLoopMarkerManager::kUser, markers->SamplesToUTicks(static_cast<LONG>(m_p.markerTime)), 0, 0, 0);
      markers->SliceAtMarkers();
      break;
    case kDeleteMarker:
      markers->DeleteMarker(m_p.markerIndex);
      markers->SliceAtMarkers();
      break;
    case kDisableMarker:
      markers->SetDeleted(m_p.markerIndex);
      markers->SliceAtMarkers();
      break;
    case kEnableMarker:
      markers->SetEnabled(m_p.markerIndex);
      markers->SliceAtMarkers();
      break;
    case kMoveMarker:
      markers->MoveMarker(m_p.markerIndex, m_p.markerTime > 0 ? markers->SamplesToUTicks(static_cast<LONG>(m_p.markerTime)) : 0);
      markers->SliceAtMarkers();
      break;
    case kDefaultMarkers:
      markers->PurgeMovedAndDeleted();
      markers->SliceAtMarkers();
      break;
    case kExtent:
      clip->SetStartOffset(UTicksOn(clip, m_p.markerTime));
      clip->SetLength(UTicksOn(clip, m_p.length));
      break;
    case kLength:
      clip->SetLength(UTicksOn(clip, m_p.length));
      break;
    case kLooping:
      if (m_p.loopOn != 0) {
        if (groove && !loops && remix != nullptr) remix->UnmakeGrooveClip();
        CStreamLoopRemix* fresh = FreshLoopData(clip);
        if (fresh == nullptr) return FALSE;
        int beats = 0;
        double tempo = 0.0;
        clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
        m_p.beats = beats;
        m_p.originalTempo = tempo;
        fresh->MakeLoop(static_cast<std::uint32_t>(beats));
        SetMarkerParams(fresh, 4, 90);
      } else if (groove && remix != nullptr) {
        remix->UnmakeLoop();
      }
      clip->SyncFadesFromClip(1);
      break;
    case kStretching:
      if (m_p.stretchOn != 0) {
        if (loops && remix != nullptr) remix->UnmakeLoop();
        CStreamLoopRemix* fresh = FreshLoopData(clip);
        if (fresh == nullptr) return FALSE;
        int beats = 0;
        double tempo = 0.0;
        clip->GetLoopBeatsAndTempo(&beats, &tempo, 1);
        m_p.beats = beats;
        m_p.originalTempo = tempo;
        fresh->MakeGrooveClip(tempo);
        SetMarkerParams(fresh, 0, 90);
      } else if (groove && remix != nullptr) {
        remix->UnmakeGrooveClip();
      }
      clip->SyncFadesFromClip(1);
      break;
    case kFollowPitch:
      remix->SetTransposable(m_p.followPitch);
      remix->ApplyToAudioEvents();
      break;
    case kBeatsAndTempo:
      remix->SetBeatsAndTempo(static_cast<std::uint32_t>(m_p.beats), m_p.originalTempo);
      break;
    case kReferenceNote:
      remix->SetRefPitch(static_cast<std::uint32_t>(m_p.refNote));
      remix->ApplyToAudioEvents();
      break;
    case kOriginalTempo:
      remix->SetOrigTempo(m_p.originalTempo);
      break;
    case kPitch:
      remix->SetFinePitch(m_p.pitchRatio);
      remix->ApplyToAudioEvents();
      break;
    case kMarkerParams:
      SetMarkerParams(remix, m_p.markerParam1, m_p.markerParam2);
      break;
    case kAll: {
      bool loopChange = false, beatsChange = false, tempoChange = false;
      if (m_p.loopOn == 0 && loops && remix != nullptr) {
        remix->UnmakeLoop();
        loopChange = true;
      } else if (m_p.stretchOn == 0 && groove && remix != nullptr) {
        remix->UnmakeGrooveClip();
        loopChange = true;
      } else if (m_p.loopOn != 0 && !loops && groove && remix != nullptr) {
        remix->UnmakeGrooveClip();
        loopChange = true;
      }
      if (m_p.loopOn != 0 && clip->IsLoopEnabled() == 0) {
        CStreamLoopRemix* fresh = FreshLoopData(clip);
        if (fresh == nullptr) return FALSE;
        fresh->MakeLoop(static_cast<std::uint32_t>(m_p.beats));
        SetMarkerParams(fresh, 4, 80);
        loopChange = true;
      } else if (m_p.stretchOn != 0 && clip->IsGrooveClip() == 0) {
        CStreamLoopRemix* fresh = FreshLoopData(clip);
        if (fresh == nullptr) return FALSE;
        fresh->MakeGrooveClip(m_p.originalTempo);
        SetMarkerParams(fresh, 0, 90);
        loopChange = true;
      }
      remix = clip->GetLoopRemix();
      if (remix != nullptr && clip->IsGrooveClip() != 0) {
        remix->SetTransposable(m_p.followPitch);
        if (static_cast<std::uint32_t>(m_p.beats) != remix->GetBeats() && !loopChange && clip->IsLoopEnabled() != 0) {
          remix->SetBeatsAndTempo(static_cast<std::uint32_t>(m_p.beats), m_p.originalTempo);
          beatsChange = true;
        }
        remix->SetRefPitch(static_cast<std::uint32_t>(m_p.refNote));
        if (m_p.originalTempo != remix->GetOrigBPM() && !loopChange && clip->IsLoopEnabled() == 0) {
          remix->SetOrigTempo(m_p.originalTempo);
          tempoChange = true;
        }
        remix->SetFinePitch(m_p.pitchRatio);
        remix->GetMarkers().SliceAtMarkers();
      }
      clip->SetName(m_p.name.c_str());
      clip->SetColor(m_p.color);
      if (m_p.start >= 0) clip->MoveOffsetStart(UTicksOn(clip, m_p.start));
      if (!loopChange && !beatsChange && !tempoChange) {
        if (m_p.length >= 0) clip->SetLength(UTicksOn(clip, m_p.length));
        kv::clips::SetClipAnchor(clip, m_p.anchor);
      }
      clip->SyncFadesFromClip(1);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

BOOL CCmdLoopRemix::RunOnClip(CStream* clip, CKorvantaDoc* document) {
  m_pClip = clip;
  CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr;
  if (clip == nullptr || holder == nullptr || holder->GetSelection() == nullptr) return FALSE;
  CTransportEditGuard guard(document->GetSeq());
  return Execute(holder->GetSelection()) && CanUndo() ? TRUE : FALSE;
}

namespace kv::clips {

namespace {
void SelectRemixedClip(CStream* clip, CKorvantaDoc* document) {
  CDocSelection* holder = document->GetDocSelection();
  CTrkEvtSelection* selection = holder->GetSelection();
  if (!selection->IsEventSelectionEmpty()) selection->DeselectAll();
  selection->SelectAllEvents(clip);
  holder->NotifyChanged(nullptr);
}
}  // namespace

BOOL RunLoopRemix(CStream* clip, const LoopRemixParams& params, int kind, CKorvantaDoc* document) {
  if (clip == nullptr || clip->GetAudioEventCount() < 1 || document == nullptr) return FALSE;
  auto command = std::make_unique<CCmdLoopRemix>(&params, kind);
  if (!command->RunOnClip(clip, document)) return FALSE;
  document->GetUndoHistory().Add(command.release());
  document->SetModifiedFlag(TRUE);
  SelectRemixedClip(clip, document);
  return TRUE;
}

namespace {
// The record's defaults with the creator's values, run as the kind.
template <class Fill>
BOOL Create(CStream* clip, int kind, CKorvantaDoc* document, Fill fill) {
  LoopRemixParams p;
  fill(p);
  return RunLoopRemix(clip, p, kind, document);
}
using K = CCmdLoopRemix;
}  // namespace

BOOL AddTimingMarker(CStream* clip, LONG low, LONG high, CKorvantaDoc* document) {
  const auto at = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<ULONG>(high)) << 32) | static_cast<ULONG>(low));
  return Create(clip, K::kAddMarker, document, [&](LoopRemixParams& p) { p.markerTime = at; });
}
BOOL DeleteTimingMarker(CStream* clip, int index, CKorvantaDoc* document) {
  return Create(clip, K::kDeleteMarker, document, [&](LoopRemixParams& p) { p.markerIndex = index; });
}
BOOL DisableTimingMarker(CStream* clip, int index, CKorvantaDoc* document) {
  return Create(clip, K::kDisableMarker, document, [&](LoopRemixParams& p) { p.markerIndex = index; });
}
BOOL EnableTimingMarker(CStream* clip, int index, CKorvantaDoc* document) {
  return Create(clip, K::kEnableMarker, document, [&](LoopRemixParams& p) { p.markerIndex = index; });
}
BOOL MoveTimingMarker(CStream* clip, int index, LONGLONG position, CKorvantaDoc* document) {
  return Create(clip, K::kMoveMarker, document, [&](LoopRemixParams& p) { p.markerIndex = index, p.markerTime = position; });
}
BOOL SetDefaultTimingMarkers(CStream* clip, CKorvantaDoc* document) {
  return Create(clip, K::kDefaultMarkers, document, [](LoopRemixParams&) {});
}
BOOL SetLoopClipExtent(CStream* clip, LONGLONG offset, LONGLONG length, CKorvantaDoc* document) {
  return Create(clip, K::kExtent, document, [&](LoopRemixParams& p) { p.markerTime = offset, p.length = length; });
}
BOOL SetLoopClipLength(CStream* clip, LONGLONG length, CKorvantaDoc* document) {
  return Create(clip, K::kLength, document, [&](LoopRemixParams& p) { p.length = length; });
}
BOOL SetClipLooping(CStream* clip, BOOL on, CKorvantaDoc* document) {
  return Create(clip, K::kLooping, document, [&](LoopRemixParams& p) { p.loopOn = on ? 1 : 0; });
}
BOOL SetClipStretching(CStream* clip, BOOL on, CKorvantaDoc* document) {
  return Create(clip, K::kStretching, document, [&](LoopRemixParams& p) { p.stretchOn = on ? 1 : 0; });
}
BOOL SetGrooveBeatsAndTempo(CStream* clip, int beats, double tempo, CKorvantaDoc* document) {
  return Create(clip, K::kBeatsAndTempo, document, [&](LoopRemixParams& p) { p.beats = beats, p.originalTempo = tempo; });
}
BOOL SetGrooveReferenceNote(CStream* clip, int note, CKorvantaDoc* document) {
  return Create(clip, K::kReferenceNote, document, [&](LoopRemixParams& p) { p.refNote = note; });
}
BOOL SetGrooveOriginalTempo(CStream* clip, double tempo, CKorvantaDoc* document) {
  return Create(clip, K::kOriginalTempo, document, [&](LoopRemixParams& p) { p.originalTempo = tempo; });
}
BOOL TransposeGrooveClip(CStream* clip, double ratio, CKorvantaDoc* document) {
  return Create(clip, K::kPitch, document, [&](LoopRemixParams& p) { p.pitchRatio = ratio; });
}
BOOL SetGrooveMarkerParams(CStream* clip, int first, int second, CKorvantaDoc* document) {
  return Create(clip, K::kMarkerParams, document, [&](LoopRemixParams& p) { p.markerParam1 = first, p.markerParam2 = second; });
}
BOOL SetGrooveClipProperties(CStream* clip, const LoopRemixParams& params, CKorvantaDoc* document) {
  return RunLoopRemix(clip, params, K::kAll, document);
}

LONG GetClipAnchor(CStream* clip) {
  LONG samples = 0;
  IClip* object = clip != nullptr ? clip->GetClipPtr() : nullptr;
  if (object == nullptr || FAILED(object->GetContentOffset(&samples))) return 0;
  return samples;
}

void SetClipAnchor(CStream* clip, LONG samples) {
  IClip* object = clip != nullptr ? clip->GetClipPtr() : nullptr;
  if (object != nullptr) (void)object->SetContentOffset(samples);
}

}  // namespace kv::clips
