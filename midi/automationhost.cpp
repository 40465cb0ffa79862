#include "midi/automationhost.h"

#include <new>

#include "midi/midiinconnection.h"
#include "midi/midioutconnection.h"
#include "midi/remotesync.h"

namespace {

constexpr int kHiddenTrack = 2047;

using HostLock = CHeapLockHolder;

// Leaves its group and is released; the entry is cleared. A group's refusal is returned and the
// connection stays.
template <class C>
HRESULT Retire(C** entry) {
  C* connection = *entry;
  if (connection == nullptr) return S_OK;
  IParamConnectionGroup* group = nullptr;
  if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    const HRESULT hr = group->Unadvise(connection);
    group->Release();
    if (FAILED(hr)) return hr;
  }
  *entry = nullptr;
  connection->Release();
  return S_OK;
}

}  // namespace

HRESULT CreateEngineAutomationHost(CMidiAutomationHost** out) { return CMidiEngineAutomationHost::Create(out); }

HRESULT CMidiEngineAutomationHost::Create(CMidiAutomationHost** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* host = new (std::nothrow) CMidiEngineAutomationHost();
  if (host == nullptr) return E_FAIL;
  host->AddRef();
  host->m_pDispatcher = new (std::nothrow) CMidiInConnectionMgr();
  if (host->m_pDispatcher == nullptr || host->GetRemoteControlMgr() == nullptr) {
    host->Release();
    return E_FAIL;
  }
  *out = host;
  return S_OK;
}

CMidiEngineAutomationHost::~CMidiEngineAutomationHost() {
  if (m_pBank != nullptr) {
    ReleaseSurfaceConnections(m_pBank);
    delete m_pBank;
    m_pBank = nullptr;
  }
  delete m_pDispatcher;
  m_pDispatcher = nullptr;
}

CSurfaceBank* CMidiEngineAutomationHost::PeekSurfaceBank() {
  HostLock lock(m_cs);
  return m_pBank;
}

CSurfaceBank* CMidiEngineAutomationHost::GetSurfaceBank() {
  std::lock_guard<std::mutex> making(m_making);
  if (CSurfaceBank* bank = PeekSurfaceBank()) return bank;
  auto* bank = new (std::nothrow) CSurfaceBank();
  if (bank == nullptr) return nullptr;
  if (FAILED(CreateSurfaceConnections(bank))) {
    // The connections made before the failure go with the block.
    ReleaseSurfaceConnections(bank);
    delete bank;
    return nullptr;
  }
  HostLock lock(m_cs);
  m_pBank = bank;
  return bank;
}

HRESULT CMidiEngineAutomationHost::CreateSurfaceConnections(CSurfaceBank* bank) {
  if (bank == nullptr) return E_UNEXPECTED;
  IAutomationDoc* document = GetAutomationDocument();
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    CRemoteSyncMidiConnection* sync = nullptr;
    HRESULT hr = CRemoteSyncMidiConnection::Create(&sync, document, m_pDispatcher, 0);
    if (FAILED(hr)) return hr;
    bank->remoteSync[k] = sync;
    sync->SetAnonymousNotify(FALSE);
    for (CMidiInConnection** entry : {&bank->firstInput[k], &bank->secondInput[k], &bank->thirdInput[k]}) {
      CMidiInConnection* input = nullptr;
      hr = CMidiInConnection::Create(&input, document, m_pDispatcher, 0);
      if (FAILED(hr)) return hr;
      *entry = input;
      input->SetAnonymousNotify(FALSE);
    }
    CTrackMidiOutConnection* output = nullptr;
    hr = CTrackMidiOutConnection::Create(&output, document, 0);
    if (FAILED(hr)) return hr;
    output->SetOutputSuppressed(TRUE);
    bank->output[k] = output;
  }
  return S_OK;
}

HRESULT CMidiEngineAutomationHost::ReleaseSurfaceConnections(CSurfaceBank* bank) {
  if (bank == nullptr) return E_UNEXPECTED;
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    // A connection of the published bank is taken out under the lock; a render that took it
    // holds its own reference until it returns.
    HRESULT hr = S_OK;
    {
      HostLock lock(m_cs);
      if (SUCCEEDED(hr)) hr = Retire(&bank->remoteSync[k]);
      if (SUCCEEDED(hr)) hr = Retire(&bank->firstInput[k]);
      if (SUCCEEDED(hr)) hr = Retire(&bank->secondInput[k]);
      if (SUCCEEDED(hr)) hr = Retire(&bank->thirdInput[k]);
      if (SUCCEEDED(hr)) hr = Retire(&bank->output[k]);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

CTrackMidiOutConnection* CMidiEngineAutomationHost::OutputFor(int trackId) {
  HostLock lock(m_cs);
  if (m_pBank == nullptr) return nullptr;
  int strip = 8;
  if (trackId != kHiddenTrack) {
    strip = trackId - m_pBank->baseTrack + 1;
    if (strip < 0 || strip > 7) return nullptr;
  }
  CTrackMidiOutConnection* output = m_pBank->output[strip];
  if (output != nullptr) output->AddRef();
  return output;
}

HRESULT CMidiEngineAutomationHost::RenderSurfaceStrip(int trackId, LONG from, LONG to, CMidiEventQueue* queue) {
  if (PeekSurfaceBank() == nullptr) return S_FALSE;
  CTrackMidiOutConnection* output = OutputFor(trackId);
  if (output == nullptr) return S_FALSE;
  const HRESULT hr = output->Render(queue, nullptr, from, to, 0);
  output->Release();
  return hr;
}

void CMidiEngineAutomationHost::RefreshSurfaceOutputs() {
  if (PeekSurfaceBank() == nullptr) return;
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    CTrackMidiOutConnection* output = nullptr;
    {
      HostLock lock(m_cs);
      output = m_pBank->output[k];
      if (output != nullptr) output->AddRef();
    }
    if (output == nullptr) continue;
    double value = 0.0;
    output->GetCurrentValue(&value);
    output->OnNotify(value);
    output->Release();
  }
}

HRESULT CMidiEngineAutomationHost::PunchOutSurfaceInputs() {
  if (PeekSurfaceBank() == nullptr) return S_FALSE;
  HRESULT last = S_OK;
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    CMidiInConnection* inputs[3] = {};
    {
      HostLock lock(m_cs);
      inputs[0] = m_pBank->remoteSync[k];
      inputs[1] = m_pBank->secondInput[k];
      inputs[2] = m_pBank->firstInput[k];
      for (CMidiInConnection* c : inputs) {
        if (c != nullptr) c->AddRef();
      }
    }
    HRESULT hr = S_OK;
    for (CMidiInConnection* c : inputs) {
      if (c == nullptr) continue;
      if (SUCCEEDED(hr) && !c->IsNotPunched()) {
        hr = c->PunchOutNow();
        if (SUCCEEDED(hr)) last = hr;
      }
      c->Release();
    }
    if (FAILED(hr)) return hr;
  }
  return last;
}
