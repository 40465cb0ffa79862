#include "audio/engine/ksdevice.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "audio/base/inifile.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/version.h"

namespace {

constexpr int kPoolEvents = 16;

struct KsLayer {
  BOOL started = FALSE;
  kv::ks::KsBackend* backend = nullptr;
  bool chosen = false;  // the back end was chosen (and installed) by the layer's start
  bool poolMade = false;
  CRITICAL_SECTION poolLock{};
  HANDLE events[kPoolEvents] = {};
  bool busy[kPoolEvents] = {};
  CKsFilterList* render = nullptr;
  CKsFilterList* capture = nullptr;
};

KsLayer g;

std::string WaveKey(const char* key) {
  char value[512] = {};
  GetPrivateProfileStringA("Wave", key, "", value, sizeof value, kAudIniName);
  return value;
}

// The kernel side installed for the process, else the one AUD.INI's devices choose, installed
// until the layer stops.
kv::ks::KsBackend* LayerBackend() {
  if (kv::ks::KsBackend* installed = kv::ks::CurrentBackend()) return installed;
  kv::ks::KsBackend* chosen = kv::ks::ChooseBackend(
      {WaveKey("Devices"), WaveKey("JackServer"), WaveKey("FakeKsCards"),
       static_cast<DWORD>(GetPrivateProfileIntA("Wave", "FakeKsOpenMsec", 0, kAudIniName))});
  if (chosen != nullptr) {
    kv::ks::InstallBackend(chosen);
    g.chosen = true;
  }
  return chosen;
}

void DropChosenBackend() {
  if (!g.chosen) return;
  kv::ks::InstallBackend(nullptr);
  g.chosen = false;
}

bool VersionSupportsKs() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return false;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return info.dwMajorVersion >= 5;
  if (info.dwMajorVersion < 4) return false;
  if (info.dwMinorVersion == 0) return false;
  if (info.dwMinorVersion == 10 && (info.dwBuildNumber & 0xFFFF) < 2222) return false;
  return true;
}

void DestroyPool() {
  if (!g.poolMade) return;
  for (HANDLE& event : g.events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  DeleteCriticalSection(&g.poolLock);
  g.poolMade = false;
}

bool MakePool() {
  if (g.poolMade) return true;
  InitializeCriticalSection(&g.poolLock);
  g.poolMade = true;
  for (int i = 0; i < kPoolEvents; ++i) {
    g.busy[i] = false;
    g.events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g.events[i] == nullptr) {
      DestroyPool();
      return false;
    }
  }
  return true;
}

int TakePoolEvent() {
  if (!g.poolMade) return -1;
  EnterCriticalSection(&g.poolLock);
  int taken = -1;
  for (int i = 0; i < kPoolEvents; ++i) {
    if (!g.busy[i]) {
      g.busy[i] = true;
      taken = i;
      break;
    }
  }
  LeaveCriticalSection(&g.poolLock);
  return taken;
}

void GivePoolEvent(int index) {
  EnterCriticalSection(&g.poolLock);
  g.busy[index] = false;
  LeaveCriticalSection(&g.poolLock);
}

bool HasIdentifier(const KSMULTIPLE_ITEM* item, const GUID& set, ULONG id) {
  if (item == nullptr || item->Size < sizeof(KSMULTIPLE_ITEM)) return false;
  const ULONG room = (item->Size - sizeof(KSMULTIPLE_ITEM)) / sizeof(KSIDENTIFIER);
  const ULONG count = item->Count < room ? item->Count : room;
  const auto* ids = reinterpret_cast<const KSIDENTIFIER*>(item + 1);
  for (ULONG i = 0; i < count; ++i) {
    if (ids[i].Set == set && ids[i].Id == id) return true;
  }
  return false;
}

DWORD RoundUp(DWORD value, DWORD granule) { return granule == 0 ? value : (value + granule - 1) / granule * granule; }

}  // namespace

namespace {
// A range value that sets a bit, and the format value that asks for it (0: never asked for).
struct CapEntry {
  ULONG value;
  DWORD bit;
  ULONG request;
};
constexpr CapEntry kBitCaps[] = {{8, KS_CAP_8BIT, 8},   {16, KS_CAP_16BIT, 16}, {20, KS_CAP_20BIT, 20},
                                 {22, KS_CAP_22BIT, 0}, {24, KS_CAP_24BIT, 24}, {32, KS_CAP_32BIT, 32}};
constexpr CapEntry kRateCaps[] = {{8000, KS_CAP_8000, 8000},    {11025, KS_CAP_11025, 11025},
                                  {16000, KS_CAP_16000, 16000}, {22050, KS_CAP_22050, 22050},
                                  {32000, KS_CAP_32000, 32000}, {44100, KS_CAP_44100, 44100},
                                  {48000, KS_CAP_48000, 48000}, {96000, KS_CAP_96000, 0}};
constexpr CapEntry kChannelCaps[] = {
    {1, KS_CAP_MONO, 1}, {2, KS_CAP_STEREO, 2}, {4, KS_CAP_QUAD, 4}, {6, KS_CAP_SURROUND, 6}, {8, KS_CAP_7_1, 7}};

template <size_t N>
DWORD RequestOf(const CapEntry (&table)[N], ULONG value) {
  for (const CapEntry& entry : table)
    if (entry.request != 0 && entry.request == value) return entry.bit;
  return 0;
}
}  // namespace

bool KsIsWaveTagSubFormat(const GUID& format) {
  const auto* a = reinterpret_cast<const BYTE*>(&format);
  const auto* b = reinterpret_cast<const BYTE*>(&KSDATAFORMAT_SUBTYPE_WAVEFORMATEX);
  return std::memcmp(a + 2, b + 2, sizeof(GUID) - 2) == 0;
}

void KsForEachRange(const KSMULTIPLE_ITEM* item, const std::function<void(const KSDATARANGE_AUDIO&, ULONG)>& visit) {
  if (item == nullptr || item->Size < sizeof(KSMULTIPLE_ITEM)) return;
  const BYTE* at = reinterpret_cast<const BYTE*>(item + 1);
  const BYTE* end = reinterpret_cast<const BYTE*>(item) + item->Size;
  for (ULONG r = 0; r < item->Count && end - at >= static_cast<ptrdiff_t>(sizeof(KSDATARANGE)); ++r) {
    const ULONG size = reinterpret_cast<const KSDATARANGE*>(at)->FormatSize;
    if (size < sizeof(KSDATARANGE) || size > static_cast<ULONG>(end - at)) break;
    KSDATARANGE_AUDIO range{};
    std::memcpy(&range, at, size < sizeof(range) ? size : sizeof(range));
    visit(range, size);
    at += size;
  }
}

DWORD KsRangeCapabilities(const KSDATARANGE_AUDIO& range) {
  DWORD caps = 0;
  for (const CapEntry& entry : kBitCaps)
    if (range.MinimumBitsPerSample <= entry.value && entry.value <= range.MaximumBitsPerSample) caps |= entry.bit;
  for (const CapEntry& entry : kRateCaps)
    if (range.MinimumSampleFrequency <= entry.value && entry.value <= range.MaximumSampleFrequency) caps |= entry.bit;
  for (const CapEntry& entry : kChannelCaps)
    if (range.MaximumChannels >= entry.value) caps |= entry.bit;
  return caps;
}

DWORD KsFormatRequest(const WAVEFORMATEX& format) {
  return RequestOf(kBitCaps, format.wBitsPerSample) | RequestOf(kRateCaps, format.nSamplesPerSec) |
         RequestOf(kChannelCaps, format.nChannels);
}

// ---- layer ------------------------------------------------------------------------------------

BOOL StartKs() {
  if (g.started) return TRUE;
  if (!VersionSupportsKs()) return FALSE;
  kv::ks::KsBackend* backend = LayerBackend();
  if (backend == nullptr) return FALSE;
  if (!backend->Load()) {
    DropChosenBackend();
    return FALSE;
  }
  if (!MakePool()) {
    backend->Unload();
    DropChosenBackend();
    return FALSE;
  }
  g.backend = backend;
  g.started = TRUE;
  return TRUE;
}

void StopKs() {
  delete g.render;
  delete g.capture;
  g.render = nullptr;
  g.capture = nullptr;
  if (g.backend != nullptr) g.backend->Unload();
  g.backend = nullptr;
  DropChosenBackend();
  DestroyPool();
  g.started = FALSE;
}

CKsFilterList::~CKsFilterList() {
  for (int i = 0; i < m_filters.GetCount(); ++i) delete m_filters.GetItem(i);
  m_filters.RemoveAll();
}

HRESULT BuildFilterList(CKsFilterList** list, const GUID& category) {
  *list = new (std::nothrow) CKsFilterList();
  if (*list == nullptr) return E_OUTOFMEMORY;
  const GUID categories[2] = {KSCATEGORY_AUDIO, category};
  if (!EnumerateKsFilters(*list, categories, 2)) return E_OUTOFMEMORY;
  return (*list)->m_filters.GetCount() == 0 ? E_FAIL : S_OK;
}

HRESULT GetKsFilterLists(CKsFilterList** render, CKsFilterList** capture) {
  if (g.render == nullptr) {
    HRESULT hr = BuildFilterList(&g.render, KSCATEGORY_RENDER);
    if (hr != S_OK) return hr;
  }
  if (g.capture == nullptr) {
    HRESULT hr = BuildFilterList(&g.capture, KSCATEGORY_CAPTURE);
    if (hr != S_OK) return hr;
  }
  if (render != nullptr) *render = g.render;
  if (capture != nullptr) *capture = g.capture;
  return S_OK;
}

BOOL EnumerateKsFilters(CKsFilterList* list, const GUID* categories, int count) {
  if (list == nullptr || categories == nullptr || count < 1 || categories[0] == GUID_NULL) return FALSE;
  kv::ks::KsBackend* backend = g.backend;
  if (backend == nullptr) return FALSE;
  for (const kv::ks::DeviceInterface& device : backend->Interfaces(categories[0])) {
    bool aliased = true;
    for (int c = 1; c < count && aliased; ++c) {
      DWORD flags = 0;
      for (const auto& [category, aliasFlags] : device.aliases)
        if (category == categories[c]) flags = aliasFlags;
      aliased = flags != 0 && (flags & kv::ks::kAliasRemoved) == 0;
    }
    if (!aliased) continue;
    auto* filter = new (std::nothrow) CPCMAudioFilter(device.path.c_str(), device.friendlyName.c_str());
    if (filter == nullptr) break;
    if (filter->Open() && filter->EnumeratePins() && list->m_filters.InsertAt(-1, filter)) continue;
    delete filter;
  }
  return TRUE;
}

BOOL SyncIoctl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
  const int slot = TakePoolEvent();
  if (slot < 0) return FALSE;
  OVERLAPPED overlapped{};
  overlapped.hEvent = g.events[slot];
  DWORD got = 0;
  BOOL ok = DeviceIoControl(handle, code, in, inSize, out, outSize, &got, &overlapped);
  if (!ok) {
    const DWORD error = GetLastError();
    if (error == static_cast<DWORD>(ERROR_IO_PENDING)) {
      ok = WaitForSingleObject(overlapped.hEvent, INFINITE) == WAIT_OBJECT_0 ? TRUE : FALSE;
      if (!ok) got = 0;
    } else if ((error == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) ||
                error == static_cast<DWORD>(ERROR_MORE_DATA)) &&
               code == IOCTL_KS_PROPERTY && out == nullptr && outSize == 0) {
      ok = TRUE;
    } else {
      got = 0;
    }
  }
  if (returned != nullptr) *returned = got;
  GivePoolEvent(slot);
  return ok;
}

// ---- filters --------------------------------------------------------------------------------

BOOL CKsIrpTarget::GetProperty(const GUID& set, ULONG id, void* buffer, ULONG size) {
  KSPROPERTY property{set, id, KSPROPERTY_TYPE_GET};
  return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &property, sizeof(property), buffer, size, nullptr);
}

CKsFilter::CKsFilter(const char* devicePath, const char* friendlyName) {
  std::strncpy(m_devicePath, devicePath != nullptr ? devicePath : "", sizeof(m_devicePath) - 1);
  std::strncpy(m_friendlyName, friendlyName != nullptr ? friendlyName : "", sizeof(m_friendlyName) - 1);
}

CKsFilter::~CKsFilter() { Close(); }

BOOL CKsFilter::Open() {
  if (IsValid()) return TRUE;
  kv::ks::KsBackend* backend = g.backend;
  if (backend == nullptr) return FALSE;
  m_handle = backend->OpenFilter(m_devicePath);
  if (!IsValid()) {
    m_lastError = ::GetLastError();
    m_handle = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  return TRUE;
}

void CKsFilter::Close() {
  DestroyLists();
  if (IsValid() && g.backend != nullptr) g.backend->Close(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  m_renderPin = nullptr;
  m_capturePin = nullptr;
}

void CKsFilter::DestroyLists() {
  for (int i = 0; i < m_pins.GetCount(); ++i) delete m_pins.GetItem(i);
  m_pins.RemoveAll();
  m_renderSinkPins.RemoveAll();
  m_renderSourcePins.RemoveAll();
  m_capturePins.RemoveAll();
  m_captureSourcePins.RemoveAll();
}

BOOL CKsFilter::EnumeratePins() { return FALSE; }

BOOL CKsFilter::GetPinProperty(ULONG pinId, const GUID& set, ULONG id, void* buffer, ULONG size) {
  KSP_PIN request{{set, id, KSPROPERTY_TYPE_GET}, pinId, 0};
  return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &request, sizeof(request), buffer, size, nullptr);
}

BOOL CKsFilter::GetPinPropertyMulti(ULONG pinId, const GUID& set, ULONG id, KSMULTIPLE_ITEM** item) {
  *item = nullptr;
  KSP_PIN request{{set, id, KSPROPERTY_TYPE_GET}, pinId, 0};
  DWORD size = 0;
  if (!SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &size)) return FALSE;
  if (size < sizeof(KSMULTIPLE_ITEM)) return FALSE;
  void* memory = std::calloc(1, size);
  if (memory == nullptr) return FALSE;
  if (!SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &request, sizeof(request), memory, size, nullptr)) {
    std::free(memory);
    return FALSE;
  }
  // The answer's own size is bounded by what was allocated.
  auto* answer = static_cast<KSMULTIPLE_ITEM*>(memory);
  if (answer->Size > size) answer->Size = size;
  *item = answer;
  return TRUE;
}

void CKsFilter::ClassifyPins() {
  for (int i = 0; i < m_pins.GetCount(); ++i) {
    CKsPin* pin = m_pins.GetItem(i);
    const ULONG comm = pin->m_communication;
    if (pin->m_dataFlow == KSPIN_DATAFLOW_IN) {
      if (comm == KSPIN_COMMUNICATION_SINK || comm == KSPIN_COMMUNICATION_BOTH) m_renderSinkPins.InsertAt(-1, pin);
      if (comm == KSPIN_COMMUNICATION_SOURCE || comm == KSPIN_COMMUNICATION_BOTH)
        m_captureSourcePins.InsertAt(-1, pin);
    } else {
      if (comm == KSPIN_COMMUNICATION_SINK || comm == KSPIN_COMMUNICATION_BOTH) m_capturePins.InsertAt(-1, pin);
      if (comm == KSPIN_COMMUNICATION_SOURCE || comm == KSPIN_COMMUNICATION_BOTH)
        m_renderSourcePins.InsertAt(-1, pin);
    }
  }
}

BOOL CPCMAudioFilter::EnumeratePins() {
  ULONG count = 0;
  if (!GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof(count))) count = 0;
  for (ULONG id = 0; id < count; ++id) {
    auto* pin = new (std::nothrow) CPCMAudioPin(this, id);
    if (pin == nullptr) break;
    bool keep = GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, &pin->m_communication,
                               sizeof(ULONG)) &&
                pin->m_communication >= KSPIN_COMMUNICATION_SINK && pin->m_communication <= KSPIN_COMMUNICATION_BOTH;
    KSMULTIPLE_ITEM* item = nullptr;
    if (keep) {
      keep = GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, &item) &&
             HasIdentifier(item, KSINTERFACESETID_Standard, 0);
      std::free(item);
    }
    if (keep) {
      keep = GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, &item) &&
             HasIdentifier(item, KSMEDIUMSETID_Standard, 0);
      std::free(item);
    }
    if (keep) {
      keep = GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, &item);
      bool qualified = false;
      if (keep) {
        auto* audio = static_cast<CPCMAudioPin*>(pin);
        KsForEachRange(item, [&](const KSDATARANGE_AUDIO& range, ULONG size) {
          const GUID& sub = range.DataRange.SubFormat;
          if (!qualified)
            qualified = KsIsWaveTagSubFormat(sub) || sub == KSDATAFORMAT_SUBTYPE_PCM || sub == GUID_NULL;
          if (qualified && range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_AUDIO && size >= sizeof(range))
            audio->m_caps |= KsRangeCapabilities(range);
        });
      }
      std::free(item);
      keep = keep && qualified;
    }
    keep = keep && GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &pin->m_dataFlow, sizeof(ULONG));
    if (!keep || !m_pins.InsertAt(-1, pin)) delete pin;
  }
  ClassifyPins();
  return m_renderSinkPins.GetCount() + m_renderSourcePins.GetCount() + m_capturePins.GetCount() +
                     m_captureSourcePins.GetCount() >
                 0
             ? TRUE
             : FALSE;
}

CKsPin* CPCMAudioFilter::FindPinForFormat(KVArray<CKsPin*>& list, const WAVEFORMATEX* format) {
  if (format == nullptr) return nullptr;
  const DWORD request = KsFormatRequest(*format);
  for (int i = 0; i < list.GetCount(); ++i) {
    auto* pin = static_cast<CPCMAudioPin*>(list.GetItem(i));
    if ((pin->m_caps & request) == request) return pin;
  }
  return nullptr;
}

BOOL CPCMAudioFilter::CreatePin(KVArray<CKsPin*>& list, CKsPin** chosen, const WAVEFORMATEX* format, int buffers,
                                int engineFrames, int blockFrames, BOOL looped, DWORD dataOffset) {
  CKsPin* pin = FindPinForFormat(list, format);
  if (pin == nullptr) {
    m_lastError = ERROR_BAD_FORMAT;
    SetLastError(ERROR_BAD_FORMAT);
    return FALSE;
  }
  m_lastError = 0;
  SetLastError(0);
  *chosen = pin;
  if (!static_cast<CPCMAudioPin*>(pin)->SetFormat(format)) return FALSE;
  if (!pin->Instantiate(buffers, looped)) return FALSE;
  return pin->AllocPinBuffers(engineFrames, blockFrames, dataOffset);
}

BOOL CPCMAudioFilter::CreateRenderPin(const WAVEFORMATEX* format, int buffers, int engineFrames, int blockFrames,
                                      BOOL looped, DWORD dataOffset) {
  return CreatePin(m_renderSinkPins, &m_renderPin, format, buffers, engineFrames, blockFrames, looped, dataOffset);
}

BOOL CPCMAudioFilter::CreateCapturePin(const WAVEFORMATEX* format, int buffers, int engineFrames, int blockFrames,
                                       DWORD dataOffset) {
  return CreatePin(m_capturePins, &m_capturePin, format, buffers, engineFrames, blockFrames, FALSE, dataOffset);
}

// ---- pins -----------------------------------------------------------------------------------

CKsPin::CKsPin(CKsFilter* filter, ULONG pinId) : m_filter(filter), m_pinId(pinId) {}

CKsPin::~CKsPin() {
  Close();
  DropEvents();
  delete[] m_records;
  std::free(m_connect);
}

BOOL CKsPin::SetupConnect() { return TRUE; }

void CKsPin::DropEvents() {
  for (int i = 0; i < m_bufferCount && m_records != nullptr; ++i) {
    if (m_records[i].overlapped.hEvent != nullptr) CloseHandle(m_records[i].overlapped.hEvent);
    m_records[i].overlapped.hEvent = nullptr;
  }
}

BOOL CKsPin::Instantiate(int buffers, BOOL looped) {
  if (m_connect == nullptr || buffers <= 0) return FALSE;
  if (buffers != m_bufferCount || m_records == nullptr) {
    auto* records = new (std::nothrow) KsBufferRecord[buffers]();
    if (records == nullptr) return FALSE;
    DropEvents();
    delete[] m_records;
    m_records = records;
    m_bufferCount = buffers;
  }
  for (int i = 0; i < m_bufferCount; ++i) {
    if (m_records[i].overlapped.hEvent != nullptr) CloseHandle(m_records[i].overlapped.hEvent);
    m_records[i] = KsBufferRecord{};
    m_records[i].overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
  if (!SetupConnect()) return FALSE;
  m_looped = looped;
  reinterpret_cast<KSPIN_CONNECT*>(m_connect)->Interface.Id = looped ? 1 : 0;
  kv::ks::KsBackend* backend = g.backend;
  if (backend == nullptr || m_filter == nullptr) return FALSE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = backend->CreatePin(m_filter->GetHandle(), reinterpret_cast<KSPIN_CONNECT*>(m_connect),
                                         0xC0000000, &handle);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  m_handle = handle;
  return TRUE;
}

ULONG CKsPin::GetFramingSize() {
  KSALLOCATOR_FRAMING framing{};
  if (GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, &framing, sizeof(framing)))
    return framing.FrameSize;
  KSALLOCATOR_FRAMING_EX extended{};
  if (GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, &extended, sizeof(extended)))
    return extended.FramingItem[0].FramingRange.Range.MinFrameSize;
  return 0;
}

BOOL CKsPin::AllocPinBuffers(int engineFrames, int blockFrames, DWORD dataOffset) {
  m_dataOffset = dataOffset;
  if (m_dataFormat == nullptr || m_records == nullptr) return FALSE;
  KSALLOCATOR_FRAMING framing{};
  KSALLOCATOR_FRAMING_EX extended{};
  DWORD granule = 0;
  if (GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, &framing, sizeof(framing)))
    granule = framing.FrameSize;
  else if (GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, &extended,
                       sizeof(extended)))
    granule = extended.FramingItem[0].FramingRange.Range.MinFrameSize;
  else
    return FALSE;
  if (granule == 0) granule = 1;
  const DWORD align = m_dataFormat->WaveFormatEx.nBlockAlign;
  m_bufferSize = RoundUp(align * static_cast<DWORD>(engineFrames), granule);
  DWORD size = RoundUp(align * static_cast<DWORD>(blockFrames), granule);
  if (size < m_bufferSize) size = m_bufferSize;
  size = RoundUp(size + dataOffset, 4096);
  for (int i = 0; i < m_bufferCount; ++i) {
    auto* memory = static_cast<BYTE*>(std::calloc(1, size));
    if (memory == nullptr) return FALSE;
    m_records[i].data = memory + dataOffset;
  }
  // The kernel side lays its stream out as these buffers.
  return g.backend != nullptr && g.backend->SetBuffers(m_handle, static_cast<ULONG>(m_bufferCount), m_bufferSize);
}

void CKsPin::Close() {
  if (!IsValid()) return;
  SetState(KSSTATE_STOP);
  WaitAllBuffersDone(2000);
  for (int i = 0; i < m_bufferCount && m_records != nullptr; ++i) {
    if (m_records[i].overlapped.hEvent != nullptr) CloseHandle(m_records[i].overlapped.hEvent);
    m_records[i].overlapped.hEvent = nullptr;
    if (m_records[i].data != nullptr) std::free(m_records[i].data - m_dataOffset);
    m_records[i].data = nullptr;
  }
  if (g.backend != nullptr) g.backend->Close(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  m_dataOffset = 0;
}

BOOL CKsPin::SetState(ULONG state) {
  if (state > KSSTATE_RUN || !IsValid()) return FALSE;
  m_state = state;
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  ULONG value = state;
  return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &value, sizeof(value), nullptr);
}

BOOL CKsPin::Stream(int index, DWORD code, ULONG used, ULONG options) {
  if (index < 0 || index >= m_bufferCount || m_records == nullptr) return FALSE;
  KsBufferRecord& record = m_records[index];
  record.header = KSSTREAM_HEADER{};
  record.header.Size = 48;
  record.header.Data = record.data;
  record.header.FrameExtent = m_bufferSize;
  record.header.DataUsed = used;
  record.header.PresentationTime.Numerator = 1;
  record.header.PresentationTime.Denominator = 1;
  record.header.OptionsFlags = options;
  record.doneTaken = 0;
  ResetEvent(record.overlapped.hEvent);
  if (DeviceIoControl(m_handle, code, nullptr, 0, &record.header, sizeof(record.header), nullptr,
                      &record.overlapped))
    return TRUE;
  return GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING) ? TRUE : FALSE;
}

BOOL CKsPin::WriteData(int index) {
  return Stream(index, IOCTL_KS_WRITE_STREAM, m_bufferSize,
                m_looped ? KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA : KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM);
}

BOOL CKsPin::ReadData(int index) {
  return Stream(index, IOCTL_KS_READ_STREAM, 0, m_looped ? KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA : 0);
}

BOOL CKsPin::IsBufferDone(int index) { return WaitBufferDone(0, index); }

BOOL CKsPin::WaitBufferDone(DWORD timeoutMs, int index) {
  if (index < 0 || index >= m_bufferCount || m_records == nullptr) return FALSE;
  HANDLE event = m_records[index].overlapped.hEvent;
  return event != nullptr && WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

BOOL CKsPin::WaitAllBuffersDone(DWORD timeoutMs) {
  for (int i = 0; i < m_bufferCount; ++i) {
    if (!WaitBufferDone(timeoutMs, i)) return FALSE;
  }
  return TRUE;
}

KSSTREAM_HEADER* CKsPin::GetStreamHeader(int index) {
  if (index < 0 || index >= m_bufferCount || m_records == nullptr) return nullptr;
  return &m_records[index].header;
}

CPCMAudioPin::CPCMAudioPin(CKsFilter* filter, ULONG pinId) : CKsPin(filter, pinId) {
  m_connect = static_cast<BYTE*>(std::calloc(1, kKsConnectSize));
  if (m_connect != nullptr)
    m_dataFormat = reinterpret_cast<KSDATAFORMAT_WAVEFORMATEX*>(m_connect + sizeof(KSPIN_CONNECT));
  CPCMAudioPin::SetupConnect();
}

BOOL CPCMAudioPin::SetupConnect() {
  if (m_connect == nullptr) return FALSE;
  std::memset(m_connect, 0, sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT));
  auto* connect = reinterpret_cast<KSPIN_CONNECT*>(m_connect);
  connect->Interface = {KSINTERFACESETID_Standard, 0, 0};
  connect->Medium = {KSMEDIUMSETID_Standard, 0, 0};
  connect->PinId = m_pinId;
  connect->Priority = {0x40000000, 1};
  KSDATAFORMAT& format = m_dataFormat->DataFormat;
  format.FormatSize = sizeof(KSDATAFORMAT_WAVEFORMATEX);
  format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  return TRUE;
}

BOOL CPCMAudioPin::SetFormat(const WAVEFORMATEX* format) {
  if (format == nullptr || m_connect == nullptr) return FALSE;
  std::memcpy(&m_dataFormat->WaveFormatEx, format, sizeof(WAVEFORMATEX));
  return TRUE;
}

BOOL CPCMAudioPin::GetAudioPosition(KSAUDIO_POSITION* position) {
  if (position == nullptr) return FALSE;
  if (!GetProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, position, sizeof(*position))) return FALSE;
  m_position = *position;
  return TRUE;
}
