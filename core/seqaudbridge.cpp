#include "core/seqaudbridge.h"

#include <cstring>
#include <new>

#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "audio/engine/audtransport.h"
#include "audio/mix/fxbus.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/audiobus.h"
#include "core/loadstate.h"

namespace {

CSeqAudBridge::Factory g_bridgeFactory = nullptr;

kv::audio::IAudDocumentServices* Engine() { return kv::audio::AudDocumentServices(); }

// The sample position of an absolute UTicks time on the converter (rounded, at its rate).
LONG SamplesAt(ITimeConvert* converter, LONGLONG uticks) {
  CXTime t(converter);
  t.SetUTicks(uticks);
  return static_cast<LONG>(t.GetSamples(nullptr, 0));
}

// Where an audio event of the stream sits: the stream's absolute start plus the event's time.
LONG EventSamples(CStream* stream, const CEvent* event) {
  const CXTime& start = stream->GetStart();
  return SamplesAt(stream->GetTimeConverter(), start.GetUTicks() + event->GetTimeUTicks());
}

bool IsAudioEvent(const CEvent* event) { return event != nullptr && event->GetKind() == CEvent::kAudio; }

// The strip trim 0..1 spans -18 dB .. +18 dB with 0.5 at 0 dB.
float TrimDb(const CXStrip& strip) { return static_cast<float>((strip.GetTrim() - 0.5) * 36.0); }

}  // namespace

void CSeqAudBridge::SetFactory(Factory factory) { g_bridgeFactory = factory; }

CSeqAudBridge* CSeqAudBridge::Create(CSeq* seq) {
  if (g_bridgeFactory != nullptr) return g_bridgeFactory(seq);
  return new (std::nothrow) CSeqAudBridge(seq);
}

CSeqAudBridge::CSeqAudBridge(CSeq* seq) : m_pSeq(seq), m_pAudDoc(seq != nullptr ? seq->m_pAudDoc : nullptr) {}

// ---- document-wide ------------------------------------------------------------------------------

int CSeqAudBridge::HasAudioEvents() {
  auto* engine = Engine();
  if (m_pAudDoc == nullptr || engine == nullptr) return 0;
  CArray<int, int> indexes;
  m_pAudDoc->GetTrackIndexes(indexes);
  for (INT_PTR i = 0; i < indexes.GetSize(); ++i) {
    CAudTrack* track = engine->GetTrack(m_pAudDoc, indexes.GetAt(i), 0);
    if (track != nullptr && track->GetLength() > 0) return 1;
  }
  return 0;
}

int CSeqAudBridge::SetPlayDocument(int flag) { return CAudTransport::SetPlayDocument(m_pAudDoc, flag); }

int CSeqAudBridge::ClearPlayDocument() { return CAudTransport::SetPlayDocument(nullptr, 0); }

void CSeqAudBridge::FixUpAfterLoad(int checkFormats) {
  auto* engine = Engine();
  if (m_pAudDoc == nullptr || engine == nullptr) return;
  CArray<int, int> indexes;
  m_pAudDoc->GetTrackIndexes(indexes);
  for (INT_PTR i = 0; i < indexes.GetSize(); ++i) {
    CAudTrack* track = engine->GetTrack(m_pAudDoc, indexes.GetAt(i), 0);
    if (track == nullptr) continue;
    if (checkFormats != 0) {
      for (int e = 0; e < track->GetLength(); ++e) {
        LONG position = 0;
        CAudEvent* event = nullptr;
        track->GetAt(e, &position, &event);
        tWAVEFORMATEX format{};
        if (event == nullptr || event->GetWaveFormat(&format, sizeof format) == 0) continue;
        for (int r = 0; r < event->GetRegionCount(); ++r) {
          const tWAVEFORMATEX* own = event->GetRegionWaveFormat(r);
          if (own != nullptr && std::memcmp(own, &format, sizeof format) != 0) event->ReleaseRegion(r);
        }
      }
    }
    engine->SortTrack(track);
  }
}

int CSeqAudBridge::RebuildAudTrack(CTrack* track, CAudTrack* engineTrack) {
  engineTrack->RemoveAll();
  track->SortStreams();
  int result = 0;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    if (stream->GetAudioEventCount() <= 0) continue;
    const int relink = stream->GetEventCount() > 1 ? 1 : 0;
    ITimeConvert* converter = stream->GetTimeConverter();
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      LONGLONG uticks = 0;
      CEvent* event = stream->GetEventAtUTicks(i, &uticks);
      if (!IsAudioEvent(event)) continue;
      const LONG samples = SamplesAt(converter, uticks);
      IClip* clip = stream->GetClipPtr();
      if (clip == nullptr) return 0;
      const LONGLONG start = stream->GetStart().GetUTicks();
      const LONGLONG offsetStart = stream->GetOffsetStart().GetUTicks();
      const LONGLONG end = stream->GetEnd().GetUTicks();
      clip->SetExtent(SamplesAt(converter, offsetStart), SamplesAt(converter, end));
      if (stream->IsGrooveClip()) {
        const CXTime& startTime = stream->GetStart();
        const LONGLONG fadeInEnd = start + stream->GetFadeIn().GetUTicks(&startTime);
        const LONGLONG fadeOutStart = start + stream->GetFadeOut().GetUTicks(&startTime);
        clip->SetFades(SamplesAt(converter, fadeInEnd) - SamplesAt(converter, offsetStart),
                       SamplesAt(converter, end) - SamplesAt(converter, fadeOutStart));
      }
      const CXTime again = stream->GetStart();
      stream->SetStart(again);
      engineTrack->Add(samples, event->GetAudEvent(), clip, nullptr, relink);
    }
    result = 1;
  }
  return result;
}

void CSeqAudBridge::ResyncAudTracks(int) {
  auto* engine = Engine();
  if (m_pSeq == nullptr || m_pAudDoc == nullptr || engine == nullptr || m_pSeq->GetTempoMap() == nullptr) return;
  CArray<int, int> indexes;
  m_pAudDoc->GetTrackIndexes(indexes);
  for (INT_PTR i = 0; i < indexes.GetSize(); ++i) {
    CTrack* track = m_pSeq->GetTrack(indexes.GetAt(i));
    CAudTrack* engineTrack = engine->GetTrack(m_pAudDoc, indexes.GetAt(i), 0);
    if (track != nullptr && engineTrack != nullptr) RebuildAudTrack(track, engineTrack);
  }
  if (CAudTransport::GetPlayDocument() == m_pAudDoc && CAudTransport::IsLoopEnabled() != 0) {
    const CSeqShuttleProps& shuttle = m_pSeq->GetShuttleProps();
    ITimeConvert* converter = m_pSeq->GetTimeConverter();
    const LONG from = SamplesAt(converter, shuttle.m_llLoopStart);
    const LONG thru = SamplesAt(converter, shuttle.m_llLoopEnd + 1);
    CAudTransport::EnableLoopPlay(from, thru);
    m_pAudDoc->SetLoop(from, thru);
  }
}

void CSeqAudBridge::RebuildAllAudTracks() {
  auto* engine = Engine();
  if (m_pSeq == nullptr || m_pAudDoc == nullptr || engine == nullptr || m_pSeq->GetTempoMap() == nullptr) return;
  CArray<int, int> indexes;
  m_pAudDoc->GetTrackIndexes(indexes);
  for (INT_PTR i = 0; i < indexes.GetSize(); ++i) {
    const int index = indexes.GetAt(i);
    CTrack* track = m_pSeq->GetTrack(index);
    CAudTrack* old = engine->GetTrack(m_pAudDoc, index, 0);
    if (track == nullptr || old == nullptr) continue;
    CAudTrack* fresh = engine->CreateTrack();
    if (fresh == nullptr) return;
    old->CopyPropsTo(fresh, 1);
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream->GetAudioEventCount() <= 0) continue;
      const int relink = stream->GetEventCount() > 1 ? 1 : 0;
      for (int e = 0; e < stream->GetEventCount(); ++e) {
        LONGLONG uticks = 0;
        CEvent* event = stream->GetEventAtUTicks(e, &uticks);
        if (!IsAudioEvent(event)) continue;
        const LONG samples = SamplesAt(stream->GetTimeConverter(), uticks);
        if (fresh->Add(samples, event->GetAudEvent(), stream->GetClipPtr(), nullptr, relink) == 0) {
          // The engine refused: this and the remaining tracks stay as they were.
          fresh->RemoveAll();
          delete fresh;
          return;
        }
      }
    }
    if (fresh->GetLength() > 0) {
      m_pAudDoc->SetTrack(index, fresh);
    } else {
      delete fresh;
    }
  }
}

void CSeqAudBridge::SetLoopFromShuttleProps(const CSeqShuttleProps& props) {
  if (m_pAudDoc == nullptr) return;
  if (props.IsLoopOn() && m_pSeq != nullptr) {
    ITimeConvert* converter = m_pSeq->GetTimeConverter();
    m_pAudDoc->SetLoop(SamplesAt(converter, props.m_llLoopStart), SamplesAt(converter, props.m_llLoopEnd));
  } else {
    m_pAudDoc->SetLoop(-1, -1);
  }
}

namespace {
// Recordings of failed takes whose caller gave no list; user-interface thread only.
std::vector<CAudTrack*>& ParkedRecordings() {
  static std::vector<CAudTrack*> parked;
  return parked;
}
}  // namespace

void CSeqAudBridge::TakeUnplacedRecordings(std::vector<CAudTrack*>* out) {
  if (out == nullptr) return;
  auto& parked = ParkedRecordings();
  out->insert(out->end(), parked.begin(), parked.end());
  parked.clear();
}

int CSeqAudBridge::TakeRecordedAudio(CSeq* seq, int, std::vector<CAudTrack*>* unplaced) {
  auto* engine = Engine();
  if (seq == nullptr || engine == nullptr) return 1;
  int result = 1;
  const int inputs = CAudChannels::GetInputCount();
  for (int input = 0; input < inputs; ++input) {
    CAudTrack* recorded = engine->CreateTrack();
    if (recorded == nullptr) continue;
    if (CAudChannels::GetRecordEvents(input, recorded) == 0 || recorded->GetLength() <= 0) {
      delete recorded;
      continue;
    }
    bool failed = false;
    for (int t = 0; t < seq->m_tracks.GetCount() && !failed; ++t) {
      CTrack* track = seq->m_tracks.GetItem(t);
      const CXStrip& strip = track->GetStrip();
      if (strip.GetArm() == 0 || strip.GetInput() != input) continue;
      bool havePrevious = false;
      LONG previousPosition = 0;
      int previousTake = 0;
      for (int j = 0; j < recorded->GetLength(); ++j) {
        LONG position = 0;
        CAudEvent* clip = nullptr;
        recorded->GetAt(j, &position, &clip);
        if (clip == nullptr) continue;
        CStream* stream = CStream::Create(track, 1, 0);
        if (stream == nullptr) continue;
        const int take = havePrevious && position == previousPosition ? previousTake + 1 : 0;
        havePrevious = true;
        previousPosition = position;
        previousTake = take;
        stream->SetRecordPass(take);
        CEvent event(*clip);
        CXTime at(stream->GetTimeConverter());
        at.SetSamples(position, 0);
        event.SetTimeUTicks(at.GetUTicks());
        if (stream->InsertEventAt(0, &event) == 0) {
          CStream::Destroy(stream);
          failed = true;
          break;
        }
        LONGLONG uticks = 0;
        if (CEvent* stored = stream->GetEventAtUTicks(0, &uticks); stored != nullptr && stored->GetAudEvent()) {
          stored->GetAudEvent()->SetHotSpot(SamplesAt(stream->GetTimeConverter(), uticks) - position);
        }
        kv::midi::RecordStreams().Add(stream);
      }
    }
    if (failed) {
      // The recorded clips of this input stay alive for the caller to place again.
      result = 0;
      (unplaced != nullptr ? *unplaced : ParkedRecordings()).push_back(recorded);
      continue;
    }
    recorded->DestroyAndRemoveAll();
    delete recorded;
  }
  return result;
}

// ---- track mirroring ----------------------------------------------------------------------------

int CSeqAudBridge::GetOrCreateAudTrack(CTrack* track, CAudTrack** out, int) {
  auto* engine = Engine();
  if (track == nullptr || m_pAudDoc == nullptr || engine == nullptr) {
    if (out != nullptr) *out = nullptr;
    return 0;
  }
  CAudTrack* engineTrack = engine->GetTrack(m_pAudDoc, track->GetId(), 0);
  const bool existed = engineTrack != nullptr;
  if (!existed) engineTrack = engine->GetTrack(m_pAudDoc, track->GetId(), 1);
  if (out != nullptr) *out = engineTrack;
  if (existed) return 1;
  if (engineTrack == nullptr) return 0;

  CXStrip& strip = track->GetStrip();
  BYTE flags = 0;
  strip.UpdateMuteState(&flags);
  engineTrack->SetName(track->GetName());
  // Here the solo-muted bit counts; the mute automation state never does.
  engineTrack->SetOverMute((flags & 0xFD) != 0 ? 1 : 0);
  engineTrack->SetTrimDB(TrimDb(strip));
  engineTrack->SetSolo(strip.GetSolo());
  engineTrack->SetArchive(strip.GetArchive());
  engineTrack->SetOutputChannel(strip.GetPort() >= 0 ? -1 : PortToAudioBus(strip.GetPort()));
  return 1;
}

void CSeqAudBridge::EnsureAudTrack(CTrack* track) { GetOrCreateAudTrack(track, nullptr); }

CAudTrack* CSeqAudBridge::FindAudTrack(CTrack* track) {
  auto* engine = Engine();
  if (track == nullptr || m_pAudDoc == nullptr || engine == nullptr) return nullptr;
  return engine->GetTrack(m_pAudDoc, track->GetId(), 0);
}

void CSeqAudBridge::DestroyTrack(CTrack* track) {
  if (track == nullptr || m_pAudDoc == nullptr) return;
  m_pAudDoc->DestroyFxInsert(track->GetId());
  m_pAudDoc->DestroyTrack(track->GetId());
}

void CSeqAudBridge::RenumberTrack(int oldIndex, int newIndex) {
  if (m_pAudDoc == nullptr) return;
  m_pAudDoc->RenumberTrack(oldIndex, newIndex);
  m_pAudDoc->RenumberFxInsert(oldIndex, newIndex);
}

void CSeqAudBridge::SwapTrackDocument(int trackIndex, CSeqAudBridge* other) {
  if (m_pAudDoc == nullptr || other == nullptr || other->m_pAudDoc == nullptr) return;
  m_pAudDoc->SwapTrackDocument(trackIndex, other->m_pAudDoc);
  m_pAudDoc->ScanForSoloTracks();
  other->m_pAudDoc->ScanForSoloTracks();
}

void CSeqAudBridge::CopyAudTrackProps(CTrack* source, CTrack* destination) {
  if (source == nullptr || destination == nullptr) return;
  CAudTrack* from = FindAudTrack(source);
  CSeq* targetSeq = destination->GetSeq();
  if (from == nullptr || targetSeq == nullptr || targetSeq->m_pAudBridge == nullptr) return;
  CAudTrack* to = nullptr;
  if (targetSeq->m_pAudBridge->GetOrCreateAudTrack(destination, &to) != 0 && to != nullptr) from->CopyPropsTo(to, 1);
}

void CSeqAudBridge::SwapAudTrackProps(CTrack* a, CTrack* b) {
  auto* engine = Engine();
  if (a == nullptr || b == nullptr || engine == nullptr) return;
  CSeq* seqA = a->GetSeq();
  CSeq* seqB = b->GetSeq();
  if (seqA == nullptr || seqB == nullptr || seqA->m_pAudDoc == nullptr || seqB->m_pAudDoc == nullptr) return;
  CAudTrack* trackA = engine->GetTrack(seqA->m_pAudDoc, a->GetId(), 0);
  CAudTrack* trackB = engine->GetTrack(seqB->m_pAudDoc, b->GetId(), 0);
  if (trackA == nullptr || trackB == nullptr) return;
  CAudTrack* temporary = engine->CreateTrack();
  if (temporary == nullptr) return;
  trackA->CopyPropsTo(temporary, 1);
  trackB->CopyPropsTo(trackA, 1);
  temporary->CopyPropsTo(trackB, 1);
  delete temporary;
}

void CSeqAudBridge::UpdateMute(CTrack* track) {
  CAudTrack* engineTrack = FindAudTrack(track);
  if (engineTrack == nullptr) return;
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  // Neither the mute automation state nor the solo-muted bit mutes the engine track here.
  engineTrack->SetOverMute((flags & 0xF9) != 0 ? 1 : 0);
}

void CSeqAudBridge::UpdateArchive(CTrack* track) {
  if (CAudTrack* engineTrack = FindAudTrack(track)) engineTrack->SetArchive(track->GetStrip().GetArchive());
}

void CSeqAudBridge::UpdateSolo(CTrack* track) {
  auto* engine = Engine();
  if (track == nullptr || m_pAudDoc == nullptr || engine == nullptr) return;
  if (CAudTrack* engineTrack = engine->GetTrack(m_pAudDoc, track->GetId(), 1)) {
    engineTrack->SetSolo(track->GetStrip().GetSolo());
  }
}

void CSeqAudBridge::UpdatePort(CTrack* track) {
  if (track == nullptr) return;
  const CXStrip& strip = track->GetStrip();
  const bool audio = strip.GetPort() < 0;
  CAudTrack* engineTrack = FindAudTrack(track);
  if (engineTrack == nullptr) {
    if (!audio) return;
    if (GetOrCreateAudTrack(track, &engineTrack) == 0 || engineTrack == nullptr) return;
  }
  const int output = audio ? PortToAudioBus(strip.GetPort()) : -1;
  if (engineTrack->GetOutputChannel() == output) return;
  if (audio) {
    engineTrack->SetOutputChannel(output);
    engineTrack->SetInputChannel(strip.GetInput());
    engineTrack->SetArm(strip.GetArm());
  } else {
    engineTrack->SetArm(0);
    engineTrack->SetOutputChannel(-1);
    engineTrack->SetInputChannel(-1);
  }
}

CAudTrack* CSeqAudBridge::AudTrackForAudioStrip(CTrack* track) {
  if (track == nullptr) return nullptr;
  CAudTrack* engineTrack = FindAudTrack(track);
  if (engineTrack == nullptr && track->GetStrip().GetPort() < 0) GetOrCreateAudTrack(track, &engineTrack);
  return engineTrack;
}

void CSeqAudBridge::UpdateInput(CTrack* track) {
  if (CAudTrack* engineTrack = AudTrackForAudioStrip(track)) engineTrack->SetInputChannel(track->GetStrip().GetInput());
}

void CSeqAudBridge::UpdateArm(CTrack* track) {
  if (CAudTrack* engineTrack = AudTrackForAudioStrip(track)) engineTrack->SetArm(track->GetStrip().GetArm());
}

void CSeqAudBridge::UpdateTrim(CTrack* track) {
  if (CAudTrack* engineTrack = FindAudTrack(track)) engineTrack->SetTrimDB(TrimDb(track->GetStrip()));
}

void CSeqAudBridge::SetUseAuxBus(CTrack* track, int aux, int flag) {
  if (CAudTrack* engineTrack = FindAudTrack(track)) engineTrack->SetUseAuxBus(aux, flag);
}

int CSeqAudBridge::GetUseAuxBus(CTrack* track, int aux) {
  CAudTrack* engineTrack = FindAudTrack(track);
  return engineTrack != nullptr ? engineTrack->GetUseAuxBus(aux) : 0;
}

// ---- event mirroring ----------------------------------------------------------------------------

int CSeqAudBridge::AddAudioEvent(CStream* stream, CEvent* event) {
  if (stream == nullptr || !IsAudioEvent(event)) return 0;
  CTrack* track = stream->GetTrack();
  CAudTrack* engineTrack = nullptr;
  if (GetOrCreateAudTrack(track, &engineTrack) == 0 || engineTrack == nullptr) return 0;
  CAudEvent* clip = event->GetAudEvent();
  if (clip == nullptr) return 0;

  const LONG samples = EventSamples(stream, event);
  if (samples - clip->GetAnchorPoint() - clip->GetHotSpot() < 0) {
    clip->SetHotSpot(0);
    clip->SetAnchorPoint(0);
  }
  const CXStrip& strip = track->GetStrip();
  if (strip.GetBank() >= 1 && clip->GetMaterialType() <= 0) clip->SetMaterialType(strip.GetBank());

  IClip* streamClip = stream->GetClipPtr();
  const int relink = streamClip != nullptr && streamClip->GetGrooveClip() ? 1 : 0;
  if (engineTrack->Add(samples, clip, streamClip, nullptr, relink) == 0) return 0;
  if (strip.GetInterleave() == 0 && engineTrack->GetPlaybackInterleave() == 1 && clip->GetInterleave() == 2) {
    engineTrack->SetUserInterleaveMode(0, 1);
  }
  return 1;
}

void CSeqAudBridge::RemoveAudioEvent(CStream* stream, CEvent* event) {
  if (stream == nullptr || !IsAudioEvent(event)) return;
  CTrack* track = stream->GetTrack();
  CAudTrack* engineTrack = FindAudTrack(track);
  if (engineTrack == nullptr) return;
  engineTrack->Remove(EventSamples(stream, event), event->GetAudEvent(), stream->GetClipPtr());
  if (IsLoadingProjectFile() == nullptr && track->GetStrip().GetInterleave() == 0) {
    engineTrack->SetUserInterleaveMode(0, 1);
  }
}

void CSeqAudBridge::RemoveStreamAudioEvents(CStream* stream) {
  if (stream == nullptr) return;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    LONGLONG uticks = 0;
    CEvent* event = stream->GetEventAtUTicks(i, &uticks);
    if (IsAudioEvent(event)) RemoveAudioEvent(stream, event);
  }
}

void CSeqAudBridge::AddStreamAudioEvents(CStream* stream, const CXTime&) {
  if (stream == nullptr) return;
  CAudTrack* engineTrack = FindAudTrack(stream->GetTrack());
  if (engineTrack == nullptr) return;
  const int relink = stream->GetEventCount() > 1 ? 1 : 0;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    LONGLONG uticks = 0;
    CEvent* event = stream->GetEventAtUTicks(i, &uticks);
    if (!IsAudioEvent(event) || event->GetAudEvent() == nullptr) continue;
    event->GetAudEvent()->SetHotSpot(0);
    engineTrack->Add(EventSamples(stream, event), event->GetAudEvent(), stream->GetClipPtr(), nullptr, relink);
  }
}

void CSeqAudBridge::SortAudTrack(CStream* stream) {
  if (stream == nullptr || (m_pSeq != nullptr && IsLoadingProjectFile() == m_pSeq)) return;
  auto* engine = Engine();
  CAudTrack* engineTrack = FindAudTrack(stream->GetTrack());
  if (engineTrack != nullptr && engine != nullptr) engine->SortTrack(engineTrack);
}

// ---- effect holders -----------------------------------------------------------------------------

int CSeqAudBridge::GetFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, int create) {
  if (m_pAudDoc == nullptr) return 0;
  IFxInsert* found = m_pAudDoc->GetFxInsert(trackIndex, create);
  if (found == nullptr) return 0;
  if (insert != nullptr) {
    found->AddRef();
    *insert = found;
  }
  if (chain != nullptr) *chain = found->GetFxChain();
  return 1;
}

int CSeqAudBridge::GetFxLoop(int index, IFxLoop** loop, IFxChain** chain) {
  if (m_pAudDoc == nullptr || index < 0 || CAudDocument::GetFxLoopCount() < 1) return 0;
  IFxLoop* found = m_pAudDoc->GetFxLoop(index);
  if (found == nullptr) return 0;
  if (loop != nullptr) {
    found->AddRef();
    *loop = found;
  }
  if (chain != nullptr) *chain = (found->GetCaps() & 4) != 0 ? found->GetFxChain() : nullptr;
  return 1;
}

int CSeqAudBridge::GetFxMaster(int index, IFxMaster** master, IFxChain** chain) {
  // The engine's master lookup does not check the upper bound, so it is checked here.
  if (m_pAudDoc == nullptr || index < 0 || index >= CAudDocument::GetFxMasterCount()) return 0;
  IFxMaster* found = m_pAudDoc->GetFxMaster(index);
  if (found == nullptr) return 0;
  if (master != nullptr) {
    found->AddRef();
    *master = found;
  }
  if (chain != nullptr) *chain = found->GetFxChain();
  return 1;
}
