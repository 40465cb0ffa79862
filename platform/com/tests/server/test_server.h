// A small in-process server for the runtime's tests: one aggregatable class, one that refuses
// aggregation, and a type library.
#pragma once

#include "platform/com/unknown.h"

KV_GUID(CLSID_TestThing, 0x2DC95B9B, 0x55B0, 0x4A8B, 0x94, 0x85, 0x9A, 0xE1, 0x87, 0xF0, 0x3A, 0xFC);
KV_GUID(CLSID_TestSingle, 0xB8774F9F, 0x6C77, 0x459E, 0xBD, 0x84, 0x05, 0x0F, 0xF4, 0x95, 0x74, 0xA8);
KV_GUID(IID_ITestThing, 0x92E23AAD, 0x5706, 0x41CC, 0xA7, 0xB2, 0x82, 0xE4, 0x6C, 0x97, 0x62, 0xDB);
KV_GUID(LIBID_TestServer, 0x35CD5D33, 0xC3B3, 0x4AE0, 0x86, 0x6D, 0xD5, 0xBA, 0x0A, 0xE6, 0x01, 0xC5);

class ITestThing : public IUnknown {
 public:
  virtual HRESULT SetValue(LONG value) = 0;
  virtual HRESULT GetValue(LONG* value) = 0;

 protected:
  ~ITestThing() = default;
};
KV_DEFINE_IID(ITestThing, IID_ITestThing)

// The server's module lock count (live objects plus LockServer locks).
using TestServerLockCountFn = LONG (*)();
inline constexpr const char kTestServerLockCount[] = "TestServerLockCount";
