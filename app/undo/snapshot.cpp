#include "app/undo/snapshot.h"

#include <algorithm>
#include <new>

#include "app/document/korvantadoc.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "automation/guids.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/trackconnections.h"
#include "midi/transportedit.h"

namespace kv::undo {
namespace {
KV_GUID(kMidiDefaultKind, 0xB7BDD95E, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

ITrackMidiLinks*& InstalledLinks() {
  static ITrackMidiLinks* links = nullptr;
  return links;
}
ITrackMidiLinks& Links() {
  static ITrackMidiLinks none;
  return InstalledLinks() != nullptr ? *InstalledLinks() : none;
}
}  // namespace

void InstallSnapshotMaker() { CDuperSwapper::InstallMaker(&CSnapshot::Make); }

void InstallTrackMidiLinks(ITrackMidiLinks* links) { InstalledLinks() = links; }

std::optional<TrackMidiParam> TrackMidiParamFor(const GUID& type, ULONG parameterNumber) {
  const int channel = static_cast<int>(parameterNumber >> 24);
  const int number = static_cast<int>(parameterNumber & 0xFFFFFF);
  if (type == kv::param::kMidiController) {
    // Volume, pan, reverb and chorus on channel byte 0 are the track's own strip controls.
    if (channel == 0 && (number == 7 || number == 10 || number == 91 || number == 93)) return std::nullopt;
    return TrackMidiParam{0, channel, number};
  }
  if (type == kv::param::kPitchWheel) return TrackMidiParam{6, channel, -1};
  if (type == kv::param::kFourteenBitA) return TrackMidiParam{2, channel, number};
  if (type == kv::param::kFourteenBitB) return TrackMidiParam{1, channel, number};
  if (type == kv::param::kSevenBitB) return TrackMidiParam{9, channel, -1};
  if (type == kMidiDefaultKind) return TrackMidiParam{-1, channel, -1};
  return std::nullopt;
}

}  // namespace kv::undo

namespace {

// The track MIDI connection parameter of an envelope stream; none for other streams.
std::optional<kv::undo::TrackMidiParam> EnvelopeMidiParam(CStream* stream) {
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return std::nullopt;
  GUID type{};
  ULONG number = 0;
  if (FAILED(connection->GetParameterAttributes(&type, &number))) return std::nullopt;
  return kv::undo::TrackMidiParamFor(type, number);
}

// An envelope back in the project joins its connection group again.
void RejoinEnvelopeGroup(CStream* stream) {
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return;
  GUID type{};
  if (FAILED(connection->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) return;
  IParamConnectionGroup* group = nullptr;
  if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group != nullptr) {
    group->Release();
    return;
  }
  connection->BindToConnectionGroup();
}

void SetTrackActive(CTrack* track, bool active) {
  if (track == nullptr) return;
  if (CTrackConnections* connections = track->GetConnections()) connections->SetActive(active ? 1 : 0);
  track->SyncAutomation(active ? 1 : 0);
}

template <typename Map, typename Key>
auto FindKey(Map& map, Key key) {
  return std::find_if(map.begin(), map.end(), [key](const auto& entry) { return entry.first == key; });
}

}  // namespace

CDuperSwapper* CSnapshot::Make(CSeq* seq, CSelection* selection) {
  if (seq == nullptr) return nullptr;
  auto* snapshot = new (std::nothrow) CSnapshot();
  if (snapshot == nullptr) return nullptr;
  snapshot->m_pProject = seq;
  snapshot->m_pWorking = CSeq::Create(seq);
  if (snapshot->m_pWorking == nullptr) {
    delete snapshot;
    return nullptr;
  }
  seq->CopySettingsTo(snapshot->m_pWorking);
  if (selection != nullptr) {
    CSelection* copy = selection->Clone(snapshot->m_pWorking);
    if (copy == nullptr) {
      delete snapshot;
      return nullptr;
    }
    snapshot->m_selections.emplace_back(selection, copy);
    selection->Advise(snapshot);
  }
  snapshot->m_pDocument = CKorvantaDoc::FromSeq(seq);
  return snapshot;
}

CSnapshot::~CSnapshot() {
  for (auto& [selection, copy] : m_selections) {
    selection->Unadvise(this);
    delete copy;
  }
  m_selections.clear();
  CSeq::Destroy(m_pWorking);
}

CSelection* CSnapshot::GetSelectionCopy(CSelection* selection) const {
  auto it = std::find_if(m_selections.begin(), m_selections.end(), [selection](const auto& e) { return e.first == selection; });
  return it != m_selections.end() ? it->second : nullptr;
}

void CSnapshot::OnSelectionDestroyed(CSelection* selection) {
  auto it = FindKey(m_selections, selection);
  if (it == m_selections.end()) return;
  delete it->second;
  m_selections.erase(it);
}

CTrack* CSnapshot::DupeTrack(CTrack* track) {
  if (track == nullptr || track->GetSeq() != m_pProject) return nullptr;
  const int index = track->GetId();
  if (m_pProject->GetTrack(index) != track) return nullptr;
  if (CTrack* existing = m_pWorking->GetTrack(index)) return existing;
  SetTrackActive(track, false);
  CTrack* duplicate = track->Duplicate(m_pWorking, 0, 1, 1, index, 0);
  if (duplicate == nullptr) {
    SetTrackActive(track, true);
    return nullptr;
  }
  m_tracks.Add(track, duplicate);
  SetTrackActive(duplicate, false);
  SetTrackActive(track, true);
  m_bChanged = true;
  m_pWorking->SetTimeConverter(m_pWorking->GetTimeServer());
  return duplicate;
}

CStream* CSnapshot::DupeOneStream(CStream* stream) {
  if (auto* entry = m_streams.FindKey(stream)) return entry->second;
  CTrack* track = DupeTrack(stream->GetTrack());
  if (track == nullptr) return nullptr;
  CDict<CStream*, CStream*> clipMap;
  CStream* duplicate = stream->DuplicateViaClip(track, 2, &clipMap);
  if (duplicate == nullptr) {
    // A stream outside any clip is duplicated alone.
    clipMap.RemoveAll();
    duplicate = stream->Duplicate(track, 2, 1, nullptr);
    if (duplicate == nullptr) return nullptr;
    clipMap.SetAt(stream, duplicate);
  }
  for (int i = 0; i < clipMap.GetCount(); ++i) {
    CStream* original = clipMap.GetKeyAt(i);
    CStream* copy = clipMap.GetItem(i);
    if (m_streams.HasKey(original)) continue;
    m_streams.Add(original, copy);
    for (auto& [selection, selCopy] : m_selections) selCopy->ReplaceStream(original, copy);
  }
  m_bChanged = true;
  m_pWorking->SetTimeConverter(m_pWorking->GetTimeServer());
  return duplicate;
}

CStream* CSnapshot::DupeStream(CStream* stream) {
  if (stream == nullptr) return nullptr;
  CStream* duplicate = DupeOneStream(stream);
  if (duplicate == nullptr) return nullptr;
  // Linked clips of the same sequence are duplicated too, and their duplicates stay linked.
  std::vector<CStream*> linked;
  CSet<CStream*>& sharers = stream->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* other = sharers.GetAt(i);
    if (other != stream && other->GetSeq() == m_pProject) linked.push_back(other);
  }
  for (CStream* other : linked) {
    const bool known = m_streams.HasKey(other);
    CStream* copy = DupeOneStream(other);
    if (copy == nullptr) return nullptr;
    if (!known) copy->LinkToStoreOf(duplicate);
  }
  return duplicate;
}

BOOL CSnapshot::DupeTimeServer() {
  if (m_bTimeServer) return TRUE;
  CTimeServer* copy = CTimeServer::CreateCopy(m_pProject);
  if (copy == nullptr) return FALSE;
  m_pWorking->SetTimeConverter(copy);
  for (auto& [selection, selCopy] : m_selections) selCopy->SetTimeConverter(copy);
  copy->Release();
  m_bTimeServer = true;
  return TRUE;
}

BOOL CSnapshot::DupeMarkers() {
  if (m_bMarkers) return TRUE;
  CMarkerMap* source = m_pProject->GetMarkerMap();
  CMarkerMap* target = m_pWorking->GetMarkerMap();
  if (source == nullptr || target == nullptr) return FALSE;
  const LONGLONG end = static_cast<LONGLONG>((static_cast<ULONGLONG>(0x7FFF) << 32) | 0xFFFF0000ULL);
  if (!source->CopyRangeTo(target, 0, end, nullptr)) return FALSE;
  m_bMarkers = true;
  return TRUE;
}

BOOL CSnapshot::DupeTrackEnvelopes() {
  auto* tracks = m_pProject->GetChildren();
  std::vector<CTrack*> all;
  for (int i = 0; i < tracks->GetCount(); ++i) all.push_back(tracks->GetItem(i));
  for (CTrack* track : all) {
    if (DupeTrack(track) == nullptr) return FALSE;
    std::vector<CStream*> envelopes;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* stream = streams->GetItem(i);
      CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
      if (connection == nullptr) continue;
      GUID kind{};
      INT number = 0;
      GUID id{};
      if (SUCCEEDED(connection->GetContainerAttributes(&kind, &number, &id)) && kind != CONTAINER_CLIP) {
        envelopes.push_back(stream);
      }
    }
    for (CStream* stream : envelopes) {
      if (DupeStream(stream) == nullptr) return FALSE;
    }
  }
  return TRUE;
}

BOOL CSnapshot::DupeAllAudioStreams() {
  auto* tracks = m_pProject->GetChildren();
  std::vector<CStream*> audio;
  for (int t = 0; t < tracks->GetCount(); ++t) {
    KVArray<CStream*>* streams = tracks->GetItem(t)->GetStreams();
    bool hasAudio = false;
    for (int i = 0; i < streams->GetCount(); ++i) hasAudio = hasAudio || streams->GetItem(i)->GetAudioEventCount() > 0;
    if (!hasAudio) continue;
    for (int i = 0; i < streams->GetCount(); ++i) audio.push_back(streams->GetItem(i));
  }
  for (CStream* stream : audio) {
    if (DupeStream(stream) == nullptr) return FALSE;
  }
  return TRUE;
}

void CSnapshot::RemoveTrack(CTrack* duplicate) {
  auto* entry = m_tracks.FindCopy(duplicate);
  if (entry == nullptr) return;
  if (duplicate->IsAudio()) --m_audioAdjust;
  m_tracks.ClearCopy(entry);
  m_bChanged = true;
}

void CSnapshot::AddNewTrack(CTrack* track) {
  if (track == nullptr || m_tracks.HasKey(track)) return;
  if (track->IsAudio()) ++m_audioAdjust;
  m_tracks.Add(track, nullptr);
  m_bChanged = true;
}

void CSnapshot::RemoveStream(CStream* duplicate) {
  auto* entry = m_streams.FindCopy(duplicate);
  if (entry == nullptr) return;
  m_streams.ClearCopy(entry);
  m_bChanged = true;
}

CStream* CSnapshot::GetProjectStream(CStream* working) {
  auto* entry = m_streams.FindCopy(working);
  return entry != nullptr ? entry->first : nullptr;
}

void CSnapshot::AddNewStream(CStream* stream) {
  if (stream == nullptr || m_streams.HasKey(stream)) return;
  m_streams.Add(stream, nullptr);
  m_bChanged = true;
}

BOOL CSnapshot::ForgetStream(CStream* stream) {
  auto* entry = m_streams.FindKey(stream);
  if (entry == nullptr) return FALSE;
  m_streams.Erase(entry);
  return TRUE;
}

std::vector<CStream*> CSnapshot::GetSwappedStreams() {
  std::vector<CStream*> streams;
  for (auto& [key, value] : m_streams) {
    if (key->GetSeq() == m_pProject) streams.push_back(key);
  }
  return streams;
}

void CSnapshot::SwapStreamEntry(std::pair<CStream*, CStream*>& entry, BOOL swapFlag, bool notify,
                                IndexSet& contentSet, SharerWalks& sharerWalks) {
  CStream* key = entry.first;
  auto addLinked = [&](CStream* stream, CSeq* inSeq) {
    CSet<CStream*>& sharers = stream->GetSharers();
    // Each member leaves itself out, so a second member's walk adds the first one's index; after
    // that a walk finds every index seen (a paste of many linked copies walked the set once for
    // each of them).
    SharerWalks::Walk& walk = sharerWalks.walks[{&sharers, inSeq}];
    if (walk.members >= 2 || walk.first == stream) return;
    if (walk.members++ == 0) walk.first = stream;
    for (int i = 0; i < sharers.GetCount(); ++i) {
      CStream* other = sharers.GetAt(i);
      if (other == stream || other->GetTrack() == nullptr) continue;
      const int index = other->GetTrack()->GetId();
      if (contentSet.seen.count(index) != 0) continue;
      if (inSeq == nullptr || inSeq->GetTrack(index) != nullptr) contentSet.Add(index);
    }
  };
  if (entry.second != nullptr) {
    CStream* duplicate = entry.second;
    key->SwapContents(duplicate);
    sharerWalks.walks.clear();
    // A duplicate made where no automation document is gets no connection of its own; the
    // exchange would leave the project's envelope without one.
    if (key->GetEnvelopeConnection() == nullptr && duplicate->GetEnvelopeConnection() != nullptr) {
      key->CopyEnvelopeConnection(duplicate);
    }
    if (duplicate->GetEnvelopeConnection() != nullptr) duplicate->UnadviseEnvelopeGroup();
    RejoinEnvelopeGroup(key);
    if (key->GetTrack() != nullptr) contentSet.Add(key->GetTrack()->GetId());
    addLinked(key, m_pProject);
  } else {
    const bool leaving = key->GetSeq() == m_pProject;
    CSeq* other = leaving ? m_pWorking : m_pProject;
    const int index = key->GetTrack() != nullptr ? key->GetTrack()->GetId() : -1;
    if (CTrack* target = index >= 0 ? other->GetTrack(index) : nullptr) {
      if (leaving) {
        if (notify) {
          m_pDocument->NotifyViews(nullptr, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{key});
          contentSet.Add(index);
        }
      } else {
        contentSet.Add(index);
        addLinked(key, other);
      }
      key->MoveToTrack(target, 1);
    } else {
      addLinked(key, other);
    }
    // An envelope leaves its group with the project and joins it again on its return. One of
    // the track's own strip controllers does so only when it holds nodes: an empty one would
    // take the group's stale value over the strip's own.
    const auto param = EnvelopeMidiParam(key);
    if (key->GetEnvelopeConnection() != nullptr && (param || key->GetEventCount() > 0)) {
      if (key->GetSeq() != m_pProject) {
        key->UnadviseEnvelopeGroup();
      } else {
        RejoinEnvelopeGroup(key);
      }
    }
    if (CTrack* projectTrack = param ? m_pProject->GetTrack(index) : nullptr) {
      if (key->GetSeq() != m_pProject) {
        kv::undo::Links().Remove(projectTrack, *param);
      } else {
        kv::undo::Links().Restore(projectTrack, *param);
      }
    }
  }
  for (auto& [selection, copy] : m_selections) selection->ExchangeStreamSelection(copy, key, entry.second, swapFlag);
}

void CSnapshot::NoteLeavingStreamPlaces() {
  for (auto& [stream, duplicate] : m_streams) {
    if (duplicate != nullptr || stream->GetSeq() != m_pProject || stream->GetTrack() == nullptr) continue;
    int index = -1;
    if (stream->GetTrack()->GetStreams()->Find(stream, index)) m_returnAt[stream] = index;
  }
}

void CSnapshot::PutReturnedStreamsInPlace() {
  std::vector<std::pair<int, CStream*>> returned;
  for (auto& [stream, duplicate] : m_streams) {
    if (duplicate != nullptr || stream->GetSeq() != m_pProject || stream->GetTrack() == nullptr) continue;
    if (auto it = m_returnAt.find(stream); it != m_returnAt.end()) returned.emplace_back(it->second, stream);
  }
  // In rising order of their old places, each insertion leaves the earlier ones where they were.
  std::stable_sort(returned.begin(), returned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [place, stream] : returned) {
    KVArray<CStream*>* streams = stream->GetTrack()->GetStreams();
    int now = -1;
    if (!streams->Find(stream, now) || now == place) continue;
    streams->RemoveAt(now);
    streams->InsertAt(place < streams->GetCount() ? place : -1, stream);
  }
}

BOOL CSnapshot::Swap(BOOL swapFlag, BOOL stopTransport) {
  std::optional<CTransportEditGuard> guard;
  if (stopTransport) guard.emplace(m_pProject);
  if (m_pProject == nullptr) return FALSE;
  m_pDocument = CKorvantaDoc::FromSeq(m_pProject);
  const bool notify = m_bHints && m_pDocument != nullptr;
  m_pWorking->SetNowTime(m_pProject->GetNowTime());
  m_pProject->SwapSettings(m_pWorking);

  IndexSet swappedTracks;
  IndexSet contentTracks;
  if (m_bChanged) {
    for (auto& [track, duplicate] : m_tracks) {
      if (duplicate != nullptr) {
        track->SwapPropertiesWith(duplicate);
        SetTrackActive(duplicate, false);
        SetTrackActive(track, true);
        swappedTracks.Add(track->GetId());
        continue;
      }
      const int index = track->GetId();
      const bool leaving = track->GetSeq() == m_pProject;
      CSeq* destination = leaving ? m_pWorking : m_pProject;
      if (leaving) {
        if (notify) m_pDocument->NotifyViews(nullptr, kv::hint::kTrackRemoved, static_cast<LONG>(index));
        SetTrackActive(track, false);
      } else {
        contentTracks.Add(index);
        SetTrackActive(track, true);
      }
      if (destination->GetTrack(index) == nullptr) track->MoveToSequence(destination);
    }
    NoteLeavingStreamPlaces();
    SharerWalks sharerWalks;
    for (auto& entry : m_streams) SwapStreamEntry(entry, swapFlag, notify, contentTracks, sharerWalks);
    PutReturnedStreamsInPlace();
  }
  if (m_bTimeServer) {
    CTempoMap* projectTempo = m_pProject->GetTempoMap();
    CTempoMap* workingTempo = m_pWorking->GetTempoMap();
    CMeterMap* projectMeters = m_pProject->GetMeterMap();
    CMeterMap* workingMeters = m_pWorking->GetMeterMap();
    if (projectTempo != nullptr && workingTempo != nullptr) {
      projectTempo->Swap(*workingTempo);
      projectTempo->RecalcTimes(m_pProject, 0);
      workingTempo->RecalcTimes(m_pWorking, 0);
    }
    if (projectMeters != nullptr && workingMeters != nullptr) projectMeters->Swap(*workingMeters);
  }
  if (notify) {
    if (m_bChanged) {
      for (int index : swappedTracks.order) m_pDocument->NotifyViews(nullptr, kv::hint::kTrackChanged, static_cast<LONG>(index));
      for (int index : contentTracks.order) {
        m_pDocument->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(index));
      }
    }
    if (m_bTimeServer) {
      m_pDocument->NotifyViews(nullptr, kv::hint::kTempoChanged, static_cast<LONG>(-1));
      m_pDocument->NotifyViews(nullptr, kv::hint::kMetersRestored, static_cast<LONG>(-1));
    }
  }
  if (m_bMarkers) {
    CMarkerMap* projectMarkers = m_pProject->GetMarkerMap();
    CMarkerMap* workingMarkers = m_pWorking->GetMarkerMap();
    if (projectMarkers != nullptr && workingMarkers != nullptr) {
      projectMarkers->Swap(*workingMarkers);
      if (notify && projectMarkers->Differs(*workingMarkers)) {
        m_pDocument->NotifyViews(nullptr, kv::hint::kMarkersChanged, static_cast<LONG>(-1));
      }
    }
  }
  for (auto& [selection, copy] : m_selections) {
    if (swapFlag) {
      selection->FlushPendingRecalc();
      copy->FlushPendingRecalc();
    } else {
      selection->SwapTimeRange(copy);
    }
  }
  if (notify && m_pDocument->GetDocSelection() != nullptr) m_pDocument->GetDocSelection()->NotifyChanged(nullptr);
  return TRUE;
}
