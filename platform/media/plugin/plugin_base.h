// Base classes plug-ins and the host's wrapper filter stand on (linked statically into each
// plug-in library): a one-in one-out transform filter, its in-place form, a media object with one
// input and one output stream, and the parameter set behind IMediaParams/IMediaParamInfo.
// Audio here is interleaved 32-bit float (format tag 3, or PCM subtype with 32 bits and tag 3).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/media/baseclasses.h"
#include "platform/media/plugin/inplacerun.h"
#include "platform/media/plugin/plugin.h"
#include "platform/win/streamgate.h"

namespace kv::plugin {

// Whether type is interleaved 32-bit float audio in a wave format block; channels/rate out.
bool IsFloatAudio(const AM_MEDIA_TYPE* type, WORD* channels = nullptr, DWORD* rate = nullptr);
// A float audio type of the given shape.
CMediaType FloatAudioType(WORD channels, DWORD rate);

class CTransformBase;
class CInPlaceTransformFilter;

// The input pin; of an in-place filter, also a stage of a host's in-place run.
class CTransformInputPin final : public CBaseInputPin, public IInPlaceStage {
 public:
  CTransformInputPin(CTransformBase* filter, CCritSec* lock, HRESULT* hr);
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBaseInputPin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBaseInputPin::AddRef(); }
  ULONG Release() override { return CBaseInputPin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  InPlaceStep PassInPlace(IMediaSample* sample, CStreamGate* joint) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;

 private:
  friend class CInPlaceTransformFilter;

  // One stage of PassInPlace.
  InPlaceStep PassOne(IMediaSample* sample, CStreamGate* joint);
  HRESULT Forward(IMediaSample* sample);
  // Receive while a state change holds the gate: waits for it.
  HRESULT ReceiveWaiting(IMediaSample* sample);

  CTransformBase* owner_;
  // The owner when it transforms in place: only then is the pin a stage.
  CInPlaceTransformFilter* inPlace_ = nullptr;
};

class CTransformOutputPin final : public CBaseOutputPin {
 public:
  CTransformOutputPin(CTransformBase* filter, CCritSec* lock, HRESULT* hr);
  // Only the input's type, and only once the input is connected.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  // Also finds out whether the pin after it is a joint of the host's.
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  // The connected joint's route; null when the pin after it is none. Read while streaming.
  InPlaceRoute* Route() const { return route_; }

 private:
  CTransformBase* owner_;
  IInPlaceJoint* joint_ = nullptr;
  InPlaceRoute* route_ = nullptr;
};

// A filter with one input pin "In" and one output pin "Out" of the same type. module, when
// given, counts a lock for the filter's life (the plug-in library must stay loaded).
class CTransformBase : public CBaseFilter {
 public:
  CTransformBase(const char* name, IUnknown* outer, REFCLSID clsid, kv::ModuleLockCount* module);
  ~CTransformBase() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // S_OK when the filter takes the type.
  virtual HRESULT CheckInputType(const CMediaType* type) = 0;
  // The output side; by default the input's type, as large buffers as upstream's.
  virtual HRESULT CheckOutputType(const CMediaType* type);
  virtual HRESULT GetOutputType(int position, CMediaType* type);
  virtual HRESULT SetOutputType(const CMediaType* type) { (void)type; return S_OK; }
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
  // The type was agreed (input connected) or dropped (type null).
  virtual HRESULT SetInputType(const CMediaType* type) { (void)type; return S_OK; }
  // One sample from upstream; deliver through Output().
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // Upstream ended; the default delivers end of stream.
  virtual HRESULT EndOfStream() { return output_.IsConnected() ? output_.DeliverEndOfStream() : S_OK; }
  // Streaming starts (pause from stopped) and stops.
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();

  CTransformInputPin* Input() { return &input_; }
  CTransformOutputPin* Output() { return &output_; }
  // Streaming calls pass it; starting and stopping the stream close it, so they never overlap a
  // Transform.
  CStreamGate* StreamGate() { return &stream_; }

 protected:
  CCritSec filterLock_;
  CStreamGate stream_;

 private:
  // Holds the plug-in library's lock until the pins are gone.
  class ModuleHold {
   public:
    explicit ModuleHold(kv::ModuleLockCount* module) : module_(module) {
      if (module_ != nullptr) module_->Lock();
    }
    ~ModuleHold() {
      if (module_ != nullptr) module_->Unlock();
    }
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

   private:
    kv::ModuleLockCount* module_;
  };
  ModuleHold module_;
  // Members rather than separate blocks: a block on its way reaches the next filter's pin in one
  // load less.
  HRESULT pinResult_ = S_OK;
  CTransformInputPin input_;
  CTransformOutputPin output_;
};

// Transforms each sample where it lies and passes it on: a read-only sample is copied into an
// output buffer first. Receive is the base's alone, so a host's in-place run does for the filter
// exactly what Receive would.
class CInPlaceTransformFilter : public CTransformBase {
 public:
  CInPlaceTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid, kv::ModuleLockCount* module);
  HRESULT Receive(IMediaSample* sample) final;
  // Changes the samples in place; S_FALSE keeps the sample from going on.
  virtual HRESULT Transform(IMediaSample* sample) = 0;

 private:
  friend class CTransformInputPin;

  // Receive up to the delivery: S_OK with *deliver set when the transformed block goes on.
  HRESULT Pass(IMediaSample* sample, bool* deliver);
  // A read-only sample: transformed in a copy.
  HRESULT ReceiveCopy(IMediaSample* sample);
};

// IPersistStream of a filter whose stored state starts with its software version: the number as
// 11 decimal digits and a blank, 12 UTF-16 characters (24 bytes), then the owner's data.
class CPersistStream : public IPersistStream {
 public:
  static constexpr ULONG kVersionBytes = 24;

  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // The stored form of a version, and its reading (E_FAIL for anything but 11 digits and a blank).
  static HRESULT WriteVersion(IStream* stream, DWORD version);
  static HRESULT ReadVersion(IStream* stream, DWORD* version);

 protected:
  ~CPersistStream() = default;
  virtual DWORD GetSoftwareVersion() { return 0; }
  virtual HRESULT WriteToStream(IStream* stream) = 0;
  virtual HRESULT ReadFromStream(IStream* stream) = 0;
  // Bytes after the version.
  virtual ULONG SizeMax() = 0;
  void SetDirty(bool dirty) { dirty_ = dirty; }
  // The version read by the last Load.
  DWORD FileVersion() const { return fileVersion_; }

 private:
  bool dirty_ = false;
  DWORD fileVersion_ = 0;
};

// Transforms each sample into a buffer of its own output allocator, in an output type of its own:
// the filter checks the pair of types and sizes the output buffers.
class CCopyTransformFilter : public CTransformBase {
 public:
  using CTransformBase::CTransformBase;
  HRESULT Receive(IMediaSample* sample) override;
  // Both types; S_OK when the filter turns the one into the other.
  virtual HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) = 0;
  HRESULT CheckOutputType(const CMediaType* type) override;
  HRESULT GetOutputType(int position, CMediaType* type) override = 0;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override = 0;
  // Fills out (times and flags already copied); S_FALSE keeps it from going on.
  virtual HRESULT Transform(IMediaSample* input, IMediaSample* output) = 0;
};

// ---- media objects ----

// A media object with one input and one output stream of the same float audio type. Input is
// held until ProcessOutput takes it; after Discontinuity the object may still give a tail
// (TailFrames) before it accepts input again.
class CMediaObjectBase : public kv::ComObject<IMediaObject> {
 public:
  CMediaObjectBase(IUnknown* outer, kv::ModuleLockCount* module) : ComObject(outer, module) {}
  ~CMediaObjectBase() override;

  HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) override;
  HRESULT GetInputStreamInfo(DWORD stream, DWORD* flags) override;
  HRESULT GetOutputStreamInfo(DWORD stream, DWORD* flags) override;
  HRESULT GetInputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) override;
  HRESULT GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) override;
  HRESULT SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) override;
  HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) override;
  HRESULT GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) override;
  HRESULT GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) override;
  HRESULT GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* maxLookahead, DWORD* alignment) override;
  HRESULT GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) override;
  HRESULT GetInputMaxLatency(DWORD stream, REFERENCE_TIME* latency) override;
  HRESULT SetInputMaxLatency(DWORD stream, REFERENCE_TIME latency) override;
  HRESULT Flush() override;
  HRESULT Discontinuity(DWORD stream) override;
  HRESULT AllocateStreamingResources() override;
  HRESULT FreeStreamingResources() override;
  HRESULT GetInputStatus(DWORD stream, DWORD* flags) override;
  HRESULT ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp,
                       REFERENCE_TIME timelength) override;
  HRESULT ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;
  HRESULT Lock(LONG lock) override;

 protected:
  // The type is usable (called with a float audio type).
  virtual bool AcceptsChannels(WORD channels) { (void)channels; return true; }
  // Resources for the agreed type (channels, rate); also called again after Flush.
  virtual HRESULT Prepare(WORD channels, DWORD rate) = 0;
  // Frames of input (null: silence of the tail) into out; frames counts both.
  virtual void Process(const float* in, float* out, DWORD frames, REFERENCE_TIME start) = 0;
  // Frames the object still gives after the input ended.
  virtual DWORD TailFrames() { return 0; }

  WORD Channels() const { return channels_; }
  DWORD Rate() const { return rate_; }
  CCritSec* ObjectLock() { return &lock_; }

 private:
  bool TypesSet() const { return inType_ != nullptr && outType_ != nullptr; }

  CCritSec lock_;
  std::unique_ptr<CMediaType> inType_;
  std::unique_ptr<CMediaType> outType_;
  WORD channels_ = 0;
  DWORD rate_ = 0;
  bool prepared_ = false;
  IMediaBuffer* pending_ = nullptr;  // held input
  DWORD pendingUsed_ = 0;            // bytes of it already processed
  REFERENCE_TIME pendingTime_ = 0;
  bool draining_ = false;
  DWORD tailLeft_ = 0;
  REFERENCE_TIME nextTime_ = 0;
};

// ---- parameters ----

// A plug-in's parameters: descriptions, values and envelopes in reference time, shared by
// IMediaParams and IMediaParamInfo. Not locked: the owner locks.
class ParamSet {
 public:
  explicit ParamSet(std::vector<MP_PARAMINFO> infos);

  DWORD Count() const { return DWORD(infos_.size()); }
  const MP_PARAMINFO& Info(DWORD i) const { return infos_[i]; }
  // The value at time t: the envelope segment covering t, else the last one ended before t, else
  // the set value.
  float ValueAt(DWORD i, REFERENCE_TIME t) const;
  // Whether parameter i has envelope segments; without any its value is the set one at every time.
  bool HasEnvelope(DWORD i) const { return !envelopes_[i].empty(); }
  // Without the owner's lock, for a streaming thread: parameter i's value when it has no envelope
  // (true), as of the last change made under the lock; false when it has one. Inline: it runs once
  // per block.
  bool FlatValue(DWORD i, float* v) const {
    const std::uint64_t word = flat_[i].load(std::memory_order_acquire);
    if ((word >> 32) != 0) return false;
    const auto bits = static_cast<std::uint32_t>(word);
    std::memcpy(v, &bits, sizeof bits);
    return true;
  }

  HRESULT GetParam(DWORD i, MP_DATA* v);
  HRESULT SetParam(DWORD i, MP_DATA v);
  HRESULT AddEnvelope(DWORD i, DWORD count, MP_ENVELOPE_SEGMENT* segments);
  HRESULT FlushEnvelope(DWORD i, REFERENCE_TIME start, REFERENCE_TIME end);
  HRESULT SetTimeFormat(GUID format, MP_TIMEDATA data);
  HRESULT GetParamCount(DWORD* n);
  HRESULT GetParamInfo(DWORD i, MP_PARAMINFO* info);
  HRESULT GetParamText(DWORD i, WCHAR** text);
  HRESULT GetNumTimeFormats(DWORD* n);
  HRESULT GetSupportedTimeFormat(DWORD i, GUID* format);
  HRESULT GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data);

 private:
  std::vector<MP_PARAMINFO> infos_;
  std::vector<float> values_;
  std::vector<std::vector<MP_ENVELOPE_SEGMENT>> envelopes_;
  // Per parameter: the value's bits, and bit 32 set while it has an envelope.
  std::unique_ptr<std::atomic<std::uint64_t>[]> flat_;
  void Publish(DWORD i);
};

}  // namespace kv::plugin

// The wrapper filter (CLSID_DMOWrapperFilter) as a new object for iid.
HRESULT CreateDMOWrapperFilter(IUnknown* outer, REFIID iid, void** ppv);
