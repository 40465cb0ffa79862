// After a legacy work file is read, streams may hold MIDI data, audio clips and shapes side by
// side; the split regroups them so that each stream holds one class of content.
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

constexpr int kMixedUniform = 0;
constexpr int kMixedYes = 1;
constexpr int kMixedUnknown = 2;

// The owners' start moves to their first event; every event keeps its absolute time.
void AnchorOwner(CStream* owner) {
  owner->SetMixedContentCache(kMixedUniform);
  owner->Sort();
  CXTime clipStart(owner->GetTimeConverter());
  owner->GetClipStart(&clipStart);
  const XTimeValue raw = clipStart.GetValue();
  (void)owner->MoveStartKeepEvents(&raw);
}

}  // namespace

DWORD ClassifyEventForSplit(const CEvent* event, int mode) {
  if (event == nullptr) return 0;
  const int kind = event->GetKind();
  if (mode == 0) {
    switch (kind) {
      case CEvent::kRpn:
      case CEvent::kNrpn:
      case CEvent::kController: {
        // RPN and NRPN numbers of 256 and above share bits with the channel: such keys coincide.
        const DWORD n = static_cast<DWORD>(event->GetCtrlNum());
        const DWORD c = static_cast<DWORD>(event->GetChannel());
        return ((n | (c << 8)) << 16) | static_cast<DWORD>(kind);
      }
      case CEvent::kSysxData:
      case CEvent::kValue16:
      case CEvent::kSysxBank:
        return CEvent::kSysxData;
      case CEvent::kAudio:
        return CEvent::kAudio;
      case CEvent::kShape:
        return CEvent::kShape;
      default:
        return 0;
    }
  }
  if (kind == CEvent::kAudio || kind == CEvent::kShape) return static_cast<DWORD>(kind);
  return 0;
}

HRESULT CSeq::SplitStreamsByClass(CSet<CStream*>* workingSet, int mode) {
  if (workingSet == nullptr) return E_FAIL;
  CDict<long, CStream*> owners(16, 0);

  // Seeding: uniform streams that are not MIDI own the class of their content.
  for (int i = 0; i < workingSet->GetCount();) {
    CStream* s = workingSet->GetAt(i);
    if (s->HasMixedContent() != 0 || s->IsContentType(CStream::kContentMidi) || s->GetEventCount() == 0) {
      ++i;
      continue;
    }
    const long key = static_cast<long>(ClassifyEventForSplit(s->GetChildAt(0), mode));
    if (owners.Lookup(key, nullptr)) {
      s->SetMixedContentCache(kMixedUnknown);
      ++i;
      continue;
    }
    if (!owners.Add(key, s)) return E_FAIL;
    workingSet->RemoveAt(i);
  }

  {
    CStreamNotifySuspend suspend;
    // Moving: each class goes to its owner; a stream without audio keeps the class of its last
    // event, a stream with audio keeps its clips.
    for (int w = 0; w < workingSet->GetCount(); ++w) {
      CStream* s = workingSet->GetAt(w);
      int kept = 0;
      for (int i = s->GetEventCount() - 1; i >= 0; --i) {
        const long key = static_cast<long>(ClassifyEventForSplit(s->GetChildAt(i), mode));
        CStream* target = nullptr;
        if (!owners.Lookup(key, &target)) {
          if (kept == 0 && (s->GetAudioEventCount() == 0 || key == CEvent::kAudio)) {
            target = s;
            kept = 1;
          } else {
            CTrack* parent = dynamic_cast<CTrack*>(s->GetParent());
            target = s->Duplicate(parent, 0, 1, nullptr);
            if (target == nullptr) return E_OUTOFMEMORY;
          }
          if (!owners.Add(key, target)) return E_OUTOFMEMORY;
        }
        if (target == s) continue;
        CEvent copy = s->GetEventCopy(i);
        CXTime at(target->GetStart().GetConverter());
        copy.GetXTime(&at, target->GetStart().GetConverter());
        copy.SetXTimeRaw(at - target->GetStart());
        target->InsertEvent(target->GetEventCount(), &copy);
        s->RemoveEvents(i, 1, 1);
        if (copy.HasPayload()) copy.FreePayload();
      }
    }

    for (int o = 0; o < owners.GetCount(); ++o) AnchorOwner(owners.GetItem(o));

    // Leftovers: emptied streams go, the others do not know their content any more.
    while (workingSet->GetCount() > 0) {
      CStream* s = workingSet->GetAt(0);
      workingSet->RemoveAt(0);
      if (s->GetEventCount() == 0) {
        CStream::Destroy(s);
      } else {
        s->SetMixedContentCache(kMixedUnknown);
      }
    }
  }
  return S_OK;
}

HRESULT CSeq::SplitMixedStreams() {
  for (int t = 0; t < m_tracks.GetCount(); ++t) {
    KVArray<CStream*>* streams = m_tracks.GetItem(t)->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) streams->GetItem(i)->SetMixedContentCache(kMixedUnknown);
  }

  CSet<CStream*> workingSet;
  for (int t = 0; t < m_tracks.GetCount(); ++t) {
    CTrack* track = m_tracks.GetItem(t);
    KVArray<CStream*>* streams = track->GetStreams();
    // The count is read on every step: streams that the split appends are visited too.
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      if (s->GetAudioEventCount() > 0 && s->HasMixedContent() == 1) {
        workingSet.Add(s);
        const HRESULT hr = SplitStreamsByClass(&workingSet, 1);
        if (FAILED(hr)) return hr;
      }
    }
    if (!track->IsAudio()) continue;
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      if (s->GetAudioEventCount() != 0) continue;
      workingSet.Add(s);
      s->SetMixedContentCache(kMixedYes);
      // Volume and pan controllers of an audio track act on the track itself: channel 0.
      for (int e = 0; e < s->GetChildCount(); ++e) {
        CEvent* event = s->GetChildAt(e);
        if (event->GetKind() == CEvent::kController && (event->GetCtrlNum() == 7 || event->GetCtrlNum() == 10)) {
          event->SetChannel(0);
        }
      }
    }
    const HRESULT hr = SplitStreamsByClass(&workingSet, 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSeq::PrepareAudioStreams() {
  for (int t = 0; t < m_tracks.GetCount(); ++t) {
    CTrack* track = m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream == nullptr || stream->GetAudioEventCount() == 0) continue;
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* event = stream->GetEventAt(i, nullptr);
        if (event != nullptr && event->GetKind() == CEvent::kAudio && event->GetAudEvent() == nullptr) {
          return E_UNEXPECTED;
        }
      }
      stream->UnlinkOtherSequences();
    }
  }
  return S_OK;
}
