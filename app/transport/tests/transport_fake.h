// A recording fake of the transports and the main window: it plays, stops by itself when told,
// hands over recorded streams and passes, and writes down every call in order.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/shell/transportflags.h"
#include "app/transport/recording.h"
#include "app/transport/recordopts.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/inifile.h"
#include "audio/engine/audfiltergraph.h"
#include "automation/automation_doc.h"
#include "automation/guids.h"
#include "core/seqaudbridge.h"
#include "platform/com/runtime.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvtest {

class FakeTransport final : public kv::transport::ITransportPort, public kv::transport::ITransportHost {
 public:
  // ---- transports ----
  BOOL SetActiveSeq(CSeq* seq, BOOL) override {
    active = seq;
    log.push_back("activate clock " + std::to_string(seq != nullptr ? seq->m_nClock : -1));
    return TRUE;
  }
  CSeq* GetActiveSeq() override { return active; }
  void SetNextSeq(CSeq*) override {}
  BOOL Start(ISeqStartPlayAdvise* advise, std::int32_t* startTick) override {
    log.push_back("start");
    if (startTick != nullptr) *startTick = startAt;
    if (duringStart && duringStart(advise)) return FALSE;
    if (refuseStart) return FALSE;
    running = true;
    return TRUE;
  }
  void Stop(BOOL) override {
    log.push_back("stop");
    running = false;
    recording = false;
    automationRecording = FALSE;
  }
  int Poll() override {
    if (pollResults.empty()) return 0;
    const int result = pollResults.front();
    pollResults.erase(pollResults.begin());
    if (result != 0) running = false;
    return result;
  }
  BOOL StartRecording() override {
    recording = true;
    return TRUE;
  }
  BOOL StopRecording() override {
    recording = false;
    return TRUE;
  }
  BOOL IsRecording() override { return recording ? TRUE : FALSE; }
  void SetPunchRange(std::int32_t in, std::int32_t out) override {
    punch = true;
    punchIn = in;
    punchOut = out;
  }
  void ClearPunchRange() override { punch = false; }
  void SetRecordInput(int trackIndex) override { recordInput = trackIndex; }
  BOOL IsAutomationRecording() override { return automationRecording; }
  void SetAutomationRecording(BOOL on) override { automationRecording = on; }
  std::vector<CStream*> GetRecordStreams() override { return recorded; }
  void ClearRecordStreams() override { recorded.clear(); }
  int GetLoopPassCount() override { return passes; }
  CStream* GetCurrentRecordPass() override { return recorded.empty() ? nullptr : recorded.back(); }
  BOOL HasLoopTakes() override { return takes > 0 ? TRUE : FALSE; }
  void DeleteLastLoopTake() override { --takes; }
  void AudBeginStartRecord() override { log.push_back("aud begin record"); }
  void AudEnableAutoPunch(LONGLONG, LONGLONG) override { log.push_back("aud punch on"); }
  void AudDisableAutoPunch() override {}
  void AudStop(int, int) override { log.push_back("aud stop"); }

  // Records a stream on the track as the engine would, in the given loop pass.
  CStream* Record(CSeq* seq, int trackIndex, int pass) {
    CStream* stream = CStream::Create(seq->GetTrack(trackIndex), 0, 0);
    stream->SetRecordPass(pass);
    recorded.push_back(stream);
    passes = std::max(passes, pass + 1);
    return stream;
  }

  // ---- main window ----
  BOOL IsModalWait() override { return wait; }
  void EnterModalWait() override { wait = TRUE; }
  void LeaveModalWait() override { wait = FALSE; }
  void ShowModalWaitPrompt(const char* text) override { prompts.emplace_back(text); }
  BOOL PollModalWaitCancel() override { return cancel; }
  void BringToForeground() override { ++foreground; }
  void SetStatusText(const char* text) override { status = text; }
  void ShowWarningId(UINT id) override { warnings.push_back(id); }
  void Beep() override { ++beeps; }
  BOOL IsShiftDown() override { return shift; }
  int PlayListNotify(int state) override {
    playList.push_back(state);
    return 0;
  }
  void PostTransportState(int state, LONG) override { states.push_back(state); }
  void SetActiveHardwareDoc(CKorvantaDoc*) override {}
  void NotifyConsoleViews(CKorvantaDoc*, BOOL) override {}
  void NotifyTrackViews(CKorvantaDoc*, BOOL) override {}
  void RefreshPanelWindows() override {}
  BOOL IsDropoutShown() override { return dropout; }
  void AcknowledgeDropout() override {}
  void UpdateMeters() override {}

  CSeq* active = nullptr;
  bool running = false, recording = false, refuseStart = false, punch = false;
  BOOL automationRecording = FALSE, wait = FALSE, cancel = FALSE, shift = FALSE, dropout = FALSE;
  std::int32_t startAt = 0, punchIn = 0, punchOut = 0;
  int recordInput = -1, passes = 0, takes = 0, foreground = 0, beeps = 0;
  std::function<bool(ISeqStartPlayAdvise*)> duringStart;
  std::vector<int> pollResults, playList, states;
  std::vector<CStream*> recorded;
  std::vector<std::string> log, prompts;
  std::vector<UINT> warnings;
  std::string status;
};

// A document with its sequence active and the fake installed.
class TransportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    kv::transport::InstallPort(&fake);
    kv::transport::InstallHost(&fake);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    SetActiveSeq(seq);
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    TransportFlags() = {};
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    SetActiveSeq(nullptr);
    doc.reset();
    kv::transport::InstallPort(nullptr);
    kv::transport::InstallHost(nullptr);
  }
  CTrack* AddTrack(int index, int port) {
    CTrack* track = CTrack::Create(seq, index, port);
    doc->RebuildTrackMap();
    return track;
  }

  FakeTransport fake;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

// An audio graph that lives on the test's stack: no interfaces besides its own, no counting.
class StackGraph : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// The engine's audio document on `graph` stands in for the sequence's own while it lives.
class EngineAudioScope {
 public:
  EngineAudioScope(CSeq* seq, IAudFilterGraph* graph) : seq_(seq), ownAudio_(seq->m_pAudDoc), ownBridge_(seq->m_pAudBridge) {
    // A data folder that exists, so that no folder is asked for.
    if (::access(theAudCfg.m_szDataDir, F_OK) != 0) {
      std::snprintf(theAudCfg.m_szDataDir, sizeof theAudCfg.m_szDataDir, "%s", std::filesystem::temp_directory_path().c_str());
    }
    IAutomationDoc* automation = nullptr;
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&automation));
    audio = automation != nullptr ? CAudEngineDocument::Create(graph, automation, 44100, 16) : nullptr;
    if (automation != nullptr) automation->Release();
    if (audio == nullptr) return;
    seq->m_pAudDoc = audio;
    seq->m_pAudBridge = new CSeqAudBridge(seq);
  }
  ~EngineAudioScope() {
    if (audio == nullptr) return;
    delete seq_->m_pAudBridge;
    seq_->m_pAudBridge = ownBridge_;
    seq_->m_pAudDoc = ownAudio_;
    delete audio;
  }
  EngineAudioScope(const EngineAudioScope&) = delete;
  EngineAudioScope& operator=(const EngineAudioScope&) = delete;
  // Null when it could not be made.
  CAudEngineDocument* audio = nullptr;

 private:
  CSeq* seq_;
  CAudDocument* ownAudio_;
  CSeqAudBridge* ownBridge_;
};

}  // namespace kvtest
