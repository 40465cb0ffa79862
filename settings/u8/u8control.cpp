#include "settings/u8/u8control.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/views/quickstartdlg.h"
#include "app/shell/transportflags.h"
#include "audio/base/audchannels.h"
#include "base/threadmsg.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "midi/mididevices.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "platform/com/connpoint.h"
#include "platform/com/runtime.h"
#include "platform/ui/app.h"
#include "platform/ui/wndapi.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

constexpr const char* kIni = "KORVANTA.INI";
constexpr const char* kSection = "WINKORV";
constexpr LONG kNotifyMagic = 666;

// Hints of the document's views.
constexpr int kHintNowTime = 13;

CWnd* MainWnd() { return AfxGetMainWnd(); }

void PostToMain(UINT command) {
  if (CWnd* main = MainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr)
    ::PostMessage(main->GetSafeHwnd(), WM_COMMAND, command, 0);
}

CKorvantaDoc* ActiveDoc() { return dynamic_cast<CKorvantaDoc*>(GetActiveBaseDocument()); }

std::mutex& PortLocksGuard() {
  static std::mutex guard;
  return guard;
}

// One lock per port, kept for the run: a port's lock never goes while a sender may hold it.
std::mutex& PortLock(CMidiOutDev* port) {
  static std::map<CMidiOutDev*, std::mutex> locks;
  std::lock_guard<std::mutex> g(PortLocksGuard());
  return locks[port];
}

std::string ReadString(const char* key, const char* fallback) {
  char buffer[1024] = {};
  ::GetPrivateProfileStringA(kSection, key, fallback, buffer, sizeof buffer, kIni);
  return buffer;
}

std::string DefaultScriptPath() {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Roland\\U8CmnCtl\\dir", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char data[261] = {};
  DWORD size = 260;
  DWORD type = 0;
  const LONG rc = ::RegQueryValueExA(key, "data", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {};
  return std::string(data) + "\\Controller\\data\\U8Effect.ctl";
}

bool IsLoopActive(CSeq* seq) { return seq->GetShuttleProps().IsLoopOn() != FALSE; }

}  // namespace

U8LinkState& GetU8Link() {
  static U8LinkState link;
  return link;
}

// ---- the sink ---------------------------------------------------------------------------------

HRESULT CRolandU8CtrlNotify::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IRolandU8CtrlNotify) {
    *ppv = static_cast<IRolandU8CtrlNotify*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CRolandU8CtrlNotify::SendMidi(const BYTE* data, DWORD count, LONG, LONG, LONG, LONG) {
  if (CMidiOutDev* port = GetU8Link().midiOut; port != nullptr && data != nullptr) SendU8Bytes(port, data, count);
  return S_OK;
}

// ---- messages ---------------------------------------------------------------------------------

CU8SysxMessage::CU8SysxMessage(DWORD address, DWORD value) : m_address(address), m_value(value) {
  m_bytes[0] = 0xF0;
  m_bytes[1] = 0x41;
  m_bytes[2] = 0x10;
  m_bytes[3] = 0x00;
  m_bytes[4] = 0x21;
  m_bytes[5] = 0x12;
  m_bytes[6] = static_cast<BYTE>((address >> 16) & 0xFF);
  m_bytes[7] = static_cast<BYTE>((address >> 8) & 0xFF);
  m_bytes[8] = static_cast<BYTE>(address & 0xFF);
  m_bytes[9] = static_cast<BYTE>(value & 0xFF);
  const int sum = m_bytes[6] + m_bytes[7] + m_bytes[8] + m_bytes[9];
  m_bytes[10] = static_cast<BYTE>((128 - sum % 128) % 128);
  m_bytes[11] = 0xF7;
}

BOOL SendU8Bytes(CMidiOutDev* port, const BYTE* bytes, DWORD length) {
  if (port == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(PortLock(port));
  return port->SendLong(bytes, length);
}

void SendU8Parameter(DWORD address, DWORD value) {
  CMidiOutDev* port = GetU8Link().midiOut;
  if (port == nullptr) return;
  const CU8SysxMessage message(address, value);
  SendU8Bytes(port, message.GetBytes(), static_cast<DWORD>(message.GetLength()));
}

void SetU8SurfaceMode(std::int32_t mode) {
  GetU8Link().surfaceMode = mode;
  for (int n = 1; n <= 4; ++n) SendU8Parameter(0x320002 + static_cast<DWORD>(n), n == mode ? 1 : 0);
}

std::int32_t GetU8SurfaceMode() { return GetU8Link().surfaceMode; }

void NotifyU8Control(LONG code, LONG_PTR parameter, BOOL force) {
  U8LinkState& link = GetU8Link();
  if (link.control == nullptr) return;
  if (!force && !IsU8MixerVisible() && !IsU8EffectWindowOpen() && link.surfaceMode < 2) return;
  link.control->Notify(kNotifyMagic, code, 0, parameter, static_cast<DWORD>(GetPerfCounterMsec()));
}

// ---- windows ----------------------------------------------------------------------------------

BOOL IsU8MixerVisible() {
  CU8MixerDlg* mixer = GetU8Link().mixer;
  return mixer != nullptr && mixer->GetSafeHwnd() != nullptr && mixer->IsWindowVisible() ? TRUE : FALSE;
}

BOOL IsU8EffectWindowOpen() {
  IU8Control* control = GetU8Link().control;
  if (control == nullptr) return FALSE;
  LONG state = 0;
  return control->IsEffectWindowOpen(&state) == S_OK ? TRUE : FALSE;
}

HRESULT OpenU8EffectWindow() {
  if (IsU8EffectWindowOpen()) return 1;
  IU8Control* control = GetU8Link().control;
  if (control == nullptr) return E_FAIL;
  CWnd* main = MainWnd();
  const U8WindowRecord window{main != nullptr ? main->GetSafeHwnd() : nullptr, 0, 0, 0, 640, 480};
  return control->OpenEffectWindow(&window);
}

void OpenU8Mixer() {
  U8LinkState& link = GetU8Link();
  if (link.mixer == nullptr) {
    CU8MixerDlg::RegisterTemplate();
    link.mixer = new CU8MixerDlg();
    if (!link.mixer->Create(CU8MixerDlg::kTemplateId, nullptr)) {
      delete link.mixer;
      link.mixer = nullptr;
    }
  }
  if (link.mixer != nullptr && link.mixer->GetSafeHwnd() != nullptr) link.mixer->ShowWindow(SW_SHOW);
}

CU8MixerDlg::CU8MixerDlg() = default;

void CU8MixerDlg::RegisterTemplate() { RegisterDialogTemplateOnce(kTemplateId, "Roland U-8 Mixer", 181, 303, {}); }

BOOL CU8MixerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (IU8Control* control = GetU8Link().control) {
    const U8WindowRecord window{GetSafeHwnd(), WS_CHILD, 0, 0, 640, 480};
    control->CreateMixerWindow(&window);
  }
  return TRUE;
}

void CU8MixerDlg::OnOK() { DestroyWindow(); }
void CU8MixerDlg::OnCancel() { DestroyWindow(); }

BOOL CU8MixerDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DESTROY) {
    if (IU8Control* control = GetU8Link().control) control->DestroyMixerWindow();
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CU8MixerDlg::PostNcDestroy() {
  CDialog::PostNcDestroy();
  if (GetU8Link().mixer == this) GetU8Link().mixer = nullptr;
  delete this;
}

// ---- status -----------------------------------------------------------------------------------

std::int32_t U8TrackState(CSeq* seq, int index, bool recording) {
  CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr;
  if (track == nullptr) return 0;
  CXStrip& strip = track->GetStrip();
  if (strip.GetSolo() != 0) return 1;
  BYTE flags = 0;
  strip.UpdateMuteState(&flags);
  if ((flags & CXStrip::kMuteUser) != 0) return 5;
  if (strip.GetArm() != 0) return recording ? 4 : 12;
  return 0;
}

U8SurfaceStatus BuildU8SurfaceStatus(CSeq* seq) {
  U8SurfaceStatus status;
  if (seq == nullptr) return status;
  const bool recording = g_bRecording != FALSE;
  status.loop = IsLoopActive(seq) ? 1 : 0;
  status.punch = seq->m_bAutoPunch;
  status.playing = g_bPlaying ? 1 : 0;
  status.record = recording ? 1 : (seq->GetArmedCount() >= 1 ? 3 : 0);
  static constexpr int kSlotTracks[8] = {0, 1, 2, 3, 17, 9, 10, 11};
  for (int i = 0; i < 8; ++i) status.slots[i] = U8TrackState(seq, kSlotTracks[i], recording);
  for (int i = 0; i < 24; ++i) status.tracks[i] = U8TrackState(seq, i, recording);
  return status;
}

void UpdateU8SurfaceStatus(CDocument* document, BOOL force) {
  U8LinkState& link = GetU8Link();
  auto* doc = dynamic_cast<CKorvantaDoc*>(document);
  link.building = BuildU8SurfaceStatus(doc != nullptr ? doc->GetSeq() : nullptr);
  const U8SurfaceStatus& now = link.building;
  const U8SurfaceStatus& last = link.last;
  if (force || now.loop != last.loop) SendU8Parameter(0x32000B, static_cast<DWORD>(now.loop));
  if (force || now.punch != last.punch) SendU8Parameter(0x32000C, static_cast<DWORD>(now.punch));
  if (force || now.playing != last.playing) SendU8Parameter(0x32001B, static_cast<DWORD>(now.playing));
  if (force || now.record != last.record) {
    SendU8Parameter(0x32001C, 0);
    SendU8Parameter(0x32001C, static_cast<DWORD>(now.record));
  }
  for (int i = 0; i < 32; ++i) {
    const std::int32_t value = i < 8 ? now.slots[i] : now.tracks[i - 8];
    const std::int32_t before = i < 8 ? last.slots[i] : last.tracks[i - 8];
    if (force || value != before) SendU8Parameter(0x320200 + 16 * (i / 8) + (i % 8), static_cast<DWORD>(value));
  }
  link.last = link.building;
}

// ---- surface commands -------------------------------------------------------------------------

namespace {

// Each entry: its code byte, then its name.
const char kCommandTable[] =
    "\x01OpenEffectWindow\x02" "CloseEffectWindow\x03OpenMixerWindow\x04" "CloseMixerWindow\x06SetEffectsControl1"
    "\x07SetEffectsControl2\x08SetEffectsControl3\x09SetEffectsControl4\x0APrevMeas\x0BNextMeas\x0CPrevTick"
    "\x0DNextTick\x0E[1]/Prev\x0F[2]/Next\x10Select\x11SetAndToggleLoop";

// Whether the window runs a modal loop: a dialog or sheet that holds the main window disabled.
bool RunsModalLoop(HWND active) {
  CWnd* main = MainWnd();
  HWND mainHwnd = main != nullptr ? main->GetSafeHwnd() : nullptr;
  return active != mainHwnd && mainHwnd != nullptr && !::IsWindowEnabled(mainHwnd);
}

void PressSpace() {
  ::keybd_event(VK_SPACE, 0, 0, 0);
  ::keybd_event(VK_SPACE, 0, KEYEVENTF_KEYUP, 0);
}

void RunSelect() {
  HWND active = ::GetActiveWindow();
  if (GetU8SurfaceMode() != 0 && active != nullptr) {
    HWND page = reinterpret_cast<HWND>(::SendMessage(active, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND effect = page != nullptr ? ::GetDlgItem(page, 1625) : nullptr;
    HWND check = page != nullptr ? ::GetDlgItem(page, 1624) : nullptr;
    if (effect != nullptr && (check == nullptr || ::GetFocus() != check)) {
      if (HWND child = ::GetWindow(effect, GW_CHILD)) {
        ::PostMessage(child, WM_COMMAND, 40003, 0);
        return;
      }
    }
  }
  if (active == nullptr || RunsModalLoop(active)) {
    PressSpace();
    return;
  }
  PostToMain(32847);
}

void PostWizardButton(bool next) {
  HWND active = ::GetActiveWindow();
  if (active == nullptr) return;
  if (!next) {
    ::PostMessage(active, WM_COMMAND, 12323, reinterpret_cast<LPARAM>(::GetDlgItem(active, 12323)));
    return;
  }
  HWND finish = ::GetDlgItem(active, 12325);
  if (finish != nullptr && ::IsWindowVisible(finish)) {
    ::PostMessage(active, WM_COMMAND, 12325, reinterpret_cast<LPARAM>(finish));
    return;
  }
  ::PostMessage(active, WM_COMMAND, 12324, reinterpret_cast<LPARAM>(::GetDlgItem(active, 12324)));
}

void StepNow(int delta) {
  CKorvantaDoc* doc = ActiveDoc();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr) return;
  const TIME now = seq->GetNow();
  const TIME position = delta < 0 ? (now > 0 ? now - 1 : 0) : now + 1;
  seq->SetNow(position);
  doc->NotifyViews(nullptr, kHintNowTime, static_cast<LONG>(position));
}

}  // namespace

int FindU8SurfaceCommand(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const char* found = std::strstr(kCommandTable, name);
  if (found == nullptr || found == kCommandTable) return 0;
  const int code = static_cast<unsigned char>(found[-1]);
  return code >= 1 && code <= 17 ? code : 0;
}

void DoU8SurfaceCommand(const char* name, std::int32_t value) {
  U8LinkState& link = GetU8Link();
  if (link.control == nullptr) return;
  const int code = FindU8SurfaceCommand(name);
  const bool recording = g_bRecording != FALSE;
  switch (code) {
    case 1: PostToMain(33422); break;
    case 2: link.control->CloseEffectWindow(); break;
    case 3: PostToMain(33421); break;
    case 4:
      if (link.mixer != nullptr && link.mixer->GetSafeHwnd() != nullptr) link.mixer->DestroyWindow();
      break;
    case 6:
    case 7:
    case 8:
    case 9: {
      const DWORD address = 0x302000 + static_cast<DWORD>(code - 6);
      SendU8Parameter(address, static_cast<DWORD>(value));
      link.control->SetEffectsControl(static_cast<LONG>(address), value);
      break;
    }
    case 10:
      if (!recording) PostToMain(32910);
      break;
    case 11:
      if (!recording) PostToMain(32911);
      break;
    case 12:
    case 13:
      if (!recording) StepNow(code == 12 ? -1 : 1);
      break;
    case 14:
    case 15:
      if (link.surfaceMode != 0) {
        PostWizardButton(code == 15);
      } else if (CWnd* main = MainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr) {
        ::PostMessage(main->GetSafeHwnd(), WM_COMMAND, code == 14 ? 32823 : 32824, 0);
      }
      break;
    case 16: RunSelect(); break;
    case 17:
      if (!recording) {
        CKorvantaDoc* doc = ActiveDoc();
        if (doc != nullptr && doc->GetSeq() != nullptr) PostToMain(IsLoopActive(doc->GetSeq()) ? 32953 : 32900);
      }
      break;
    default: break;
  }
}

// ---- discovery --------------------------------------------------------------------------------

namespace {

// The system's devices of one direction with where they live.
template <class Caps>
std::vector<U8DeviceRecord> SystemDevices(int (ISeqCore::*count)(), BOOL (ISeqCore::*caps)(int, Caps*)) {
  std::vector<U8DeviceRecord> devices;
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return devices;
  for (int device = 0; device < (core->*count)(); ++device) {
    Caps c{};
    if (!(core->*caps)(device, &c)) continue;
    devices.push_back({device, std::string(c.name, strnlen(c.name, sizeof c.name)), c.origin});
  }
  return devices;
}

// The U-8's port: the open port of the device found by its maker (else the port of that device's
// name, opened and the selection saved); without such a device, the port named in the profile.
template <class Device>
Device* FindU8Port(const std::vector<U8DeviceRecord>& devices, const char* profileKey, int (*count)(),
                   Device* (*get)(int), BOOL (*add)(const char*), void (*save)()) {
  const int found = PickU8Device(devices);
  std::string name;
  if (found >= 0) {
    for (const U8DeviceRecord& d : devices) {
      if (d.device == found) name = d.name;
    }
    // Hosted synthesizers' ports answer device numbers of their own: the name tells them apart.
    for (int i = 0; i < count(); ++i) {
      Device* device = get(i);
      if (device != nullptr && device->GetDeviceNumber() == found && name == device->GetName()) return device;
    }
    // Ports open by name: an earlier device of the same name would be opened in the U-8's place.
    for (const U8DeviceRecord& d : devices) {
      if (d.name == name) {
        if (d.device != found) return nullptr;
        break;
      }
    }
  } else {
    name = ReadString(profileKey, "");
    if (name.empty()) return nullptr;
    for (int i = 0; i < count(); ++i) {
      Device* device = get(i);
      if (device != nullptr && name == device->GetName()) return device;
    }
  }
  if (!add(name.c_str())) return nullptr;
  save();
  return count() > 0 ? get(count() - 1) : nullptr;
}

}  // namespace

int PickU8Device(const std::vector<U8DeviceRecord>& devices) {
  for (const U8DeviceRecord& d : devices) {
    if (d.origin.card >= 0 && d.origin.usbVendor == kU8UsbVendor && d.name.find("U-8") != std::string::npos)
      return d.device;
  }
  return -1;
}

void FindU8MidiPorts() {
  U8LinkState& link = GetU8Link();
  if (link.control == nullptr) return;
  link.midiOut = nullptr;
  link.midiIn = nullptr;
  link.midiOut = FindU8Port<CMidiOutDev>(
      SystemDevices<kv::seqcore::OutputCaps>(&ISeqCore::GetOutputDeviceCount, &ISeqCore::GetOutputCaps), "U8MidiOut",
      &GetMidiOutDeviceCount, &GetMidiOutDevice, &AddMidiOutPort, &SaveMidiOutPorts);
  link.midiIn = FindU8Port<CMidiInDev>(
      SystemDevices<kv::seqcore::InputCaps>(&ISeqCore::GetInputDeviceCount, &ISeqCore::GetInputCaps), "U8MidiIn",
      &GetMidiInDeviceCount, &GetMidiInDevice, &AddMidiInPort, &SaveMidiInPorts);
}

void FindU8AudioChannels() {
  U8LinkState& link = GetU8Link();
  link.audioInput = -1;
  link.masterPort = 0;
  link.effectsPort = 0;
  for (int i = 0; i < CAudChannels::GetInputCount(); ++i) {
    const char* text = kv::audio::AudChannelServices().GetInputDescription(i);
    if (text != nullptr && std::strstr(text, "U-8") != nullptr) {
      link.audioInput = i;
      break;
    }
  }
  CKorvantaDoc* doc = ActiveDoc();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  std::vector<std::pair<int, std::string>> ports;
  const int buses = GetAudioBusPortSetting();
  for (int port = -1; buses >= 1 && port >= -buses; --port) ports.emplace_back(port, GetPortName(port, seq));
  const U8Buses found = PickU8Buses(ports);
  link.masterPort = found.master;
  link.effectsPort = found.effects;
}

U8Buses PickU8Buses(const std::vector<std::pair<int, std::string>>& ports) {
  U8Buses buses;
  // A later match replaces an earlier one.
  for (const auto& [port, name] : ports) {
    if (name.find("U-8") == std::string::npos) continue;
    if (name.find("MASTER") != std::string::npos) {
      buses.master = port;
    } else if (name.find("EFFECTS") != std::string::npos) {
      buses.effects = port;
    }
  }
  return buses;
}

bool IsU8Present() {
  const U8LinkState& link = GetU8Link();
  return link.control != nullptr && link.audioInput != -1 && link.masterPort != 0 && link.effectsPort != 0;
}

INT_PTR RunU8QuickStart(CQuickStartDlg& dialog) {
  const bool present = IsU8Present();
  if (present) SetU8SurfaceMode(kU8ModeQuickStart);
  const INT_PTR result = dialog.DoModal();
  if (present) SetU8SurfaceMode(kU8ModeNone);
  return result;
}

// ---- life -------------------------------------------------------------------------------------

HRESULT CreateU8Control() {
  U8LinkState& link = GetU8Link();
  void* object = nullptr;
  const HRESULT hr = ::CoCreateInstance(CLSID_U8Control, nullptr, CLSCTX_INPROC_SERVER, IID_IU8Control, &object);
  link.control = SUCCEEDED(hr) ? static_cast<IU8Control*>(object) : nullptr;
  return hr;
}

void ConnectU8Control() {
  U8LinkState& link = GetU8Link();
  if (link.control == nullptr) return;
  const std::string path = ReadString("U8ScriptPath", DefaultScriptPath().c_str());
  if (path.empty() || ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  CWnd* main = MainWnd();
  CWinApp* app = AfxGetApp();
  const char* appName = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "";
  if (FAILED(link.control->Open(main != nullptr ? main->GetSafeHwnd() : nullptr, appName, path.c_str(), 0))) return;
  link.control->AddRef();
  link.connected = 1;
  void* container = nullptr;
  if (SUCCEEDED(link.control->QueryInterface(IID_IConnectionPointContainer, &container))) {
    link.container = static_cast<IConnectionPointContainer*>(container);
    link.sink = new CRolandU8CtrlNotify();
    link.sink->AddRef();
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(link.container->FindConnectionPoint(IID_IRolandU8CtrlNotify, &point)) && point != nullptr) {
      link.point = point;
      if (SUCCEEDED(point->Advise(static_cast<IRolandU8CtrlNotify*>(link.sink), &link.cookie))) {
        NotifyU8Control(961, 0, TRUE);
        link.control->Activate();
      }
    }
  }
  FindU8MidiPorts();
  FindU8AudioChannels();
  SendU8Parameter(0x000000, 2);
  SendU8Parameter(0x200000, 0);
  SendU8Parameter(0x200247, 1);
  SendU8Parameter(0x200248, 0);
}

void ShutdownU8Control(DWORD waitMsec) {
  U8LinkState& link = GetU8Link();
  NotifyU8Control(962, 0, TRUE);
  if (link.mixer != nullptr && link.mixer->GetSafeHwnd() != nullptr) link.mixer->DestroyWindow();
  SendU8Parameter(0x000000, 1);
  if (link.connected != 0 && link.control != nullptr) {
    link.control->Deactivate();
    link.control->Terminate();
    link.control->Release();
    link.connected = 0;
  }
  if (link.point != nullptr) {
    link.point->Unadvise(link.cookie);
    link.point->Release();
    link.point = nullptr;
    link.cookie = 0;
  }
  if (link.container != nullptr) {
    link.container->Release();
    link.container = nullptr;
  }
  if (link.control != nullptr) {
    link.control->Release();
    link.control = nullptr;
  }
  delete link.sink;
  link.sink = nullptr;
  if (waitMsec > 0) ::Sleep(waitMsec);
}
