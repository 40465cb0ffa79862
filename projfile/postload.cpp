#include "projfile/postload.h"

#include <algorithm>
#include <cstdint>

#include "automation/automation.h"
#include "audio/base/auddocument.h"
#include "base/kvcomptr.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "core/strip_services.h"
#include "core/transport_services.h"
#include "projfile/formats.h"

namespace {

constexpr int kRepeatToEnd = 9999;
constexpr int kMinSongMeasures = 250;
constexpr int kInternalTimebase = 960;

// a x b / c rounded half away from zero, with a 64-bit intermediate.
int MulDivRounded(int a, int b, int c) {
  const std::int64_t n = static_cast<std::int64_t>(a) * b;
  const std::int64_t q = (n >= 0 ? n + c / 2 : n - c / 2) / c;
  return static_cast<int>(q);
}

void RefreshStreamsAndSort(CTrack* track) {
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = streams->GetCount() - 1; s >= 0; --s) streams->GetItem(s)->SyncTimeForm();
  track->SortStreams();
}

// Track numbering of a file without a fixed numbering: no gaps below the highest index, one
// hidden track at 2047. False (status 0) when a gap track cannot be made.
bool CloseTrackGaps(CSeq* seq, int* status) {
  CDict<int, CTrack*> byIndex;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    seq->m_tracks.GetEntryAt(i, &index, &track);
    if (track != nullptr) byIndex.Add(index, track);
  }
  int next = 0;
  bool hiddenSeen = false;
  for (int i = 0; i < byIndex.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    byIndex.GetEntryAt(i, &index, &track);
    bool ordinary = true;
    if (track->IsHidden()) {
      if (!hiddenSeen) {
        hiddenSeen = true;
        ordinary = false;
        if (index != CTrack::kHiddenIndex) track->SetId(CTrack::kHiddenIndex);
      } else {
        track->SetHidden(0);
        track->SetName("");
      }
    }
    if (ordinary) {
      for (int gap = next; gap < index; ++gap) {
        CTrack* made = CTrack::Create(seq, gap, 0);
        if (made == nullptr) {
          *status = 0;
          return false;
        }
        made->SetPort(track->GetPort());
      }
      if (index + 1 > next) next = index + 1;
    }
    RefreshStreamsAndSort(track);
  }
  return true;
}

void SendPatchesOfPlayingSeq(CSeq* seq) {
  if (kv::midi::TransportServices().GetActiveSeq() != seq) return;
  const int hardwarePorts = kv::midi::TransportControl().GetMidiOutDeviceCount();
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track == nullptr || track->IsHidden()) continue;
    const CXStrip& strip = track->GetStrip();
    const int port = strip.GetPort();
    if (strip.GetPatch() == -1 || port < 0 || port >= hardwarePorts) continue;
    CEvent patch(CEvent::kPatch);
    patch.SetDataByte(0, static_cast<BYTE>(strip.GetPatch()));
    patch.SetDataByte(1, static_cast<BYTE>(strip.GetBankSelMethod()));
    patch.SetDataWord2(static_cast<WORD>(strip.GetBank()));
    kv::midi::StripMidiServices().PreviewMidiEvent(track, &patch, 0, 0);
  }
}

}  // namespace

void ExpandWorkFileLoops(CSeq* seq, CDict<CTrack*, int>* table, int* status, int* loopsNotExpanded) {
  if (seq == nullptr || table == nullptr) return;
  CMeterMap* meters = seq->GetMeterMap();
  if (meters == nullptr) return;
  TIME next = 0;
  meters->GetNextMeasureTick(seq->GetLastTick(), &next);
  const int song = std::max({meters->TicksToMeasure(next - 1), 1, kMinSongMeasures});

  for (int i = 0; i < table->GetCount(); ++i) {
    CTrack* track = nullptr;
    int count = 0;
    table->GetEntryAt(i, &track, &count);
    if (track == nullptr || count <= 1 || track->GetStreams()->GetCount() < 1) continue;
    CStream* clip = track->GetStreams()->GetItem(0);
    const std::int64_t startUTicks = clip->GetStart().GetUTicks();
    const TIME start = UTicksToTicks(startUTicks);
    // The clip's length rounded up to whole measures.
    TIME length = 0;
    meters->GetNextMeasureTick(clip->GetLastEventTick(0) - start, &length);
    const int measures = std::max(meters->TicksToMeasure(length - 1), 1);
    int repeats = count;
    if (count == kRepeatToEnd) {
      repeats = std::max((song + measures - 1) / measures, 1);
    } else if (static_cast<std::int64_t>(count) * measures > song) {
      repeats = std::max((song + measures - 1) / measures, 1);
      if (loopsNotExpanded != nullptr) *loopsNotExpanded = 1;
    }
    for (int k = 1; k < repeats; ++k) {
      CStream* copy = clip->Duplicate(track, 1, 1, nullptr);
      if (copy == nullptr) {
        *status = 0;
        continue;
      }
      CXTime at(clip->GetTimeConverter());
      at.SetUTicks(static_cast<std::int64_t>(start + static_cast<std::int64_t>(k) * length) * kUTicksPerTick);
      copy->SetStart(at);
    }
  }
}

int LegacyLevelToVelocity(int e, int v, int o) {
  const int a = std::clamp(MulDivRounded(e + o, v, 127), 0, 127);
  const int b = a < 4 ? 0 : 79 + MulDivRounded(a - 4, 32, 123);
  return std::clamp(b - o, 0, 127);
}

void ConvertLegacyAudioLevels(CSeq* seq, int* status) {
  (void)status;
  // A sequence without audio engine holds no audio events to convert.
  if (seq == nullptr || seq->m_pAudBridge == nullptr) return;
  CSet<CStreamImp*> converted;  // linked clips share their events: each store once
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    CXStrip& strip = track->GetStrip();
    const int v = static_cast<int>(strip.GetVolume() * 127.0 + 0.5);
    const int o = strip.GetVelocityOffset();
    bool hadAudio = false;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream->GetAudioEventCount() <= 0) continue;
      hadAudio = true;
      CStreamImp* store = stream->GetImp();
      if (store != nullptr && converted.Contains(store)) continue;
      if (store != nullptr) converted.Add(store);
      for (int e = 0; e < stream->GetEventCount(); ++e) {
        CEvent* event = stream->GetChildAt(e);
        if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
        const int stored = event->GetNoteVel();
        event->SetNoteVel(LegacyLevelToVelocity(stored & 127, v, o) | (stored & 128));
      }
    }
    if (hadAudio) strip.SetVolume(1.0);
  }
}

bool ResetAutomationDocument(CSeq* seq, int* status) {
  HRESULT hr = E_FAIL;
  if (seq != nullptr && seq->m_pAudDoc != nullptr) {
    KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
    IPersistStreamInit* init = nullptr;
    if (automation &&
        SUCCEEDED(automation->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init))) &&
        init != nullptr) {
      hr = init->InitNew();
      if (hr == E_UNEXPECTED) hr = S_OK;
      init->Release();
    }
  }
  if (FAILED(hr)) {
    *status = 1;
    return false;
  }
  return true;
}

void RunPostLoadFixUps(CSeq* seq, int* status, int workFileRevision) {
  const int format = seq->GetLoadFormat();
  if (format == CSeq::kFormatProject || workFileRevision >= 10) {
    for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
      CTrack* track = seq->m_tracks.GetItem(i);
      if (track == nullptr) continue;
      if (track->GetPort() < 0 && !track->IsHidden()) {
        CXStrip& strip = track->GetStrip();
        strip.SetInterleave(strip.GetInterleave());
      }
      RefreshStreamsAndSort(track);
    }
  } else {
    if (!ResetAutomationDocument(seq, status)) return;
    // Event times in another timebase become 960 ticks per quarter. A reader that already
    // delivered 960-tick times leaves the sequence at 960, so nothing is scaled twice.
    if (seq->m_nTimebase != kInternalTimebase) {
      seq->SetTimebase(seq->m_nTimebase);
      seq->ChangeTimebase(kInternalTimebase, FALSE);
      seq->SetTimebase(kInternalTimebase);
    }
    if (format == CSeq::kFormatWorkFile) kv::projfile::FileFormatReaders().ConvertWorkFile(seq, status);
    if (!CloseTrackGaps(seq, status)) return;
  }
  if (seq->m_pAudBridge != nullptr) {
    seq->m_pAudBridge->FixUpAfterLoad(format == CSeq::kFormatWorkFile && workFileRevision < 10 ? 1 : 0);
  }
  SendPatchesOfPlayingSeq(seq);
}
