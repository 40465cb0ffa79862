#include "midi/transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "audio/base/auddocument.h"
#include "audio/base/audiohost.h"
#include "audio/engine/audtransport.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/tempomap.h"
#include "midi/inputthread.h"
#include "midi/midifxproc.h"
#include "midi/midiports.h"
#include "core/midioutdev.h"
#include "midi/mmc.h"
#include "midi/playthread.h"
#include "midi/playstreams.h"
#include "midi/recordpass.h"
#include "core/seqhost.h"
#include "midi/seqengine.h"
#include "midi/timing.h"
#include "core/transport_services.h"
#include "midi/transportedit.h"

namespace {

CSeq* g_seq = nullptr;
CSeq* g_nextSeq = nullptr;
CSeq* g_lastActivated = nullptr;
std::atomic<int> g_running{0};
std::atomic<int> g_starting{0};
std::atomic<int> g_recording{0};
std::atomic<int> g_autoRecording{0};
CTimerManager* g_source = nullptr;
std::int32_t g_endTick = 0;
int g_pendingResult = 0;
bool g_resultValid = false;
bool g_punchEnabled = false;
std::int32_t g_punchIn = 0;
std::int32_t g_punchOut = 0;
std::int32_t g_metronome[kv::seqcore::kMetronomeValues] = {};
bool g_metronomeStarted = false;

DWORD Milliseconds() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void FillMetronome(CSeq* seq) {
  using namespace kv::seqcore;
  const CMetronome& m = seq->m_metronome;
  CMidiOutDev* device = m.m_nPort >= 0 ? GetMidiOutDevice(m.m_nPort) : nullptr;
  g_metronome[kClickAccent] = m.m_bAccentFirstBeat;
  g_metronome[kClickPcSpeaker] = m.m_bPcSpeaker;
  g_metronome[kClickMidiNote] = m.m_bMidiNote;
  g_metronome[kClickHandle] = device != nullptr ? static_cast<std::int32_t>(device->GetCoreHandle()) : 0;
  g_metronome[kClickChannel] = m.m_nChannel;
  g_metronome[kClickFirstKey] = m.m_nFirstBeatKey;
  g_metronome[kClickOtherKey] = m.m_nOtherBeatsKey;
  g_metronome[kClickFirstVelocity] = m.m_nFirstBeatVelocity;
  g_metronome[kClickOtherVelocity] = m.m_nOtherBeatsVelocity;
  g_metronome[kClickDuration] = m.m_nDuration;
  g_metronome[kClickCountIn] = m.m_nCountIn;
}

DWORD SyncPortHandle(CSeq* seq) {
  const int port = seq->GetOutputProps().m_nSyncPort;
  if (port < 0) return 0;
  CMidiOutDev* device = GetMidiOutDevice(port);
  return device != nullptr ? device->GetCoreHandle() : 0;
}

void ClearPlayLists() {
  GetPlayingStreams().Clear();
}

}  // namespace

CSeq* CTransport::GetTransportSeq() { return g_seq; }

namespace {

// The model's view of this transport, installed while the engine is open.
class TransportServicesImpl final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return CTransport::IsRunning() != FALSE; }
  bool IsRecording() const override { return CTransport::IsRecording() != FALSE; }
  CSeq* GetActiveSeq() const override { return CTransport::GetTransportSeq(); }
  std::int32_t GetMidiPlayTick() const override {
    std::int32_t tick = 0;
    CTransport::GetLivePosition(&tick);
    return tick;
  }
  void SetCoreTempo(std::int32_t tempo100) override {
    if (ISeqCore* core = GetSeqCore()) core->SetTempo(tempo100);
  }
  // The timing sources follow the tempo map's changes; they take no separate factor.
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
};

TransportServicesImpl g_transportServices;

// What the edit guard asks of this transport.
class EditControl final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return CTransport::IsRunning(); }
  BOOL IsRecording() override { return CTransport::IsRecording(); }
  void Play() override { CTransport::Start(nullptr, nullptr); }
  void Stop() override { CTransport::Stop(FALSE); }
  void StartRecording() override { CTransport::StartRecording(); }
  void StopRecording() override { CTransport::StopRecording(); }
  void SetActiveSeq(CSeq* seq) override { CTransport::SetActiveSeq(seq, TRUE); }
  BOOL IsTransportSeq(CSeq* seq) override { return seq != nullptr && seq == CTransport::GetTransportSeq(); }
  void SuspendRecording() override { CTransport::SuspendRecording(); }
  void ResumeRecording() override { CTransport::ResumeRecording(); }
};

EditControl g_editControl;

}  // namespace

void CTransport::InstallServices() {
  kv::midi::ITransportServices* none = nullptr;
  kv::midi::detail::g_transportServices.compare_exchange_strong(none, &g_transportServices);
  kv::transport::InstallControlIfNone(&g_editControl);
}

void CTransport::RemoveServices() {
  kv::midi::ITransportServices* ours = &g_transportServices;
  kv::midi::detail::g_transportServices.compare_exchange_strong(ours, nullptr);
  kv::transport::RemoveControl(&g_editControl);
}

void CTransport::Detach(CSeq* seq) {
  if (seq != nullptr && g_seq == seq && !IsRunning()) SetActiveSeq(nullptr, FALSE);
  if (g_nextSeq == seq) g_nextSeq = nullptr;
  if (g_lastActivated == seq) g_lastActivated = nullptr;
}
BOOL CTransport::IsRunning() { return g_running.load() != 0 ? TRUE : FALSE; }
BOOL CTransport::IsStarting() { return g_starting.load() != 0 ? TRUE : FALSE; }
BOOL CTransport::IsRecording() { return g_recording.load() != 0 ? TRUE : FALSE; }
CTimerManager* CTransport::GetTimingSource() { return g_source; }
BOOL CTransport::IsAutomationRecording() { return g_autoRecording.load() != 0 ? TRUE : FALSE; }
void CTransport::SetAutomationRecording(BOOL on) { g_autoRecording.store(on ? 1 : 0); }
LONGLONG GetTransportReferenceTime() {
  if (g_source == nullptr || g_seq == nullptr || g_seq->GetTempoMap() == nullptr) return 0;
  return g_seq->GetTempoMap()->TicksToRefTime(g_seq->GetNow());
}
int CTransport::GetTimingSourceKind() { return g_source != nullptr ? g_source->GetKind() : 4; }
void CTransport::SetNextSeq(CSeq* seq) { g_nextSeq = seq; }

void CTransport::SetPumpDataMsec(int ms) {
  SetSeqOptionInt("PumpDataMsec", ms);
  SetPumpPeriod(ms);
}
int CTransport::GetPumpDataMsec() { return GetPumpPeriod(); }

BOOL CTransport::SetPunch(std::int32_t in, std::int32_t out) {
  g_punchIn = in;
  g_punchOut = out;
  g_punchEnabled = true;
  return TRUE;
}
void CTransport::ClearPunch() { g_punchEnabled = false; }
BOOL CTransport::GetPunch(std::int32_t* in, std::int32_t* out) {
  if (in != nullptr) *in = g_punchIn;
  if (out != nullptr) *out = g_punchOut;
  return g_punchEnabled ? TRUE : FALSE;
}

void CTransport::TempoChanged(void* timeServer, std::int32_t tempo100) {
  if (g_seq == nullptr || g_source == nullptr) return;
  if (timeServer != nullptr && timeServer != static_cast<void*>(g_seq->GetTimeServer())) return;
  g_source->TempoChanged(tempo100);
}

void CTransport::GetLivePosition(std::int32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  const auto& block = kv::midi::GetPlayBlock();
  if (block.block != nullptr) std::memcpy(out, block.block + 22, 4);
}

BOOL CTransport::SetActiveSeq(CSeq* seq, BOOL keepNow) {
  if (IsRunning()) return FALSE;
  ISeqCore* core = GetSeqCore();
  if (g_source != nullptr) {
    if (core != nullptr) core->EnableInput(FALSE);
    SuspendInputThread();
    g_source->Deactivate();
  }
  if (g_seq != nullptr) g_seq->ConnectSoftSynths(false);
  g_seq = seq;
  if (seq == nullptr) {
    CSeqAudBridge::ClearPlayDocument();
    g_source = nullptr;
    return TRUE;
  }
  seq->ConnectSoftSynths(true);
  switch (seq->m_nClock) {
    case CSeq::kClockInternal: g_source = GetTimerManager(0); break;
    case CSeq::kClockMidiSync: g_source = GetTimerManager(1); break;
    case CSeq::kClockSmpte: g_source = GetTimerManager(2); break;
    case CSeq::kClockAudio:
      // Without an audio device, or with nothing for it to play, the internal clock serves.
      g_source = GetTimerManager(
          kv::midi::AudioHost().AudIsHardwareInstalled() != 0 && ProjectNeedsAudioClock(seq) != 0 ? 3 : 0);
      break;
    default:
      g_seq = nullptr;
      g_source = nullptr;
      return FALSE;
  }
  BindAudioTiming(*g_source);
  g_source->SetSampleRate(static_cast<DWORD>(seq->GetSampleRate()));
  if (auto* bridge = static_cast<CSeqAudBridge*>(seq->GetAudBridge()); bridge != nullptr) bridge->SetPlayDocument(keepNow);
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (g_source->CanLoop() && shuttle.IsLoopOn() && seq->GetTempoMap() != nullptr) {
    const CTempoMap* map = seq->GetTempoMap();
    CAudTransport::EnableLoopPlay(map->TicksToSamples(UTicksToTicks(shuttle.m_llLoopStart), 0),
                                  map->TicksToSamples(UTicksToTicks(shuttle.m_llLoopEnd), 0));
  } else {
    CAudTransport::DisableLoopPlay();
  }
  if (core != nullptr) {
    core->SetInputProps(0, 0);
    core->SetOutputProps(seq->GetOutputProps().m_bSyncSwitchA != 0 ? 1 : 0,
                         seq->GetOutputProps().m_bSyncSwitchB != 0 ? 1 : 0, SyncPortHandle(seq));
  }
  if (seq != g_lastActivated) {
    g_lastActivated = seq;
    seq->m_bNowChanged.store(1);
  }
  if (!keepNow) seq->ResendPortConnectionValues(-1);
  if (!g_source->Activate()) return FALSE;
  if (core != nullptr) core->EnableInput(TRUE);
  ResumeInputThread();
  MmcReset(seq);
  MmcAssignMaster(seq);
  return TRUE;
}

CountInPlan CTransport::PlanCountIn(CSeq* seq, std::int32_t now) {
  CountInPlan plan;
  CMeterMap* meter = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meter == nullptr || seq->m_metronome.m_nCountIn <= 0) return plan;
  const int beat = std::max(1, meter->GetTicksPerBeatAt(now));
  const int measure = meter->GetTicksPerMeasureAt(now);
  const int amount = seq->m_metronome.m_nCountIn;
  if (seq->m_metronome.m_nCountInUnit == 1) {
    plan.beats = amount;
    plan.ticks = amount * beat;
  } else {
    plan.beats = amount * (measure / beat);
    plan.ticks = amount * measure;
  }
  return plan;
}

void CTransport::SmpteWaitPosition(std::int32_t frames, int fps, int* h, int* m, int* s, int* f) {
  if (fps == 29) fps = 30;
  if (fps <= 0) fps = 30;
  if (frames < 0) {
    // Before midnight: counted back from 24:00:00:00, shown as 23:59:ss:ff.
    const std::int32_t fromMinute = frames + fps * 60;
    *h = 23;
    *m = 59;
    *s = fromMinute / fps;
    *f = fromMinute % fps;
    return;
  }
  *f = frames % fps;
  *s = frames / fps % 60;
  *m = frames / fps / 60 % 60;
  *h = frames / fps / 3600;
}

BOOL CTransport::IsMetronomeOn() {
  if (g_seq == nullptr) return FALSE;
  return (IsRecording() ? g_seq->m_metronome.m_bDuringRecording : g_seq->m_metronome.m_bDuringPlayback) != 0 ? TRUE
                                                                                                            : FALSE;
}

int CTransport::ClocksIntoMeasure(std::int32_t tick) {
  CMeterMap* meter = g_seq != nullptr ? g_seq->GetMeterMap() : nullptr;
  if (meter == nullptr) return 0;
  int measure = 0, beat = 0, inBeat = 0;
  meter->TicksToMBT(tick, &measure, &beat, &inBeat);
  TIME start = 0;
  meter->MBTToTicks(&start, measure, 1, 0);
  if (tick == start) return 0;
  return (tick - start) / 40;
}

const std::int32_t* CTransport::GetMetronomeSettings() { return g_metronome; }

std::int32_t CTransport::SendSongPosition(std::int32_t now, BOOL snap, DWORD* deadline) {
  DWORD when = Milliseconds();
  if (g_seq != nullptr && g_seq->GetOutputProps().m_bSyncSwitchA != 0 && g_seq->GetOutputProps().m_bSongPosition != 0) {
    const std::int32_t sixteenths = now / 240;
    if (snap) now = sixteenths * 240;
    if (CMidiOutDev* device = GetMidiOutDevice(g_seq->GetOutputProps().m_nSyncPort);
        device != nullptr && g_seq->GetOutputProps().m_nSyncPort >= 0) {
      device->SendMessage3(0xF2, sixteenths & 0x7F, (sixteenths >> 7) & 0x7F);
    }
    when += g_seq->GetOutputProps().m_dwSyncDelay * 54;
  }
  if (deadline != nullptr) *deadline = when;
  return now;
}

void CTransport::ResetControllers() {
  const int ports = GetMidiOutDeviceCount();
  for (int port = 0; port < ports; ++port) {
    CMidiOutDev* device = GetMidiOutDevice(port);
    if (device == nullptr) continue;
    for (int channel = 0; channel < 16; ++channel) {
      device->SendMessage3(0xE0 + channel, 0, 64);
      for (int controller : {1, 64, 121}) device->SendMessage3(0xB0 + channel, controller, 0);
    }
  }
}

BOOL CTransport::Start(ISeqStartPlayAdvise* advise, std::int32_t* startedAt) {
  if (IsRunning() || g_seq == nullptr || g_source == nullptr) return FALSE;
  CSeq* seq = g_seq;
  ISeqCore* core = GetSeqCore();
  g_endTick = seq->GetEndTick(0);
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  const bool looping = g_source->CanLoop() && shuttle.IsLoopOn();
  const std::int32_t loopStart = UTicksToTicks(shuttle.m_llLoopStart);
  const std::int32_t loopEnd = UTicksToTicks(shuttle.m_llLoopEnd);
  if (core != nullptr) core->SetLoop(looping ? TRUE : FALSE, loopStart, loopEnd);
  if (looping && loopEnd <= seq->GetNow()) seq->SetNow(loopStart);
  DWORD deadline = Milliseconds();
  if (!g_source->CanExternalSync()) seq->SetNow(SendSongPosition(seq->GetNow(), TRUE, &deadline));
  if (!PrepareRecording(seq)) return FALSE;
  if (IQuaxTransport* mixer = GetActiveQuaxTransport()) {
    if (seq->m_bAutoPunch != 0 && g_punchEnabled) {
      mixer->SetPunch(g_punchIn, g_punchOut);
    } else {
      mixer->ClearPunch();
    }
    mixer->Start(seq->GetNow());
  }
  FillMetronome(seq);
  if (core != nullptr) core->EnableInput(FALSE);
  g_starting.store(1);
  const std::int32_t startAt = seq->GetNow();
  // The model reads its now from the live position once running: it starts where we start.
  const auto& block = kv::midi::GetPlayBlock();
  if (block.block != nullptr) std::memcpy(block.block + 22, &startAt, 4);
  g_source->Locate(startAt, FALSE);
  g_running.store(1);
  g_starting.store(0);
  if (!g_source->CanExternalSync()) {
    const DWORD nowMs = Milliseconds();
    if (static_cast<std::int32_t>(deadline - nowMs) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(deadline - nowMs));
  }
  bool cancelled = false;
  bool countInStarted = false;
  const std::int32_t now = seq->GetNow();
  if (g_source->CanCountIn() && IsRecording() && seq->m_metronome.m_nCountIn > 0 && core != nullptr) {
    const CountInPlan plan = PlanCountIn(seq, now);
    core->SetCountIn(plan.ticks);
    core->EnableInput(TRUE);
    g_source->TempoChanged(seq->GetTempoMap()->EntryAtTick(now).tempo);
    core->StartMetronome(g_metronome, ClocksIntoMeasure(now));
    countInStarted = true;
    while (core->GetCountInLeft() > 0) {
      const int beat = std::max(1, seq->GetMeterMap()->GetTicksPerBeatAt(now));
      if (advise != nullptr && advise->OnCountIn((core->GetCountInLeft() + beat - 1) / beat)) {
        cancelled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (seq->m_metronome.m_bDuringRecording == 0) core->StopMetronome();
    if (cancelled) {
      GetSlowEvents().Clear();
      core->EnableInput(TRUE);
      Stop(TRUE);
      return FALSE;
    }
  }
  // The timing source tells what is awaited: the play command has already set the sequence's
  // clock for its next start.
  const int source = GetTimingSourceKind();
  if (advise != nullptr) {
    if (source == CSeq::kClockMidiSync && advise->OnWaitMidiSync()) cancelled = true;
    if (source == CSeq::kClockSmpte && advise->OnWaitSmpte(seq->GetTempoMap()->GetSmpteFormat())) cancelled = true;
  }
  g_metronomeStarted = false;
  // The metronome on the own clock is set before the clock starts, so that the first beat clicks
  // however late this thread runs on; following a master it waits for the master's position.
  const auto startMetronome = [&](std::int32_t at) {
    if (!g_source->HasMetronome() || core == nullptr) return;
    const bool on = IsRecording() ? (seq->m_metronome.m_bDuringRecording != 0 && !countInStarted)
                                  : seq->m_metronome.m_bDuringPlayback != 0;
    if (on) {
      core->StartMetronome(g_metronome, ClocksIntoMeasure(at));
      g_metronomeStarted = true;
    }
  };
  if (!cancelled && !g_source->CanExternalSync()) startMetronome(now);
  if (!cancelled) g_source->Start(now);
  std::int32_t startTick = now;
  if (!cancelled && g_source->CanExternalSync() && core != nullptr) {
    while (true) {
      LONG chase = 0;
      if (core->GetChasePosition(&chase)) {
        // The master names where it starts: play from there.
        startTick = chase;
        seq->SetNow(chase);
        GetSlowEvents().Clear();
        ClearPlayLists();
        CAutomationTransportLink::Stop();
        g_source->Locate(chase, TRUE);
        CAutomationTransportLink::Start();
        if (g_source->WantsSongPosition()) SendSongPosition(chase, FALSE, nullptr);
        core->AckChase();
      }
      if (core->IsLocked()) break;
      if (g_source->IsFinished()) {
        cancelled = true;
        break;
      }
      int h = 0, m = 0, sec = 0, f = 0;
      const bool smpte = source == CSeq::kClockSmpte;
      if (smpte && seq->GetTempoMap() != nullptr) {
        const int fps = std::max(1, seq->GetTempoMap()->GetSmpteFps100() / 100);
        SmpteWaitPosition(static_cast<std::int32_t>(core->GetSmptePosition() / 4), fps, &h, &m, &sec, &f);
      }
      if (advise != nullptr && (smpte ? advise->OnSmptePosition(h, m, sec, f) : advise->OnWaitSync())) {
        cancelled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (core != nullptr) core->EnableInput(TRUE);
  if (cancelled) {
    GetSlowEvents().Clear();
    Stop(TRUE);
    return FALSE;
  }
  if (g_source->CanExternalSync()) startMetronome(startTick);
  if (startedAt != nullptr) *startedAt = startTick;
  g_source->Pump(TRUE);
  ResumePlayThread();
  return TRUE;
}

BOOL CTransport::Stop(BOOL fromTransport) {
  if (!IsRunning()) return FALSE;
  if (!fromTransport) SuspendPlayThread();
  std::int32_t position = 0;
  GetLivePosition(&position);
  GetMidiFxProcessor().Notify(2, 0, position, 2);
  if (g_source != nullptr) g_source->Stop();
  ISeqCore* core = GetSeqCore();
  if (g_metronomeStarted && core != nullptr) core->StopMetronome();
  g_metronomeStarted = false;
  g_running.store(0);
  g_autoRecording.store(0);
  g_recording.store(0);
  FinishRecording(g_seq, position, fromTransport);
  if (IQuaxTransport* mixer = GetActiveQuaxTransport()) mixer->Stop();
  GetSlowEvents().FlushAll(g_seq);
  if (g_seq != nullptr && g_seq->GetOutputProps().m_bResetAfterStop != 0) ResetControllers();
  ClearPlayLists();
  if (g_seq != nullptr) {
    if (CMidiAutomationHost* host = g_seq->GetMidiAutomationHost()) host->PunchOutSurfaceInputs();
  }
  GetMidiFxProcessor().Notify(2, 0, position, 1);
  return TRUE;
}

BOOL CTransport::StartRecording() {
  if (g_seq == nullptr || IsRecording()) return FALSE;
  g_recording.store(1);
  ISeqCore* core = GetSeqCore();
  if (IsRunning() && core != nullptr && g_seq->m_metronome.m_bDuringRecording != 0 &&
      g_seq->m_metronome.m_bDuringPlayback == 0) {
    core->StartMetronome(g_metronome, ClocksIntoMeasure(g_seq->GetNow()));
    g_metronomeStarted = true;
  }
  // Before a start the source decides whether audio runs, so that audio recording is armed.
  if (!IsRunning() && g_source != nullptr) g_source->CheckAudioNeeded();
  if (g_source != nullptr) g_source->StartRecord();
  if (IQuaxTransport* mixer = GetActiveQuaxTransport()) mixer->SetRecord(TRUE);
  return TRUE;
}

BOOL CTransport::StopRecording() {
  if (!IsRecording()) return FALSE;
  g_recording.store(0);
  std::int32_t now = 0;
  GetLivePosition(&now);
  ClosePass(now);
  if (IQuaxTransport* mixer = GetActiveQuaxTransport()) mixer->SetRecord(FALSE);
  if (g_source != nullptr) g_source->StopRecord(IsRunning());
  ISeqCore* core = GetSeqCore();
  if (g_seq != nullptr && core != nullptr && g_seq->m_metronome.m_bDuringPlayback == 0 && g_metronomeStarted) {
    core->StopMetronome();
    g_metronomeStarted = false;
  }
  return TRUE;
}

void CTransport::SetRecordTrack(int trackId) { SetRecordTrackOf(g_seq, trackId); }
BOOL CTransport::HasClosedPass() { return ::HasClosedPass(); }
void CTransport::DiscardLastClosedPass() { ::DiscardLastClosedPass(); }
BOOL CTransport::GetCurrentRecordPassStream(CStream** out) { return ::GetCurrentRecordPassStream(out); }
int CTransport::GetLoopPassCount() { return ::GetLoopPassCount(); }
void CTransport::SuspendRecording() { ::SuspendRecording(); }
void CTransport::ResumeRecording() { ::ResumeRecording(); }

BOOL CTransport::IsAtEnd() {
  CPlayingStreams& streams = GetPlayingStreams();
  if (streams.GetFirstUnfinished() < streams.GetCount()) {
    CStream* first = streams.GetAt(streams.GetFirstUnfinished());
    if (first != nullptr && CPlayingStreams::GetStreamEndTick(first) > (g_seq != nullptr ? g_seq->GetNow() : 0)) {
      return FALSE;
    }
  }
  if (!GetMidiFxProcessor().IsIdle()) return FALSE;
  ISeqCore* core = GetSeqCore();
  if (core != nullptr && !core->IsPlayDone()) return FALSE;
  if (g_seq == nullptr || g_seq->GetSoftSynthOutputs().GetCount() == 0) return TRUE;
  return g_seq->GetNow() > g_endTick ? TRUE : FALSE;
}

int CTransport::Service() {
  if (g_resultValid) {
    g_resultValid = false;
    return g_pendingResult;
  }
  if (!IsRunning() || g_seq == nullptr) return 0;
  auto stopRun = [] {
    Stop(FALSE);
    return !IsRecording() && AdvanceToNextSeq() ? 2 : 1;
  };
  // A failed audio service or a dropout the engine reported ends the run.
  LONG reported = 0, acknowledged = 0;
  if (g_seq->m_pAudDoc != nullptr) g_seq->m_pAudDoc->GetDropoutCounts(&reported, &acknowledged);
  if (CAudTransport::PumpData() == 0 || reported != acknowledged) {
    if (CAudTransport::IsRecording()) CAudTransport::StopRecord();
    if (g_seq->m_pAudDoc != nullptr) g_seq->m_pAudDoc->ForgiveDropouts();
    return stopRun();
  }
  std::int32_t now = 0;
  GetLivePosition(&now);
  GetSlowEvents().FlushDue(now, g_seq);
  if (IsRecording() && !ServicePasses(g_seq)) {
    // No spare pass could be made: what was recorded so far is kept.
    Stop(FALSE);
    return 1;
  }
  MmcService(g_seq);
  bool stop = false;
  const CSeqShuttleProps& shuttle = g_seq->GetShuttleProps();
  if (g_source != nullptr && g_source->CanLoop()) {
    if (shuttle.m_bStopAtEnd != 0) {
      stop = now >= UTicksToTicks(shuttle.m_llLoopEnd) && shuttle.m_bEndlessLoop == 0;
    } else {
      stop = !IsRecording() && g_source->IsFinished() && now >= g_endTick && IsAtEnd();
    }
  } else if (g_source != nullptr) {
    stop = g_source->IsFinished() != 0;
  }
  if (!stop) return 0;
  return stopRun();
}

BOOL CTransport::AdvanceToNextSeq() {
  if (g_nextSeq == nullptr) return FALSE;
  if (IsRunning()) Stop(FALSE);
  CSeq* next = g_nextSeq;
  g_nextSeq = nullptr;
  SetActiveSeq(next, FALSE);
  next->Rewind();
  next->CachePatches();
  next->SendAutoSysxBanks();
  Start(nullptr, nullptr);
  return TRUE;
}

BOOL CTransport::StopAndAdvance() {
  if (!IsRunning() || !Stop(FALSE)) return FALSE;
  g_pendingResult = AdvanceToNextSeq() ? 2 : 1;
  g_resultValid = true;
  return TRUE;
}
