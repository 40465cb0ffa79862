#include "midi/mvxdocument.h"

#include <cstring>
#include <new>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqrecords.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/mvxmaps.h"
#include "core/mvxqueue.h"
#include "core/transport_services.h"
#include "platform/com/olestr.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/olestreamfile.h"

// ---- the maps --------------------------------------------------------------------------------------

namespace kv::midi::mvxmaps {
namespace {
CTempoMap* Tempo(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  return server != nullptr ? server->GetTempoMap() : nullptr;
}
CMeterMap* Meters(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  return server != nullptr ? server->GetMeterMap() : nullptr;
}
}  // namespace

LONG TicksToMillis(CSeq* seq, LONG ticks) {
  CTempoMap* map = Tempo(seq);
  return map != nullptr ? map->TicksToSamples(ticks, 1000) : 0;
}

LONG MillisToTicks(CSeq* seq, LONG milliseconds) {
  CTempoMap* map = Tempo(seq);
  if (map == nullptr) return 0;
  TIME tick = 0;
  map->SamplesToTicks(&tick, milliseconds, 1000);
  return tick;
}

LONG FindTempoIndex(CSeq* seq, LONG ticks) {
  CTempoMap* map = Tempo(seq);
  return map != nullptr ? map->FindIndexAtTick(ticks) : 0;
}

LONG GetTempoCount(CSeq* seq) {
  CTempoMap* map = Tempo(seq);
  return map != nullptr ? map->GetCount() : 0;
}

HRESULT GetTempoEntry(CSeq* seq, LONG index, LONG* ticks, LONG* tempo) {
  CTempoMap* map = Tempo(seq);
  if (map == nullptr) return E_FAIL;
  if (ticks == nullptr || tempo == nullptr) return E_POINTER;
  if (index < 0 || index >= map->GetCount()) return E_INVALIDARG;
  *ticks = map->GetEntry(index).tick;
  *tempo = map->GetEntry(index).tempo;
  return S_OK;
}

HRESULT TicksToMBT(CSeq* seq, LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
  CMeterMap* map = Meters(seq);
  if (map == nullptr) return E_FAIL;
  if (measure == nullptr || beat == nullptr || tick == nullptr) return E_POINTER;
  int m = 0, b = 0, t = 0;
  map->TicksToMBT(ticks, &m, &b, &t);
  *measure = m;
  *beat = b;
  *tick = t;
  return S_OK;
}

LONG MBTToTicks(CSeq* seq, LONG measure, LONG beat, LONG tick) {
  CMeterMap* map = Meters(seq);
  if (map == nullptr) return 0;
  TIME out = 0;
  map->MBTToTicks(&out, measure, beat, tick);
  return out;
}

LONG FindMeterIndex(CSeq* seq, LONG ticks) {
  CMeterMap* map = Meters(seq);
  return map != nullptr ? map->FindIndexAtTick(ticks) : 0;
}

LONG GetMeterCount(CSeq* seq) {
  CMeterMap* map = Meters(seq);
  return map != nullptr ? map->GetCount() : 0;
}

HRESULT GetMeterEntry(CSeq* seq, LONG index, LONG* ticks, LONG* beats, LONG* unit, bool checkUnit) {
  CMeterMap* map = Meters(seq);
  if (map == nullptr) return E_FAIL;
  if (ticks == nullptr || beats == nullptr || unit == nullptr) return E_POINTER;
  if (index < 0 || index >= map->GetCount()) return E_INVALIDARG;
  const MeterKeyEntry& e = map->GetEntry(index);
  if (checkUnit && (e.beatValueExponent < 0 || e.beatValueExponent > 5)) return E_FAIL;
  *ticks = e.tick;
  *beats = e.beatsPerMeasure;
  *unit = e.beatValueExponent;
  return S_OK;
}

HRESULT GetKeySigEntry(CSeq* seq, LONG index, LONG* ticks, LONG* key) {
  CMeterMap* map = Meters(seq);
  if (map == nullptr) return E_FAIL;
  if (ticks == nullptr || key == nullptr) return E_POINTER;
  if (index < 0 || index >= map->GetCount()) return E_INVALIDARG;
  *ticks = map->GetEntry(index).tick;
  *key = map->GetEntry(index).keySignature;
  return S_OK;
}

}  // namespace kv::midi::mvxmaps

// ---- the views -------------------------------------------------------------------------------------

namespace {

namespace maps = kv::midi::mvxmaps;

template <class Face>
class View : public Face {
 public:
  explicit View(CSeq* seq) : m_seq(seq) {}
  virtual ~View() = default;
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == kv::IidOf<Face>()) {
      *ppv = static_cast<Face*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  CSeq* m_seq;  // the document's; a view must not outlive it

 private:
  std::atomic<LONG> m_refs{1};
};

class CIMvxDocTempoMap final : public View<IMvxTempoMap> {
 public:
  using View::View;
  LONG TicksToMillis(LONG ticks) override { return maps::TicksToMillis(m_seq, ticks); }
  LONG MillisToTicks(LONG milliseconds) override { return maps::MillisToTicks(m_seq, milliseconds); }
  LONG GetTimebase() override { return 960; }
  LONG FindTempoIndex(LONG ticks) override { return maps::FindTempoIndex(m_seq, ticks); }
  LONG GetTempoCount() override { return maps::GetTempoCount(m_seq); }
  HRESULT GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) override {
    return maps::GetTempoEntry(m_seq, index, ticks, tempo);
  }
};

class CIMvxDocMeterMap final : public View<IMvxMeterMap> {
 public:
  using View::View;
  HRESULT TicksToMBT(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override {
    return maps::TicksToMBT(m_seq, ticks, measure, beat, tick);
  }
  LONG MBTToTicks(LONG measure, LONG beat, LONG tick) override { return maps::MBTToTicks(m_seq, measure, beat, tick); }
  LONG FindMeterIndex(LONG ticks) override { return maps::FindMeterIndex(m_seq, ticks); }
  LONG GetMeterCount() override { return maps::GetMeterCount(m_seq); }
  HRESULT GetMeterEntry(LONG index, LONG* ticks, LONG* beats, LONG* unit) override {
    return maps::GetMeterEntry(m_seq, index, ticks, beats, unit, true);
  }
};

class CIMvxDocMarkerMap final : public View<IMvxMarkerMap> {
 public:
  using View::View;
  LONG FindMarkerIndex(LONG ticks) override {
    CMarkerMap* map = Markers();
    return map != nullptr ? map->IndexAtTicks(ticks) : 0;
  }
  LONG GetMarkerCount() override {
    CMarkerMap* map = Markers();
    return map != nullptr ? map->GetCount() : 0;
  }
  HRESULT GetMarkerEntry(LONG index, LONG* time, LONG* format, WCHAR** name) override {
    CMarkerMap* map = Markers();
    if (map == nullptr) return E_FAIL;
    if (index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (time == nullptr || format == nullptr || name == nullptr) return E_POINTER;
    const Marker& marker = map->GetAt(index);
    switch (marker.format) {
      case kMarkerMusical: *time = static_cast<LONG>((marker.time + kUTicksPerTick / 2) / kUTicksPerTick); break;
      case kMarkerSmpte:
      case kMarkerAbsolute: *time = static_cast<LONG>(static_cast<std::uint32_t>(marker.time)); break;
      default: return E_FAIL;
    }
    *format = marker.format;
    const std::u16string wide = kv::Utf8ToUtf16(marker.GetName());
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR) + 2));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *name = copy;
    return S_OK;
  }

 private:
  CMarkerMap* Markers() const { return m_seq != nullptr ? m_seq->GetMarkerMap() : nullptr; }
};

}  // namespace

// ---- the document ----------------------------------------------------------------------------------

CIMvxDocument* CIMvxDocument::Create() { return new (std::nothrow) CIMvxDocument(); }

CIMvxDocument::CIMvxDocument() {
  CSeq* active = kv::midi::TransportServices().GetActiveSeq();
  if (active == nullptr) return;
  m_pSeq = CSeq::Create(active);
  if (m_pSeq == nullptr) return;
  if (CTimeServer* copy = CTimeServer::CreateCopy(active)) {
    m_pSeq->SetTimeConverter(copy);
    copy->Release();
  }
}

CIMvxDocument::~CIMvxDocument() {
  if (m_pSeq != nullptr) CSeq::Destroy(m_pSeq);
}

HRESULT CIMvxDocument::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMvxDocument) {
    *ppv = static_cast<IMvxDocument*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CIMvxDocument::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CIMvxDocument::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  if (m_pSeq == nullptr) return E_FAIL;
  COleStreamFile file(stream);
  int status = 0;
  try {
    status = LoadSeqMidiFile(&file, m_pSeq);
  } catch (...) {
    status = 0;
  }
  file.Close();
  return status == 21 ? S_OK : STG_E_READFAULT;
}

HRESULT CIMvxDocument::GetTrackEvents(LONG number, IMvxEventQueue** events) {
  if (events == nullptr) return E_POINTER;
  *events = nullptr;
  if (m_pSeq == nullptr) return E_FAIL;
  CTrack* track = m_pSeq->GetTrack(number);
  if (track == nullptr) return E_INVALIDARG;
  auto* queue = new (std::nothrow) CMidiEventQueue();
  if (queue == nullptr) return E_OUTOFMEMORY;
  const BYTE port = static_cast<BYTE>(track->GetPort() & 0xFF);
  KVArray<CStream*>* clips = track->GetStreams();
  for (int c = 0; clips != nullptr && c < clips->GetCount(); ++c) {
    CStream* clip = clips->GetItem(c);
    if (clip == nullptr) continue;
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      TIME tick = 0;
      const CEvent* event = clip->GetEventAtTicks(i, &tick);
      if (event == nullptr) continue;
      CEvent copy(*event);
      kv::midi::ApplyTrackChannel(copy, track);
      queue->AddEventAt(&copy, port, tick);
    }
  }
  *events = queue;
  return S_OK;
}

HRESULT CIMvxDocument::GetTempoMap(IMvxTempoMap** map) {
  if (map == nullptr) return E_POINTER;
  *map = nullptr;
  if (m_pSeq == nullptr) return E_FAIL;
  *map = new (std::nothrow) CIMvxDocTempoMap(m_pSeq);
  return *map != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CIMvxDocument::GetMeterMap(IMvxMeterMap** map) {
  if (map == nullptr) return E_POINTER;
  *map = nullptr;
  if (m_pSeq == nullptr) return E_FAIL;
  *map = new (std::nothrow) CIMvxDocMeterMap(m_pSeq);
  return *map != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CIMvxDocument::GetMarkerMap(IMvxMarkerMap** map) {
  if (map == nullptr) return E_POINTER;
  *map = nullptr;
  if (m_pSeq == nullptr) return E_FAIL;
  *map = new (std::nothrow) CIMvxDocMarkerMap(m_pSeq);
  return *map != nullptr ? S_OK : E_OUTOFMEMORY;
}
