// AudOpen, AudClose and the engine's other entry functions.
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <dlfcn.h>
#include <link.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audio/base/audapi.h"
#include "audio/base/audarchive.h"
#include "audio/base/compactor.h"
#include "audio/base/audchannels.h"
#include "audio/base/audconfig.h"
#include "audio/mix/fxbus.h"
#include "audio/base/audext.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audstrings.h"
#include "audio/base/dxconfig.h"
#include "audio/base/filesys.h"
#include "audio/base/fileref.h"
#include "audio/base/inifile.h"
#include "audio/base/lockedmem.h"
#include "audio/engine/enginetransport.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/dither.h"
#include "audio/timestretch/timestretchcontrol.h"
#include "base/debuglog.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "audio/base/auduser.h"
#include "platform/ui/commdlg.h"
#include "platform/mfc/file.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"


namespace {

constexpr const char* kDriversKey = "SOFTWARE\\Korvanta Music Software\\Audio Drivers";

// The engine's process-wide state: one set, reset by AudClose.
struct EngineState {
  int open = 0;
  int maxTracks = 0x7FFFFFFF;
  int maxVMains = 64;
  int maxAuxBusses = 16;
  int multiDriver = 1;
  AudStatus openStatus = kAudOk;
  HRESULT openHr = S_OK;
  IUnknown* root = nullptr;
  IAudConfig* config = nullptr;
  IFileSys* fileSys = nullptr;
  IWaveDev* device = nullptr;
  IMidiController* midiController = nullptr;
  IScrub* scrub = nullptr;
  IVUMeterManager* vuMeterManager = nullptr;
  ISmpte* smpte = nullptr;
  void* fxFactory = nullptr;
  IOfflineMixdown* offlineMixdown = nullptr;
  IUnknown* stretchFilter = nullptr;
  ITimeStretchControl* stretchControl = nullptr;
  CVirtualPages* pagePool = nullptr;
  IAudProcessorMeter* processorMeter = nullptr;
  IAudDiskMeter* diskMeter = nullptr;
  bool comInitialized = false;
};
EngineState g;

// The model's view of the device's inputs while the engine holds a device.
class DeviceChannels final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return g.device != nullptr ? g.device->GetInputCount() : 0; }
  int GetRecordEvents(int input, CAudTrack* track) override {
    return g.device == nullptr || SUCCEEDED(g.device->GetRecordEvents(input, track)) ? 1 : 0;
  }
  int GetAuxBusCount() override {
    IFxFactory* factory = nullptr;
    return AudGetFxFactory(&factory) && factory != nullptr ? factory->GetAuxBusCount() : 0;
  }
  const char* GetOutputDescription(int port) override { return CAudChannels::GetOutputDescription(port); }
  const char* GetInputDescription(int port) override { return CAudChannels::GetInputDescription(port); }
};
DeviceChannels g_deviceChannels;

// Without a device there are no inputs or buses, but outputs are named as the engine names them.
class NoDeviceChannels final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 0; }
  const char* GetOutputDescription(int port) override { return CAudChannels::GetOutputDescription(port); }
};
NoDeviceChannels g_noDeviceChannels;

// The engine's transport while it is open, over the device object while the engine holds one.
std::unique_ptr<CAudEngineTransport> g_transport;

// The model's effect buses come from the device object's factory while the engine has one.
class DeviceFxBuses final : public kv::audio::IFxBusServices {
 public:
  IFxFactory* GetFxFactory() override { return static_cast<IFxFactory*>(g.fxFactory); }
  int GetFxLoopCount() override {
    IFxFactory* factory = GetFxFactory();
    return factory != nullptr ? factory->GetAuxBusCount() : 0;
  }
  int GetFxMasterCount() override {
    IFxFactory* factory = GetFxFactory();
    return factory != nullptr ? factory->GetNumVirtualMains() : 0;
  }
};
DeviceFxBuses g_deviceFxBuses;

// The transport goes in unless something else (a test's own) is installed.
void InstallServices() {
  if (kv::audio::detail::g_audPlayState.load() == nullptr) {
    g_transport = std::make_unique<CAudEngineTransport>();
    CDXWave* device = g.device != nullptr ? CDXWave::GetDevice() : nullptr;
    g_transport->SetDevice(device, device);
    g_transport->Install();
  }
  // Likewise the effect buses, when the device has a factory to give.
  if (g.fxFactory != nullptr && kv::audio::FxBusServices() == nullptr) kv::audio::SetFxBusServices(&g_deviceFxBuses);
}

void UninstallServices() {
  g_transport.reset();  // uninstalls itself
  if (kv::audio::FxBusServices() == &g_deviceFxBuses) kv::audio::SetFxBusServices(nullptr);
}

HRESULT Store(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

template <class T>
void ReleaseAndClear(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

void MaskFloatingPointExceptions() {
  fedisableexcept(FE_ALL_EXCEPT);
#if defined(__SSE__)
  _mm_setcsr(_mm_getcsr() | 0x1F80);  // invalid, denormal, divide, overflow, underflow, precision
#endif
}

HRESULT OpenDevice(DWORD coreSelector) {
  HRESULT hr = GetEngineRoot(coreSelector, &g.root);
  if (FAILED(hr)) return Store(hr);
  hr = g.root->QueryInterface(IID_IAudConfig, reinterpret_cast<void**>(&g.config));
  if (FAILED(hr)) return Store(hr);
  kv::audio::SetAudConfig(g.config);
  hr = g.root->QueryInterface(IID_IFileSys, reinterpret_cast<void**>(&g.fileSys));
  if (FAILED(hr)) return Store(hr);
  hr = g.root->QueryInterface(IID_IWaveDev, reinterpret_cast<void**>(&g.device));
  if (FAILED(hr)) return Store(hr);
  const HRESULT opened = g.device->Open();
  if (FAILED(opened) && opened != AUDERR_NOHARDWARE) return Store(opened);
  CDosFileSys::SetCacheSize(1);  // without it streaming lookups just miss
  char folder[260];
  hr = g.fileSys->GetWaveFileDir(folder, sizeof(folder));
  if (FAILED(hr)) return Store(hr);
  g.device->GetInterface(IID_IMidiController, reinterpret_cast<void**>(&g.midiController));
  g.device->GetInterface(IID_IScrub, reinterpret_cast<void**>(&g.scrub));
  g.device->GetInterface(IID_IVUMeterManager, reinterpret_cast<void**>(&g.vuMeterManager));
  g.device->GetInterface(IID_ISmpte, reinterpret_cast<void**>(&g.smpte));
  g.device->GetInterface(IID_AudFxFactoryPart, &g.fxFactory);
  g.device->GetInterface(IID_IOfflineMixdown, reinterpret_cast<void**>(&g.offlineMixdown));
  if (opened == AUDERR_NOHARDWARE) {
    ReleaseAndClear(g.device);  // the root keeps the device object, so its parts stay valid
    kv::audio::SetAudChannelServices(&g_noDeviceChannels);
    return Store(opened);
  }
  kv::audio::SetAudChannelServices(&g_deviceChannels);
  return S_OK;
}

AudStatus StatusOfOpen(HRESULT hr) {
  if (SUCCEEDED(hr)) return kAudOk;
  if (hr == AUDERR_NOHARDWARE) return kAudNoHardware;
  if (hr == E_POINTER || hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND) return kAudNotImplemented;
  if (hr == E_NOINTERFACE) return kAudNoInterface;
  if (hr == E_OUTOFMEMORY) return kAudOutOfMemory;
  return kAudNotOpen;
}

AudStatus OpenSteps(DWORD coreSelector) {
  const HRESULT com = CoInitialize(nullptr);
  if (FAILED(com)) {
    _theAudHR = com;
    return kAudNotOpen;
  }
  g.comInitialized = true;
  GetDebugLog().Connect(u"AudioEngine");
  AudDitherInit(0);
  MaskFloatingPointExceptions();
  if (FAILED(CoCreateInstance(CLSID_AudTimeStretchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&g.stretchFilter))) ||
      FAILED(g.stretchFilter->QueryInterface(IID_ITimeStretchControl, reinterpret_cast<void**>(&g.stretchControl)))) {
    ReleaseAndClear(g.stretchFilter);
    g.stretchControl = nullptr;  // stretching and pitch detection then fail on their own
  }
  theAudCfg.UpdateData(FALSE);
  g.pagePool = new (std::nothrow) CVirtualPages(4);
  if (g.pagePool == nullptr || g.pagePool->GetBufPtr() == nullptr) {
    _theAudHR = E_OUTOFMEMORY;
    return kAudOutOfMemory;
  }
  const HRESULT hr = OpenDevice(coreSelector);
  if (FAILED(hr)) _theAudHR = hr;
  return StatusOfOpen(hr);
}

std::string ClsidText(REFCLSID clsid) { return kv::GuidToString(clsid); }

}  // namespace

AudStatus AudOpen(DWORD coreSelector, int multiDriver, int maxTracks, int maxAuxBusses, int maxVMains) {
  if (g.open == 1) {
    // Still open: the first opening's result stands; a failure is reported again, not as success.
    const bool failed = g.openStatus != kAudOk && g.openStatus != kAudNoHardware;
    _theAudHR = failed ? g.openHr : 0;
    return failed ? g.openStatus : kAudOk;
  }
  g.open = 1;
  g.maxTracks = maxTracks;
  g.multiDriver = multiDriver;
  g.maxAuxBusses = maxAuxBusses;
  g.maxVMains = maxVMains;
  const AudStatus status = OpenSteps(coreSelector);
  // The model's sequences get engine documents while the engine is open (a service installed
  // before, such as a test's, stays).
  if ((status == kAudOk || status == kAudNoHardware) && kv::audio::AudDocumentServices() == nullptr)
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
  if (status == kAudOk || status == kAudNoHardware) InstallServices();
  g.openStatus = status;
  g.openHr = _theAudHR;
  return status;
}

void AudClose() {
  if (g.open != 1) return;
  g.open = 0;
  UninstallServices();
  kv::audio::ArchiveReset();
  kv::audio::CompactorReset();
  CFileRef::OnExit();
  kv::audio::SetAudChannelServices(nullptr);
  if (kv::audio::AudDocumentServices() == &kv::audio::EngineDocumentServices())
    kv::audio::SetAudDocumentServices(nullptr);
  kv::audio::SetAudConfig(nullptr);
  ReleaseAndClear(g.config);
  ReleaseAndClear(g.fileSys);
  ReleaseAndClear(g.device);
  ReleaseAndClear(g.root);
  ReleaseAndClear(g.stretchControl);
  ReleaseAndClear(g.stretchFilter);
  delete g.pagePool;
  g.pagePool = nullptr;
  g.midiController = nullptr;
  g.scrub = nullptr;
  g.vuMeterManager = nullptr;
  g.smpte = nullptr;
  g.fxFactory = nullptr;
  g.offlineMixdown = nullptr;
  g.openStatus = kAudOk;
  g.openHr = S_OK;
  KsFreeFilterLists();
  GetDebugLog().Disconnect();
  CoFreeUnusedLibraries();
  if (g.comInitialized) CoUninitialize();
  g.comInitialized = false;
  CAudChannels::ResetControllers();
}

BOOL AudInitializeKS() {
  GetDebugLog().Connect(u"AudioEngine");
  if (!KsCheckAvailable()) return FALSE;
  return KsBuildFilterLists() == S_OK ? TRUE : FALSE;
}

int AudGetMaxTracks() { return g.maxTracks; }
int AudGetMaxVMains() { return g.maxVMains; }
int AudGetMaxAuxBusses() { return g.maxAuxBusses; }
int AudGetMaxDrivers() { return g.multiDriver > 0 ? 0x7FFFFFFF : 1; }
BOOL AudIsHardwareInstalled() { return g.device != nullptr ? TRUE : FALSE; }
IUnknown* AudGetTimeStretchFilter(ITimeStretchControl** control) {
  if (control != nullptr) *control = g.stretchControl;
  return g.stretchFilter;
}

IAudConfig* AudGetAudioConfig() {
  if (g.config != nullptr) g.config->AddRef();
  return g.config;
}

BOOL AudGetCoreAdvise(CAudCoreAdvise** advise) {
  if (g.device == nullptr || advise == nullptr) return FALSE;
  *advise = g.device->GetCoreAdvise();
  return TRUE;
}

HRESULT AudUserConfigure(HWND) { return E_NOTIMPL; }

BOOL AudIsChanged() {
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
    if (!ref->IsArchived()) return TRUE;
  }
  return FALSE;
}

void AudSetProcessorMeter(IAudProcessorMeter* meter) { g.processorMeter = meter; }
IAudProcessorMeter* AudGetProcessorMeter() { return g.processorMeter; }
void AudSetDiskMeter(IAudDiskMeter* meter) { g.diskMeter = meter; }
IAudDiskMeter* AudGetDiskMeter() { return g.diskMeter; }

HRESULT AudGetTempName(IFileSys* fileSys, char* buffer, int size, const char* prefix, const char* extension) {
  if (fileSys == nullptr || buffer == nullptr || size <= 0) return Store(E_INVALIDARG);
  const std::string pre = std::string(prefix != nullptr ? prefix : "~").substr(0, 2);
  char folder[260] = {0};
  HRESULT hr = fileSys->GetWaveFileDir(folder, sizeof(folder));
  if (FAILED(hr)) return Store(hr);
  std::string name;
  hr = kv::audio::MakeUniqueFileName(folder, pre.c_str(), extension, &name);
  if (FAILED(hr)) return Store(hr);
  char canonical[260];
  hr = fileSys->GetCanonName(name.c_str(), canonical, sizeof(canonical));
  if (FAILED(hr)) {
    DeleteFileA(name.c_str());
    return Store(hr);
  }
  kv::audio::CopyText(buffer, size, canonical);
  return S_OK;
}

HRESULT AudRegisterDriver(REFCLSID clsid, const char* name, const char* libraryPath) {
  if (name == nullptr || libraryPath == nullptr) return E_INVALIDARG;
  const std::string id = ClsidText(clsid);
  const std::string clsidKey = "CLSID\\" + id;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, clsidKey.c_str(), &key) != ERROR_SUCCESS) return E_FAIL;
  LONG rc = RegSetValueA(key, nullptr, REG_SZ, name, static_cast<DWORD>(std::strlen(name)));
  if (rc == ERROR_SUCCESS) rc = RegSetValueA(key, "InprocServer32", REG_SZ, libraryPath, static_cast<DWORD>(std::strlen(libraryPath)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return E_FAIL;
  HKEY drivers = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kDriversKey, &drivers) != ERROR_SUCCESS) return E_FAIL;
  rc = RegSetValueA(drivers, id.c_str(), REG_SZ, name, static_cast<DWORD>(std::strlen(name)));
  RegCloseKey(drivers);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AudUnregisterDriver(REFCLSID clsid) {
  const std::string id = ClsidText(clsid);
  HKEY classes = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &classes) != ERROR_SUCCESS) return E_FAIL;
  RegDeleteTreeA(classes, id.c_str());
  RegCloseKey(classes);
  HKEY drivers = nullptr;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDriversKey, &drivers) != ERROR_SUCCESS) return E_FAIL;
  RegDeleteTreeA(drivers, id.c_str());
  RegCloseKey(drivers);
  return S_OK;
}

HRESULT AudSetDriverCLSID(int slot, REFCLSID clsid) {
  HKEY drivers = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kDriversKey, &drivers) != ERROR_SUCCESS) return E_FAIL;
  char name[16];
  std::snprintf(name, sizeof(name), "%d", slot);
  const std::string id = ClsidText(clsid);
  const LONG rc = RegSetValueExA(drivers, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                                 static_cast<DWORD>(id.size() + 1));
  RegCloseKey(drivers);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AudGetDriverCLSID(int slot, CLSID* clsid) {
  if (clsid == nullptr) return Store(E_POINTER);
  HKEY drivers = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kDriversKey, &drivers) != ERROR_SUCCESS) return E_FAIL;
  char name[16];
  std::snprintf(name, sizeof(name), "%d", slot);
  char text[65] = {0};
  DWORD type = 0;
  DWORD bytes = 64;
  const LONG rc = RegQueryValueExA(drivers, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(drivers);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return E_FAIL;
  text[std::min<DWORD>(bytes, 64)] = 0;
  const std::u16string wide = kv::Utf8ToUtf16(text);
  return Store(CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), clsid));
}

namespace {

struct SegmentSearch {
  std::uintptr_t address;
  int number = 0;
  std::uintptr_t offset = 0;
};

// The 1-based number of the loaded segment that holds the address, and the offset into it.
int FindSegment(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<SegmentSearch*>(data);
  int loads = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    ++loads;
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    const std::uintptr_t span = std::max<std::uintptr_t>(ph.p_memsz, ph.p_filesz);
    if (search->address >= start && search->address < start + span) {
      search->number = loads;
      search->offset = search->address - start;
      return 1;
    }
  }
  return 0;
}

}  // namespace

LONG AudExceptionFilter(AUD_EXCEPTION_POINTERS* pointers) {
  if (pointers == nullptr || pointers->ExceptionRecord == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const AUD_EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  static const DWORD kCodes[] = {0xC0000005, 0xC0000006, 0xC0000017, 0xC000001D, 0xC0000025, 0xC0000026, 0xC000008C,
                                 0xC000008D, 0xC000008E, 0xC000008F, 0xC0000090, 0xC0000091, 0xC0000092, 0xC0000093,
                                 0xC0000094, 0xC0000095, 0xC0000096, 0xC00000FD, 0xC000013A};
  UINT nameId = IDS_AUD_EXCEPTION_UNKNOWN;
  for (std::size_t i = 0; i < sizeof(kCodes) / sizeof(kCodes[0]); ++i) {
    if (kCodes[i] == record.ExceptionCode) nameId = IDS_AUD_EXCEPTION_NAME_FIRST + static_cast<UINT>(i);
  }
  char part[512];
  std::snprintf(part, sizeof(part), kv::audio::AudString(IDS_AUD_EXCEPTION_CODE),
                static_cast<unsigned long>(record.ExceptionCode), kv::audio::AudString(nameId));
  std::string text = part;
  Dl_info module{};
  if (record.ExceptionAddress != nullptr && dladdr(record.ExceptionAddress, &module) != 0 && module.dli_fname != nullptr) {
    text += module.dli_fname;
  }
  SegmentSearch search{reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)};
  dl_iterate_phdr(FindSegment, &search);
  std::snprintf(part, sizeof(part), kv::audio::AudString(IDS_AUD_EXCEPTION_ADDRESS),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) & 0xFFFFFFFFu),
                static_cast<unsigned long>(search.number), static_cast<unsigned long>(search.offset & 0xFFFFFFFFu));
  text += part;
  text += kv::audio::AudString(IDS_AUD_EXCEPTION_UNSTABLE);
  text += kv::audio::AudString(IDS_AUD_EXCEPTION_CHOICE);
  const int answer = kv::audio::AudMessageBox(text.c_str(), "Fatal Exception", MB_OKCANCEL | MB_ICONEXCLAMATION);
  // Going on after an access violation would run on damaged state: the program saves and ends.
  if (answer == IDCANCEL && record.ExceptionCode != 0xC0000005) return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_EXECUTE_HANDLER;
}

BOOL AudWriteString(CFile& file, const char* text) {
  try {
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 0x7FFFFFFF) return FALSE;
    const LONG length = static_cast<LONG>(n);
    file.Write(&length, sizeof(length));
    if (length > 0) file.Write(text, static_cast<UINT>(length));
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL AudReadText(CFile& file, std::string* text) {
  if (text == nullptr) return FALSE;
  text->clear();
  try {
    LONG length = 0;
    if (file.Read(&length, sizeof(length)) != sizeof(length)) return FALSE;
    if (length < 1) return TRUE;
    const ULONGLONG position = file.GetPosition();
    const ULONGLONG size = file.GetLength();
    if (position > size || static_cast<ULONGLONG>(length) > size - position) return FALSE;
    text->resize(static_cast<std::size_t>(length));
    if (file.Read(text->data(), static_cast<UINT>(length)) != static_cast<UINT>(length)) return FALSE;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL AudReadString(CFile& file, char** text) {
  if (text == nullptr) return FALSE;
  *text = nullptr;
  std::string read;
  if (!AudReadText(file, &read)) return FALSE;
  if (read.empty()) return TRUE;
  char* out = new (std::nothrow) char[read.size() + 1];
  if (out == nullptr) return FALSE;
  std::memcpy(out, read.c_str(), read.size() + 1);
  *text = out;
  return TRUE;
}

namespace kv::audio {
IWaveDev* AudDevice() { return g.device; }
IVUMeterManager* AudVUMeterManager() { return g.vuMeterManager; }
IOfflineMixdown* AudOfflineMixdown() { return g.offlineMixdown; }
IFileSys* AudFileSys() { return g.fileSys; }
}  // namespace kv::audio
