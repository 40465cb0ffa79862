// The engine's parameter connections: how automation reaches a mixer's or a clip's parameter
// (CAudioParamConnection, owner: the collection's IMediaParams) and a hosted effect's parameter
// (DOvAudParamConnection, owner: the plug-in's IMediaParams). A group's value becomes SetParam,
// an envelope AddEnvelope, a flush FlushEnvelope, a punch a capture begin or end. They store
// nothing: envelopes belong to the automation document.
//
// Lock order: the group, then the connection (every handler that reaches the owner runs under the
// connection's lock), then the owner's parameter lock.
#pragma once

#include <array>
#include <atomic>

#include "audio/mix/paramconnection.h"
#include "platform/media/mediaparams.h"

namespace kv::audio {

// The value of one envelope segment at a time inside it (E_INVALIDARG and 0.0 outside).
HRESULT SegmentValueAt(const MP_ENVELOPE_SEGMENT& segment, REFERENCE_TIME t, double* value);

inline constexpr REFERENCE_TIME kAutomationDay = 864000000000LL;

class CAudioParamConnection : public CParamConnection<CAudioParamConnection> {
 public:
  ~CAudioParamConnection() override;

  static HRESULT Create(IParamConnection** out, IUnknown* document, IUnknown* outer);
  // Makes, names and describes the connection of parameter `index` of `owner`; the caller binds
  // it to its group. Names are cut at 255 characters.
  static HRESULT CreateForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                                const GUID* connectionType, const GUID* containerId, int containerNumber,
                                const GUID* containerGuid, const GUID* categoryId, const GUID* categoryClsid,
                                const GUID* parameterType, const char* parameterName, DWORD parameterNumber,
                                IMediaParams* owner, IParamConnection** out);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  HRESULT GetParamInfo(MP_PARAMINFO* pInfo) override;
  HRESULT OnUnadvise(IParamConnection* departing) override;
  HRESULT OnNotify(double value) override;
  HRESULT OnAddEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override;
  HRESULT OnEndRecord() override;
  HRESULT OnPunchIn(LONGLONG time, PUNCH_TYPE type) override;
  HRESULT OnPunchOut(LONGLONG time, PUNCH_TYPE type) override;

  DWORD GetParamIndex() const { return m_index; }

  // Every change of the connection's group moves the group stamp, after the change: a reader that
  // kept the group it found may keep it while the stamp stays.
  HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) override;
  unsigned GetGroupStamp() const { return m_groupStamp.load(std::memory_order_acquire); }

 protected:
  // The owner's description of this parameter; false when it has none.
  bool OwnerInfo(MP_PARAMINFO* info);
  // The owner's AddEnvelope with the values mapped onto the parameter's range; segments of the
  // connection's own buffer are mapped in place.
  HRESULT DeliverEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, bool ownBuffer);
  HRESULT Capture(bool begin, LONGLONG time, PUNCH_TYPE type);
  virtual void Adopt(IMediaParamsCapture* capture);

  template <class Derived>
  static HRESULT MakeForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                              const GUID* connectionType, const GUID* containerId, int containerNumber,
                              const GUID* containerGuid, const GUID* categoryId, const GUID* categoryClsid,
                              const GUID* parameterType, const char* parameterName, DWORD parameterNumber,
                              IMediaParams* owner, IMediaParamsCapture* capture, IParamConnection** out);

  IMediaParams* m_owner = nullptr;
  DWORD m_index = 0;

 private:
  std::atomic<unsigned> m_groupStamp{0};
};

class DOvAudParamConnection : public CAudioParamConnection {
 public:
  static constexpr int kBatch = 256;
  static constexpr REFERENCE_TIME kDefaultInterval = 500000;  // 50 ms

  ~DOvAudParamConnection() override;

  static HRESULT Create(IParamConnection** out, IUnknown* document, IUnknown* outer);
  // As the collection's form, with the plug-in's capture face (may be null).
  static HRESULT CreateForParam(IUnknown* document, DWORD index, const char* name, double neutral,
                                const GUID* connectionType, const GUID* containerId, int containerNumber,
                                const GUID* containerGuid, const GUID* categoryId, const GUID* categoryClsid,
                                const GUID* parameterType, const char* parameterName, DWORD parameterNumber,
                                IMediaParams* owner, IMediaParamsCapture* capture, IParamConnection** out);

  HRESULT Initialize() override;
  HRESULT OnAddEnvelope(ULONG count, MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnPunchIn(LONGLONG time, PUNCH_TYPE type) override;
  HRESULT OnPunchOut(LONGLONG time, PUNCH_TYPE type) override;

  bool IsHolding() const { return m_holding; }

 protected:
  void Adopt(IMediaParamsCapture* capture) override;

 private:
  void ResampleEnvelope(ULONG count, const MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end);
  void QueueSegment(const MP_ENVELOPE_SEGMENT& segment);

  MP_PARAMINFO m_info{};
  bool m_infoRead = false;
  IMediaParamsCapture* m_capture = nullptr;
  REFERENCE_TIME m_interval = kDefaultInterval;
  // Each connection steps its envelopes in its own batch: deliveries to two plug-in parameters
  // may run at once on different threads.
  std::array<MP_ENVELOPE_SEGMENT, kBatch> m_batch{};
  int m_batchCount = 0;
  bool m_holding = false;
};

}  // namespace kv::audio
