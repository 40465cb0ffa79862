// IAudParamCollection: the automatable parameter set of one engine object (a mixer's inputs, a
// send, a bus, a clip's volume and pan), each parameter bound through an engine parameter
// connection to a group of the document's automation; and its factory.
//
// The mixing layer installs the factory (SetAudParamCollectionFactory) when the engine opens.
// Until then no collection can be made: Create fails with E_FAIL.
//
// Threads: the audio thread calls SetSampleTime, the change times and the gain calls once or more
// per block; automation reaches the parameters through the connections; the user-interface thread
// adds and removes parameters. While parameters are added or removed every face answers at once.
#pragma once

#include <atomic>

#include "automation/automation.h"
#include "platform/com/unknown.h"

class CAudDocument;

KV_GUID(IID_IAudParamCollection, 0x6172E072, 0xDC01, 0x4699, 0x99, 0xAA, 0x63, 0x59, 0xDC, 0xA0, 0xB2, 0x25);

class IAudParamCollection : public IUnknown {
 public:
  // Adds one automatable parameter (index = the count before) with these connection attributes
  // and binds it to its group. A null parameter name gives the connection none.
  virtual HRESULT AddParam(const char* name, double neutralValue, const GUID* connectionType,
                           const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                           const GUID* category, const GUID* categoryClsid, const GUID* parameterType,
                           const char* parameterName, DWORD parameterNumber) = 0;
  // Unbinds and releases every parameter's connection; called by the owner before it lets go.
  virtual HRESULT RemoveAllParams() = 0;
  // Sets (relative FALSE) or advances the sample time; S_FALSE after moving.
  virtual HRESULT SetSampleTime(LONGLONG time, BOOL relative) = 0;
  virtual BOOL IsParamFixed(DWORD index) = 0;
  // The gains of a volume/pan/mute triple (-1: none) now; balance law for a stereo input.
  virtual HRESULT GetChannelGains(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw, double* left,
                                  double* right) = 0;
  // Per-sample first and second differences of those gains over the next `frames` samples (any
  // output may be null); S_FALSE when the gains stay constant.
  virtual HRESULT GetChannelGainSlopes(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw,
                                       double* slopeLeft, double* slopeRight, double* curveLeft,
                                       double* curveRight, int frames) = 0;
  virtual BOOL IsParamSteady(DWORD index) = 0;
  virtual int GetLastChangeTime() = 0;
  virtual int GetNextChangeTime() = 0;
  virtual int GetSampleTime() = 0;
  virtual LONG RefTimeToSample(REFERENCE_TIME time) = 0;

 protected:
  ~IAudParamCollection() = default;
};
KV_DEFINE_IID(IAudParamCollection, IID_IAudParamCollection)

namespace kv::audio {

class IAudParamCollectionFactory {
 public:
  virtual ~IAudParamCollectionFactory() = default;
  virtual HRESULT Create(IUnknown* outer, CAudDocument* document, IAudParamCollection** out) = 0;
};

namespace detail {
inline std::atomic<IAudParamCollectionFactory*> g_paramCollectionFactory{nullptr};
}  // namespace detail

// Null: back to an engine without parameter collections. The object must outlive it.
inline void SetAudParamCollectionFactory(IAudParamCollectionFactory* factory) {
  detail::g_paramCollectionFactory.store(factory, std::memory_order_release);
}

}  // namespace kv::audio

class CAudParamCollectionFactory {
 public:
  // S_OK with a counted, empty collection bound to the document; a failure otherwise.
  static HRESULT Create(IUnknown* outer, CAudDocument* document, IAudParamCollection** out) {
    auto* factory = kv::audio::detail::g_paramCollectionFactory.load(std::memory_order_acquire);
    if (factory == nullptr) return E_FAIL;
    return factory->Create(outer, document, out);
  }
};
