// IAudParamCollection: the engine's collection of automatable parameters of one object (a clip's
// volume and pan), bound to the document's automation; and its factory.
//
// The mixing layer installs the factory (SetAudParamCollectionFactory) when the engine opens.
// Until then no collection can be made: Create fails with E_FAIL. Called on the user-interface
// thread.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

class CAudDocument;

KV_GUID(IID_IAudParamCollection, 0x6172E072, 0xDC01, 0x4699, 0x99, 0xAA, 0x63, 0x59, 0xDC, 0xA0, 0xB2, 0x25);

class IAudParamCollection : public IUnknown {
 public:
  // Adds one automatable parameter with these connection attributes.
  virtual HRESULT AddParam(const char* name, double neutralValue, GUID* connectionType, GUID* containerKind,
                           LONG containerNumber, GUID* containerGuid, GUID* category, GUID* categoryClsid,
                           GUID* parameterType, LONG parameterNumber, LONG last) = 0;
  // Called by the owner right before it releases the collection for good.
  virtual HRESULT Shutdown() = 0;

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
