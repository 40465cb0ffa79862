#include "core/markermap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/mfc/cstring.h"

namespace {

const char* const kPitchNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

char* CopyText(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// An empty marker in raw array storage (the array holds bytewise-movable markers).
void ClearSlot(Marker* slot) {
  std::memset(static_cast<void*>(slot), 0, sizeof(Marker));
  slot->format = kMarkerMusical;
  slot->pitch = -1;
}

}  // namespace

// ---- Marker ----------------------------------------------------------------------------------

Marker::Marker(const Marker& other)
    : time(other.time), format(other.format), name(CopyText(other.name)), pitch(other.pitch) {}

Marker& Marker::operator=(const Marker& other) {
  if (&other == this) return *this;
  time = other.time;
  format = other.format;
  pitch = other.pitch;
  SetName(other.name);
  return *this;
}

Marker::~Marker() { std::free(name); }

bool Marker::operator==(const Marker& other) const {
  return time == other.time && format == other.format && pitch == other.pitch &&
         std::strcmp(GetName(), other.GetName()) == 0;
}

int Marker::SetName(const char* text) {
  char* copy = CopyText(text);
  std::free(name);
  name = copy;
  return copy != nullptr || text == nullptr || text[0] == '\0' ? 1 : 0;
}

void Marker::Swap(Marker& other) {
  std::swap(time, other.time);
  std::swap(format, other.format);
  std::swap(name, other.name);
  std::swap(pitch, other.pitch);
}

HRESULT Marker::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(8, &time))) return hr;
  if (FAILED(hr = archive->Transfer(4, &format))) return hr;
  if (archive->IsStoring()) {
    CString text(GetName());
    if (FAILED(hr = archive->TransferString(&text))) return hr;
  } else {
    CString text;
    if (FAILED(hr = archive->TransferString(&text))) return hr;
    if (!SetName(text)) return E_OUTOFMEMORY;
  }
  return archive->Transfer(4, &pitch);
}

// ---- CMarkerMap: life cycle ------------------------------------------------------------------

CMarkerMap::CMarkerMap(CSeq* seq) : CQVSPersistObject(MakePersistId(kClassId, 0)), m_seq(seq) {}

CMarkerMap::~CMarkerMap() { SetSize(0); }

CMarkerMap* CMarkerMap::Create(CSeq* seq) {
  auto* map = new (std::nothrow) CMarkerMap(seq);
  if (map == nullptr) return nullptr;
  int key = 0;
  if (CTimeServer* server = map->TimeServer()) {
    const CMeterMap* meters = server->GetMeterMap();
    if (meters != nullptr && meters->GetCount() > 0) key = meters->GetEntry(0).keySignature;
  }
  map->m_defaultPitch = key + 3;
  if (map->m_defaultPitch < 0) map->m_defaultPitch += 12;
  return map;
}

CMarkerMap* CMarkerMap::Clone(CSeq* seq) const {
  CMarkerMap* copy = Create(seq);
  if (copy == nullptr) return nullptr;
  copy->m_defaultPitch = m_defaultPitch;
  for (int i = 0; i < m_count; ++i) {
    if (!copy->Add(m_markers[i])) {
      Destroy(copy);
      return nullptr;
    }
  }
  return copy;
}

void CMarkerMap::Destroy(CMarkerMap* map) { delete map; }

void CMarkerMap::Swap(CMarkerMap& other) {
  std::swap(m_count, other.m_count);
  std::swap(m_markers, other.m_markers);
  std::swap(m_nameLetter, other.m_nameLetter);
  std::swap(m_nameNumber, other.m_nameNumber);
  std::swap(m_defaultPitch, other.m_defaultPitch);
}

int CMarkerMap::SetSize(int n) {
  if (n < 1) {
    for (int i = 0; i < m_count; ++i) m_markers[i].~Marker();
    std::free(static_cast<void*>(m_markers));
    m_markers = nullptr;
    m_count = 0;
    return 1;
  }
  if (n < m_count) {
    for (int i = n; i < m_count; ++i) m_markers[i].~Marker();
    // A shrinking realloc that fails keeps the larger block, which still holds the markers.
    if (void* smaller = std::realloc(static_cast<void*>(m_markers), sizeof(Marker) * static_cast<std::size_t>(n))) {
      m_markers = static_cast<Marker*>(smaller);
    }
    m_count = n;
    return 1;
  }
  if (n > m_count) {
    void* larger = std::realloc(static_cast<void*>(m_markers), sizeof(Marker) * static_cast<std::size_t>(n));
    if (larger == nullptr) return 0;
    m_markers = static_cast<Marker*>(larger);
    for (int i = m_count; i < n; ++i) ClearSlot(&m_markers[i]);
    m_count = n;
  }
  return 1;
}

int CMarkerMap::Differs(const CMarkerMap& other) const {
  if (m_count != other.m_count) return 1;
  for (int i = 0; i < m_count; ++i) {
    if (m_markers[i] != other.m_markers[i]) return 1;
  }
  return 0;
}

// ---- times -----------------------------------------------------------------------------------

CTimeServer* CMarkerMap::TimeServer() const { return SeqTimeServices().GetSeqTimeServer(m_seq); }

CXTime CMarkerMap::MarkerXTime(const Marker& marker) const {
  CTimeServer* server = TimeServer();
  CXTime time(server);
  switch (marker.format) {
    case kMarkerMusical:
      time.SetUTicks(marker.time);
      break;
    case kMarkerSmpte:
      if (server != nullptr && server->GetTempoMap() != nullptr) {
        const REFERENCE_TIME ref = server->GetTempoMap()->FramesToRefTime(static_cast<std::int32_t>(marker.time));
        time.SetSeconds(static_cast<double>(ref) * 1e-7);
      }
      break;
    case kMarkerAbsolute:
      time.SetSamples(marker.time, 0);
      break;
    default:
      break;
  }
  return time;
}

LONGLONG CMarkerMap::GetMarkerTime(const Marker& marker) const { return MarkerXTime(marker).GetUTicks(); }

LONGLONG CMarkerMap::GetMarkerSamples(const Marker& marker) const { return MarkerXTime(marker).GetSamples(nullptr, 0); }

void CMarkerMap::SetMarkerTime(Marker& marker, LONGLONG uticks) const {
  CTimeServer* server = TimeServer();
  const CXTime time(server, XTimeUTicks{uticks});
  switch (marker.format) {
    case kMarkerMusical:
      marker.time = uticks;
      break;
    case kMarkerSmpte:
      if (server != nullptr && server->GetTempoMap() != nullptr) {
        marker.time = server->GetTempoMap()->RefTimeToFrames(time.GetRefTime());
      }
      break;
    case kMarkerAbsolute:
      marker.time = time.GetSamples(nullptr, 0);
      break;
    default:
      break;
  }
}

const char* CMarkerMap::GetPitchName(const Marker& marker) {
  return marker.pitch >= 0 && marker.pitch < 12 ? kPitchNames[marker.pitch] : "";
}

// ---- lookup and editing ----------------------------------------------------------------------

int CMarkerMap::FindIndexAt(LONGLONG uticks) const {
  int lo = 0;
  int hi = m_count;  // first marker later than the position
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (GetMarkerTime(m_markers[mid]) <= uticks) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo > 0 ? lo - 1 : 0;
}

int CMarkerMap::FindMarker(const Marker& marker) const {
  const LONGLONG time = GetMarkerTime(marker);
  for (int i = time > 0 ? FindIndexAt(time - 1) : 0; i < m_count; ++i) {
    if (GetMarkerTime(m_markers[i]) > time) break;
    if (m_markers[i] == marker) return i;
  }
  return -1;
}

void CMarkerMap::SetAt(int index, const Marker& marker, int resort) {
  if (index < 0 || index >= m_count) return;
  m_markers[index] = marker;
  if (resort) Sort();
}

int CMarkerMap::Add(const Marker& marker) {
  Marker copy(marker);
  if (copy.name == nullptr && marker.name != nullptr && marker.name[0] != '\0') return 0;
  const LONGLONG time = GetMarkerTime(copy);
  int index = m_count;
  {
    int lo = 0;
    int hi = m_count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (GetMarkerTime(m_markers[mid]) <= time) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    index = lo;
  }
  const int oldCount = m_count;
  if (!SetSize(oldCount + 1)) return 0;
  if (index < oldCount) {
    std::memmove(static_cast<void*>(&m_markers[index + 1]), static_cast<const void*>(&m_markers[index]),
                 sizeof(Marker) * static_cast<std::size_t>(oldCount - index));
    ClearSlot(&m_markers[index]);
  }
  m_markers[index].Swap(copy);
  return 1;
}

int CMarkerMap::RemoveAt(int index) {
  if (index < 0 || index >= m_count) return 0;
  m_markers[index].~Marker();
  std::memmove(static_cast<void*>(&m_markers[index]), static_cast<const void*>(&m_markers[index + 1]),
               sizeof(Marker) * static_cast<std::size_t>(m_count - index - 1));
  ClearSlot(&m_markers[m_count - 1]);
  return SetSize(m_count - 1);
}

void CMarkerMap::SortKeepingOrder() {
  // Each time converted once: a loaded map may be long and in any order.
  std::vector<std::pair<LONGLONG, int>> keys;
  keys.reserve(static_cast<std::size_t>(m_count));
  for (int i = 0; i < m_count; ++i) keys.emplace_back(GetMarkerTime(m_markers[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Marker> sorted(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) sorted[k].Swap(m_markers[keys[k].second]);
  for (std::size_t k = 0; k < keys.size(); ++k) m_markers[k].Swap(sorted[k]);
}

void CMarkerMap::Sort() {
  for (int gap = m_count / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < m_count; ++i) {
      for (int j = i - gap; j >= 0 && GetMarkerTime(m_markers[j]) > GetMarkerTime(m_markers[j + gap]); j -= gap) {
        m_markers[j].Swap(m_markers[j + gap]);
      }
    }
  }
}

int CMarkerMap::CopyRangeTo(CMarkerMap* destination, LONGLONG start, LONGLONG end, int* outNotEmpty) const {
  if (outNotEmpty != nullptr) *outNotEmpty = 0;
  if (destination == nullptr) return 0;
  // Copying into this map itself works from a snapshot, so the additions are not copied again.
  CMarkerMap* snapshot = destination == this ? Clone(m_seq) : nullptr;
  if (destination == this && snapshot == nullptr) return 0;
  const CMarkerMap& source = snapshot != nullptr ? *snapshot : *this;
  int copied = 0;
  int ok = 1;
  for (int i = 0; i < source.m_count; ++i) {
    const LONGLONG time = source.GetMarkerTime(source.m_markers[i]);
    if (time < start || time >= end) continue;
    Marker copy(source.m_markers[i]);
    SetMarkerTime(copy, time - start);
    if (!destination->Add(copy)) {
      ok = 0;
      break;
    }
    copied = 1;
  }
  Destroy(snapshot);
  if (outNotEmpty != nullptr) *outNotEmpty = copied && ok ? 1 : 0;
  return ok;
}

int CMarkerMap::CutRange(CMarkerMap* destination, LONGLONG start, LONGLONG end, int shift, int* outNotEmpty) {
  if (outNotEmpty != nullptr) *outNotEmpty = 0;
  if (destination == this) return 0;
  int notEmpty = 0;
  int i = FindIndexAt(start);
  while (i < m_count) {
    const LONGLONG time = GetMarkerTime(m_markers[i]);
    if (time >= end) break;
    const bool inRange = time >= start;
    if (destination != nullptr) {
      Marker copy(m_markers[i]);
      SetMarkerTime(copy, inRange ? time - start : 0);
      if (!destination->Add(copy)) return 0;
    }
    if (inRange) notEmpty = 1;
    if (inRange && i != 0) {
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  if (shift) {
    for (int j = i; j < m_count; ++j) SetMarkerTime(m_markers[j], GetMarkerTime(m_markers[j]) - (end - start));
  }
  if (outNotEmpty != nullptr) *outNotEmpty = notEmpty;
  return 1;
}

int CMarkerMap::PasteRange(const CMarkerMap* source, LONGLONG pastePosition, int repetitions, LONGLONG length,
                           int insert) {
  // Pasting a map into itself reads a snapshot, taken before anything moves.
  CMarkerMap* snapshot = source == this ? Clone(m_seq) : nullptr;
  if (source == this && snapshot == nullptr) return 0;
  if (snapshot != nullptr) source = snapshot;

  int first = m_count;  // the first marker at or after the paste position
  for (int i = 0; i < m_count; ++i) {
    if (GetMarkerTime(m_markers[i]) >= pastePosition) {
      first = i;
      break;
    }
  }
  const LONGLONG total = static_cast<LONGLONG>(repetitions) * length;
  if (!insert) {
    const int from = first < 1 ? 1 : first;
    while (from < m_count && GetMarkerTime(m_markers[from]) <= pastePosition + total) RemoveAt(from);
  } else {
    for (int i = first; i < m_count; ++i) SetMarkerTime(m_markers[i], GetMarkerTime(m_markers[i]) + total);
  }
  int result = 1;
  if (source != nullptr) {
    for (int r = 0; r < repetitions && result; ++r) {
      for (int k = 0; k < source->m_count; ++k) {
        Marker copy(source->m_markers[k]);
        SetMarkerTime(copy, source->GetMarkerTime(copy) + r * length + pastePosition);
        if (!Add(copy)) {
          result = 0;
          break;
        }
      }
    }
  }
  Destroy(snapshot);
  return result;
}

// ---- automatic names -------------------------------------------------------------------------

void CMarkerMap::MakeAutoName(CString* text) {
  if (text == nullptr) return;
  ++m_nameNumber;
  text->Format("%c%i", static_cast<char>('A' + m_nameLetter), m_nameNumber);
}

void CMarkerMap::NextNameGroup() {
  if (m_nameNumber <= 0) return;
  m_nameLetter = m_nameLetter >= 25 ? 0 : m_nameLetter + 1;
  m_nameNumber = 0;
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CMarkerMap::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(4, &m_defaultPitch))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nameLetter))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nameNumber))) return hr;
  std::int32_t count = m_count;
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  if (archive->IsStoring()) {
    for (int i = 0; i < m_count; ++i) {
      if (FAILED(hr = m_markers[i].Persist(0, archive))) return hr;
    }
    return S_OK;
  }
  // A stored marker takes at least its time, format, name length and pitch.
  if (count < 0) return PERSIST_E_BADCONTENT;
  if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(count), 20))) return hr;
  // In the stored order: a time in another format is compared through the tempo map, which a
  // sequence loads after its markers (it calls SortKeepingOrder then).
  for (std::int32_t i = 0; i < count; ++i) {
    Marker marker;
    if (FAILED(hr = marker.Persist(0, archive))) return hr;
    if (!SetSize(m_count + 1)) return E_OUTOFMEMORY;
    m_markers[m_count - 1].Swap(marker);
  }
  return S_OK;
}
