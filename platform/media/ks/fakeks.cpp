#include "platform/media/ks/fakeks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace kv::ks {

namespace {
HANDLE NewToken() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

template <class Handles>
auto FindHandle(Handles& handles, HANDLE handle) {
  return std::find_if(handles.begin(), handles.end(), [&](const auto& entry) { return entry.first == handle; });
}
}  // namespace

std::vector<FakeFilterLayout> FakeCardsFromText(const std::string& text) {
  std::vector<FakeFilterLayout> cards;
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    std::vector<std::string> fields;
    std::stringstream parts(entry);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty()) continue;
    ULONG numbers[3] = {0, 0, 4608};
    bool read = true;
    for (size_t i = 1; i < fields.size(); ++i) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(fields[i].c_str(), &end, 10);
      read = read && !fields[i].empty() && *end == '\0' && value <= 0xFFFFFF;
      numbers[i - 1] = static_cast<ULONG>(value);
    }
    if (!read || (numbers[0] == 0 && numbers[1] == 0)) continue;
    FakeFilterLayout card{"fake" + std::to_string(cards.size()), fields[0], {KSCATEGORY_AUDIO}, {}};
    for (int side = 0; side < 2; ++side) {
      if (numbers[side] == 0) continue;
      card.categories.push_back(side == 0 ? KSCATEGORY_RENDER : KSCATEGORY_CAPTURE);
      PinLayout pin;
      pin.dataFlow = side == 0 ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
      pin.ranges.push_back(PcmRange(numbers[side], 16, 24, 8000, 96000));
      pin.framing = numbers[2];
      card.pins.push_back(std::move(pin));
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

FakeKsBackend::FakeKsBackend(std::vector<FakeFilterLayout> filters) : filters_(std::move(filters)) {}

FakeKsBackend::~FakeKsBackend() {
  ReleaseHeld();
  for (auto& [handle, index] : filterHandles_) CloseHandle(handle);
  for (auto& [handle, index] : pinHandles_) CloseHandle(handle);
}

BOOL FakeKsBackend::Load() { return loadable ? TRUE : FALSE; }

std::vector<DeviceInterface> FakeKsBackend::Interfaces(const GUID& category) {
  std::vector<DeviceInterface> list;
  for (const FakeFilterLayout& filter : filters_) {
    if (filter.categories.empty() || filter.categories.front() != category) continue;
    DeviceInterface device{filter.path, filter.name, {}};
    for (size_t i = 1; i < filter.categories.size(); ++i) device.aliases.emplace_back(filter.categories[i], kAliasActive);
    list.push_back(std::move(device));
  }
  return list;
}

HANDLE FakeKsBackend::OpenFilter(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < filters_.size(); ++i) {
    if (filters_[i].path != path) continue;
    HANDLE handle = NewToken();
    filterHandles_.emplace_back(handle, i);
    return handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

DWORD FakeKsBackend::CreatePin(HANDLE filter, const KSPIN_CONNECT* connect, DWORD, HANDLE* pin) {
  if (pinOpenMs > 0) Sleep(pinOpenMs);
  std::lock_guard<std::mutex> hold(lock_);
  ++createPinCalls;
  auto found = FindHandle(filterHandles_, filter);
  if (found == filterHandles_.end() || connect == nullptr || pin == nullptr) return ERROR_INVALID_HANDLE;
  if (refusePins) return ERROR_NOT_SUPPORTED;
  const FakeFilterLayout& layout = filters_[found->second];
  if (connect->PinId >= layout.pins.size()) return ERROR_INVALID_PARAMETER;
  Pin created;
  created.filter = found->second;
  created.pinId = connect->PinId;
  created.connect = *connect;
  std::memcpy(&created.format, reinterpret_cast<const BYTE*>(connect) + sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT),
              sizeof(WAVEFORMATEX));
  created.writes = layout.pins[connect->PinId].dataFlow == KSPIN_DATAFLOW_IN;
  HANDLE handle = NewToken();
  pinHandles_.emplace_back(handle, pins.size());
  pins.push_back(std::move(created));
  *pin = handle;
  return 0;
}

ptrdiff_t FakeKsBackend::PinIndex(HANDLE handle) const {
  auto found = FindHandle(pinHandles_, handle);
  return found != pinHandles_.end() ? static_cast<ptrdiff_t>(found->second) : -1;
}

void FakeKsBackend::Queue(Pin& pin, KSSTREAM_HEADER* header, OVERLAPPED* overlapped) {
  if (pin.queued == pin.ring.size()) {
    // Full: unroll the ring into one twice as large (a power of two, so a mask wraps it).
    std::vector<std::pair<KSSTREAM_HEADER*, OVERLAPPED*>> grown(std::max<size_t>(8, 2 * pin.ring.size()));
    for (size_t i = 0; i < pin.queued; ++i) grown[i] = pin.ring[(pin.head + i) & (pin.ring.size() - 1)];
    pin.ring.swap(grown);
    pin.head = 0;
  }
  pin.ring[(pin.head + pin.queued) & (pin.ring.size() - 1)] = {header, overlapped};
  ++pin.queued;
}

void FakeKsBackend::Dequeue(Pin& pin) {
  OVERLAPPED* overlapped = pin.ring[pin.head].second;
  pin.head = (pin.head + 1) & (pin.ring.size() - 1);
  --pin.queued;
  SetEvent(overlapped->hEvent);
}

void FakeKsBackend::HandBack(Pin& pin) {
  while (pin.queued > 0) Dequeue(pin);
}

BOOL FakeKsBackend::OnPin(Pin& pin, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                          OVERLAPPED* overlapped) {
  if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM) {
    if (out == nullptr || outSize < sizeof(KSSTREAM_HEADER) || overlapped == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Queue(pin, static_cast<KSSTREAM_HEADER*>(out), overlapped);
    ++pin.submitted;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSPROPERTY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& property = *static_cast<const KSPROPERTY*>(in);
  const FakePinLayout& layout = filters_[pin.filter].pins[pin.pinId];
  if (property.Set == KSPROPSETID_Connection && property.Id == KSPROPERTY_CONNECTION_STATE &&
      property.Flags == KSPROPERTY_TYPE_SET) {
    if (refuseStates || out == nullptr || outSize < sizeof(ULONG)) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    pin.state = *static_cast<const ULONG*>(out);
    pin.states.push_back(pin.state);
    if (pin.state == KSSTATE_STOP) {
      // Stopping hands every queued buffer back.
      HandBack(pin);
    }
    return TRUE;
  }
  if (property.Set == KSPROPSETID_Connection && (property.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING ||
                                                 property.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX))
    return AnswerFraming(layout, property, out, outSize, returned);
  if (property.Set == KSPROPSETID_Audio && property.Id == KSPROPERTY_AUDIO_POSITION) {
    KSAUDIO_POSITION position{pin.bytesDone, pin.bytesDone};
    return AnswerValue(&position, sizeof(position), out, outSize, returned);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL FakeKsBackend::Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD* returned, OVERLAPPED* overlapped) {
  std::lock_guard<std::mutex> hold(lock_);
  if (const ptrdiff_t pin = PinIndex(handle); pin >= 0)
    return OnPin(pins[static_cast<size_t>(pin)], code, in, inSize, out, outSize, returned, overlapped);
  auto filter = FindHandle(filterHandles_, handle);
  if (filter == filterHandles_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSP_PIN)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& request = *static_cast<const KSP_PIN*>(in);
  if (request.Property.Set != KSPROPSETID_Pin) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  BOOL ok = AnswerPinProperty(filters_[filter->second].pins, request, out, outSize, returned);
  if (!ok || !holdRequests || overlapped == nullptr) return ok;
  held_.push_back(overlapped->hEvent);
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL FakeKsBackend::Close(HANDLE handle) {
  std::lock_guard<std::mutex> hold(lock_);
  if (auto pin = FindHandle(pinHandles_, handle); pin != pinHandles_.end()) {
    Pin& closed = pins[pin->second];
    HandBack(closed);
    closed.open = false;
    pinHandles_.erase(pin);
  } else if (auto filter = FindHandle(filterHandles_, handle); filter != filterHandles_.end()) {
    filterHandles_.erase(filter);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

void FakeKsBackend::Step() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Pin& pin : pins) {
    if (!pin.open || pin.state != KSSTATE_RUN || pin.queued == 0) continue;
    KSSTREAM_HEADER* header = pin.ring[pin.head].first;
    auto* data = static_cast<BYTE*>(header->Data);
    if (pin.writes) {
      if (keepPlayed) pin.played.insert(pin.played.end(), data, data + header->DataUsed);
      pin.bytesDone += header->DataUsed;
    } else {
      const ULONG filled = captureLimit != 0 ? std::min(captureLimit, header->FrameExtent) : header->FrameExtent;
      for (ULONG i = 0; i < filled; ++i) data[i] = static_cast<BYTE>(pin.bytesDone + i);
      header->DataUsed = filled;
      pin.bytesDone += filled;
    }
    Dequeue(pin);
  }
}

size_t FakeKsBackend::HeldCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return held_.size();
}

size_t FakeKsBackend::QueuedCount(size_t pin) {
  std::lock_guard<std::mutex> hold(lock_);
  return pin < pins.size() ? pins[pin].queued : 0;
}

int FakeKsBackend::SubmittedCount(size_t pin) {
  std::lock_guard<std::mutex> hold(lock_);
  return pin < pins.size() ? pins[pin].submitted : 0;
}

void FakeKsBackend::ReleaseHeld() {
  std::vector<HANDLE> held;
  {
    std::lock_guard<std::mutex> hold(lock_);
    held.swap(held_);
  }
  for (HANDLE event : held) SetEvent(event);
}

}  // namespace kv::ks
