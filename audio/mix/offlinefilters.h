// The three-filter graphs of offline processing through effect plug-ins: a source filter
// (CPlugInSrc) that pushes buffers read from an audio source (one clip, or the stereo mix of
// tracks), the plug-in in the middle, and a render filter (CPlugInDst) that converts what
// arrives and appends it to new temporary "FX" wave files. RunOfflineGraph drives such a graph
// on the caller's thread: it runs the graph, pushes buffer after buffer while reporting
// progress, and stops the graph when the source is exhausted.
//
// Locks: the source stream's lock before the source filter's state lock; the render filter's
// lock alone. Everything runs on the thread that pushes.
#pragma once

#include <memory>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "audio/mix/audmixer.h"
#include "base/collections.h"
#include "platform/media/baseclasses.h"

class CAudDocument;
class CAudTrack;
class CFileRef;


// ---- media types ---------------------------------------------------------------------------

// E_INVALIDARG unless an uncompressed fixed-size audio type carries 16-bit PCM, or 32-bit float
// when allowFloat is set.
HRESULT CheckMediaType(const CMediaType* type, BOOL allowFloat);
HRESULT InitMediaType16PCM(long sampleRate, int channels, CMediaType* type, WAVEFORMATEX* format);
HRESULT InitMediaType32Float(long sampleRate, int channels, CMediaType* type, WAVEFORMATEX* format);
// 16-bit PCM for 16 bits, else 32-bit float.
HRESULT InitMediaTypeForBits(long sampleRate, int channels, int bits, CMediaType* type, WAVEFORMATEX* format);
HRESULT SetWaveMediaType(CMediaType* type, const WAVEFORMATEX* format);

// ---- audio sources -------------------------------------------------------------------------

class CAudioSource {
 public:
  CAudioSource() = default;
  CAudioSource(const CAudioSource& other) = default;
  CAudioSource& operator=(const CAudioSource& other) = default;
  virtual ~CAudioSource() = default;

  // The frames [from, to) as 16-bit interleaved samples, or as floats (full scale 1.0).
  virtual BOOL GetWaveData(long from, long to, char* out) = 0;
  virtual BOOL GetWaveDataFloat(long from, long to, float* out) = 0;
  virtual int GetNumChannels() const = 0;

  // The voices and the poly mode the mix source's mixer gets.
  static int getHardwareVoices();
  static int getHardwarePolyphony();

  long start = 0;
  long end = 0;
  long length = 0;
};

// One clip; positions within the clip.
class CAudioEventSource final : public CAudioSource {
 public:
  // length -1: the clip's duration.
  CAudioEventSource(CAudEvent* clip, long length);
  BOOL GetWaveData(long from, long to, char* out) override;
  BOOL GetWaveDataFloat(long from, long to, float* out) override;
  int GetNumChannels() const override;
  CAudEvent* GetEvent() const { return m_clip; }

 private:
  CAudEvent* m_clip;
};

// The stereo mix of tracks through the engine's voice mixer; positions on the track time line.
class CAudioStereoMixSource final : public CAudioSource {
 public:
  CAudioStereoMixSource(CAudTrack* first, CAudTrack* second, long from, long to, long bufferBytes);
  CAudioStereoMixSource(CDict<int, CAudTrack*>* tracks, long from, long to, long bufferBytes);
  ~CAudioStereoMixSource() override;
  BOOL GetWaveData(long from, long to, char* out) override;
  BOOL GetWaveDataFloat(long from, long to, float* out) override;
  int GetNumChannels() const override { return 2; }

 private:
  void Make(long from, long to, long bufferBytes);
  CDict<int, CAudTrack*> m_tracks;
  CAudMixer::TrackDict m_engineTracks;
  std::unique_ptr<CAudMixer> m_mixer;
  long m_bufferBytes = 32768;
};

// ---- source filter -------------------------------------------------------------------------

class ISourceAdvise {
 public:
  virtual void OnFramesPushed(long frames) = 0;

 protected:
  ~ISourceAdvise() = default;
};

class CPlugInSrc;

class CPlugInSrcStream final : public CBaseOutputPin {
 public:
  CPlugInSrcStream(HRESULT* result, CBaseFilter* filter, WAVEFORMATEX* format, long bufferBytes);

  const WAVEFORMATEX* GetWaveFormat() const { return &m_format; }
  void SetWaveFormat(const WAVEFORMATEX* format);
  // The source's channel count differs from the stream's.
  BOOL GetChannelConvert() const;
  BOOL IsConnected() const { return m_connected; }
  void SetConnected(BOOL connected) { m_connected = connected; }
  void SetAdvise(ISourceAdvise* advise) { m_advise = advise; }
  CAudioSource* GetSource() const { return m_source; }
  void SetSourceData(CAudioSource* source, long from, long to);
  // One buffer of the source downstream; S_FALSE once the range is done.
  HRESULT PushBuffer();
  // Delivers the caller's sample, folded or expanded to the stream's channels (expansion goes
  // through scratch, which holds twice the sample's data).
  HRESULT PushBuffer(IMediaSample* sample, short* scratch);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT BreakConnect() override;

 private:
  CCritSec m_streamLock;
  WAVEFORMATEX m_format{};
  long m_start = 0, m_position = 0, m_end = 0;
  CAudioSource* m_source = nullptr;
  ISourceAdvise* m_advise = nullptr;
  long m_bufferBytes;
  BOOL m_connected = FALSE;
  BOOL m_discontinuity = TRUE;
};

class CPlugInSrc final : public CBaseFilter {
 public:
  CPlugInSrc(IUnknown* outer, long* result, WAVEFORMATEX* format, long bufferBytes);
  ~CPlugInSrc() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  CPlugInSrcStream* GetStream() const { return m_stream.get(); }
  CCritSec* GetStateLock() { return &m_stateLock; }

 private:
  CCritSec m_stateLock;
  std::unique_ptr<CPlugInSrcStream> m_stream;
};

// ---- render filter -------------------------------------------------------------------------

class CPlugInDst;

class CPlugInDstPin final : public CBaseInputPin {
 public:
  CPlugInDstPin(CPlugInDst* filter, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  CPlugInDst* m_owner;
};

class CPlugInDst final : public CBaseFilter {
 public:
  enum EInterleave { kMono = 0, kStereo = 1 };

  CPlugInDst(IUnknown* outer, long* result, CAudDocument* document);
  ~CPlugInDst() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  void SetSourceData(CAudioSource* source, long from, long to);
  // New "FX" files for the references not given (mono and stereo at the output bit depth).
  HRESULT InitFileRefs(CFileRef* mono, CFileRef* stereo);
  // Writes out what waits for the files; they stay open for more.
  HRESULT FlushFileRefs();
  // Ends the writing: written files are opened for reading, unwritten ones go with their last
  // reference.
  HRESULT ReopenFileRefs();
  CFileRef* GetFileRef(int index) const { return index == 0 || index == 1 ? m_files[index] : nullptr; }
  long GetWriteCount(EInterleave index) const { return m_written[index]; }
  int GetRenderChannels() const { return m_format.nChannels; }
  int GetEventChannels() const { return m_channelConvert ? 3 - m_format.nChannels : m_format.nChannels; }
  void SetOutBitDepth(int bits) { m_outBits = bits; }
  int GetOutBitDepth() const { return m_outBits; }
  void SetChannelConvert(BOOL convert) { m_channelConvert = convert; }
  BOOL GetChannelConvert() const { return m_channelConvert; }

  HRESULT CheckMediaType(const CMediaType* type);
  HRESULT SetMediaType(const CMediaType* type);
  HRESULT DoRenderSample(IMediaSample* sample);

 private:
  friend class CPlugInDstPin;
  HRESULT allocMemory();
  void freeMemory();
  HRESULT convertAndWrite(char* data, long frames);
  // Appends to the file's write-behind block, writing the block out when it is full (or when
  // asked: all); FALSE on a short write.
  BOOL Append(int index, const char* data, long frames, bool flush);
  void SetWaveFormat(const WAVEFORMATEX* format) { m_format = *format; }
  HRESULT Abort(HRESULT hr);

  CCritSec m_lock;
  CCritSec m_renderLock;
  std::unique_ptr<CPlugInDstPin> m_pin;
  CAudDocument* m_document;
  WAVEFORMATEX m_format{};
  CFileRef* m_files[2] = {nullptr, nullptr};
  long m_written[2] = {0, 0};
  long m_start = 0, m_position = 0, m_end = 0;
  CAudioSource* m_source = nullptr;
  BOOL m_channelConvert = FALSE;
  int m_outBits = 16;
  std::unique_ptr<char[]> m_work1, m_work2;
  // Output collected per file and written in large blocks: one write per block, not per sample.
  std::vector<char> m_pending[2];
  long m_work1Bytes = 0, m_work2Bytes = 0;
};

// ---- light sample and run loop -------------------------------------------------------------

// A sample over the caller's memory, living on the caller's stack; not reference counted.
class CBufMediaSample final : public IMediaSample {
 public:
  CBufMediaSample() = default;
  CBufMediaSample(const CBufMediaSample& other) = default;
  void SetPointer(BYTE* pointer, long size) {
    m_pointer = pointer;
    m_size = size;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override { return m_size; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT IsSyncPoint() override { return S_FALSE; }
  HRESULT SetSyncPoint(BOOL) override { return S_OK; }
  HRESULT IsPreroll() override { return S_FALSE; }
  HRESULT SetPreroll(BOOL) override { return S_OK; }
  LONG GetActualDataLength() override { return m_size; }
  HRESULT SetActualDataLength(LONG) override { return S_OK; }
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT IsDiscontinuity() override { return m_discontinuity ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL discontinuity) override {
    m_discontinuity = discontinuity;
    return S_OK;
  }
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

 private:
  BYTE* m_pointer = nullptr;
  long m_size = 0;
  BOOL m_discontinuity = FALSE;
};

// Waits up to the time-out for one graph event: the posted code of an error or user abort (the
// graph stopped), else 0.
HRESULT WaitGraphEvent(IMediaEvent* events, IMediaControl* control, long timeoutMs);
// Runs the graph and pushes the source's range through it; S_FALSE when done, the last push's
// result after a cancel, or the failure.
HRESULT RunOfflineGraph(CPlugInSrc* source, CAudProgress* progress, IMediaControl* control, IMediaEvent* events,
                        long* done, long total);
