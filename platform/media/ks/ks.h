// Kernel-streaming device access: the request records, identifiers and control codes the engine's
// device model sends, and the back end that answers them (device interfaces by category, filter
// and pin handles, property and stream requests). Stream requests complete by signalling the
// event of the request's OVERLAPPED record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/mediaapi.h"
#include "platform/win/types.h"

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

constexpr LONG ERROR_IO_PENDING = 997;
constexpr LONG ERROR_BAD_FORMAT = 11;

constexpr DWORD IOCTL_KS_PROPERTY = 0x2F0003;
constexpr DWORD IOCTL_KS_WRITE_STREAM = 0x2F8013;
constexpr DWORD IOCTL_KS_READ_STREAM = 0x2F4017;

constexpr ULONG KSPROPERTY_TYPE_GET = 1;
constexpr ULONG KSPROPERTY_TYPE_SET = 2;

// Pin properties.
constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
constexpr ULONG KSPROPERTY_PIN_INTERFACES = 5;
constexpr ULONG KSPROPERTY_PIN_MEDIUMS = 6;
constexpr ULONG KSPROPERTY_PIN_COMMUNICATION = 7;
// Connection properties.
constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;
constexpr ULONG KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 4;
constexpr ULONG KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX = 10;
// Audio properties.
constexpr ULONG KSPROPERTY_AUDIO_POSITION = 5;

constexpr ULONG KSPIN_DATAFLOW_IN = 1;
constexpr ULONG KSPIN_DATAFLOW_OUT = 2;
constexpr ULONG KSPIN_COMMUNICATION_SINK = 1;
constexpr ULONG KSPIN_COMMUNICATION_SOURCE = 2;
constexpr ULONG KSPIN_COMMUNICATION_BOTH = 3;

enum KSSTATE : ULONG { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };

constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x200;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA = 0x80000000;

extern const GUID KSCATEGORY_AUDIO;
extern const GUID KSCATEGORY_RENDER;
extern const GUID KSCATEGORY_CAPTURE;
extern const GUID KSPROPSETID_Pin;
extern const GUID KSPROPSETID_Connection;
extern const GUID KSPROPSETID_Audio;
extern const GUID KSINTERFACESETID_Standard;
extern const GUID KSMEDIUMSETID_Standard;
extern const GUID KSDATAFORMAT_TYPE_AUDIO;
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern const GUID KSDATAFORMAT_SUBTYPE_WAVEFORMATEX;  // the base of the wave-format-tag sub-formats
extern const GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;

struct KSPROPERTY {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
using KSIDENTIFIER = KSPROPERTY;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;
static_assert(sizeof(KSPROPERTY) == 24);

struct KSP_PIN {
  KSPROPERTY Property;
  ULONG PinId;
  ULONG Reserved;
};

struct KSMULTIPLE_ITEM {
  ULONG Size;
  ULONG Count;
};

struct KSDATAFORMAT {
  ULONG FormatSize;
  ULONG Flags;
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
static_assert(sizeof(KSDATAFORMAT) == 64);

struct KSDATARANGE_AUDIO {
  KSDATARANGE DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
};
static_assert(sizeof(KSDATARANGE_AUDIO) == 84);

struct KSPRIORITY {
  ULONG PriorityClass;
  ULONG PrioritySubClass;
};

#pragma pack(push, 1)
// The pin-to handle is an opaque 32-bit id, as the record's stored width has it.
struct KSPIN_CONNECT {
  KSPIN_INTERFACE Interface;
  KSPIN_MEDIUM Medium;
  ULONG PinId;
  ULONG PinToHandle;
  KSPRIORITY Priority;
};
struct KSDATAFORMAT_WAVEFORMATEX {
  KSDATAFORMAT DataFormat;
  WAVEFORMATEX WaveFormatEx;
};
#pragma pack(pop)
static_assert(sizeof(KSPIN_CONNECT) == 64);
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEX) == 82);

struct KSTIME {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
};

struct KSSTREAM_HEADER {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  void* Data;
  ULONG OptionsFlags;
};

struct KSALLOCATOR_FRAMING {
  ULONG OptionsFlags;
  ULONG PoolType;
  ULONG Frames;
  ULONG FrameSize;
  ULONG FileAlignment;
  ULONG Reserved;
};
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24);

struct KS_FRAMING_RANGE {
  ULONG MinFrameSize;
  ULONG MaxFrameSize;
  ULONG Stepping;
};
struct KS_FRAMING_RANGE_WEIGHTED {
  KS_FRAMING_RANGE Range;
  ULONG InPlaceWeight;
  ULONG NotInPlaceWeight;
};
struct KS_FRAMING_ITEM {
  GUID MemoryType;
  GUID BusType;
  ULONG MemoryFlags;
  ULONG BusFlags;
  ULONG Flags;
  ULONG Frames;
  ULONG FileAlignment;
  ULONG MemoryTypeWeight;
  KS_FRAMING_RANGE PhysicalRange;
  KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
struct KS_COMPRESSION {
  ULONG RatioNumerator;
  ULONG RatioDenominator;
  ULONG RatioConstantMargin;
};
struct KSALLOCATOR_FRAMING_EX {
  ULONG CountItems;
  ULONG PinFlags;
  KS_COMPRESSION OutputCompression;
  ULONG PinWeight;
  KS_FRAMING_ITEM FramingItem[1];
};
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112);

struct KSAUDIO_POSITION {
  ULONGLONG PlayOffset;
  ULONGLONG WriteOffset;
};

namespace kv::ks {

// One device interface of a category, as the setup functions list it.
struct DeviceInterface {
  std::string path;
  std::string friendlyName;
  // The other categories this device is also an interface of, with their alias flags
  // (0 = not an alias; 1 active; 4 removed).
  std::vector<std::pair<GUID, DWORD>> aliases;
};

constexpr DWORD kAliasActive = 1;
constexpr DWORD kAliasRemoved = 4;

// The kernel side. Handles are kernel-object handles of this process.
class KsBackend {
 public:
  virtual ~KsBackend() = default;
  // Binds what the back end needs (its libraries); FALSE when they cannot be had.
  virtual BOOL Load() = 0;
  virtual void Unload() = 0;
  virtual std::vector<DeviceInterface> Interfaces(const GUID& category) = 0;
  // INVALID_HANDLE_VALUE with the last error set on failure.
  virtual HANDLE OpenFilter(const std::string& path) = 0;
  // 0 on success, else an error code.
  virtual DWORD CreatePin(HANDLE filter, const KSPIN_CONNECT* connect, DWORD access, HANDLE* pin) = 0;
  // As DeviceIoControl on an overlapped handle: FALSE with ERROR_IO_PENDING means the request
  // completes later by signalling overlapped->hEvent.
  virtual BOOL Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned, OVERLAPPED* overlapped) = 0;
  virtual BOOL Close(HANDLE handle) = 0;
  // Told once a pin's stream buffers are laid out: `count` buffers of `bytes` each. FALSE when the
  // kernel side cannot stream in that layout.
  virtual BOOL SetBuffers(HANDLE /*pin*/, ULONG /*count*/, ULONG /*bytes*/) { return TRUE; }
};

// What a kernel side answers about one pin factory of a filter.
struct PinLayout {
  ULONG dataFlow = KSPIN_DATAFLOW_IN;
  ULONG communication = KSPIN_COMMUNICATION_SINK;
  bool standardInterface = true;
  bool standardMedium = true;
  std::vector<KSDATARANGE_AUDIO> ranges;
  ULONG framing = 0;    // allocator framing frame size; 0: the property is not answered
  ULONG framingEx = 0;  // minimum frame size of the extended framing; 0: not answered
};

// An audio data range for PCM.
KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate);

// Answers of property requests, as a kernel side writes them: a plain value, a multiple-item list
// (its size alone when no output is given), a pin property of a filter from its pins' layouts,
// and a pin's framing request from its layout (FALSE with ERROR_NOT_SUPPORTED when not answered).
BOOL AnswerValue(const void* value, DWORD size, void* out, DWORD outSize, DWORD* returned);
BOOL AnswerItems(const void* items, ULONG count, ULONG itemSize, void* out, DWORD outSize, DWORD* returned);
BOOL AnswerPinProperty(const std::vector<PinLayout>& pins, const KSP_PIN& request, void* out, DWORD outSize,
                       DWORD* returned);
BOOL AnswerFraming(const PinLayout& pin, const KSPROPERTY& property, void* out, DWORD outSize, DWORD* returned);

// The back end the layer uses; null when none is installed. The caller keeps ownership.
KsBackend* CurrentBackend();
void InstallBackend(KsBackend* backend);

// AUD.INI's [Wave] keys that choose the kernel side.
struct BackendKeys {
  std::string devices;     // `Devices`
  std::string jackServer;  // `JackServer` (empty: the default server)
  std::string fakeCards;   // `FakeKsCards`, the fake side's cards (FakeCardsFromText)
  DWORD fakePinOpenMs = 0;  // `FakeKsOpenMsec`, how long the fake side takes to make a pin
};

// The kernel side the layer starts on: "ks" names the cards' hw devices, which are also chosen
// when no devices are named and no JACK server answers; "fakeks" names the fake side with the
// cards given; anything else leaves the layer without one (null). Chosen sides live as long as
// the process.
KsBackend* ChooseBackend(const BackendKeys& keys);

}  // namespace kv::ks

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     LPOVERLAPPED overlapped);
