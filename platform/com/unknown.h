// The object model's root interfaces: IUnknown, IClassFactory, IMalloc and the IMarshal stand-in.
//
// Interfaces are abstract classes whose slots keep the established order, so objects made here line up
// with the calling code's expectations slot by slot. Every interface has its public identifier as a
// constant and a KvIidOf overload (found by argument-dependent lookup), so templates can ask
// kv::IidOf<I>() for it.
#pragma once

#include "platform/win/types.h"

// ---- text of the object model: UTF-16 code units ---------------------------------------------

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Declares the identifier of interface I: KV_DEFINE_IID(IStream, IID_IStream) beside the interface.
#define KV_DEFINE_IID(I, iid) \
  inline constexpr const GUID& KvIidOf(const I*) noexcept { return iid; }

namespace kv {
template <class I>
constexpr const GUID& IidOf() noexcept {
  return KvIidOf(static_cast<const I*>(nullptr));
}
}  // namespace kv

KV_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

class IUnknown {
 public:
  // S_OK and an added reference in *ppv, or E_NOINTERFACE with *ppv null; E_POINTER for null ppv.
  virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
  // Both return the new count, which is meant for diagnostics only.
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
KV_DEFINE_IID(IUnknown, IID_IUnknown)

class IClassFactory : public IUnknown {
 public:
  // outer non-null asks for the aggregated form; then iid must be IID_IUnknown.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) = 0;
  // TRUE keeps the server loaded until a matching FALSE.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
KV_DEFINE_IID(IClassFactory, IID_IClassFactory)

// The task allocator (see taskmem.h): memory that crosses an interface boundary.
class IMalloc : public IUnknown {
 public:
  virtual void* Alloc(SIZE_T cb) = 0;
  virtual void* Realloc(void* pv, SIZE_T cb) = 0;
  virtual void Free(void* pv) = 0;
  // The size asked for when the block was allocated; (SIZE_T)-1 for a null pointer.
  virtual SIZE_T GetSize(void* pv) = 0;
  // 1 allocated here, 0 not, -1 cannot tell.
  virtual int DidAlloc(void* pv) = 0;
  virtual void HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;
KV_DEFINE_IID(IMalloc, IID_IMalloc)

class IStream;

// Marshaling has no meaning inside one Linux process; objects still answer this interface (through
// CoCreateFreeThreadedMarshaler) so that their query rules hold. Every method gives E_NOTIMPL.
class IMarshal : public IUnknown {
 public:
  virtual HRESULT GetUnmarshalClass(REFIID iid, void* pv, DWORD destContext, void* reserved, DWORD flags,
                                    CLSID* clsid) = 0;
  virtual HRESULT GetMarshalSizeMax(REFIID iid, void* pv, DWORD destContext, void* reserved, DWORD flags,
                                    DWORD* size) = 0;
  virtual HRESULT MarshalInterface(IStream* stream, REFIID iid, void* pv, DWORD destContext, void* reserved,
                                   DWORD flags) = 0;
  virtual HRESULT UnmarshalInterface(IStream* stream, REFIID iid, void** ppv) = 0;
  virtual HRESULT ReleaseMarshalData(IStream* stream) = 0;
  virtual HRESULT DisconnectObject(DWORD reserved) = 0;

 protected:
  ~IMarshal() = default;
};
KV_DEFINE_IID(IMarshal, IID_IMarshal)
