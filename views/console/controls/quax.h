// The interfaces of the outside hardware mixing system that the console's value texts read.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win/types.h"

KV_GUID(IID_IQuaxNamed, 0x5BB36520, 0x7EF0, 0x11D2, 0xBA, 0x97, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);
// A channel, bus or input that has a name.
class IQuaxNamed : public IUnknown {
 public:
  // A task-allocated wide string the caller frees with CoTaskMemFree.
  virtual HRESULT GetName(LPWSTR* name) = 0;  // 3
  virtual HRESULT Reserved4() = 0;             // 4
  // The object's lasting identity (a bus's container id for automation).
  virtual HRESULT GetId(GUID* id) = 0;  // 5

 protected:
  ~IQuaxNamed() = default;
};
KV_DEFINE_IID(IQuaxNamed, IID_IQuaxNamed)
