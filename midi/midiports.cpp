#include "midi/midiports.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audiohost.h"
#include "base/debuglog.h"
#include "core/event.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "midi/mididevices.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "core/transport_services.h"
#include "platform/win/profile.h"

namespace {

constexpr const char* kInSection = "MIDI Input Devices";
constexpr const char* kOutSection = "MIDI Output Devices";

template <class T>
using Snapshot = std::shared_ptr<const std::vector<T*>>;

std::atomic<Snapshot<CMidiInDev>> g_inPorts;
std::atomic<Snapshot<CMidiOutDev>> g_outPorts;

template <class T>
Snapshot<T> Load(std::atomic<Snapshot<T>>& ports) {
  return ports.load(std::memory_order_acquire);
}

template <class T>
void Publish(std::atomic<Snapshot<T>>& ports, std::vector<T*> devices) {
  ports.store(std::make_shared<const std::vector<T*>>(std::move(devices)), std::memory_order_release);
}

std::string ReadKey(const char* section, const char* key) {
  char text[32] = {};
  GetPrivateProfileStringA(section, key, "", text, sizeof text, kSeqIniName);
  return text;
}

int ReadMax(const char* section, const char* key) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, 15, kSeqIniName));
}

// Port changes while the engine runs go between the release and preparation of the
// system-exclusive buffers; at engine open those are prepared once the ports are there.
class SysxPause {
 public:
  SysxPause() : m_active(IsMidiEngineOpen() != 0) {
    if (m_active) CSysxBank::CloseSysxIo();
  }
  ~SysxPause() {
    if (m_active) CSysxBank::OpenSysxIo();
  }

 private:
  bool m_active;
};

template <class T>
T* FindByName(KVList<T*>* list, const std::string& name) {
  if (list == nullptr) return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    T* device = list->GetAt(i);
    if (device != nullptr && name == device->GetName()) return device;
  }
  return nullptr;
}

// Closes every device of the list, then opens those the section names under "0" .. max, in key
// order; a name that matches no device or a device that does not open is skipped.
template <class T>
std::vector<T*> OpenConfigured(KVList<T*>* list, const char* section, const char* maxKey) {
  std::vector<T*> opened;
  if (list == nullptr) return opened;
  for (int i = 0; i < list->GetCount(); ++i) list->GetAt(i)->Close();
  const int max = ReadMax(section, maxKey);
  for (int key = 0; key <= max; ++key) {
    const std::string name = ReadKey(section, std::to_string(key).c_str());
    if (name.empty()) continue;
    T* device = FindByName(list, name);
    if (device != nullptr && device->Open()) opened.push_back(device);
  }
  return opened;
}

template <class T>
T* AtModulo(const Snapshot<T>& ports, int index) {
  if (!ports || ports->empty()) return nullptr;
  const int n = static_cast<int>(ports->size());
  return (*ports)[static_cast<std::size_t>(((index % n) + n) % n)];
}

// The transport sequence's echo settings go to the core again, with the new device handles.
void ApplyEchoOfTransportSeq() {
  if (CSeq* seq = kv::midi::TransportServices().GetActiveSeq()) seq->m_midiEcho.Apply();
}

}  // namespace

// ---- input ports ------------------------------------------------------------------------------------

void OpenMidiInPorts() {
  SysxPause pause;
  Publish<CMidiInDev>(g_inPorts, {});
  Publish(g_inPorts, OpenConfigured(GetMidiInDevList(), kInSection, "MaxInPort"));
}

BOOL CreateMidiInPorts() {
  OpenMidiInPorts();
  return TRUE;
}

void CloseMidiInPorts() {
  SysxPause pause;
  Publish<CMidiInDev>(g_inPorts, {});
  if (KVList<CMidiInDev*>* list = GetMidiInDevList()) {
    for (int i = 0; i < list->GetCount(); ++i) list->GetAt(i)->Close();
  }
}

void DeleteMidiInPorts() {
  CloseMidiInPorts();
  g_inPorts.store(nullptr);
}

BOOL AddMidiInPort(const char* name) {
  if (name == nullptr) return FALSE;
  SysxPause pause;
  CMidiInDev* device = FindByName(GetMidiInDevList(), name);
  if (device == nullptr || !device->Open()) return FALSE;
  Snapshot<CMidiInDev> now = Load(g_inPorts);
  std::vector<CMidiInDev*> devices = now ? *now : std::vector<CMidiInDev*>{};
  devices.push_back(device);
  Publish(g_inPorts, std::move(devices));
  return TRUE;
}

void SaveMidiInPorts() {
  const char* ini = kSeqIniName;
  WritePrivateProfileStringA(kInSection, nullptr, nullptr, ini);
  int count = 0;
  if (KVList<CMidiInDev*>* list = GetMidiInDevList()) {
    for (int i = 0; i < list->GetCount(); ++i) {
      CMidiInDev* device = list->GetAt(i);
      if (!device->IsOpen()) continue;
      WritePrivateProfileStringA(kInSection, std::to_string(count).c_str(), device->GetName(), ini);
      ++count;
    }
  }
  WritePrivateProfileStringA(kInSection, "MaxInPort", std::to_string(count - 1).c_str(), ini);
}

int GetMidiInDeviceCount() {
  Snapshot<CMidiInDev> ports = Load(g_inPorts);
  return ports ? static_cast<int>(ports->size()) : 0;
}

CMidiInDev* GetMidiInDevice(int index) { return AtModulo(Load(g_inPorts), index); }

// ---- output ports -----------------------------------------------------------------------------------

void OpenMidiOutPorts() {
  SysxPause pause;
  Publish<CMidiOutDev>(g_outPorts, {});
  ApplyEchoOfTransportSeq();
  Publish(g_outPorts, OpenConfigured(GetMidiOutDevList(), kOutSection, "MaxOutPort"));
}

namespace {
// Controller 122 (local control) on every channel of every open device of the list.
void SendLocalControl(int value) {
  KVList<CMidiOutDev*>* list = GetMidiOutDevList();
  if (list == nullptr) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    CMidiOutDev* device = list->GetAt(i);
    if (!device->IsOpen()) continue;
    for (int channel = 0; channel < 16; ++channel) device->SendMessage3(0xB0 + channel, 122, value);
  }
}
}  // namespace

BOOL CreateMidiOutPorts() {
  OpenMidiOutPorts();
  kv::midi::g_virtualMainCount.store(kv::midi::AudioHost().GetNumVirtualMains());
  if (ReadSeqOptionInt("SendLocalOff", 1) != 0) SendLocalControl(0);
  return TRUE;
}

void CloseMidiOutPorts() {
  SysxPause pause;
  Publish<CMidiOutDev>(g_outPorts, {});
  if (KVList<CMidiOutDev*>* list = GetMidiOutDevList()) {
    for (int i = 0; i < list->GetCount(); ++i) list->GetAt(i)->Close();
  }
}

void DeleteMidiOutPorts() {
  if (ReadSeqOptionInt("SendLocalOn", 0) != 0) SendLocalControl(127);
  g_outPorts.store(nullptr);
  kv::midi::g_virtualMainCount.store(-1);
}

BOOL AddMidiOutPort(const char* name) {
  if (name == nullptr) return FALSE;
  CMidiOutDev* device = FindByName(GetMidiOutDevList(), name);
  if (device == nullptr || !device->Open()) return FALSE;
  {
    SysxPause pause;
    Snapshot<CMidiOutDev> now = Load(g_outPorts);
    std::vector<CMidiOutDev*> devices = now ? *now : std::vector<CMidiOutDev*>{};
    devices.push_back(device);
    Publish(g_outPorts, std::move(devices));
  }
  ApplyEchoOfTransportSeq();
  return TRUE;
}

void SaveMidiOutPorts() {
  const char* ini = kSeqIniName;
  WritePrivateProfileStringA(kOutSection, nullptr, nullptr, ini);
  Snapshot<CMidiOutDev> ports = Load(g_outPorts);
  const int count = ports ? static_cast<int>(ports->size()) : 0;
  for (int i = 0; i < count; ++i) {
    CMidiOutDev* device = (*ports)[static_cast<std::size_t>(i)];
    if (device->IsOpen()) WritePrivateProfileStringA(kOutSection, std::to_string(i).c_str(), device->GetName(), ini);
  }
  WritePrivateProfileStringA(kOutSection, "MaxOutPort", std::to_string(count - 1).c_str(), ini);
}

int GetMidiOutDeviceCount() {
  Snapshot<CMidiOutDev> ports = Load(g_outPorts);
  return ports ? static_cast<int>(ports->size()) : 0;
}

CMidiOutDev* GetMidiOutDevice(int port) { return port < 0 ? nullptr : AtModulo(Load(g_outPorts), port); }

std::shared_ptr<const std::vector<CMidiOutDev*>> GetMidiOutPortSnapshot() {
  Snapshot<CMidiOutDev> ports = Load(g_outPorts);
  return ports ? ports : std::make_shared<const std::vector<CMidiOutDev*>>();
}

const char* GetPortName(int port, CSeq* seq) {
  if (port >= 0) {
    CMidiOutDev* device = GetMidiOutDevice(port);
    return device != nullptr ? device->GetName() : "";
  }
  const int bus = PortToAudioBus(port);
  if (bus < 0) return "";
  if (seq == nullptr) seq = kv::midi::TransportServices().GetActiveSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return "";
  CAudDocument* document = seq->m_pAudDoc;
  // One text for every caller: the next call overwrites it (user-interface thread only).
  static std::string text;
  text = document->GetVirtualBusDescription(bus).GetString();
  text += " (";
  text += kv::audio::AudChannelServices().GetOutputDescription(document->GetVirtualBusHardwareDest(bus));
  text += ")";
  return text.c_str();
}

// ---- sending ----------------------------------------------------------------------------------------

int TransposeKey(int key, int transpose) {
  const int moved = key + transpose;
  if (moved < 0) return (moved + 132) % 12;
  if (moved > 127) return (moved - 8) % 12 + 116;
  return moved;
}

int OffsetVelocity(int velocity, int offset) {
  if (velocity == 0) return 0;
  const int moved = velocity + offset;
  return moved < 1 ? 1 : (moved > 127 ? 127 : moved);
}

void SendShortToPort(int port, DWORD message) {
  if (CMidiOutDev* device = GetMidiOutDevice(port)) device->SendShort(message);
}

void SendShortMsgToPort(int port, int status, int data1, int data2) {
  SendShortToPort(port, CMidiOutDev::Pack(status, data1, data2));
}

namespace {
// MCI command texts are not passed to any command interface: logged and dropped.
void DropCommandEvent(const CEvent* event) {
  const char* text = event->GetText();
  DebugLogPrintf(GetDebugLog().GetLog(), 1, "MIDI: command event dropped: %s", text != nullptr ? text : "");
}
}  // namespace

void SendEventToDevice(CMidiOutDev* device, int channel, const CEvent* event, int transpose, int velocityOffset) {
  if (device == nullptr || event == nullptr) return;
  const int ch = (channel == -1 ? event->GetChannel() : channel) & 0x0F;
  switch (event->GetKind()) {
    case CEvent::kNote:
      device->SendMessage3(0x90 + ch, TransposeKey(event->GetDataByte(0) & 0x7F, transpose),
                           OffsetVelocity(event->GetNoteVel(), velocityOffset));
      break;
    case CEvent::kKeyAftertouch:
      device->SendMessage3(0xA0 + ch, event->GetDataByte(0), event->GetVelocity());
      break;
    case CEvent::kController:
      device->SendMessage3(0xB0 + ch, event->GetCtrlNum(), event->GetCtrlVal());
      break;
    case CEvent::kPatch:
      SendPatchWithBank(event, ch, device);
      break;
    case CEvent::kChannelAftertouch:
      device->SendMessage2(0xD0 + ch, event->GetVelocity());
      break;
    case CEvent::kWheel:
      device->SendMessage3(0xE0 + ch, event->GetDataByte(0), event->GetDataByte(1));
      break;
    case CEvent::kRpn:
    case CEvent::kNrpn: {
      const bool rpn = event->GetKind() == CEvent::kRpn;
      const int number = event->GetCtrlNum();
      const int value = event->GetCtrlVal();
      device->SendMessage3(0xB0 + ch, rpn ? 101 : 99, (number >> 7) & 0x7F);
      device->SendMessage3(0xB0 + ch, rpn ? 100 : 98, number & 0x7F);
      device->SendMessage3(0xB0 + ch, 6, (value >> 7) & 0x7F);
      device->SendMessage3(0xB0 + ch, 38, value & 0x7F);
      break;
    }
    case CEvent::kMci:
      DropCommandEvent(event);
      break;
    case CEvent::kSysxData:
      if (event->GetSysxLength() > 0) {
        device->SendLong(event->GetSysxBytes(), static_cast<DWORD>(event->GetSysxLength()));
      }
      break;
    case CEvent::kSysxBank:
      if (CSeq* seq = kv::midi::TransportServices().GetActiveSeq()) {
        if (CSysxBank* bank = seq->GetSysxBank(event->GetValue16())) bank->SendBank(nullptr);
      }
      break;
    default:
      break;
  }
}

void SendEventToPort(int port, int channel, const CEvent* event, int transpose, int velocityOffset) {
  if (event == nullptr) return;
  if (port >= 0) {
    SendEventToDevice(GetMidiOutDevice(port), channel, event, transpose, velocityOffset);
    return;
  }
  const int bus = PortToAudioBus(port);
  if (bus < 0) return;
  if (event->GetKind() == CEvent::kMci) {
    DropCommandEvent(event);
  } else if (event->GetKind() == CEvent::kController) {
    const int number = event->GetCtrlNum();
    const int ch = (number == 91 || number == 94 || channel == -1) ? event->GetChannel() : channel;
    kv::midi::AudioHost().OnBusController(bus, ch, number, event->GetCtrlVal());
  }
}

void PreviewMidiEvent(CTrack* track, const CEvent* event, int transpose, int velocityOffset) {
  if (track == nullptr || event == nullptr) return;
  const int port = track->GetPort();
  const int channel = track->GetStrip().GetChannel();
  if (port >= 0) {
    CSeqPorts ports(track->GetSeq());
    SendEventToDevice(ports.GetPort(port), channel, event, transpose, velocityOffset);
  } else if (PortToAudioBus(port) >= 0 && event->GetKind() == CEvent::kMci) {
    DropCommandEvent(event);
  }
}

// ---- a sequence's view of the ports ------------------------------------------------------------------

int CSeqPorts::GetCount() const {
  const int synths = m_pSeq != nullptr ? m_pSeq->GetSoftSynthOutputs().GetCount() : 0;
  return GetMidiOutDeviceCount() + synths;
}

BOOL CSeqPorts::IsHardwarePort(int port) const { return port >= 0 && port < GetMidiOutDeviceCount() ? TRUE : FALSE; }

BOOL CSeqPorts::IsSoftSynthPort(int port) const {
  return port >= GetMidiOutDeviceCount() && port < GetCount() ? TRUE : FALSE;
}

CMidiOutDev* CSeqPorts::GetPort(int port) const {
  if (IsSoftSynthPort(port)) return m_pSeq->GetSoftSynthOutput(port - GetMidiOutDeviceCount());
  return GetMidiOutDevice(port);
}

const char* CSeqPorts::GetPortName(int port) const {
  CMidiOutDev* device = GetPort(port);
  return device != nullptr ? device->GetName() : "";
}

int CSeqPorts::GetSoftSynthIndex(int port) const { return IsSoftSynthPort(port) ? port - GetMidiOutDeviceCount() : 0; }
