// CAudioFileRenderer: the sink that writes what arrives into wave files instead of a device. An
// offline mixdown makes one per rendered bus; media import and the video graph end their decoding
// graphs with one. The owner gives the file format (word length, rate, one file per channel or
// not) and the names, runs the graph and takes the names back once the filter stopped.
//
// Its one input pin takes 32-bit float or 16-bit PCM at the destination's rate; the input decides
// the channel count. Files are written under a temporary name beside each destination and moved
// into place only when the owner takes a clean result (CommitDestFiles, GetFileName, or a reset
// that keeps the files), so a failed or thrown-away render never costs an existing file.
//
// Locks: the filter lock (shared with the pin) before the receive lock; the position lock alone.
// Graph control comes from the thread that drives the graph, samples from the upstream thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/audgraph.h"
#include "platform/media/baseclasses.h"

class CAudDocument;
class CAudioFileRenderer;
class CPosPassThru;
class IFile;

KV_GUID(CLSID_AudioFileRenderer, 0xFFE57F24, 0x8D9C, 0x11D1, 0x97, 0x01, 0x00, 0xE0, 0x29, 0x0A, 0x03, 0x97);

class CAudioFileRenderPin final : public CBaseInputPin {
 public:
  CAudioFileRenderPin(CAudioFileRenderer* filter, CCritSec* lock, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // The filter's allocator (the engine's) when the pin has none yet, else the pin's own.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  // A failure marks the filter (and refuses every later sample until it stops).
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;

 private:
  friend class CAudioFileRenderer;
  CAudioFileRenderer* m_pRenderer;
};

class CAudioFileRenderer final : public CBaseFilter {
 public:
  // State bits.
  static constexpr unsigned kCreated = 0x01;          // destination files created
  static constexpr unsigned kCreateFailed = 0x02;     // creating the files failed
  static constexpr unsigned kWriteFailed = 0x04;      // opening or writing a file failed
  static constexpr unsigned kReceiveFailed = 0x08;    // a sample could not be received
  static constexpr unsigned kCloseFailed = 0x10;      // closing (or moving into place) failed
  static constexpr unsigned kStreaming = 0x20;
  static constexpr unsigned kEndOfStream = 0x40;
  static constexpr unsigned kEndOfStreamSent = 0x80;
  static constexpr unsigned kErrorBits = 0x1E;

  // A new filter under the key with a reference for the caller; the graph is not used.
  // E_POINTER, E_OUTOFMEMORY.
  static HRESULT Create(CFilterGraph* graph, int key, IBaseFilter** out);
  ~CAudioFileRenderer() override;

  // IMediaSeeking is answered upstream through the input pin.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  // Pause creates the files; Stop closes them.
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Stop() override;

  int GetKey() const { return m_nKey; }
  // The engine allocator handed in by graph building (kept with a reference; null: none).
  HRESULT SetAllocator(IMemAllocator* allocator);
  HRESULT GetAllocator(IMemAllocator** out);
  void SetDocument(CAudDocument* document) { m_pDocument = document; }
  CAudDocument* GetDocument() const { return m_pDocument; }

  // Word length, rate and channels of the files; split: one mono file per channel (at most two).
  // E_FAIL once the files exist, E_POINTER, E_INVALIDARG for a split of more than two channels.
  // Forgets the names given before.
  HRESULT SetOutputFormat(const WAVEFORMATEX* format, BOOL split);
  // E_INVALIDARG for a null name, an index outside the files or a name of 260 characters or
  // more; E_FAIL once the files exist.
  HRESULT SetFileName(int index, const char* name);
  // A task-memory copy of the file's name once the files are closed after a clean render (they
  // are moved into place first); else null and 0x8CA00106. E_INVALIDARG.
  HRESULT GetFileName(int index, char** out);
  HRESULT SetMode(unsigned long mode) {
    m_ulMode = mode;
    return S_OK;
  }
  HRESULT GetMode(unsigned long* out);
  const WAVEFORMATEX* GetDestWaveFormat() const { return &m_wfxDest; }
  // 0 when an error bit is set.
  int GetFileCount() const { return IsError() ? 0 : m_nFiles; }
  BOOL IsError() const { return (m_dwState & kErrorBits) != 0 ? TRUE : FALSE; }
  BOOL IsDestFileCreated() const { return (m_dwState & kCreated) != 0 ? TRUE : FALSE; }
  BOOL IsStreaming() const { return (m_dwState & kStreaming) != 0 ? TRUE : FALSE; }
  BOOL IsEndOfStream() const { return (m_dwState & kEndOfStream) != 0 ? TRUE : FALSE; }
  BOOL IsEndOfStreamDelivered() const { return (m_dwState & kEndOfStreamSent) != 0 ? TRUE : FALSE; }
  BOOL HasRendered() const { return IsDestFileCreated(); }
  unsigned GetState() const { return m_dwState; }
  // The end time of the last sample received; E_FAIL (position still written) after an error.
  HRESULT GetCurrentPosition(REFERENCE_TIME* out);

  HRESULT CreateDestFiles();
  HRESULT CloseDestFiles();
  // Moves the closed files of a clean render from their temporary names to their own; an
  // existing file of that name is replaced. 0x8CA00106 (and the close-failed bit) when a file is
  // still open, an error bit is set or a move fails. S_OK when there is nothing to move.
  HRESULT CommitDestFiles();
  // Closes and forgets the files, names and state. With deleteFiles, or after an error, the
  // renderer's own output goes (a temporary file, a name it made, or a file it moved into place);
  // otherwise a clean render is moved into place and stays. A file the renderer did not write is
  // never deleted. The destination format stays.
  HRESULT ResetRenderer(BOOL deleteFiles);

  // Tests: the wave file objects are made by this function (null: CRiffWaveFile).
  using FileFactory = IFile* (*)();
  static void SetFileFactoryForTesting(FileFactory factory);

 private:
  friend class CAudioFileRenderPin;
  CAudioFileRenderer(int key, HRESULT* result);

  struct FileName {
    std::string name;       // the destination; empty while none is given
    bool madeName = false;  // an "MX" name this renderer reserved
    std::string work;       // where the data is written while the render runs
    bool ownsWork = false;  // work is a file this renderer made
    bool committed = false; // moved from work to name
  };

  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  HRESULT BeginFlush();
  HRESULT CompleteConnect();
  HRESULT BreakConnect();
  HRESULT GetMediaType(int position, CMediaType* type);
  HRESULT SetMediaType(const CMediaType* type);
  HRESULT CheckMediaType(const CMediaType* type);
  HRESULT writeSamples(IMediaSample* sample);
  void setCurrentPosition(REFERENCE_TIME position);
  HRESULT ApplyToPinAllocator(HRESULT (IMemAllocator::*step)());
  HRESULT CommitAllocators();
  HRESULT DecommitAllocators();
  void StartStreaming() { m_dwState |= kStreaming; }
  void StopStreaming() { m_dwState &= ~(kStreaming | kEndOfStreamSent); }
  void SendEndOfStream();
  void ResetEndOfStream() { m_dwState &= ~(kEndOfStream | kEndOfStreamSent); }
  HRESULT GrowScratch(std::size_t bytes);
  void ReleaseFiles();
  bool AnyFileOpen();

  CCritSec m_csFilter;
  CCritSec m_csReceive;
  std::mutex m_csPosition;
  IMemAllocator* m_pAllocator = nullptr;
  CAudDocument* m_pDocument = nullptr;
  int m_nKey;
  unsigned m_dwState = 0;
  std::vector<IFile*> m_files;
  std::vector<FileName> m_names;
  BOOL m_bSplit = FALSE;
  int m_nFiles = 0;
  unsigned long m_ulMode = 1;
  WAVEFORMATEX m_wfxDest{};
  unsigned short m_nFormatChannels = 0;
  BYTE* m_pScratch = nullptr;
  std::size_t m_cbScratch = 0;
  CAudioFileRenderPin m_pin;
  CPosPassThru* m_pPosition = nullptr;
  REFERENCE_TIME m_rtPosition = 0;
};
