#include "midi/remotesync.h"

#include <atomic>

#include "base/threadmsg.h"
#include "core/event.h"
#include "midi/midiports.h"

namespace {
std::atomic<kv::midi::MsecClock> g_clock{nullptr};

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
}  // namespace

namespace kv::midi {
void SetRemoteSyncClock(MsecClock clock) { g_clock.store(clock); }
LONGLONG RemoteSyncNow() {
  const MsecClock clock = g_clock.load();
  return clock != nullptr ? clock() : GetPerfCounterMsec();
}
}  // namespace kv::midi

namespace {
DWORD Now() { return static_cast<DWORD>(kv::midi::RemoteSyncNow()); }
}  // namespace

HRESULT CreateRemoteSyncMidiConnection(CRemoteSyncMidiConnection** out, IAutomationDoc* document, DWORD_PTR owner) {
  if (out == nullptr || document == nullptr) return E_POINTER;
  CRemoteSyncMidiConnection* connection = nullptr;
  const HRESULT hr = CBaseMidiConnection::CreateInstance(&connection, document, nullptr, true);
  if (FAILED(hr)) return hr;
  connection->SetOwnerWord(owner);
  *out = connection;
  return hr;
}

HRESULT CRemoteSyncMidiConnection::Create(CRemoteSyncMidiConnection** out, IAutomationDoc* document,
                                          CMidiInConnectionMgr* dispatcher, DWORD_PTR owner) {
  if (out == nullptr) return E_POINTER;
  CRemoteSyncMidiConnection* connection = nullptr;
  const HRESULT hr = CreateRemoteSyncMidiConnection(&connection, document, owner);
  if (FAILED(hr)) return hr;
  CMidiInConnection* joined = nullptr;
  const HRESULT joinedHr = connection->JoinDispatcher(dispatcher, &joined);
  if (SUCCEEDED(joinedHr)) *out = connection;
  return joinedHr;
}

HRESULT CRemoteSyncMidiConnection::Initialize() {
  CMidiInConnection::Initialize();
  double neutral = 0.5;
  GetNeutralValue(&neutral);
  CMidiInConnection::SetValue(neutral);
  Guard guard(this);
  m_holdOff = kDefaultHoldOffMs;
  m_lastSend = Now();
  return S_OK;
}

DWORD CRemoteSyncMidiConnection::GetHoldOff() {
  Guard guard(this);
  return m_holdOff;
}
void CRemoteSyncMidiConnection::SetHoldOff(DWORD ms) {
  Guard guard(this);
  m_holdOff = ms;
}
DWORD CRemoteSyncMidiConnection::GetLastSendTime() {
  Guard guard(this);
  return m_lastSend;
}

bool CRemoteSyncMidiConnection::HoldOffPassed() {
  Guard guard(this);
  return Now() - m_lastSend >= m_holdOff;
}

void CRemoteSyncMidiConnection::OnMidiMessage(CEvent* event) {
  if (HoldOffPassed()) CMidiInConnection::OnMidiMessage(event);
}

BOOL CRemoteSyncMidiConnection::OnSysx(CEvent* event) {
  // A message dropped inside the hold-off lets the dispatcher look on.
  return HoldOffPassed() ? CMidiInConnection::OnSysx(event) : FALSE;
}

void CRemoteSyncMidiConnection::OnNoteOff(int note, int channel) {
  if (HoldOffPassed()) CMidiInConnection::OnNoteOff(note, channel);
}

HRESULT CRemoteSyncMidiConnection::OnNotify(double /*value*/) {
  {
    Guard guard(this);
    if (m_inactive != 0) return S_OK;
    m_lastSend = Now();
  }
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) != S_OK || group == nullptr) return S_FALSE;
  LONG offsetMode = 0;
  group->GetNotifyMode(&offsetMode);
  double v = 0.0;
  group->GetValue(&v);
  double o = 0.5;
  if (FAILED(group->GetOffsetValue(&o))) o = 0.5;
  group->Release();
  if (offsetMode != 0) v = o;
  const double margin = GetMargin();
  const double w = margin != 0.0 ? Clamp01((1.0 - 2.0 * margin) * v + margin) : v;
  CEvent event;
  double mapped = 0.0;
  const HRESULT hr = BuildMessage(w, &event, &mapped);
  if (SUCCEEDED(hr)) {
    SendEventToPort(GetPort(), GetChannel(), &event, 0, 0);
    CMidiInConnection::SetValue(v);
  }
  return hr;
}

HRESULT CRemoteSyncMidiConnection::OnReset() {
  {
    Guard guard(this);
    m_lastSend = Now();
  }
  double neutral = 0.5;
  GetNeutralValue(&neutral);
  return OnNotify(neutral);
}

HRESULT CRemoteSyncMidiConnection::OnModeChange(LONG) { return OnNotify(0.0); }
