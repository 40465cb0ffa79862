// CMidiInConnection: a MIDI input (remote-control) connection: a MIDI message bound to one
// automatable parameter. The remote-control list (CRemoteControlMgr) keeps them and stores them
// in the legacy record form.
//
// The MIDI engine makes the concrete connections through the factory it installs
// (SetMidiInConnectionFactory) and attaches them to its MIDI input dispatcher. Until it does,
// and in tests that install nothing, no connection can be made (E_FAIL) and attaching fails.
// Made and stored on the user-interface thread; the MIDI input thread delivers to attached ones.
#pragma once

#include <atomic>

#include "midi/paramconnection.h"

class CFile;
class CMidiAutomationHost;
class CMidiInConnection;

namespace kv::midi {

class IMidiInConnectionFactory {
 public:
  virtual ~IMidiInConnectionFactory() = default;
  // A new unattached connection without references; null on failure.
  virtual CMidiInConnection* NewConnection(void* context) = 0;
  // Puts the connection on the MIDI input dispatcher.
  virtual HRESULT AttachToDispatcher(CMidiInConnection* connection) = 0;
};

namespace detail {
inline std::atomic<IMidiInConnectionFactory*> g_midiInFactory{nullptr};
}  // namespace detail

// Null: back to no MIDI engine. The object must outlive its installation.
inline void SetMidiInConnectionFactory(IMidiInConnectionFactory* factory) {
  detail::g_midiInFactory.store(factory, std::memory_order_release);
}

}  // namespace kv::midi

class CMidiInConnection : public CParamConnection<CMidiInConnection> {
 public:
  // Makes a connection with one reference through the engine's factory, clears its state,
  // stores the owner and attaches it. E_POINTER for a null out, E_FAIL without a factory or when
  // it cannot be made, E_UNEXPECTED without an owner (nothing is handed out).
  static HRESULT Create(CMidiInConnection** out, void* context, CMidiAutomationHost* owner) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    kv::midi::IMidiInConnectionFactory* factory = kv::midi::detail::g_midiInFactory.load(std::memory_order_acquire);
    if (factory == nullptr) return E_FAIL;
    CMidiInConnection* connection = factory->NewConnection(context);
    if (connection == nullptr) return E_FAIL;
    connection->AddRef();
    connection->m_nState = 0;
    connection->m_bPending = 0;
    if (owner == nullptr) {
      connection->Release();
      return E_UNEXPECTED;
    }
    connection->m_pOwner = owner;
    connection->Attach();
    *out = connection;
    return S_OK;
  }

  // Attaches to the MIDI input dispatcher unless attached; E_FAIL without a dispatcher.
  HRESULT Attach() {
    if (m_bAttached) return S_OK;
    kv::midi::IMidiInConnectionFactory* factory = kv::midi::detail::g_midiInFactory.load(std::memory_order_acquire);
    if (factory == nullptr) return E_FAIL;
    const HRESULT hr = factory->AttachToDispatcher(this);
    if (SUCCEEDED(hr)) m_bAttached = 1;
    return hr;
  }
  int IsAttached() const { return m_bAttached; }

  // The legacy record form; *status is the reader's status (21 while all is well).
  virtual HRESULT Load(CFile* file, void* context, int* status) = 0;
  virtual HRESULT Save(CFile* file, void* context, int* status) = 0;

  int GetState() const { return m_nState; }
  void SetState(int state) { m_nState = state; }
  int IsPending() const { return m_bPending; }
  void SetPending(int pending) { m_bPending = pending; }
  CMidiAutomationHost* GetOwner() const { return m_pOwner; }

 private:
  CMidiAutomationHost* m_pOwner = nullptr;
  int m_nState = 0;
  int m_bPending = 0;
  int m_bAttached = 0;
};
