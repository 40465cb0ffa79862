#include "core/seq.h"

#include <new>

#include "audio/base/auddocument.h"
#include "core/markermap.h"
#include "core/pitchmarkers.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "core/transport_services.h"

namespace {

constexpr TIME kMaxTicks = 0x7FFFFFFF;

// The time code's view of real sequences.
class SeqTimeServicesImpl final : public ISeqTimeServices {
 public:
  CTimeServer* GetSeqTimeServer(CSeq* seq) override {
    return seq != nullptr ? static_cast<CTimeServer*>(seq->GetTimeServer()) : nullptr;
  }
  int GetSeqClock(CSeq* seq) override { return seq != nullptr ? seq->m_nClock : 0; }
  void OnSeqTempoMapChanged(CSeq* seq) override {
    if (seq == nullptr) return;
    seq->InvalidateTimes();
    if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->ResyncAudTracks(0);
  }
};
SeqTimeServicesImpl g_seqTimeServices;

}  // namespace

CSeq::CSeq(ITimeServer* timeServer)
    : CXContainer<CTrack>(timeServer),
      CQVSPersistObject(MakePersistId(kClassId, 1)),
      m_pTimeServer(timeServer),
      m_softSynths(16, 0, TRUE),
      m_seqStart(timeServer, TIME{0}),
      m_seqLength(timeServer, kMaxTicks) {
  if (timeServer != nullptr) timeServer->SetTimebase(960);
}

CSeq::~CSeq() = default;

bool CSeq::IsPlaying() const {
  const auto& transport = kv::midi::TransportServices();
  return transport.IsRunning() && transport.GetActiveSeq() == this;
}

void CSeq::ShareAutomationDocument() {
  if (m_pMidiAutomationHost == nullptr || m_pMidiAutomationHost->GetAutomationDocument() != nullptr) return;
  if (m_pAudDoc == nullptr) return;
  KVComPtr<IAutomationDoc> automation = m_pAudDoc->GetAutomationDocument();
  if (automation != nullptr) m_pMidiAutomationHost->SetAutomationDocument(automation);
}

void CSeq::ReleasePartlyMade(bool advised) {
  if (m_pMidiFxContext != nullptr) m_pMidiFxContext->Release();
  m_pMidiFxContext = nullptr;
  if (m_pMidiAutomationHost != nullptr) m_pMidiAutomationHost->Release();
  m_pMidiAutomationHost = nullptr;
  if (m_pPitchMarkers != nullptr) m_pPitchMarkers->Release();
  m_pPitchMarkers = nullptr;
  CMarkerMap::Destroy(m_pMarkerMap);
  m_pMarkerMap = nullptr;
  DestroyAudioBridge();
  if (m_pAudDoc != nullptr) {
    if (auto* services = kv::audio::AudDocumentServices(); services != nullptr && advised) {
      services->AdviseSoftSynth(m_pAudDoc, this, 0);
    }
    delete m_pAudDoc;
    m_pAudDoc = nullptr;
  }
  ITimeServer* timeServer = m_pTimeServer;
  m_pTimeServer = nullptr;
  delete this;
  // The sequence's times hold references of their own; the server goes last.
  if (timeServer != nullptr) timeServer->Release();
}

CSeq* CSeq::Create(CSeq* source) {
  SetSeqTimeServices(&g_seqTimeServices);
  auto* seq = new (std::nothrow) CSeq(nullptr);
  if (seq == nullptr) return nullptr;

  // Audio document and bridge: only while an engine is open, and for a source with audio.
  kv::audio::IAudDocumentServices* audio = kv::audio::AudDocumentServices();
  if (audio != nullptr && (source == nullptr || source->m_pAudDoc != nullptr)) {
    if (source != nullptr) {
      KVComPtr<IAudFilterGraph> graph = source->m_pAudDoc->GetFilterGraph();
      KVComPtr<IAutomationDoc> automation = source->m_pAudDoc->GetAutomationDocument();
      if (graph != nullptr && automation != nullptr) {
        seq->m_pAudDoc = audio->CreateDocument(graph, automation, audio->GetSampleRate(source->m_pAudDoc),
                                               audio->GetBitDepth(source->m_pAudDoc));
      }
    } else {
      IAudFilterGraph* graph = nullptr;
      if (SUCCEEDED(audio->CreateFilterGraph(&graph)) && graph != nullptr) {
        seq->m_pAudDoc = audio->CreateDocument(graph, nullptr, -1, -1);
        if (seq->m_pAudDoc != nullptr) audio->SetGraphDocument(graph, seq->m_pAudDoc);
      }
      if (graph != nullptr) graph->Release();
    }
    if (seq->m_pAudDoc == nullptr) {
      seq->ReleasePartlyMade(false);
      return nullptr;
    }
    seq->m_pAudBridge = CSeqAudBridge::Create(seq);
    if (seq->m_pAudBridge == nullptr) {
      seq->ReleasePartlyMade(false);
      return nullptr;
    }
  }

  // Time server: shared with the source, or a new one.
  ITimeServer* timeServer = nullptr;
  if (source != nullptr) {
    timeServer = source->m_pTimeServer;
    if (timeServer != nullptr) timeServer->AddRef();
  } else {
    timeServer = CreateTimeServer();
  }
  if (timeServer == nullptr) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  seq->SetTimeConverter(timeServer);
  timeServer->Release();  // the sequence holds its own now
  if (seq->m_pTimeServer == nullptr) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  if (seq->m_pAudDoc != nullptr) audio->SetTimeConverter(seq->m_pAudDoc, seq->m_pTimeServer);

  if (source == nullptr && !kv::midi::TransportServices().IsRunning()) {
    kv::midi::TransportControl().SetActiveSeq(seq, 0);
  }

  // Marker map; a sequence made from another keeps its default pitch.
  if (source != nullptr && source->m_pMarkerMap != nullptr) {
    seq->m_pMarkerMap = source->m_pMarkerMap->Clone(seq);
    if (seq->m_pMarkerMap != nullptr && !seq->m_pMarkerMap->SetSize(0)) {
      CMarkerMap::Destroy(seq->m_pMarkerMap);
      seq->m_pMarkerMap = nullptr;
    }
  } else {
    seq->m_pMarkerMap = CMarkerMap::Create(seq);
  }
  if (seq->m_pMarkerMap == nullptr) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  // Without pitch markers the sequence goes on.
  if (SUCCEEDED(CPitchMarkers::Create(&seq->m_pPitchMarkers, seq->m_pMarkerMap)) && seq->m_pAudDoc != nullptr) {
    audio->SetPitchMarkers(seq->m_pAudDoc, seq->m_pPitchMarkers);
  }

  if (source != nullptr) {
    seq->m_pMidiAutomationHost = source->m_pMidiAutomationHost;
    if (seq->m_pMidiAutomationHost != nullptr) seq->m_pMidiAutomationHost->AddRef();
  } else if (FAILED(CreateMidiAutomationHost(&seq->m_pMidiAutomationHost))) {
    seq->m_pMidiAutomationHost = nullptr;
  }
  if (seq->m_pMidiAutomationHost == nullptr) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  seq->ShareAutomationDocument();

  seq->m_pMidiFxContext = kv::midi::CreateMidiFxContext(seq);
  if (seq->m_pMidiFxContext == nullptr) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  if (seq->m_pAudDoc != nullptr && FAILED(audio->AdviseSoftSynth(seq->m_pAudDoc, seq, 1))) {
    seq->ReleasePartlyMade(false);
    return nullptr;
  }
  return seq;
}

CSeq* CSeq::Clone() {
  SetSeqTimeServices(&g_seqTimeServices);
  auto* clone = new (std::nothrow) CSeq(nullptr);
  if (clone == nullptr) return nullptr;
  kv::audio::IAudDocumentServices* audio = kv::audio::AudDocumentServices();

  if (m_pAudDoc != nullptr && audio != nullptr) {
    clone->m_pAudDoc = audio->CreateCopy(m_pAudDoc);
    if (clone->m_pAudDoc == nullptr) {
      clone->ReleasePartlyMade(false);
      return nullptr;
    }
    if (m_pAudBridge != nullptr) {
      clone->m_pAudBridge = CSeqAudBridge::Create(clone);
      if (clone->m_pAudBridge == nullptr) {
        clone->ReleasePartlyMade(false);
        return nullptr;
      }
    }
    if (FAILED(audio->AdviseSoftSynth(clone->m_pAudDoc, clone, 1))) {
      clone->ReleasePartlyMade(false);
      return nullptr;
    }
  }

  const bool advised = clone->m_pAudDoc != nullptr;
  CTimeServer* timeServer = CTimeServer::CreateCopy(this);
  if (timeServer == nullptr) {
    clone->ReleasePartlyMade(advised);
    return nullptr;
  }
  clone->SetTimeConverter(timeServer);
  timeServer->Release();
  if (clone->m_pTimeServer == nullptr) {
    clone->ReleasePartlyMade(advised);
    return nullptr;
  }
  if (clone->m_pAudDoc != nullptr) audio->SetTimeConverter(clone->m_pAudDoc, clone->m_pTimeServer);

  clone->m_pMidiFxContext = kv::midi::CreateMidiFxContext(clone);
  clone->m_pMarkerMap = m_pMarkerMap != nullptr ? m_pMarkerMap->Clone(clone) : CMarkerMap::Create(clone);
  if (clone->m_pMidiFxContext == nullptr || clone->m_pMarkerMap == nullptr ||
      FAILED(CPitchMarkers::Create(&clone->m_pPitchMarkers, clone->m_pMarkerMap))) {
    clone->m_pPitchMarkers = nullptr;
    Destroy(clone);
    return nullptr;
  }
  if (clone->m_pAudDoc != nullptr) audio->SetPitchMarkers(clone->m_pAudDoc, clone->m_pPitchMarkers);

  clone->m_pMidiAutomationHost = m_pMidiAutomationHost;
  if (clone->m_pMidiAutomationHost == nullptr) {
    Destroy(clone);
    return nullptr;
  }
  clone->m_pMidiAutomationHost->AddRef();
  clone->ShareAutomationDocument();

  CopySettingsTo(clone);

  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CTrack* track = m_tracks.GetItem(i);
    if (track != nullptr && track->Duplicate(clone, 2, 1, 1, 0, 0) == nullptr) {
      Destroy(clone);
      return nullptr;
    }
  }
  for (int i = 0; i < m_sysxBanks.GetCount(); ++i) {
    CSysxBank* bank = m_sysxBanks.GetItem(i);
    if (bank != nullptr && CSysxBank::Clone(bank, clone) == nullptr) {
      Destroy(clone);
      return nullptr;
    }
  }
  if (m_bags.GetCount() > 0 && !clone->m_bags.CopyFrom(m_bags)) {
    Destroy(clone);
    return nullptr;
  }
  for (int i = 0; i < m_softSynths.GetCount(); ++i) {
    const CMidiOutSoftware* output = m_softSynths.GetItem(i);
    clone->OnSoftSynthCreated(output->GetName(), output->GetSynth(), output->GetClassId());
  }
  return clone;
}

int CSeq::Destroy(CSeq* seq) {
  if (seq == nullptr) return 1;
  if (seq->IsPlaying()) return 0;
  // The transport lets go of it first, so nothing plays or reads it once it is gone.
  kv::midi::TransportControl().DetachSeq(seq);
  while (seq->m_tracks.GetCount() > 0) {
    CTrack* first = seq->m_tracks.GetItem(0);
    const int before = seq->m_tracks.GetCount();
    CTrack::Destroy(first);
    if (seq->m_tracks.GetCount() == before) seq->m_tracks.RemoveAt(0);
  }
  CSysxBank::DestroyAll(seq);
  for (int i = 0; i < seq->m_midiFxInserts.GetCount(); ++i) {
    if (IFxInsert* insert = seq->m_midiFxInserts.GetItem(i)) insert->Release();
  }
  seq->m_midiFxInserts.RemoveAll();
  for (int i = 0; i < seq->m_softSynths.GetCount(); ++i) delete seq->m_softSynths.GetItem(i);
  seq->m_softSynths.RemoveAll();
  // Plug-ins may keep a context past the sequence: none reads it any more.
  if (kv::midi::IMidiFxFactory* factory = kv::midi::MidiFxFactory()) factory->DetachContexts(seq);
  seq->ReleasePartlyMade(seq->m_pAudDoc != nullptr);
  return 1;
}

void CSeq::DestroyAudioBridge() {
  CSeqAudBridge::Destroy(m_pAudBridge);
  m_pAudBridge = nullptr;
}

void CSeq::CopySettingsTo(CSeq* target) {
  if (target == nullptr || target == this) return;
  target->m_shuttle.SetProps(m_shuttle);
  target->m_input = m_input;
  target->m_output = m_output;
  target->m_metronome = m_metronome;
  target->m_bNowChanged = 0;
  if (m_pTimeServer != nullptr && target->m_pTimeServer != nullptr) target->SetNowTime(GetNowTime());
  target->m_bNowChanged = m_bNowChanged.load();
  target->m_nClock = m_nClock;
  target->m_nTimebase = m_nTimebase;
  target->m_bOptionFlag = m_bOptionFlag;
  target->m_bMediaPlayerMark = m_bMediaPlayerMark;
  target->m_title = m_title;
  target->m_instructions = m_instructions;
  target->m_author = m_author;
  target->m_copyright = m_copyright;
  target->m_keywords = m_keywords;
  target->m_description = m_description;
  target->m_bCopyrightFromFile = m_bCopyrightFromFile;
  if (m_pAudDoc != nullptr && target->m_pAudDoc != nullptr) {
    if (auto* audio = kv::audio::AudDocumentServices()) audio->CopyPropsTo(m_pAudDoc, target->m_pAudDoc);
  }
}

void CSeq::SwapSettings(CSeq* other) {
  if (other == nullptr || other == this) return;
  auto* temp = new (std::nothrow) CSeq(nullptr);
  if (temp == nullptr) return;
  const CXTime mine = GetNowTime();
  const CXTime theirs = other->GetNowTime();
  CopySettingsTo(temp);
  other->CopySettingsTo(this);
  temp->CopySettingsTo(other);
  SetNowTime(theirs);
  other->SetNowTime(mine);
  if (m_pAudDoc != nullptr && other->m_pAudDoc != nullptr) {
    if (auto* audio = kv::audio::AudDocumentServices()) audio->SwapPropsWith(m_pAudDoc, other->m_pAudDoc);
  }
  Destroy(temp);
}

CTempoMap* CSeq::GetTempoMap() const { return m_pTimeServer != nullptr ? m_pTimeServer->GetTempoMap() : nullptr; }

CMeterMap* CSeq::GetMeterMap() const { return m_pTimeServer != nullptr ? m_pTimeServer->GetMeterMap() : nullptr; }

CTrack* CSeq::GetTrack(int index) const {
  CTrack* track = nullptr;
  return m_tracks.Lookup(index, &track) ? track : nullptr;
}

int CSeq::CountClipsWithGuid(int trackIndex, const GUID& clipGuid) {
  CTrack* track = GetTrack(trackIndex);
  if (track == nullptr) return 0;
  int count = 0;
  KVArray<CStream*>* streams = track->GetStreams();
  const int n = streams->GetCount();
  for (int i = 0; i < n; ++i) {
    GUID id{};
    if (CStream* stream = streams->GetItem(i); stream != nullptr && *stream->GetClipId(&id) == clipGuid) ++count;
  }
  return count;
}

CXTime CSeq::GetNowTime() {
  CXTime now(m_pTimeServer);
  LONGLONG uticks = 0;
  if (m_pTimeServer != nullptr && FAILED(m_pTimeServer->GetMidiUTicks(&uticks))) uticks = 0;
  now.SetUTicks(uticks);
  return now;
}

void CSeq::SetShuttleProps(const CSeqShuttleProps& props) { SetSeqShuttleProps(this, GetAudBridge(), m_shuttle, props); }

void CSeq::SetInputProps(const CSeqInputProps& props) { SetSeqInputProps(this, m_input, props); }

void CSeq::SetOutputProps(const CSeqOutputProps& props) { SetSeqOutputProps(this, m_output, props); }

BOOL CSeq::GetMidiFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, BOOL create) {
  IFxInsert* found = nullptr;
  if (!m_midiFxInserts.Lookup(trackIndex, &found) || found == nullptr) {
    if (!create) return FALSE;
    found = kv::midi::CreateMidiFxInsert(this);
    if (found == nullptr) return FALSE;
    if (!m_midiFxInserts.Add(trackIndex, found)) {
      found->Release();
      return FALSE;
    }
  }
  if (chain != nullptr) {
    *chain = found->GetFxChain();
    // A refusal hands out nothing: callers release only what a TRUE answer gave them.
    if (*chain == nullptr) return FALSE;
  }
  if (insert != nullptr) {
    found->AddRef();
    *insert = found;
  }
  return TRUE;
}

BOOL CSeq::RekeyMidiFxInsert(int oldIndex, int newIndex) {
  IFxInsert* insert = nullptr;
  if (!m_midiFxInserts.Lookup(oldIndex, &insert)) return FALSE;
  if (oldIndex == newIndex) return TRUE;
  m_midiFxInserts.RemoveKey(oldIndex);
  if (m_midiFxInserts.Add(newIndex, insert)) return TRUE;
  // The new index is taken: the insert must not be lost, so it goes back where it was.
  m_midiFxInserts.Add(oldIndex, insert);
  return FALSE;
}

BOOL CSeq::RemoveMidiFxInsert(int trackIndex) {
  IFxInsert* insert = nullptr;
  if (!m_midiFxInserts.Lookup(trackIndex, &insert)) return FALSE;
  m_midiFxInserts.RemoveKey(trackIndex);
  if (insert != nullptr) insert->Release();
  return TRUE;
}

void CSeq::OnSoftSynthCreated(const char* name, IUnknown* synth, const GUID& clsid) {
  auto* output = new (std::nothrow) CMidiOutSoftware(name, synth, clsid);
  if (output == nullptr) return;
  if (!m_softSynths.InsertAt(m_softSynths.GetCount(), output)) {
    delete output;
    return;
  }
  const auto& transport = kv::midi::TransportServices();
  if (transport.GetActiveSeq() == this && synth != nullptr) {
    ConnectSoftSynth(synth, true);
    if (transport.IsRunning()) return;
  }
  // Soft synths play on the audio clock.
  if (m_nClock == kClockInternal) m_nClock = kClockAudio;
}

void CSeq::ConnectSoftSynth(IUnknown* synth, bool connect) {
  ISoftSynthMidi* host = nullptr;
  if (synth == nullptr || FAILED(synth->QueryInterface(IID_ISoftSynthMidi, reinterpret_cast<void**>(&host))) ||
      host == nullptr)
    return;
  if (connect) {
    // The synth keeps the reference it is handed.
    if (m_pMidiFxContext != nullptr) m_pMidiFxContext->AddRef();
    if (FAILED(host->ConnectHost(m_pMidiFxContext)) && m_pMidiFxContext != nullptr) m_pMidiFxContext->Release();
  } else {
    host->DisconnectHost();
  }
  host->Release();
}

void CSeq::ConnectSoftSynths(bool connect) {
  for (int i = 0; i < m_softSynths.GetCount(); ++i) ConnectSoftSynth(m_softSynths.GetItem(i)->GetSynth(), connect);
}

void CSeq::OnSoftSynthDestroyed(IUnknown* synth) {
  int index = -1;
  for (int i = 0; i < m_softSynths.GetCount(); ++i) {
    if (m_softSynths.GetItem(i)->GetSynth() == synth) {
      index = i;
      break;
    }
  }
  if (index < 0) return;
  ConnectSoftSynth(synth, false);
  const int port = kv::midi::TransportControl().GetMidiOutDeviceCount() + index;
  delete m_softSynths.GetItem(index);
  m_softSynths.RemoveAt(index);
  // Tracks behind the removed synth keep pointing at the same outputs.
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CTrack* track = m_tracks.GetItem(i);
    if (track == nullptr) continue;
    const int trackPort = track->GetStrip().GetPort();
    if (trackPort > 0 && trackPort >= port) track->SetPort(trackPort - 1);
  }
}

int CSeq::ReportLoadProblem(int code) {
  if (code == 21 || code < 12) return code;
  m_loadProblems.Add(code, FALSE);
  return 21;
}

ISeqAudBridge* CSeq::GetAudBridge() { return dynamic_cast<ISeqAudBridge*>(m_pAudBridge); }

CXTime* CSeq::GetRelStart(CXTime* out) {
  if (out != nullptr) *out = m_seqStart;
  return out;
}

HRESULT CSeq::SetStart(const CXTime& start) { return start.IsZero() ? S_OK : E_FAIL; }

HRESULT CSeq::SetTimeConverter(ITimeConvert* converter) {
  if (converter == nullptr) return E_INVALIDARG;
  if (m_pTimeServer != nullptr && converter == static_cast<ITimeConvert*>(m_pTimeServer)) return S_FALSE;
  ITimeServer* timeServer = nullptr;
  if (FAILED(converter->QueryInterface(kv::IidOf<ITimeServer>(), reinterpret_cast<void**>(&timeServer))) ||
      timeServer == nullptr) {
    return E_INVALIDARG;
  }
  ITimeServer* old = m_pTimeServer;
  m_pTimeServer = timeServer;  // the reference of the query
  m_seqStart.ComPtrAssign(converter);
  m_seqLength.ComPtrAssign(converter);
  if (m_pAudDoc != nullptr) {
    if (auto* audio = kv::audio::AudDocumentServices()) audio->SetTimeConverter(m_pAudDoc, converter);
  }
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
