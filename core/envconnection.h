// The link between an envelope stream and the automation server.
//
// CPCEDescendent is the stream's envelope callback interface: its envelope connection forwards
// the server's playback pulls and recording calls to it unchanged. The pulls run on the automation
// server's threads under the stream's lock.
//
// CParamConnectionEnvelope is the one connection object of an envelope stream. The stream makes
// it on first use (CStream::GetParamConnection) and holds one counted reference; the connection
// keeps the stream's CPCEDescendent without a reference. The parameter-connection base it builds
// on belongs to the MIDI engine, which installs the factory (SetEnvelopeConnectionFactory) when
// it starts; until then no connection can be made and streams stay without one.
#pragma once

#include <atomic>

#include "automation/automation.h"

class CPCEDescendent {
 public:
  virtual HRESULT OnAdvise(IParamConnection* param) = 0;
  virtual HRESULT OnUnadvise(IParamConnection* param) = 0;
  virtual HRESULT OnNotify(double value) = 0;
  virtual HRESULT OnReset() = 0;
  virtual HRESULT OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) = 0;
  virtual HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) = 0;
  virtual HRESULT GetValueAt(LONGLONG* time, double* value) = 0;
  virtual HRESULT GetEnvelope(LONGLONG start, LONGLONG end, ULONG* count, _MP_ENVELOPE_SEGMENT** segments,
                              ULONG filled) = 0;
  virtual HRESULT OnInitRecord() = 0;
  virtual HRESULT OnPunchIn(LONGLONG time, PUNCH_TYPE punch) = 0;
  virtual HRESULT OnPunchOut(LONGLONG time, PUNCH_TYPE punch) = 0;
  virtual HRESULT OnEndRecord() = 0;

 protected:
  ~CPCEDescendent() = default;
};

class CParamConnectionEnvelope : public IParamConnectionEnvelope {
 public:
  // E_POINTER for a null argument; E_FAIL while no factory is installed. On success *out holds
  // the new connection with one reference, registered with the document.
  static HRESULT Create(CParamConnectionEnvelope** out, IAutomationDoc* document, CPCEDescendent* stream);

  // The stream interface the connection forwards to (not counted).
  virtual CPCEDescendent* GetDescendent() const = 0;
  virtual void SetDescendent(CPCEDescendent* stream) = 0;

 protected:
  ~CParamConnectionEnvelope() = default;
};

namespace kv {

class IEnvelopeConnectionFactory {
 public:
  virtual ~IEnvelopeConnectionFactory() = default;
  virtual HRESULT Create(CParamConnectionEnvelope** out, IAutomationDoc* document, CPCEDescendent* stream) = 0;
};

namespace detail {
inline std::atomic<IEnvelopeConnectionFactory*> g_envelopeConnectionFactory{nullptr};
}  // namespace detail

// Null: back to no factory. The object must outlive its installation.
inline void SetEnvelopeConnectionFactory(IEnvelopeConnectionFactory* factory) {
  detail::g_envelopeConnectionFactory.store(factory, std::memory_order_release);
}

}  // namespace kv

inline HRESULT CParamConnectionEnvelope::Create(CParamConnectionEnvelope** out, IAutomationDoc* document,
                                                CPCEDescendent* stream) {
  if (out == nullptr || document == nullptr || stream == nullptr) return E_POINTER;
  auto* factory = kv::detail::g_envelopeConnectionFactory.load(std::memory_order_acquire);
  if (factory == nullptr) return E_FAIL;
  return factory->Create(out, document, stream);
}
