#include "platform/media/ks/ks.h"

#include <jack/jack.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/media/jack/clientopen.h"
#include "platform/media/ks/alsaks.h"
#include "platform/media/ks/fakeks.h"
#include "platform/win/sync.h"

namespace {
constexpr GUID MakeGuid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint8_t d0, std::uint8_t d1,
                        std::uint8_t d2, std::uint8_t d3, std::uint8_t d4, std::uint8_t d5, std::uint8_t d6,
                        std::uint8_t d7) {
  return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}
std::atomic<kv::ks::KsBackend*> g_backend{nullptr};
}  // namespace

const GUID KSCATEGORY_AUDIO = MakeGuid(0x6994AD04, 0x93EF, 0x11D0, 0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
const GUID KSCATEGORY_RENDER = MakeGuid(0x65E8773E, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
const GUID KSCATEGORY_CAPTURE = MakeGuid(0x65E8773D, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
const GUID KSPROPSETID_Pin = MakeGuid(0x8C134960, 0x51AD, 0x11CF, 0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00);
const GUID KSPROPSETID_Connection = MakeGuid(0x1D58C920, 0xAC9B, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
const GUID KSPROPSETID_Audio = MakeGuid(0x45FFAAA0, 0x6E1B, 0x11D0, 0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
const GUID KSINTERFACESETID_Standard = MakeGuid(0x1A8766A0, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
const GUID KSMEDIUMSETID_Standard = MakeGuid(0x4747B320, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
const GUID KSDATAFORMAT_TYPE_AUDIO = MakeGuid(0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
const GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGuid(0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
const GUID KSDATAFORMAT_SUBTYPE_WAVEFORMATEX =
    MakeGuid(0x00000000, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
const GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX =
    MakeGuid(0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

namespace kv::ks {
KsBackend* CurrentBackend() { return g_backend.load(); }
void InstallBackend(KsBackend* backend) { g_backend.store(backend); }

namespace {
bool JackServerAnswers(const std::string& server) {
  jack_status_t status{};
  jack_client_t* client =
      kv::jack::OpenClient("kvksprobe", JackNoStartServer, &status, server.empty() ? nullptr : server.c_str());
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}
}  // namespace

KsBackend* ChooseBackend(const BackendKeys& keys) {
  if (keys.devices == "fakeks") {
    // One fake side per table, so that a layer started again on the same keys finds its own.
    // Never destroyed: they hold kernel-object handles, which may be gone by the time statics end.
    static std::mutex lock;
    static auto* fakes = new std::map<std::string, std::unique_ptr<FakeKsBackend>>();
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<FakeKsBackend>& fake = (*fakes)[keys.fakeCards];
    if (fake == nullptr) fake = std::make_unique<FakeKsBackend>(FakeCardsFromText(keys.fakeCards));
    fake->pinOpenMs = keys.fakePinOpenMs;
    return fake.get();
  }
  if (keys.devices != "ks" && (!keys.devices.empty() || JackServerAnswers(keys.jackServer))) return nullptr;
  static auto* cards = new AlsaKsBackend();
  return cards;
}
}  // namespace kv::ks

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     LPOVERLAPPED overlapped) {
  kv::ks::KsBackend* backend = kv::ks::CurrentBackend();
  if (backend == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return backend->Control(handle, code, in, inSize, out, outSize, returned, overlapped);
}

namespace kv::ks {

BOOL AnswerItems(const void* items, ULONG count, ULONG itemSize, void* out, DWORD outSize, DWORD* returned) {
  const DWORD need = sizeof(KSMULTIPLE_ITEM) + count * itemSize;
  if (returned != nullptr) *returned = need;
  if (out == nullptr || outSize == 0) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  if (outSize < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  KSMULTIPLE_ITEM head{need, count};
  std::memcpy(out, &head, sizeof(head));
  if (count > 0) std::memcpy(static_cast<BYTE*>(out) + sizeof(head), items, count * itemSize);
  return TRUE;
}

BOOL AnswerValue(const void* value, DWORD size, void* out, DWORD outSize, DWORD* returned) {
  if (out == nullptr || outSize < size) {
    if (returned != nullptr) *returned = size;
    SetLastError(out == nullptr ? ERROR_MORE_DATA : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, value, size);
  if (returned != nullptr) *returned = size;
  return TRUE;
}

KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate) {
  KSDATARANGE_AUDIO range{};
  range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  range.MaximumChannels = channels;
  range.MinimumBitsPerSample = minBits;
  range.MaximumBitsPerSample = maxBits;
  range.MinimumSampleFrequency = minRate;
  range.MaximumSampleFrequency = maxRate;
  return range;
}

BOOL AnswerPinProperty(const std::vector<PinLayout>& pins, const KSP_PIN& request, void* out, DWORD outSize,
                       DWORD* returned) {
  const ULONG id = request.Property.Id;
  if (id == KSPROPERTY_PIN_CTYPES) {
    ULONG count = static_cast<ULONG>(pins.size());
    return AnswerValue(&count, sizeof(count), out, outSize, returned);
  }
  if (request.PinId >= pins.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const PinLayout& pin = pins[request.PinId];
  switch (id) {
    case KSPROPERTY_PIN_DATAFLOW: return AnswerValue(&pin.dataFlow, sizeof(ULONG), out, outSize, returned);
    case KSPROPERTY_PIN_COMMUNICATION: return AnswerValue(&pin.communication, sizeof(ULONG), out, outSize, returned);
    case KSPROPERTY_PIN_INTERFACES: {
      KSIDENTIFIER item{pin.standardInterface ? KSINTERFACESETID_Standard : GUID_NULL, 0, 0};
      return AnswerItems(&item, 1, sizeof(item), out, outSize, returned);
    }
    case KSPROPERTY_PIN_MEDIUMS: {
      KSIDENTIFIER item{pin.standardMedium ? KSMEDIUMSETID_Standard : GUID_NULL, 0, 0};
      return AnswerItems(&item, 1, sizeof(item), out, outSize, returned);
    }
    case KSPROPERTY_PIN_DATARANGES:
      return AnswerItems(pin.ranges.data(), static_cast<ULONG>(pin.ranges.size()), sizeof(KSDATARANGE_AUDIO), out,
                         outSize, returned);
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
}

BOOL AnswerFraming(const PinLayout& pin, const KSPROPERTY& property, void* out, DWORD outSize, DWORD* returned) {
  if (property.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING && pin.framing != 0) {
    KSALLOCATOR_FRAMING framing{};
    framing.FrameSize = pin.framing;
    return AnswerValue(&framing, sizeof(framing), out, outSize, returned);
  }
  if (property.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX && pin.framingEx != 0) {
    KSALLOCATOR_FRAMING_EX framing{};
    framing.CountItems = 1;
    framing.FramingItem[0].FramingRange.Range.MinFrameSize = pin.framingEx;
    return AnswerValue(&framing, sizeof(framing), out, outSize, returned);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace kv::ks
