#include "core/seq.h"

#include <new>

#include "audio/base/auddocument.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {
constexpr TIME kMaxTicks = 0x7FFFFFFF;
}  // namespace

CSeq::CSeq(ITimeServer* timeServer)
    : CXContainer<CTrack>(timeServer),
      m_pTimeServer(timeServer),
      m_seqStart(timeServer, TIME{0}),
      m_seqLength(timeServer, kMaxTicks) {
  if (timeServer != nullptr) timeServer->SetTimebase(960);
}

CSeq::~CSeq() = default;

CSeq* CSeq::Create(CSeq* source) {
  ITimeServer* timeServer = nullptr;
  if (source != nullptr) {
    timeServer = source->m_pTimeServer;
    if (timeServer != nullptr) timeServer->AddRef();
  } else {
    timeServer = CreateTimeServer();
  }
  if (timeServer == nullptr) return nullptr;
  auto* seq = new (std::nothrow) CSeq(timeServer);
  if (seq == nullptr) {
    timeServer->Release();
    return nullptr;
  }
  return seq;
}

void CSeq::Destroy(CSeq* seq) {
  if (seq == nullptr) return;
  while (seq->m_tracks.GetCount() > 0) {
    CTrack* first = seq->m_tracks.GetItem(0);
    const int before = seq->m_tracks.GetCount();
    CTrack::Destroy(first);
    if (seq->m_tracks.GetCount() == before) seq->m_tracks.RemoveAt(0);
  }
  CSeqAudBridge::Destroy(seq->m_pAudBridge);
  seq->m_pAudBridge = nullptr;
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  ITimeServer* timeServer = seq->m_pTimeServer;
  seq->m_pTimeServer = nullptr;
  delete seq;
  // The times of the sequence hold references of their own; the server goes last.
  if (timeServer != nullptr) timeServer->Release();
}

CTempoMap* CSeq::GetTempoMap() const { return m_pTimeServer != nullptr ? m_pTimeServer->GetTempoMap() : nullptr; }

CMeterMap* CSeq::GetMeterMap() const { return m_pTimeServer != nullptr ? m_pTimeServer->GetMeterMap() : nullptr; }

int CSeq::CountClipsWithGuid(int trackIndex, const GUID& clipGuid) {
  CTrack* track = nullptr;
  if (!m_tracks.Lookup(trackIndex, &track) || track == nullptr) return 0;
  int count = 0;
  KVArray<CStream*>* streams = track->GetStreams();
  const int n = streams->GetCount();
  for (int i = 0; i < n; ++i) {
    GUID id{};
    if (CStream* stream = streams->GetItem(i); stream != nullptr && *stream->GetClipId(&id) == clipGuid) ++count;
  }
  return count;
}

CXTime* CSeq::GetRelStart(CXTime* out) {
  if (out != nullptr) *out = m_seqStart;
  return out;
}

HRESULT CSeq::SetStart(const CXTime& start) { return start.IsZero() ? S_OK : E_FAIL; }

HRESULT CSeq::SetTimeConverter(ITimeConvert* converter) {
  if (converter == nullptr) return E_INVALIDARG;
  if (converter == static_cast<ITimeConvert*>(m_pTimeServer)) return S_FALSE;
  ITimeServer* timeServer = nullptr;
  if (FAILED(converter->QueryInterface(kv::IidOf<ITimeServer>(), reinterpret_cast<void**>(&timeServer))) ||
      timeServer == nullptr) {
    return E_INVALIDARG;
  }
  ITimeServer* old = m_pTimeServer;
  m_pTimeServer = timeServer;  // the reference of the query
  m_seqStart.ComPtrAssign(converter);
  m_seqLength.ComPtrAssign(converter);
  const HRESULT hr = CXContainer<CTrack>::SetTimeConverter(converter);
  if (old != nullptr) old->Release();
  return hr;
}

void CSeq::InvalidateTimes() {
  CBaseSeqCont::InvalidateTimes();
  const int n = m_tracks.GetCount();
  for (int i = 0; i < n; ++i) {
    if (CTrack* track = m_tracks.GetItem(i)) track->InvalidateTimes();
  }
}
