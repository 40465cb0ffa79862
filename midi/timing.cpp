#include "midi/timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/base/auddocument.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/clockstate.h"
#include "audio/engine/deviceset.h"
#include "automation/automation.h"
#include "base/debuglog.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/mmc.h"
#include "midi/playthread.h"
#include "core/seqhost.h"
#include "midi/seqengine.h"
#include "midi/transport.h"
#include "platform/com/runtime.h"

namespace {

CInternalTimerManager g_internal;
CMidiTimerManager g_midi;
CSmpteTimerManager g_smpte;
CAudioTimerManager g_audio;

CTimeMaster g_timeMaster;
CRefTimeSource g_refTimeSource;
CTimeAdvise g_timeAdvise;

IAutomationTransport* g_autoTransport = nullptr;
IAutomationDoc* g_autoDoc = nullptr;  // the document of this run, held
AUTOMATION_RECORDMODE g_savedRecordMode = AUTOMATION_RECORDMODE_TOUCH;
bool g_recordModeSaved = false;

// The audio engine reads the MIDI clock through these; they pass its calls on to ours.
class AudAdviseLink final : public CAudTimeAdvise {
 public:
  void OnStart(LONG position) override { GetTimeAdvise().OnStart(position); }
  void OnStop() override { GetTimeAdvise().OnStop(); }
  void OnNewTime(LONG position, LONG offset, DWORD msec) override { GetTimeAdvise().OnNewTime(position, offset, msec); }
};
class AudMasterLink final : public CAudTimeMaster {
 public:
  DWORD GetClockCount() override { return GetTimeMaster().GetClockCount(); }
  DWORD GetClocksPerSec() override { return GetTimeMaster().GetClocksPerSec(); }
};
class AudRefTimeLink final : public CAudRefTimeSource {
 public:
  LONG GetSampleTime() override { return GetRefTimeSource().GetSampleTime(); }
  LONG GetAbsoluteMsecTime() override { return static_cast<LONG>(GetRefTimeSource().GetAbsoluteMsecTime()); }
};
AudAdviseLink g_adviseLink;
AudMasterLink g_masterLink;
AudRefTimeLink g_refTimeLink;

// The transport sequence's now time (or a tick) as a sample position; 0 without a tempo map.
LONG TickToSamples(CSeq* seq, std::int32_t tick) {
  return seq != nullptr && seq->GetTempoMap() != nullptr ? seq->GetTempoMap()->TicksToSamples(tick, 0) : 0;
}

bool HasSoftSynthTrack(CSeq* seq) {
  if (seq == nullptr || seq->GetSoftSynthOutputs().GetCount() == 0) return false;
  CTypedCollection<CTrack*>* tracks = seq->GetChildren();
  const int first = kv::midi::TransportControl().GetMidiOutDeviceCount();
  for (int i = 0; tracks != nullptr && i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    if (track != nullptr && track->IsAudio() == 0 && seq->GetSoftSynthOutput(track->GetPort() - first) != nullptr)
      return true;
  }
  return false;
}

// Some engine track of the document holds material, or its model track has an input.
bool DocumentNeedsAudio(CAudDocument* doc, CSeq* seq) {
  auto* engine = kv::audio::AudDocumentServices();
  if (doc == nullptr || engine == nullptr) return false;
  CArray<int, int> indexes;
  doc->GetTrackIndexes(indexes);
  for (INT_PTR i = 0; i < indexes.GetSize(); ++i) {
    CAudTrack* track = engine->GetTrack(doc, indexes[i], FALSE);
    if (track != nullptr && track->GetLength() >= 1) return true;
    CTrack* model = seq != nullptr ? seq->GetTrack(indexes[i]) : nullptr;
    if (track != nullptr && model != nullptr && model->IsAudio() != 0 && model->GetStrip().GetInput() >= 0) return true;
  }
  return false;
}

DWORD MillisecondClock() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

BOOL ProjectNeedsAudioClock(CSeq* seq) {
  if (seq == nullptr) return FALSE;
  if (seq->GetSoftSynthOutputs().GetCount() > 0) return TRUE;
  CAudDocument* doc = seq->m_pAudDoc;
  if (doc == nullptr) return FALSE;
  if (KVComPtr<IAudFilterGraph> graph = doc->GetFilterGraph(); graph && !graph->IsDisconnected()) return TRUE;
  return DocumentNeedsAudio(doc, seq) ? TRUE : FALSE;
}

CTimerManager* GetTimerManager(int kind) {
  switch (kind) {
    case 0: return &g_internal;
    case 1: return &g_midi;
    case 2: return &g_smpte;
    case 3: return &g_audio;
    default: return nullptr;
  }
}

// ---- the common operations -----------------------------------------------------------------

BOOL CTimerManager::Activate() {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || !kv::midi::MapPlayBlock()) return FALSE;
  core->SetAudioRunning(FALSE);
  m_bLocated = FALSE;
  m_bVideo = FALSE;
  m_bLoopBackPending = FALSE;
  m_bAudioRunning = FALSE;
  kv::seqcore::SyncDescriptor sync{30, 0, 0, 0};
  if (CSeq* seq = CTransport::GetTransportSeq(); seq != nullptr && seq->GetTempoMap() != nullptr) {
    CTempoMap* map = seq->GetTempoMap();
    const int fps100 = map->GetSmpteFps100();
    const bool drop = fps100 == 2997;  // the 30-frame drop format
    sync.fps = drop ? 30 : fps100 / 100;
    sync.dropFrame = drop ? 1 : 0;
    sync.offset = map->GetSmpteOffset();
    sync.rateBits = map->GetMtcRateBits();
  }
  core->SetTimingMode(GetKind(), &sync);
  return TRUE;
}

BOOL CTimerManager::CheckAudioNeeded() {
  CSeq* seq = CTransport::GetTransportSeq();
  // The audio clock is the engine's own: with it the engine runs even with nothing to play.
  const bool needed = GetKind() == 3 || DocumentNeedsAudio(CAudTransport::GetPlayDocument(), seq) ||
                      HasSoftSynthTrack(seq);
  m_bAudioRunning = needed ? TRUE : FALSE;
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->SetAudioRunning(m_bAudioRunning);
  return m_bAudioRunning;
}

void CTimerManager::Locate(std::int32_t tick, BOOL flag) {
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->Locate(tick);
  CheckAudioNeeded();
  // The engine plays no video.
  m_bVideo = FALSE;
  if (m_bAudioRunning) {
    // The stop disarms recording; an armed recording stays armed for the new position.
    const bool armed = CAudTransport::IsRecordEnabled() != 0;
    CAudTransport::Stop(1, flag);
    if (armed) CAudTransport::BeginStartRecord();
  }
  CAutomationTransportLink::Prepare(tick);
  PrimePlayBlock(tick);
  if (m_bAudioRunning) CAudTransport::PreRoll(TickToSamples(CTransport::GetTransportSeq(), tick), flag);
  m_bLoopBackPending = FALSE;
  m_bLocated = TRUE;
}

BOOL CTimerManager::Start(std::int32_t tick) {
  if (!m_bLocated) Locate(tick, FALSE);
  CAutomationTransportLink::Start();
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->Start(tick);
  return TRUE;
}

BOOL CTimerManager::Pump(BOOL pumpAutomation) {
  if (!PumpPlayBlock(pumpAutomation)) return FALSE;
  return m_bAudioRunning || m_bVideo ? (CAudTransport::PumpData() != 0 ? TRUE : FALSE) : TRUE;
}

void CTimerManager::CommonStop() {
  if (m_bAudioRunning || m_bVideo) CAudTransport::Stop(0, 0);
  ResetPlayBlock();
  CAutomationTransportLink::Stop();
  m_bLocated = FALSE;
  m_bLoopBackPending = FALSE;
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->SetAudioRunning(FALSE);
  m_bAudioRunning = FALSE;
  m_bVideo = FALSE;
}

void CTimerManager::Stop() {
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->Stop();
  CommonStop();
}

BOOL CTimerManager::IsFinished() { return TRUE; }

BOOL CTimerManager::StartRecord() { return !m_bAudioRunning || CAudTransport::StartRecord() != 0 ? TRUE : FALSE; }
BOOL CTimerManager::StopRecord(BOOL /*running*/) {
  return !m_bAudioRunning || CAudTransport::StopRecord() != 0 ? TRUE : FALSE;
}

BOOL CInternalTimerManager::Start(std::int32_t tick) {
  if (CSeq* seq = CTransport::GetTransportSeq(); seq != nullptr && seq->GetTempoMap() != nullptr) {
    TempoChanged(seq->GetTempoMap()->EntryAtTick(tick).tempo);
  }
  const BOOL started = CTimerManager::Start(tick);
  if (m_bAudioRunning || m_bVideo) CAudTransport::Start();
  return started;
}

BOOL CInternalTimerManager::IsFinished() {
  if (!m_bAudioRunning && !m_bVideo) return TRUE;
  return CAudTransport::IsMoreAudioRemaining() == 0 && CAudTransport::IsMoreVideoRemaining() == 0 ? TRUE : FALSE;
}

void CInternalTimerManager::TempoChanged(std::int32_t tempo100) {
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->SetTempo(tempo100);
}

BOOL CMidiTimerManager::IsFinished() {
  ISeqCore* core = GetSeqCore();
  return core != nullptr ? core->IsFinished() : TRUE;
}

void CSmpteTimerManager::Locate(std::int32_t tick, BOOL flag) {
  CSeq* seq = CTransport::GetTransportSeq();
  ISeqCore* core = GetSeqCore();
  if (seq != nullptr && seq->GetTempoMap() != nullptr && core != nullptr) {
    core->SetTempo(seq->GetTempoMap()->EntryAtTick(tick).tempo);
  }
  CTimerManager::Locate(tick, flag);
}

BOOL CSmpteTimerManager::Start(std::int32_t tick) {
  CSeq* seq = CTransport::GetTransportSeq();
  MmcLocate(seq, tick);
  const BOOL started = CTimerManager::Start(tick);
  MmcPlay(seq, tick);
  return started;
}

void CSmpteTimerManager::Stop() {
  MmcStop(CTransport::GetTransportSeq());
  CTimerManager::Stop();
}

BOOL CSmpteTimerManager::IsFinished() {
  ISeqCore* core = GetSeqCore();
  return core != nullptr ? core->IsFinished() : TRUE;
}

void CAudioTimerManager::SetSampleRate(DWORD rate) {
  m_dwSampleRate = rate;
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->SetSampleRate(rate);
}

BOOL CAudioTimerManager::Activate() {
  const BOOL result = CTimerManager::Activate();
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->SetAudioRunning(TRUE);
  return result;
}

BOOL CAudioTimerManager::Start(std::int32_t tick) {
  ISeqCore* core = GetSeqCore();
  if (core != nullptr) core->BeginAudioClock();
  if (!m_bLocated) Locate(tick, FALSE);
  CAutomationTransportLink::Start();
  CAudTransport::Start();
  if (core != nullptr) {
    core->EndAudioClockSetup();
    core->Start(tick);
  }
  return TRUE;
}

BOOL CAudioTimerManager::Pump(BOOL pumpAutomation) {
  if (!PumpPlayBlock(pumpAutomation)) return FALSE;
  return CAudTransport::PumpData() != 0 ? TRUE : FALSE;
}

BOOL CAudioTimerManager::IsFinished() {
  CSeq* seq = CTransport::GetTransportSeq();
  if (seq != nullptr && seq->GetAudBridge() != nullptr && CAudTransport::IsMoreAudioRemaining() != 0) return FALSE;
  return CAudTransport::IsMoreVideoRemaining() == 0 ? TRUE : FALSE;
}

BOOL CAudioTimerManager::StartRecord() { return CAudTransport::StartRecord() != 0 ? TRUE : FALSE; }
BOOL CAudioTimerManager::StopRecord(BOOL) { return CAudTransport::StopRecord() != 0 ? TRUE : FALSE; }

void CAudioTimerManager::Stop() {
  ISeqCore* core = GetSeqCore();
  if (core != nullptr) core->Stop();
  CommonStop();
  m_llLastSampleTime = 0;
  if (core != nullptr) core->SetAudioRunning(TRUE);
}

// ---- the audio engine's readers --------------------------------------------------------------

DWORD SamplesToCoreClocks(std::int64_t samples, DWORD rate) {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || rate == 0) return 0;
  const std::int64_t perSecond = core->GetClocksPerSecond() & 0xFFFF;
  return static_cast<DWORD>(perSecond * samples * 1'000'000 / static_cast<std::int64_t>(rate));
}

DWORD CTimeMaster::GetClockCount() { return SeqCoreGetValue(0); }
DWORD CTimeMaster::GetClockPeriod() { return SeqCoreGetValue(1); }
DWORD CTimeMaster::GetClocksPerSec() { return SeqCoreGetValue(2) * 1'000'000u; }

LONG CRefTimeSource::GetSampleTime() {
  CSeq* seq = CTransport::GetTransportSeq();
  if (seq == nullptr || seq->GetTempoMap() == nullptr) return 0;
  return seq->GetTempoMap()->TicksToSamples(seq->GetNow(), 0);
}

DWORD CRefTimeSource::GetAbsoluteMsecTime() {
  CSeq* seq = CTransport::GetTransportSeq();
  if (seq == nullptr) return MillisecondClock();
  if (seq->m_nClock == CSeq::kClockSmpte && seq->GetTempoMap() != nullptr) {
    const std::int64_t fps100 = std::max(1, seq->GetTempoMap()->GetSmpteFps100());
    return static_cast<DWORD>(static_cast<std::int64_t>(SeqCoreGetValue(3)) * 25000 / (fps100 / 100 * 100));
  }
  if (seq->m_nClock == CSeq::kClockAudio && seq->GetTempoMap() != nullptr) {
    const bool audio = CAudTransport::IsRecordEnabled() != 0 || CAudTransport::GetAudioDuration() > 0 ||
                       seq->GetSoftSynthOutputs().GetCount() > 0;
    const std::int64_t rate = std::max<LONG>(1, seq->GetSampleRate());
    if (audio) return static_cast<DWORD>(static_cast<std::int64_t>(GetSampleTime()) * 1000 / rate);
  }
  return MillisecondClock();
}

void CTimeAdvise::OnStart(std::int64_t sampleTime) {
  g_audio.m_llLastSampleTime = sampleTime;
  const DWORD c = SamplesToCoreClocks(sampleTime, g_audio.GetSampleRate());
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return;
  core->BeginAudioClock();
  SeqCoreSetValue(1, c);
  SeqCoreSetValue(2, c);
  core->EndAudioClockSetup();
}

void CTimeAdvise::OnNewTime(std::int64_t sampleTime, std::int64_t delta, DWORD /*flags*/) {
  const DWORD c = SamplesToCoreClocks(sampleTime + delta, g_audio.GetSampleRate());
  // A jump back of the audio clock (a loop) is its own selector.
  SeqCoreSetValue(sampleTime < g_audio.m_llLastSampleTime ? 3 : 0, c);
  g_audio.m_llLastSampleTime = sampleTime;
}

void BindAudioRefTimeSource(BOOL on) { CAudTransport::SetRefTimeSource(on ? &g_refTimeLink : nullptr); }

void BindAudioTiming(const CTimerManager& source) {
  ISeqCore* core = GetSeqCore();
  const int sync = source.GetKind() == 1 ? 0 : 1;
  if (source.GetKind() == 3) {
    CAudTransport::SetTimingCallbacks(&g_adviseLink, core != nullptr ? core->GetTimeAdviseValue() : 0, nullptr, 0, sync);
  } else {
    CAudTransport::SetTimingCallbacks(nullptr, 0, &g_masterLink, core != nullptr ? core->GetTimeMasterValue() : 0, sync);
  }
}

CTimeMaster& GetTimeMaster() { return g_timeMaster; }
CRefTimeSource& GetRefTimeSource() { return g_refTimeSource; }
CTimeAdvise& GetTimeAdvise() { return g_timeAdvise; }

// ---- the automation transport ------------------------------------------------------------------

BOOL CAutomationTransportLink::Create() {
  if (g_autoTransport != nullptr) return TRUE;
  void* out = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AutomationTransport, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationTransport, &out)) ||
      out == nullptr) {
    DebugLogPrintf(GetDebugLog().GetLog(), 1, "MIDI: the automation transport cannot be created");
    return FALSE;
  }
  g_autoTransport = static_cast<IAutomationTransport*>(out);
  return TRUE;
}

void CAutomationTransportLink::Release() {
  if (g_autoDoc != nullptr) g_autoDoc->Release();
  g_autoDoc = nullptr;
  if (g_autoTransport != nullptr) g_autoTransport->Release();
  g_autoTransport = nullptr;
}

BOOL CAutomationTransportLink::IsCreated() { return g_autoTransport != nullptr ? TRUE : FALSE; }

BOOL CAutomationTransportLink::Prepare(std::int32_t tick) {
  if (g_autoTransport == nullptr) return FALSE;
  CSeq* seq = CTransport::GetTransportSeq();
  CMidiAutomationHost* host = seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
  IAutomationDoc* doc = host != nullptr ? host->GetAutomationDocument() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (doc == nullptr || map == nullptr) return TRUE;  // nothing to render
  if (g_autoDoc != nullptr) g_autoDoc->Release();
  g_autoDoc = doc;
  g_autoDoc->AddRef();
  bool ok = SUCCEEDED(doc->SetRenderMode(static_cast<AUTOMATION_RENDERMODE>(0xFFFF)));
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (shuttle.IsLoopOn()) {
    ok &= SUCCEEDED(doc->SetLoopProperties(TRUE, map->TicksToRefTime(UTicksToTicks(shuttle.m_llLoopStart)),
                                           map->TicksToRefTime(UTicksToTicks(shuttle.m_llLoopEnd))));
  } else {
    ok &= SUCCEEDED(doc->SetLoopProperties(FALSE, 0, 0));
  }
  ok &= SUCCEEDED(g_autoTransport->SetDocument(doc));
  const LONGLONG lookahead = GetAutomationLookahead(seq);
  const LONGLONG latency = GetAutomationLatency(seq);
  AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
  ok &= SUCCEEDED(doc->GetRecordMode(&mode));
  g_savedRecordMode = mode;
  g_recordModeSaved = true;
  // Without automation recording for this run nothing may be written into the document.
  if (!CTransport::IsAutomationRecording()) ok &= SUCCEEDED(doc->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(3)));
  ok &= SUCCEEDED(g_autoTransport->Preroll(map->TicksToRefTime(tick), lookahead, latency));
  return ok ? TRUE : FALSE;
}

BOOL CAutomationTransportLink::Start() {
  if (g_autoTransport == nullptr) return FALSE;
  return g_autoDoc == nullptr || SUCCEEDED(g_autoTransport->Start()) ? TRUE : FALSE;
}

BOOL CAutomationTransportLink::Stop() {
  if (g_autoTransport == nullptr) return FALSE;
  if (g_autoDoc == nullptr) return TRUE;  // nothing was prepared
  const HRESULT hr = g_autoTransport->Stop();
  if (g_recordModeSaved) g_autoDoc->SetRecordMode(g_savedRecordMode);
  g_recordModeSaved = false;
  g_autoDoc->Release();
  g_autoDoc = nullptr;
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CAutomationTransportLink::PumpData() {
  return g_autoTransport != nullptr && g_autoDoc != nullptr && SUCCEEDED(g_autoTransport->PumpData()) ? TRUE : FALSE;
}

int CAutomationTransportLink::GetRecordedCount() {
  INT count = 0;
  if (g_autoTransport == nullptr || FAILED(g_autoTransport->GetRecordedCount(&count))) return 0;
  return count;
}

LONGLONG GetAutomationLookahead(CSeq* seq) {
  LONGLONG value = static_cast<LONGLONG>(GetPumpPeriod()) * 20000;
  if (seq != nullptr && seq->GetTempoMap() != nullptr) {
    const std::int32_t tempo100 = std::max(1, seq->GetTempoMap()->EntryAtTick(seq->GetNow()).tempo);
    // look-ahead ticks / 960 quarters at tempo100 / 100 quarters a minute, in 100-ns units.
    value += static_cast<LONGLONG>(GetEffectLookahead(seq)) * 600'000'000LL * 100 / 960 / tempo100;
  }
  return value;
}

LONGLONG GetAutomationLatency(CSeq* seq) {
  if (seq == nullptr) return 0;
  return static_cast<LONGLONG>(GetPumpPeriod()) * 10000;
}
