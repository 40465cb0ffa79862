// The MIDI test plug-ins: their class ids, the transpose effect's test interface and the log
// every plug-in of the library writes (MvxTestLog, exported).
#pragma once

#include "midi/mvx/mvx.h"

KV_GUID(CLSID_TestTranspose, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x01);
KV_GUID(CLSID_TestPassThrough, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x02);
KV_GUID(CLSID_TestFailConnect, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x03);
KV_GUID(CLSID_TestNoPersist, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x04);
KV_GUID(CLSID_TestLogSynth, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x05);
// Registered under the MIDI effect key but nowhere as a class.
KV_GUID(CLSID_TestUnbuilt, 0x6D1A0C01, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x06);

// The transpose effect's one property page, in a library of its own (mvx_pages): its amount in an
// edit field, set on Apply.
KV_GUID(CLSID_TestTransposePage, 0x6D1A0C03, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x01);
inline constexpr int kTestTransposePageEditId = 100;

KV_GUID(IID_ITestTranspose, 0x6D1A0C02, 0x5B2E, 0x4F7A, 0x9C, 0x11, 0x20, 0x5E, 0x7A, 0x10, 0x00, 0x01);

class ITestTranspose : public IUnknown {
 public:
  virtual HRESULT SetAmount(LONG semitones) = 0;
  virtual LONG GetAmount() = 0;

 protected:
  ~ITestTranspose() = default;
};
KV_DEFINE_IID(ITestTranspose, IID_ITestTranspose)

// extern "C" int MvxTestLog(char* buffer, int size, int clear): the log's lines ("Name call
// args"), one per line, copied into the buffer; answers the length the whole log needs. Clear
// empties it after copying.
using MvxTestLogFn = int (*)(char* buffer, int size, int clear);
