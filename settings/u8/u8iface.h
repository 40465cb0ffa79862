// The U-8 control object's interfaces as the outside party defines them: the object the program
// creates by class id, and the notification interface whose sink the program hands it. The slots
// are the object's; the ones the program never calls keep their places as Reserved<slot>.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/win/types.h"

KV_GUID(CLSID_U8Control, 0xF0EF1C98, 0x3A80, 0x11D3, 0x84, 0xA3, 0x00, 0x80, 0x5F, 0x4A, 0xF2, 0x39);
KV_GUID(IID_IU8Control, 0xF0EF1C97, 0x3A80, 0x11D3, 0x84, 0xA3, 0x00, 0x80, 0x5F, 0x4A, 0xF2, 0x39);
KV_GUID(IID_IRolandU8CtrlNotify, 0xF0EF1C99, 0x3A80, 0x11D3, 0x84, 0xA3, 0x00, 0x80, 0x5F, 0x4A, 0xF2, 0x39);

// Where the control object puts one of its windows.
struct U8WindowRecord {
  HWND owner;
  DWORD style;
  int x;
  int y;
  int width;
  int height;
};

// A system-exclusive message handed to the control object with event code 964.
struct U8SysxRecord {
  const BYTE* bytes;
  DWORD length;
};

// The outside control object.
class IU8Control : public IDispatch {
 public:
  // 7
  virtual HRESULT Open(HWND mainWindow, const char* applicationName, const char* scriptPath, LONG reserved) = 0;
  virtual HRESULT OpenEffectWindow(const U8WindowRecord* window) = 0;
  virtual HRESULT CloseEffectWindow() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  // 19
  virtual HRESULT CreateMixerWindow(const U8WindowRecord* window) = 0;
  virtual HRESULT DestroyMixerWindow() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  // 28
  virtual HRESULT Activate() = 0;
  virtual HRESULT Notify(LONG magic, LONG code, LONG reserved, LONG_PTR parameter, DWORD timeMsec) = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT Reserved34() = 0;
  virtual HRESULT Reserved35() = 0;
  // 36
  virtual HRESULT SetEffectsControl(LONG address, LONG value) = 0;
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT Reserved38() = 0;
  virtual HRESULT Reserved39() = 0;
  // 40
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT Reserved42() = 0;
  virtual HRESULT Reserved43() = 0;
  // 44
  virtual HRESULT Terminate() = 0;
  virtual HRESULT Reserved45() = 0;
  virtual HRESULT SelectScene(LONG group, LONG item) = 0;
  virtual HRESULT Reserved47() = 0;
  // 48
  virtual HRESULT CreateEffectControl(HWND parent, LONG controlId, DWORD style, LONG x, LONG y, LONG width,
                                      LONG height, LONG reserved) = 0;
  virtual HRESULT Reserved49() = 0;
  virtual HRESULT DestroyEffectControl() = 0;
  // 51: S_OK exactly while the effect window is open.
  virtual HRESULT IsEffectWindowOpen(LONG* state) = 0;

 protected:
  ~IU8Control() = default;
};
KV_DEFINE_IID(IU8Control, IID_IU8Control)

// What the control object calls back.
class IRolandU8CtrlNotify : public IDispatch {
 public:
  virtual HRESULT Opened() = 0;
  virtual HRESULT Closed() = 0;
  // Bytes for the device: they go to the U-8 MIDI output port.
  virtual HRESULT SendMidi(const BYTE* data, DWORD count, LONG a, LONG b, LONG c, LONG d) = 0;
  virtual HRESULT Event(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g) = 0;
  virtual HRESULT QueryValue(LONG a, LONG b, LONG* out) = 0;
  virtual HRESULT QueryState(LONG a, LONG b, LONG* out) = 0;
  virtual HRESULT QueryFlag(LONG a, LONG* out) = 0;
  virtual HRESULT QueryLevel(LONG a, LONG b, LONG* out) = 0;
  virtual HRESULT QueryHostReady(LONG* out) = 0;

 protected:
  ~IRolandU8CtrlNotify() = default;
};
KV_DEFINE_IID(IRolandU8CtrlNotify, IID_IRolandU8CtrlNotify)

