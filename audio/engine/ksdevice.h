// The engine's object layer over kernel streaming: the layer's start and stop, the filter lists,
// synchronous requests through a pool of 16 events, filters with their viable PCM pins, and pins
// that stream buffers with overlapped requests. The kernel side is platform/media/ks.
#pragma once

#include <functional>

#include "base/collections.h"
#include "platform/media/ks/ks.h"

// Capability bits of a PCM pin.
constexpr DWORD KS_CAP_8BIT = 0x1;
constexpr DWORD KS_CAP_16BIT = 0x2;
constexpr DWORD KS_CAP_20BIT = 0x4;
constexpr DWORD KS_CAP_22BIT = 0x8;
constexpr DWORD KS_CAP_24BIT = 0x10;
constexpr DWORD KS_CAP_32BIT = 0x20;
constexpr DWORD KS_CAP_8000 = 0x100;
constexpr DWORD KS_CAP_11025 = 0x200;
constexpr DWORD KS_CAP_16000 = 0x400;
constexpr DWORD KS_CAP_22050 = 0x800;
constexpr DWORD KS_CAP_32000 = 0x1000;
constexpr DWORD KS_CAP_44100 = 0x2000;
constexpr DWORD KS_CAP_48000 = 0x4000;
constexpr DWORD KS_CAP_96000 = 0x8000;
constexpr DWORD KS_CAP_MONO = 0x10000;
constexpr DWORD KS_CAP_STEREO = 0x20000;
constexpr DWORD KS_CAP_QUAD = 0xC0000;
constexpr DWORD KS_CAP_SURROUND = 0x100000;
constexpr DWORD KS_CAP_7_1 = 0x200000;

// A sub-format of the wave-format-tag family (the base with any tag in its first two bytes).
bool KsIsWaveTagSubFormat(const GUID& format);
// Visits each data range of a multiple-item answer (with its own size), bounded by the answer.
void KsForEachRange(const KSMULTIPLE_ITEM* item, const std::function<void(const KSDATARANGE_AUDIO&, ULONG)>& visit);

// The bits a range adds, and the bits a wave format asks for.
DWORD KsRangeCapabilities(const KSDATARANGE_AUDIO& range);
DWORD KsFormatRequest(const WAVEFORMATEX& format);

class CKsPin;

class CKsIrpTarget {
 public:
  BOOL GetProperty(const GUID& set, ULONG id, void* buffer, ULONG size);
  HANDLE GetHandle() const { return m_handle; }
  BOOL IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

 protected:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

class CKsFilter : public CKsIrpTarget {
 public:
  CKsFilter(const char* devicePath, const char* friendlyName);
  virtual ~CKsFilter();
  virtual void DestroyLists();
  virtual BOOL EnumeratePins();

  BOOL Open();
  void Close();
  BOOL GetPinProperty(ULONG pinId, const GUID& set, ULONG id, void* buffer, ULONG size);
  // The item is freed with std::free.
  BOOL GetPinPropertyMulti(ULONG pinId, const GUID& set, ULONG id, KSMULTIPLE_ITEM** item);
  void ClassifyPins();

  const char* GetDevicePath() const { return m_devicePath; }
  const char* GetFriendlyName() const { return m_friendlyName; }
  DWORD GetLastError() const { return m_lastError; }

  KVArray<CKsPin*> m_pins{16};
  KVArray<CKsPin*> m_renderSinkPins{16};
  KVArray<CKsPin*> m_renderSourcePins{16};
  KVArray<CKsPin*> m_capturePins{16};
  KVArray<CKsPin*> m_captureSourcePins{16};
  CKsPin* m_renderPin = nullptr;
  CKsPin* m_capturePin = nullptr;

 protected:
  char m_devicePath[260] = {};
  char m_friendlyName[260] = {};
  DWORD m_lastError = 0;
};

class CPCMAudioFilter : public CKsFilter {
 public:
  using CKsFilter::CKsFilter;
  BOOL EnumeratePins() override;
  CKsPin* FindPinForFormat(KVArray<CKsPin*>& list, const WAVEFORMATEX* format);
  BOOL CreateRenderPin(const WAVEFORMATEX* format, int buffers, int engineFrames, int blockFrames, BOOL looped,
                       DWORD dataOffset);
  BOOL CreateCapturePin(const WAVEFORMATEX* format, int buffers, int engineFrames, int blockFrames, DWORD dataOffset);

 private:
  BOOL CreatePin(KVArray<CKsPin*>& list, CKsPin** chosen, const WAVEFORMATEX* format, int buffers, int engineFrames,
                 int blockFrames, BOOL looped, DWORD dataOffset);
};

struct KsBufferRecord {
  BYTE* data;
  KSSTREAM_HEADER header;
  OVERLAPPED overlapped;
  // The time the buffer was found back, read once for all the pairs of the pin (coreks.cpp), and
  // how many of them took it since.
  DWORD doneMs;
  int doneTaken;
};

class CKsPin : public CKsIrpTarget {
 public:
  CKsPin(CKsFilter* filter, ULONG pinId);
  virtual ~CKsPin();
  virtual BOOL SetupConnect();

  BOOL Instantiate(int buffers, BOOL looped);
  BOOL AllocPinBuffers(int engineFrames, int blockFrames, DWORD dataOffset);
  void Close();
  BOOL SetState(ULONG state);
  BOOL WriteData(int index);
  BOOL ReadData(int index);
  BOOL IsBufferDone(int index);
  BOOL WaitBufferDone(DWORD timeoutMs, int index);
  BOOL WaitAllBuffersDone(DWORD timeoutMs);
  KSSTREAM_HEADER* GetStreamHeader(int index);
  // The frame size of the allocator framing, else the extended framing's minimum; 0 when neither
  // is answered.
  ULONG GetFramingSize();

  CKsFilter* m_filter;
  ULONG m_pinId;
  ULONG m_dataFlow = 0;
  ULONG m_communication = 0;
  ULONG m_state = KSSTATE_STOP;
  BYTE* m_connect = nullptr;  // KSPIN_CONNECT + KSDATAFORMAT_WAVEFORMATEX
  KSDATAFORMAT_WAVEFORMATEX* m_dataFormat = nullptr;
  DWORD m_bufferSize = 0;
  KsBufferRecord* m_records = nullptr;
  int m_bufferCount = 0;
  BOOL m_looped = FALSE;
  int m_openCount = 0;
  int m_writeRound = 0;
  DWORD m_dataOffset = 0;

 private:
  void DropEvents();
  BOOL Stream(int index, DWORD code, ULONG used, ULONG options);
};

class CPCMAudioPin : public CKsPin {
 public:
  CPCMAudioPin(CKsFilter* filter, ULONG pinId);
  BOOL SetupConnect() override;
  BOOL SetFormat(const WAVEFORMATEX* format);
  BOOL GetAudioPosition(KSAUDIO_POSITION* position);

  KSAUDIO_POSITION m_position{};
  DWORD m_caps = 0;
};

constexpr int kKsConnectSize = sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT_WAVEFORMATEX);

// A list of filters that owns them.
class CKsFilterList {
 public:
  ~CKsFilterList();
  KVArray<CKsFilter*> m_filters{16};
};

BOOL StartKs();
void StopKs();
HRESULT GetKsFilterLists(CKsFilterList** render, CKsFilterList** capture);
HRESULT BuildFilterList(CKsFilterList** list, const GUID& category);
BOOL EnumerateKsFilters(CKsFilterList* list, const GUID* categories, int count);
BOOL SyncIoctl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
