#include "core/loopmarkers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "audio/base/audprogress.h"
#include "core/envelope.h"
#include "core/loopremix.h"
#include "core/stream.h"

namespace {

constexpr LONGLONG kNone = std::numeric_limits<LONGLONG>::max();

LoopMarker MakeMarker(int kind, LONGLONG time, std::int32_t sample, int deleted, int moved, LONGLONG origin) {
  LoopMarker m;
  m.kind = kind;
  m.time = time;
  m.sample = sample;
  m.deleted = deleted;
  m.moved = moved;
  m.originTime = origin;
  return m;
}

// Whether a - b exceeds the gap, without overflow at the list ends.
bool Exceeds(LONGLONG a, LONGLONG b, LONGLONG gap) {
  return static_cast<__int128>(a) - static_cast<__int128>(b) > static_cast<__int128>(gap);
}

}  // namespace

CLoopMarkerManager::CLoopMarkerManager(CStream* stream, CStreamLoopRemix* owner)
    : CQVSPersistObject(MakePersistId(kClassId, 0)), m_pStream(stream), m_pRemix(owner) {}

void CLoopMarkerManager::CopyList(CArray<LoopMarker>& to, const CArray<LoopMarker>& from) {
  to.RemoveAll();
  for (INT_PTR i = 0; i < from.GetSize(); ++i) to.Add(from[i]);
}

void CLoopMarkerManager::CopyFrom(const CLoopMarkerManager& source, CStream* stream, CStreamLoopRemix* owner) {
  m_pStream = stream;
  m_pRemix = owner;
  m_nMinGap = source.m_nMinGap;
  CopyList(m_aMarkers, source.m_aMarkers);
  CopyList(m_aDeleted, source.m_aDeleted);
  CopyList(m_aGrid, source.m_aGrid);
  CopyList(m_aTransients, source.m_aTransients);
  CopyList(m_aUser, source.m_aUser);
}

double CLoopMarkerManager::UTicksPerSample() const {
  return m_pRemix != nullptr ? m_pRemix->GetUTicksPerSample() : 0.0;
}

std::int32_t CLoopMarkerManager::UTicksToSamples(LONGLONG uticks) const {
  const double perSample = UTicksPerSample();
  if (!(perSample > 0.0)) return 0;
  return kv::ClampToInt32(kv::TruncToInt64(static_cast<double>(uticks) / perSample));
}

LONGLONG CLoopMarkerManager::SamplesToUTicks(LONG samples) const {
  return kv::TruncToInt64(UTicksPerSample() * static_cast<double>(samples));
}

int CLoopMarkerManager::AddMarker(int kind, LONGLONG time, int deleted, int moved, LONGLONG originTime) {
  INT_PTR index = 0;
  while (index < m_aMarkers.GetSize() && m_aMarkers[index].time < time) ++index;
  const std::int32_t sample = kind == kUser ? UTicksToSamples(time) : 0;
  m_aMarkers.InsertAt(index, MakeMarker(kind, time, sample, deleted, moved, originTime));
  return static_cast<int>(index);
}

int CLoopMarkerManager::MoveMarker(int index, LONGLONG newTime) {
  if (index < 0 || index >= GetMarkerCount()) return 0;
  const LoopMarker old = m_aMarkers[index];
  m_aMarkers.RemoveAt(index);
  if (newTime > 0) {
    if (old.kind == kAutomatic && !old.moved) {
      AddMarker(kUser, newTime, 0, 1, old.time);
    } else {
      AddMarker(kUser, newTime, 0, old.moved, old.originTime);
    }
  }
  return 1;
}

int CLoopMarkerManager::DeleteMarker(int index) {
  if (index < 0 || index >= GetMarkerCount()) return 0;
  if (m_aMarkers[index].kind == kUser) {
    m_aMarkers.RemoveAt(index);
  } else {
    m_aMarkers[index].deleted = 1;
  }
  return 1;
}

int CLoopMarkerManager::SetDeleted(int index) {
  if (index < 0 || index >= GetMarkerCount()) return 0;
  m_aMarkers[index].deleted = 1;
  return 1;
}

int CLoopMarkerManager::SetEnabled(int index) {
  if (index < 0 || index >= GetMarkerCount()) return 0;
  m_aMarkers[index].deleted = 0;
  return 1;
}

void CLoopMarkerManager::PurgeMovedAndDeleted() {
  for (INT_PTR i = m_aMarkers.GetSize() - 1; i >= 0; --i) {
    if (m_aMarkers[i].moved || m_aMarkers[i].deleted) m_aMarkers.RemoveAt(i);
  }
}

int CLoopMarkerManager::FindMarkerInRange(LONGLONG from, LONGLONG to) const {
  for (INT_PTR i = 0; i < m_aMarkers.GetSize(); ++i) {
    if (from <= m_aMarkers[i].time && m_aMarkers[i].time <= to) return static_cast<int>(i);
  }
  return -1;
}

void CLoopMarkerManager::RebuildUserAndDeletedLists() {
  BuildUserList();
  BuildDeletedList();
}

void CLoopMarkerManager::BuildUserList() {
  m_aUser.RemoveAll();
  for (INT_PTR i = 0; i < m_aMarkers.GetSize(); ++i) {
    if (m_aMarkers[i].kind != kUser) continue;
    LoopMarker m = m_aMarkers[i];
    m.deleted = 0;
    m_aUser.Add(m);
  }
}

void CLoopMarkerManager::BuildDeletedList() {
  m_aDeleted.RemoveAll();
  for (INT_PTR i = 0; i < m_aMarkers.GetSize(); ++i) {
    if (m_aMarkers[i].deleted) m_aDeleted.Add(MakeMarker(kAutomatic, m_aMarkers[i].time, 0, 1, 0, -1));
  }
}

void CLoopMarkerManager::BuildGridList() {
  m_aGrid.RemoveAll();
  if (m_pRemix == nullptr) return;
  const int n = m_pRemix->GetSliceDivision();
  if (n <= 0) return;
  const double perBeat = std::pow(2.0, n - 3);
  const double beats = static_cast<double>(m_pRemix->GetBeats());
  const double loop = beats * static_cast<double>(CStreamLoopRemix::kUTicksPerBeat);
  const LONGLONG count = kv::TruncToInt64(beats * perBeat);
  for (LONGLONG i = 1; i < count; ++i) {
    const LONGLONG time = kv::TruncToInt64(static_cast<double>(i) * loop / (beats * perBeat) + 0.5);
    m_aGrid.Add(MakeMarker(kAutomatic, time, 0, 0, 0, -1));
  }
}

void CLoopMarkerManager::BuildTransientList() {
  m_aTransients.RemoveAll();
  if (m_pRemix == nullptr) return;
  const double threshold = 100.0 - m_pRemix->GetTransientSensitivity();
  const double perSample = UTicksPerSample();
  const CArray<CStreamLoopRemix::TransStruct>& transients = m_pRemix->GetTransients();
  for (INT_PTR i = 0; i < transients.GetSize(); ++i) {
    if (!(transients[i].strength > threshold)) continue;
    const LONGLONG time = kv::TruncToInt64(perSample * transients[i].position);
    m_aTransients.Add(MakeMarker(kAutomatic, time, transients[i].position, 0, 0, -1));
  }
}

void CLoopMarkerManager::RebuildMarkers() {
  const double rate = static_cast<double>(kv::SeqSampleRate(m_pStream != nullptr ? m_pStream->GetSeq() : nullptr));
  const LONGLONG gap = kv::TruncToInt64(UTicksPerSample() * rate * (1.0 / 15.0));
  m_aMarkers.RemoveAll();
  LONGLONG last = -1;
  INT_PTR g = 0;
  INT_PTR t = 0;
  INT_PTR u = 0;
  for (;;) {
    const LONGLONG gridTime = g < m_aGrid.GetSize() ? m_aGrid[g].time : kNone;
    const LONGLONG transientTime = t < m_aTransients.GetSize() ? SamplesToUTicks(m_aTransients[t].sample) : kNone;
    const LONGLONG userTime = u < m_aUser.GetSize() ? SamplesToUTicks(m_aUser[u].sample) : kNone;
    if (gridTime == kNone && transientTime == kNone && userTime == kNone) break;
    const bool transient = transientTime <= gridTime;
    const LONGLONG automatic = transient ? transientTime : gridTime;
    if (userTime <= automatic) {
      const LoopMarker& user = m_aUser[u];
      m_aMarkers.Add(MakeMarker(kUser, user.time, user.sample, 0, user.moved, user.originTime));
      last = user.time;
      ++u;
      continue;
    }
    const LONGLONG candidate = automatic;
    if (transient) {
      ++t;
    } else {
      ++g;
    }
    if (!Exceeds(candidate, last, gap) || !Exceeds(userTime, candidate, gap)) continue;
    bool movedAway = false;
    for (INT_PTR i = 0; i < m_aUser.GetSize() && !movedAway; ++i) {
      movedAway = m_aUser[i].moved && std::llabs(candidate - m_aUser[i].originTime) < 2;
    }
    if (movedAway) continue;
    bool wasDeleted = false;
    for (INT_PTR i = 0; i < m_aDeleted.GetSize() && !wasDeleted; ++i) {
      if (std::llabs(candidate - m_aDeleted[i].time) < 2) {
        m_aMarkers.Add(MakeMarker(kAutomatic, m_aDeleted[i].time, 0, 1, 0, -1));
        wasDeleted = true;
      }
    }
    if (wasDeleted) continue;
    m_aMarkers.Add(MakeMarker(kAutomatic, candidate, 0, 0, 0, -1));
    last = candidate;
  }
}

void CLoopMarkerManager::SliceAtMarkers() {
  BuildUserList();
  BuildDeletedList();
  BuildGridList();
  BuildTransientList();
  RebuildMarkers();
  if (m_pStream == nullptr || m_pRemix == nullptr) return;

  const CXTime length(m_pStream->GetLength());
  const bool looping = m_pStream->IsLoopEnabled() != 0;
  if (looping) {
    m_pStream->SetLength(CXTime(m_pStream->GetTimeConverter(), XTimeUTicks{m_pRemix->GetLengthUTicks()}));
  }
  m_pRemix->MergeAllAudioEvents();
  {
    CAudProgress progress("Aktualisiere Unterteilungsmarkierungen", 0);
    const int count = GetMarkerCount();
    for (int k = count - 1; k >= 0; --k) {
      if (count > 100) progress.Update(count - k, count);
      const LoopMarker marker = m_aMarkers[k];
      if (marker.deleted) continue;
      const std::int32_t s = UTicksToSamples(marker.time);
      LONG start = 0;
      LONG within = 0;
      const int index = m_pRemix->FindEventAtSampleOffset(0, s, &start, &within);
      if (index < 0 || within == 0) continue;
      // A refused cut leaves that slice uncut.
      m_pRemix->SplitAudioEventAt(index, start + within, s, marker.kind, marker.time);
    }
  }
  m_pStream->Sort();
  if (looping) m_pStream->SetLength(length);
  m_pRemix->ApplyToAudioEvents();
}

HRESULT CLoopMarkerManager::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  constexpr ULONGLONG kStoredSize = 29;
  if (archive->IsStoring()) {
    std::uint32_t count = static_cast<std::uint32_t>(m_aMarkers.GetSize());
    HRESULT hr = archive->Transfer(4, &count);
    for (INT_PTR i = 0; SUCCEEDED(hr) && i < m_aMarkers.GetSize(); ++i) {
      LoopMarker m = m_aMarkers[i];
      hr = archive->Transfer(4, &m.kind);
      if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m.time);
      if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m.sample);
      if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m.deleted);
      if (SUCCEEDED(hr)) hr = archive->TransferBool(&m.moved);
      if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m.originTime);
    }
    return hr;
  }
  std::uint32_t count = 0;
  HRESULT hr = archive->Transfer(4, &count);
  if (FAILED(hr)) return hr;
  hr = archive->CheckCount(count, kStoredSize);
  if (FAILED(hr)) return hr;
  // Read in full before the list is replaced, so a damaged chunk keeps the markers there were.
  CArray<LoopMarker> loaded;
  for (std::uint32_t i = 0; i < count; ++i) {
    LoopMarker m;
    hr = archive->Transfer(4, &m.kind);
    if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m.time);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m.sample);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m.deleted);
    if (SUCCEEDED(hr)) hr = archive->TransferBool(&m.moved);
    if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m.originTime);
    if (FAILED(hr)) return hr;
    loaded.Add(m);
  }
  m_aMarkers.RemoveAll();
  for (INT_PTR i = 0; i < loaded.GetSize(); ++i) {
    const LoopMarker& m = loaded[i];
    AddMarker(m.kind, m.time, m.deleted, m.moved, m.originTime);
  }
  return S_OK;
}
