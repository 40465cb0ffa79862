#include "app/transport/transportport.h"

#include "audio/engine/audtransport.h"
#include "core/seq.h"

namespace kv::transport {
namespace {

// The engine's transports.
class EnginePort final : public ITransportPort {
 public:
  BOOL SetActiveSeq(CSeq* seq, BOOL keepNow) override { return CTransport::SetActiveSeq(seq, keepNow); }
  CSeq* GetActiveSeq() override { return CTransport::GetTransportSeq(); }
  void SetNextSeq(CSeq* seq) override { CTransport::SetNextSeq(seq); }
  BOOL Start(ISeqStartPlayAdvise* advise, std::int32_t* startTick) override {
    return CTransport::Start(advise, startTick);
  }
  void Stop(BOOL fromTransport) override {
    CTransport::Stop(fromTransport);
    CTransport::SetAutomationRecording(FALSE);
  }
  int Poll() override { return CTransport::Service(); }
  BOOL StartRecording() override { return CTransport::StartRecording(); }
  BOOL StopRecording() override { return CTransport::StopRecording(); }
  BOOL IsRecording() override { return CTransport::IsRecording(); }
  void SetPunchRange(std::int32_t in, std::int32_t out) override { CTransport::SetPunch(in, out); }
  void ClearPunchRange() override { CTransport::ClearPunch(); }
  void SetRecordInput(int trackIndex) override { CTransport::SetRecordTrack(trackIndex); }
  BOOL IsAutomationRecording() override { return CTransport::IsAutomationRecording(); }
  void SetAutomationRecording(BOOL on) override { CTransport::SetAutomationRecording(on); }
  std::vector<CStream*> GetRecordStreams() override {
    auto& list = CTransport::GetRecordStreams();
    std::vector<CStream*> out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
    return out;
  }
  void ClearRecordStreams() override { CTransport::GetRecordStreams().RemoveAll(); }
  int GetLoopPassCount() override { return CTransport::GetLoopPassCount(); }
  CStream* GetCurrentRecordPass() override {
    CStream* pass = nullptr;
    CTransport::GetCurrentRecordPassStream(&pass);
    return pass;
  }
  BOOL HasLoopTakes() override { return CTransport::HasClosedPass(); }
  void DeleteLastLoopTake() override { CTransport::DiscardLastClosedPass(); }
  void AudBeginStartRecord() override { CAudTransport::BeginStartRecord(); }
  void AudEnableAutoPunch(LONGLONG inSamples, LONGLONG outSamples) override {
    // The audio transport counts samples in 32 bits.
    CAudTransport::EnableAutoPunch(static_cast<LONG>(inSamples), static_cast<LONG>(outSamples));
  }
  void AudDisableAutoPunch() override { CAudTransport::DisableAutoPunch(); }
  void AudStop(int a, int b) override { CAudTransport::Stop(a, b); }
};

// Without a main window: no wait, no views, no play list.
class QuietHost final : public ITransportHost {
 public:
  BOOL IsModalWait() override { return m_wait; }
  void EnterModalWait() override { m_wait = TRUE; }
  void LeaveModalWait() override { m_wait = FALSE; }
  void ShowModalWaitPrompt(const char*) override {}
  BOOL PollModalWaitCancel() override { return FALSE; }
  void BringToForeground() override {}
  void SetStatusText(const char*) override {}
  void ShowWarningId(UINT) override {}
  void Beep() override {}
  BOOL IsShiftDown() override { return FALSE; }
  int PlayListNotify(int) override { return 0; }
  void PostTransportState(int, LONG) override {}
  void SetActiveHardwareDoc(CKorvantaDoc*) override {}
  void NotifyConsoleViews(CKorvantaDoc*, BOOL) override {}
  void NotifyTrackViews(CKorvantaDoc*, BOOL) override {}
  void RefreshPanelWindows() override {}
  BOOL IsDropoutShown() override { return FALSE; }
  void AcknowledgeDropout() override {}
  void UpdateMeters() override {}

 private:
  BOOL m_wait = FALSE;
};

EnginePort g_enginePort;
QuietHost g_quietHost;
ITransportPort* g_port = nullptr;
ITransportHost* g_host = nullptr;

}  // namespace

ITransportPort& Port() { return g_port != nullptr ? *g_port : g_enginePort; }
ITransportHost& Host() { return g_host != nullptr ? *g_host : g_quietHost; }
void InstallPort(ITransportPort* port) { g_port = port; }
void InstallHost(ITransportHost* host) { g_host = host; }

}  // namespace kv::transport
