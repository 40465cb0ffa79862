#include "midi/seqengine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>

#include "audio/base/audiohost.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/InstrMgr/namelist.h"
#include "core/echo_services.h"
#include "midi/inputmonitor.h"
#include "midi/midifxhost.h"
#include "midi/inputthread.h"
#include "midi/midiinconnection.h"
#include "midi/mididevices.h"
#include "midi/midiports.h"
#include "midi/shapefit.h"
#include "midi/transportcontrol.h"
#include "core/seqoptions.h"
#include "midi/recordpass.h"
#include "core/strip_services.h"
#include "core/sysx_services.h"
#include "core/transport_services.h"
#include "midi/transport.h"
#include "platform/com/unknown.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"

namespace {

constexpr const char* kCore32 = "KV10SQ32.DLL";
constexpr const char* kCore16 = "KV10SQ16Thk.DLL";
constexpr const char* kKernelStreamingNotice =
    "Auf Ihrem Computer wurden WDM-Audiotreiber erkannt. ZARVO wird über die Kernel-Streaming-Schnittstelle "
    "verwenden, die geringe Latenzzeiten bietet.\n\nHinweis: Alte Nicht-WDM-Treiber unterstützen kein "
    "Kernel-Streaming, deshalb sind diese Treiber innerhalb von ZARVO zunächst nicht sichtbar. Um sie trotzdem "
    "zu verwenden, wählen Sie Optionen|Audio-Optionen|Erweitert, und aktivieren Sie \"Immer MME-Schnittstelle "
    "verwenden\".";

using DirectGetEntry = DWORD (*)(DWORD context, int selector);
using DirectSetEntry = void (*)(DWORD context, int selector, DWORD value);

struct EngineState {
  void* library = nullptr;
  int values[7] = {};
  HANDLE inputEvent = nullptr;
  KVList<CMidiInDev*>* inDevices = nullptr;
  KVList<CMidiOutDev*>* outDevices = nullptr;
  ISeqCore* core = nullptr;
  DirectGetEntry directGet = nullptr;
  DirectSetEntry directSet = nullptr;
  int noPlayThread = 0;
  int open = 0;
  int coreKind = 0;
  std::string iniPath;
  IUnknown* coreAdvise = nullptr;
  std::string libraryOverride;
};

EngineState& State() {
  static EngineState state;
  return state;
}

// ---- the services the model's classes take from the engine ---------------------------------------

class EngineServices final : public kv::midi::ISeqOptions,
                             public kv::midi::IEchoMidiServices,
                             public kv::midi::ISysxMidiServices {
 public:
  int GetInt(const char* key, int defaultValue) override { return ReadSeqOptionInt(key, defaultValue); }
  int GetSeqOptionInt(const char* key, int defaultValue) override { return ReadSeqOptionInt(key, defaultValue); }
  void SetSeqOptionInt(const char* key, int value) override { ::SetSeqOptionInt(key, value); }
  int GetMidiOutDeviceCount() override { return ::GetMidiOutDeviceCount(); }
  // Device ids are the core's handles of the open devices.
  BOOL GetMidiOutDeviceId(int index, int* deviceId) override {
    CMidiOutDev* device = ::GetMidiOutDevice(index);
    if (device == nullptr || deviceId == nullptr) return FALSE;
    *deviceId = static_cast<int>(device->GetCoreHandle());
    return TRUE;
  }
  void SetMidiEcho(int mode, int echoDeviceId, int channel, int keyOffset, int velocityOffset, int localOnDeviceId,
                   DWORD channelMask) override {
    if (ISeqCore* core = GetSeqCore()) {
      core->SetMidiEcho(mode, static_cast<DWORD>(echoDeviceId), channel, keyOffset, velocityOffset,
                        static_cast<DWORD>(localOnDeviceId), channelMask);
    }
  }
  BOOL SendLongMessage(int deviceId, const BYTE* bytes, DWORD count) override {
    ISeqCore* core = GetSeqCore();
    return core != nullptr ? core->SendLong(static_cast<DWORD>(deviceId), bytes, count) : FALSE;
  }
  int GetMidiInDeviceCount() override { return ::GetMidiInDeviceCount(); }
  BOOL GetMidiInDeviceId(int index, int* deviceId) override {
    CMidiInDev* device = ::GetMidiInDevice(index);
    if (device == nullptr || deviceId == nullptr) return FALSE;
    *deviceId = static_cast<int>(device->GetCoreHandle());
    return TRUE;
  }
  BOOL PrepareSysxInput(int totalBuffers) override {
    ISeqCore* core = GetSeqCore();
    return core != nullptr ? core->PrepareSysxInput(totalBuffers) : FALSE;
  }
  void AddSysxInputDevice(int buffers, int deviceId, int flags) override {
    if (ISeqCore* core = GetSeqCore()) core->AddSysxInputDevice(buffers, static_cast<DWORD>(deviceId), flags);
  }
  void RemoveSysxInputDevice(int deviceId) override {
    if (ISeqCore* core = GetSeqCore()) core->RemoveSysxInputDevice(static_cast<DWORD>(deviceId));
  }
  BOOL TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int flag) override {
    ISeqCore* core = GetSeqCore();
    if (core == nullptr) {
      if (length != nullptr) *length = 0;
      return FALSE;
    }
    return core->TakeSysxInput(buffer, capacity, length, flag);
  }
  void ReleaseSysxInput() override {
    if (ISeqCore* core = GetSeqCore()) core->ReleaseSysxInput();
  }
  BOOL PrepareSysxEcho(int outputs, int buffers) override {
    ISeqCore* core = GetSeqCore();
    return core != nullptr ? core->PrepareSysxEcho(outputs, buffers) : FALSE;
  }
  int AddSysxEchoDevice(int buffers, int deviceId, int flags) override {
    ISeqCore* core = GetSeqCore();
    return core != nullptr ? core->AddSysxEchoDevice(buffers, static_cast<DWORD>(deviceId), flags) : 0;
  }
  void EndSysxEcho() override {
    if (ISeqCore* core = GetSeqCore()) core->EndSysxEcho();
  }
  void RecordSysxData(std::int32_t tick, const BYTE* bytes, int count) override { ::RecordSysxData(tick, bytes, count); }
  void NotifySysxObservers(const BYTE* bytes, int count) override { CMidiInputMonitor::NotifySysx(bytes, count); }
};

EngineServices& Services() {
  static EngineServices services;
  return services;
}

// The engine's own port and strip services, installed while it is open unless the application
// installed its own.
kv::midi::CMidiTransportControl g_transportControl;
kv::midi::CMidiStripServices g_stripServices;

void InstallServices() {
  kv::midi::SetSeqOptions(&Services());
  kv::midi::SetEchoMidiServices(&Services());
  kv::midi::SetSysxMidiServices(&Services());
  kv::midi::ITransportControl* none = nullptr;
  kv::midi::detail::g_transportControl.compare_exchange_strong(none, &g_transportControl);
  kv::midi::IStripMidiServices* noStrips = nullptr;
  kv::midi::detail::g_stripMidiServices.compare_exchange_strong(noStrips, &g_stripServices);
  kv::midi::InstallMidiConnectionFactory();
  kv::midi::InstallMidiFxFactory();
  kv::midi::InstallShapeThinning();
}

void RemoveServices() {
  kv::midi::RemoveShapeThinning();
  kv::midi::RemoveMidiFxFactory();
  kv::midi::RemoveMidiConnectionFactory();
  kv::midi::SetSysxMidiServices(nullptr);
  kv::midi::SetEchoMidiServices(nullptr);
  kv::midi::SetSeqOptions(nullptr);
  kv::midi::ITransportControl* ours = &g_transportControl;
  kv::midi::detail::g_transportControl.compare_exchange_strong(ours, nullptr);
  kv::midi::IStripMidiServices* ourStrips = &g_stripServices;
  kv::midi::detail::g_stripMidiServices.compare_exchange_strong(ourStrips, nullptr);
}

// ---- loading the core library -----------------------------------------------------------------------

// "KV10SQ32.DLL" is the shared object libkv10sq32.so.
std::string SharedObjectName(const std::string& dllName) {
  std::string stem = dllName.substr(0, dllName.find_last_of('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
  return "lib" + stem + ".so";
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

// The program's folder first, then the library folder beside it, then the system's search path.
void* LoadCoreLibrary(const std::string& dllName) {
  const std::string file = SharedObjectName(dllName);
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "/" + file, folder + "/../lib/" + file}) {
    if (access(candidate.c_str(), R_OK) != 0) continue;
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UndoPortsAndTransport() {
  CSysxBank::CloseSysxIo();
  DeleteMidiInPorts();
  DeleteMidiOutPorts();
  CTransport::Terminate();
}

int MapAudioAnswer(int answer) {
  switch (answer) {
    case 0:
    case 3:
      return kMidiEngineOpened;
    case 9:
      return kMidiEngineNoAudioExtensions;
    case 10:
      return kMidiEngineBadAudioExtensions;
    case 12:
      return kMidiEngineAudioNoMemory;
    case 11:
      return kMidiEngineAudioDeviceFailed;
    default:
      return kMidiEngineFailed;
  }
}

}  // namespace

// ---- open and close ---------------------------------------------------------------------------------

int OpenMidiEngine(int coreKind, int value1, int value2, int value3, int value4, int value5, int value6, int value7,
                   int noPlayThread) {
  EngineState& s = State();
  const int values[7] = {value1, value2, value3, value4, value5, value6, value7};
  std::copy(values, values + 7, s.values);
  if (s.open != 0) return kMidiEngineAlreadyOpen;
  if (s.core != nullptr) CloseMidiEngine();  // what a failed open left loaded
  s.noPlayThread = noPlayThread;
  s.iniPath = kv::ProfilePath(kSeqIniName);

  // This system is of the NT family: the 16-bit thunk core never fits.
  const BOOL kernelStreaming = kv::midi::AudioHost().AudInitializeKS();
  int kind = coreKind;
  if (kind == 0 && kernelStreaming) {
    if (ReadSeqOptionInt("AskedCore", 0) == 0) {
      if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->MessageBox(kKernelStreamingNotice);
      SetSeqOptionInt("AskedCore", 1);
    }
    kind = 2000;
  } else if (kind == 0 || kind == 16) {
    kind = 32;
  }
  s.coreKind = kind;
  const std::string library = !s.libraryOverride.empty() ? s.libraryOverride : (kind == 16 ? kCore16 : kCore32);

  void* handle = LoadCoreLibrary(library);
  if (handle == nullptr) return kMidiEngineFailed;
  auto entry = reinterpret_cast<SeqCoreGetObjectProc>(dlsym(handle, "SeqCoreGetObject"));
  ISeqCore* core = entry != nullptr ? entry() : nullptr;
  if (core == nullptr) {
    dlclose(handle);
    return kMidiEngineFailed;
  }
  // The core posts its quarter-frame notification through the program's window poster.
  if (auto setPoster = reinterpret_cast<SeqCoreSetWindowPosterProc>(dlsym(handle, "SeqCoreSetWindowPoster"))) {
    setPoster(kv::midi::PostToWindow);
  }
  s.library = handle;
  s.core = core;
  s.directGet = reinterpret_cast<DirectGetEntry>(core->GetDirectGetEntry());
  s.directSet = reinterpret_cast<DirectSetEntry>(core->GetDirectSetEntry());

  if (s.inputEvent == nullptr) s.inputEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (s.inputEvent == nullptr) return kMidiEngineFailed;
  if (!core->Initialize(seq16CallbackProc, nullptr, s.inputEvent)) return kMidiEngineFailed;
  InstallServices();

  const int audio = kv::midi::AudioHost().AudOpen(kind, value6, value1, value3, value4);
  if (audio == 0 || audio == 3) {
    s.coreAdvise = kv::midi::AudioHost().AudGetCoreAdvise();
    if (s.coreAdvise != nullptr) core->SetCoreAdvise(s.coreAdvise);
  }

  if (!CTransport::Init(value5)) {
    UndoPortsAndTransport();
    return kMidiEngineFailed;
  }

  s.inDevices = new KVList<CMidiInDev*>();
  s.outDevices = new KVList<CMidiOutDev*>();
  BuildMidiOutDevList();
  BuildMidiInDevList();

  CreateMidiInPorts();
  CreateMidiOutPorts();
  CSysxBank::OpenSysxIo();
  InitInstrumentDefinitions(value7);

  s.open = 1;
  return MapAudioAnswer(audio);
}

void CloseMidiEngine() {
  EngineState& s = State();
  if (s.core == nullptr) return;
  s.open = 0;
  s.core->SetCoreAdvise(nullptr);
  if (s.coreAdvise != nullptr) {
    s.coreAdvise->Release();
    s.coreAdvise = nullptr;
  }
  kv::midi::AudioHost().AudClose();
  UndoPortsAndTransport();
  FreeMidiOutDevList();
  FreeMidiInDevList();
  delete s.outDevices;
  delete s.inDevices;
  s.outDevices = nullptr;
  s.inDevices = nullptr;
  TermInstrumentDefinitions();
  RemoveServices();
  s.core->Terminate();
  s.core = nullptr;
  s.directGet = nullptr;
  s.directSet = nullptr;
  dlclose(s.library);
  s.library = nullptr;
}

BOOL IsMidiEngineOpen() { return State().open != 0 ? TRUE : FALSE; }
int GetSeqCoreKind() { return State().coreKind; }
int GetMidiEngineOpenValue(int index) { return index >= 1 && index <= 7 ? State().values[index - 1] : 0; }
int GetNoPlayThreadFlag() { return State().noPlayThread; }
ISeqCore* GetSeqCore() { return State().core; }
HANDLE GetMidiInputEvent() { return State().inputEvent; }
KVList<CMidiInDev*>* GetMidiInDevList() { return State().inDevices; }
KVList<CMidiOutDev*>* GetMidiOutDevList() { return State().outDevices; }

// ---- device lists -----------------------------------------------------------------------------------

void BuildMidiOutDevList() {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || GetMidiOutDevList() == nullptr) return;
  kv::seqcore::OutputCaps caps{};
  if (core->GetOutputCaps(-1, &caps)) new CMidiOutHardware(-1);
  const int count = core->GetOutputDeviceCount();
  for (int i = 0; i < count; ++i) {
    auto* device = new CMidiOutHardware(i);
    if (GetSeqCoreKind() == 2000 && device->GetTechnology() == kv::seqcore::kTechSoftSynth) delete device;
  }
}

void BuildMidiInDevList() {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || GetMidiInDevList() == nullptr) return;
  const int count = core->GetInputDeviceCount();
  for (int i = 0; i < count; ++i) {
    auto* device = new CMidiInDev(i);
    if (device->GetName()[0] == '\0') delete device;  // the capability query failed
  }
}

void FreeMidiOutDevList() {
  KVList<CMidiOutDev*>* list = GetMidiOutDevList();
  while (list != nullptr && list->GetCount() > 0) delete list->GetAt(0);
}

void FreeMidiInDevList() {
  KVList<CMidiInDev*>* list = GetMidiInDevList();
  while (list != nullptr && list->GetCount() > 0) delete list->GetAt(0);
}

void StopAllMidiInDevs() {
  KVList<CMidiInDev*>* list = GetMidiInDevList();
  if (list == nullptr) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    CMidiInDev* device = list->GetAt(i);
    if (device->IsOpen()) device->Stop();
  }
}

int GetMidiActivityState(int x) {
  ISeqCore* core = GetSeqCore();
  return core != nullptr ? static_cast<int>(core->GetActivity(static_cast<DWORD>(x)) & 0xFFFF) : 0;
}

// ---- options ----------------------------------------------------------------------------------------

const char* GetSeqIniPath() {
  EngineState& s = State();
  if (s.iniPath.empty()) s.iniPath = kv::ProfilePath(kSeqIniName);
  return s.iniPath.c_str();
}

int ReadSeqOptionInt(const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntA("Options", key, defaultValue, kSeqIniName));
}

void SetSeqOptionInt(const char* key, int value) {
  WritePrivateProfileStringA("Options", key, std::to_string(value).c_str(), kSeqIniName);
}

// ---- clock values -----------------------------------------------------------------------------------

DWORD SeqCoreGetValue(int selector) {
  EngineState& s = State();
  if (s.core == nullptr) return 0;
  if (s.directGet != nullptr) return s.directGet(s.core->GetDirectContext(), selector);
  switch (selector) {
    case 0:
      return s.core->GetClockCount();
    case 1:
      return s.core->GetClockPeriod();
    case 2:
      return s.core->GetClocksPerSecond();
    case 3:
      return s.core->GetSmptePosition();
    default:
      return 0;
  }
}

void SeqCoreSetValue(int selector, DWORD value) {
  EngineState& s = State();
  if (s.core == nullptr) return;
  if (s.directSet != nullptr) {
    s.directSet(s.core->GetDirectContext(), selector, value);
    return;
  }
  switch (selector) {
    case 0:
      s.core->SetClockCount(value);
      break;
    case 1:
      s.core->SetClockPeriod(value);
      break;
    case 2:
      s.core->SetClocksPerSecond(value);
      break;
    case 3:
      s.core->SetSmptePosition(value);
      break;
    default:
      break;
  }
}

LONG seq16CallbackProc(LONG kind, LONG* a, LONG* b) {
  if (kind == 1) SmpteChasePoint(a, b);
  return 0;
}

void SmpteChasePoint(LONG* frames, LONG* ticks) {
  if (frames == nullptr || ticks == nullptr) return;
  CSeq* seq = CTransport::GetTransportSeq();
  if (seq == nullptr) seq = kv::midi::TransportServices().GetActiveSeq();
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr) {
    *frames = 0;
    *ticks = 0;
    return;
  }
  // The next sixteenth at or after the frame.
  constexpr LONG kSixteenth = 240;
  LONG tick = map->FramesToTicks(*frames, 2);
  tick = (tick + kSixteenth - 1) / kSixteenth * kSixteenth;
  *ticks = tick;
  *frames = map->TicksToFrames(tick);
}

BOOL PollMidiInputCapture(DWORD* message) {
  ISeqCore* core = GetSeqCore();
  return core != nullptr ? core->PollInput(message) : FALSE;
}

namespace kv::midi {
namespace {
std::atomic<WindowPoster> g_windowPoster{nullptr};
}  // namespace
void SetWindowPoster(WindowPoster poster) { g_windowPoster.store(poster); }
BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowPoster poster = g_windowPoster.load();
  return poster != nullptr ? poster(window, message, wParam, lParam) : FALSE;
}
}  // namespace kv::midi

void SetQuarterFrameNotify(HWND window, UINT message) {
  if (ISeqCore* core = GetSeqCore()) core->SetQuarterFrameNotify(window, message);
}

namespace kv::midi {
void SetSeqCoreLibraryForTesting(const char* fileName) { State().libraryOverride = fileName != nullptr ? fileName : ""; }
void* GetSeqCoreLibraryHandle() { return State().library; }
}  // namespace kv::midi
