// The link between an envelope stream and the automation server.
//
// CPCEDescendent is the stream's envelope callback interface: its envelope connection forwards
// the server's playback pulls and recording calls to it unchanged. The pulls run on the automation
// server's threads under the stream's lock.
//
// CParamConnectionEnvelope is the one connection object of an envelope stream. Its primary
// interface is the IParamConnection of its CParamConnection base; a second interface,
// IParamConnectionEnvelope, leads to the same implementations and adds the envelope pull. The
// stream makes it on first use (CStream::GetParamConnection) and holds one counted reference;
// the connection keeps the stream's CPCEDescendent without a reference.
//
// Tests may install their own connection factory (SetEnvelopeConnectionFactory); without one,
// Create makes the connection itself.
#pragma once

#include <atomic>

#include "audio/mix/paramconnection.h"
#include "automation/automation.h"

// The parameter type of a clip's MIDI offset envelope.
KV_GUID(GUID_ParamMidiOffset, 0x27C8CB6B, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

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

class CParamConnectionEnvelope : public CParamConnection<CParamConnectionEnvelope>, public IParamConnectionEnvelope {
 public:
  using Base = CParamConnection<CParamConnectionEnvelope>;

  // E_POINTER for a null argument (nothing made); E_OUTOFMEMORY; the registration's failure (the
  // object destroyed, *out untouched). On success *out holds the new connection with one
  // reference, registered with the document and forwarding to the stream.
  static HRESULT Create(CParamConnectionEnvelope** out, IAutomationDoc* document, CPCEDescendent* stream);

  // The stream interface the connection forwards to (not counted).
  virtual CPCEDescendent* GetDescendent() const { return m_pDescendent; }
  virtual void SetDescendent(CPCEDescendent* stream) { m_pDescendent = stream; }
  // The primary interface (IParamConnection of the base).
  IParamConnection* AsConnection() { return Base::Primary(); }

  // ---- IUnknown: IParamConnectionEnvelope gives the second interface ----
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return Base::AddRef(); }
  ULONG Release() override { return Base::Release(); }

  // ---- IParamConnection: both interfaces lead here ----
  HRESULT GetID(GUID* p) override { return Base::GetID(p); }
  HRESULT SetID(GUID* p) override { return Base::SetID(p); }
  HRESULT GetName(LPWSTR* p) override { return Base::GetName(p); }
  HRESULT SetName(LPWSTR p) override { return Base::SetName(p); }
  HRESULT GetConnectionType(GUID* p) override { return Base::GetConnectionType(p); }
  HRESULT SetConnectionType(GUID* p) override { return Base::SetConnectionType(p); }
  HRESULT GetContainerAttributes(GUID* a, INT* b, GUID* c) override { return Base::GetContainerAttributes(a, b, c); }
  HRESULT GetContainerAttributesWithHandle(GUID* a, INT* b, INT* c, GUID* d) override {
    return Base::GetContainerAttributesWithHandle(a, b, c, d);
  }
  HRESULT SetContainerAttributes(GUID* a, INT b, GUID* c) override { return Base::SetContainerAttributes(a, b, c); }
  HRESULT GetCategoryAttributes(GUID* a, GUID* b) override { return Base::GetCategoryAttributes(a, b); }
  HRESULT SetCategoryAttributes(GUID* a, GUID* b) override { return Base::SetCategoryAttributes(a, b); }
  HRESULT GetParameterAttributes(GUID* a, ULONG* b) override { return Base::GetParameterAttributes(a, b); }
  HRESULT GetParameterName(LPWSTR* p) override { return Base::GetParameterName(p); }
  HRESULT SetParameterAttributes(GUID* a, ULONG b) override { return Base::SetParameterAttributes(a, b); }
  HRESULT SetParameterName(LPWSTR p) override { return Base::SetParameterName(p); }
  HRESULT Lock(LONG on) override { return Base::Lock(on); }
  HRESULT BindToConnectionGroup() override { return Base::BindToConnectionGroup(); }
  HRESULT GetNeutralValue(double* p) override { return Base::GetNeutralValue(p); }
  HRESULT SetNeutralValue(double v) override { return Base::SetNeutralValue(v); }
  HRESULT GetCurrentValue(double* p) override { return Base::GetCurrentValue(p); }
  HRESULT GetConnectionGroup(IParamConnectionGroup** p) override { return Base::GetConnectionGroup(p); }
  HRESULT SetConnectionGroup(IParamConnectionGroup* p) override { return Base::SetConnectionGroup(p); }
  HRESULT GetParamInfo(_MP_PARAMINFO* p) override { return Base::GetParamInfo(p); }
  HRESULT OnGangAdvise(IParamConnectionGroup* g, IParamGang* a) override { return Base::OnGangAdvise(g, a); }
  HRESULT OnGangUnadvise(IParamConnectionGroup* g, IParamGang* a) override { return Base::OnGangUnadvise(g, a); }
  HRESULT IsEqualDoc(IUnknown* p) override { return Base::IsEqualDoc(p); }

  // ---- the group's events: passed to the stream unchanged ----
  HRESULT OnAdvise(IParamConnection* param) override;
  HRESULT OnUnadvise(IParamConnection* param) override;
  HRESULT OnNotify(double value) override;
  HRESULT OnModeChange(LONG) override { return S_OK; }
  HRESULT OnReset() override;
  HRESULT OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override;
  HRESULT OnEnableGroup(LONG) override { return S_OK; }
  HRESULT OnEnableRecord(LONG) override { return S_OK; }
  HRESULT OnInitRecord() override;
  HRESULT OnEndRecord() override;
  HRESULT OnPunchIn(LONGLONG start, PUNCH_TYPE punch) override;
  HRESULT OnPunchOut(LONGLONG end, PUNCH_TYPE punch) override;

  // ---- IParamConnectionEnvelope ----
  HRESULT GetEnvelope(LONGLONG start, LONGLONG end, ULONG* count, _MP_ENVELOPE_SEGMENT** segments,
                      ULONG filled) override;
  HRESULT GetValueAt(LONGLONG* time, double* value) override;

 protected:
  friend class CParamConnection<CParamConnectionEnvelope>;
  CParamConnectionEnvelope() = default;
  ~CParamConnectionEnvelope() override = default;

 private:
  CPCEDescendent* m_pDescendent = nullptr;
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

// Tests: connections come from the factory while one is installed (null: none). The object must
// outlive its installation.
inline void SetEnvelopeConnectionFactory(IEnvelopeConnectionFactory* factory) {
  detail::g_envelopeConnectionFactory.store(factory, std::memory_order_release);
}

}  // namespace kv
