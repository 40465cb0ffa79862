#include "midi/transportedit.h"

#include <atomic>
#include <utility>

#include "audio/base/auddocument.h"
#include "core/seq.h"

namespace {
ITransportControl*& Installed() {
  static ITransportControl* control = nullptr;
  return control;
}
kv::transport::GuardHook& Hook() {
  static kv::transport::GuardHook hook;
  return hook;
}
std::atomic<int>& GuardDepth() {
  static std::atomic<int> depth{0};
  return depth;
}

bool DropoutsDiffer(CSeq* seq) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return false;
  LONG reported = 0, acknowledged = 0;
  seq->m_pAudDoc->GetDropoutCounts(&reported, &acknowledged);
  return reported != acknowledged;
}
}  // namespace

namespace kv::transport {
ITransportControl& Control() {
  static ITransportControl idle;
  return Installed() != nullptr ? *Installed() : idle;
}
void InstallControl(ITransportControl* control) { Installed() = control; }
void InstallControlIfNone(ITransportControl* control) {
  if (Installed() == nullptr) Installed() = control;
}
void RemoveControl(ITransportControl* control) {
  if (Installed() == control) Installed() = nullptr;
}
void InstallGuardHook(GuardHook hook) { Hook() = std::move(hook); }
}  // namespace kv::transport

CTransportEditGuard::CTransportEditGuard(CSeq* seq) : m_pSeq(seq) {
  if (m_pSeq == nullptr) return;
  m_bOutermost = GuardDepth().fetch_add(1) == 0;
  m_bDropoutPending = DropoutsDiffer(m_pSeq);
  ITransportControl& control = kv::transport::Control();
  control.SuspendRecording();
  if (control.IsTransportSeq(m_pSeq) && control.IsPlaying()) {
    if (control.IsRecording()) {
      m_bWasRecording = true;
      control.StopRecording();
    }
    m_bWasPlaying = true;
    control.Stop();
    if (m_pSeq->m_pAudDoc != nullptr) {
      if (KVComPtr<IAudFilterGraph> graph = m_pSeq->m_pAudDoc->GetFilterGraph()) graph->Invalidate();
    }
  }
  if (m_bOutermost && Hook()) Hook()(m_pSeq, true);
}

CTransportEditGuard::~CTransportEditGuard() {
  if (m_pSeq == nullptr) return;
  ITransportControl& control = kv::transport::Control();
  if (m_bOutermost && !m_bDropoutPending && control.IsTransportSeq(m_pSeq) && DropoutsDiffer(m_pSeq)) {
    m_pSeq->m_pAudDoc->ForgiveDropouts();
  }
  if ((m_bWasPlaying || m_bWasRecording) && control.IsTransportSeq(m_pSeq)) {
    control.SetActiveSeq(m_pSeq);
    if (m_bWasRecording) control.StartRecording();
    if (m_bWasPlaying) control.Play();
  }
  m_bWasPlaying = false;
  m_bWasRecording = false;
  control.ResumeRecording();
  if (m_bOutermost && Hook()) Hook()(m_pSeq, false);
  GuardDepth().fetch_sub(1);
}

int CTransportEditGuard::Depth() { return GuardDepth().load(); }
