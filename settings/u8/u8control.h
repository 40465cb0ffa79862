// The U-8 audio interface as a control surface: its outside control object (created by class id),
// the notification sink that object calls back, the device's MIDI ports and audio channels, the
// parameter messages sent to it, the named surface commands, the refresh of its status lights
// from the project, the surface mode that tells which wizard runs, and the mixer dialog.
//
// Everything runs on the user-interface thread except SendU8Parameter and the sink's SendMidi,
// which the MIDI input thread may call too: one message reaches the port whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/seqcore/seqcore.h"
#include "settings/u8/u8iface.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/types.h"

class CDocument;
class CMidiOutDev;
class CMidiInDev;
class CSeq;
class IConnectionPoint;
class IConnectionPointContainer;
class CQuickStartDlg;

class CRolandU8CtrlNotify final : public IRolandU8CtrlNotify {
 public:
  CRolandU8CtrlNotify() = default;
  virtual ~CRolandU8CtrlNotify() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  // Never deletes: the shut-down does.
  ULONG Release() override { return static_cast<ULONG>(--m_refs); }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Opened() override { return S_OK; }
  HRESULT Closed() override { return S_OK; }
  HRESULT SendMidi(const BYTE* data, DWORD count, LONG, LONG, LONG, LONG) override;
  HRESULT Event(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return S_OK; }
  HRESULT QueryValue(LONG, LONG, LONG* out) override { return Store(out, 0); }
  HRESULT QueryState(LONG, LONG, LONG* out) override { return Store(out, 0); }
  HRESULT QueryFlag(LONG, LONG* out) override { return Store(out, 0); }
  HRESULT QueryLevel(LONG, LONG, LONG* out) override { return Store(out, 0); }
  HRESULT QueryHostReady(LONG* out) override { return Store(out, 1); }

  LONG GetRefCount() const { return m_refs; }

 private:
  static HRESULT Store(LONG* out, LONG value) {
    if (out != nullptr) *out = value;
    return S_OK;
  }
  LONG m_refs = 1;
};

// One parameter for the device as a 12-byte data-set message.
class CU8SysxMessage {
 public:
  CU8SysxMessage(DWORD address, DWORD value);
  DWORD GetAddress() const { return m_address; }
  DWORD GetValue() const { return m_value; }
  const BYTE* GetBytes() const { return m_bytes; }
  int GetLength() const { return m_length; }

 private:
  DWORD m_address;
  DWORD m_value;
  BYTE m_bytes[12];
  int m_length = 12;
};

// 0 none, 1 quick start, 2 guitar wizard, 3 microphone wizard, 4 mixdown wizard.
enum U8SurfaceMode : std::int32_t { kU8ModeNone = 0, kU8ModeQuickStart, kU8ModeGuitar, kU8ModeMic, kU8ModeMixdown };

struct U8SurfaceStatus {
  std::int32_t loop = 0;
  std::int32_t punch = 0;
  std::int32_t playing = 0;
  std::int32_t record = 0;
  // The channel slots (tracks 0, 1, 2, 3, 17, 9, 10, 11), then tracks 0 to 23.
  std::int32_t slots[8] = {};
  std::int32_t tracks[24] = {};
  bool operator==(const U8SurfaceStatus&) const = default;
};

class CU8MixerDlg;

struct U8LinkState {
  IU8Control* control = nullptr;
  std::int32_t connected = 0;
  CRolandU8CtrlNotify* sink = nullptr;
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  CMidiOutDev* midiOut = nullptr;
  CMidiInDev* midiIn = nullptr;
  std::int32_t surfaceMode = kU8ModeNone;
  CU8MixerDlg* mixer = nullptr;
  std::int32_t audioInput = -1;
  std::int32_t masterPort = 0;
  std::int32_t effectsPort = 0;
  std::int32_t effectPage = 0;
  U8SurfaceStatus last;
  U8SurfaceStatus building;
};

// The program's one link.
U8LinkState& GetU8Link();

// The state of a track for the status lights: 0 none, 1 soloed, 5 muted, 12 armed (4 while
// recording), else 0.
std::int32_t U8TrackState(CSeq* seq, int index, bool recording);
// The status of a sequence (all zero without one).
U8SurfaceStatus BuildU8SurfaceStatus(CSeq* seq);

HRESULT CreateU8Control();
void ConnectU8Control();
// waitMsec: the pause that lets the device settle at exit.
void ShutdownU8Control(DWORD waitMsec = 500);
void FindU8MidiPorts();
// A MIDI device of the system as port discovery sees it.
struct U8DeviceRecord {
  int device = -1;
  std::string name;
  kv::seqcore::PortOrigin origin;
};
// The U-8's maker as a USB vendor; its ports are told from the maker's other devices by name.
constexpr WORD kU8UsbVendor = 0x0582;
// The number of the first device on a USB card of the U-8's maker whose name holds "U-8", or -1.
int PickU8Device(const std::vector<U8DeviceRecord>& devices);
void FindU8AudioChannels();
// The master and effects ports among bus ports (in walking order) and their names; 0 when none.
struct U8Buses {
  std::int32_t master = 0;
  std::int32_t effects = 0;
};
U8Buses PickU8Buses(const std::vector<std::pair<int, std::string>>& ports);
void SendU8Parameter(DWORD address, DWORD value);
// Bytes to a port whole: one send at a time per port, so messages of two threads never mix.
BOOL SendU8Bytes(CMidiOutDev* port, const BYTE* bytes, DWORD length);
void SetU8SurfaceMode(std::int32_t mode);
std::int32_t GetU8SurfaceMode();
void NotifyU8Control(LONG code, LONG_PTR parameter, BOOL force);
void DoU8SurfaceCommand(const char* name, std::int32_t value);
// The code of a surface command name (1 to 17), 0 when the name runs nothing.
int FindU8SurfaceCommand(const char* name);
BOOL IsU8MixerVisible();
BOOL IsU8EffectWindowOpen();
HRESULT OpenU8EffectWindow();
void OpenU8Mixer();
void UpdateU8SurfaceStatus(CDocument* document, BOOL force);
bool IsU8Present();
// The main window's quick start dialog, run modally; a present U-8 shows the quick start while
// it runs.
INT_PTR RunU8QuickStart(CQuickStartDlg& dialog);

// The modeless "Roland U-8 Mixer": the control object's mixer window lives in it.
class CU8MixerDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 674;
  CU8MixerDlg();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  // The dialog's resource: registered once.
  static void RegisterTemplate();

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
