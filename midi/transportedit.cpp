#include "midi/transportedit.h"

#include <utility>

namespace {
ITransportControl*& Installed() {
  static ITransportControl* control = nullptr;
  return control;
}
kv::transport::GuardHook& Hook() {
  static kv::transport::GuardHook hook;
  return hook;
}
int& GuardDepth() {
  static int depth = 0;
  return depth;
}
}  // namespace

namespace kv::transport {
ITransportControl& Control() {
  static ITransportControl idle;
  return Installed() != nullptr ? *Installed() : idle;
}
void InstallControl(ITransportControl* control) { Installed() = control; }
void InstallGuardHook(GuardHook hook) { Hook() = std::move(hook); }
}  // namespace kv::transport

CTransportEditGuard::CTransportEditGuard(CSeq* seq) : m_pSeq(seq) {
  m_bOutermost = GuardDepth()++ == 0;
  if (!m_bOutermost) return;
  if (Hook()) Hook()(m_pSeq, true);
  ITransportControl& control = kv::transport::Control();
  if (control.IsPlaying()) {
    control.Stop();
    m_bRestart = true;
  }
}

CTransportEditGuard::~CTransportEditGuard() {
  --GuardDepth();
  if (!m_bOutermost) return;
  if (m_bRestart) kv::transport::Control().Play();
  if (Hook()) Hook()(m_pSeq, false);
}

int CTransportEditGuard::Depth() { return GuardDepth(); }
