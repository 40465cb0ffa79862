// CRecorder: the record path of one filter graph. It keeps the armed record ports with their take
// files and record tracks, the punch range and the list of stretches [start, end) to record; the
// device set hands it every filled input buffer on the audio thread, cut to the stretches, and it
// writes the armed ports' files through deferred writes that the track source's disk thread
// flushes. At stop every take file becomes one clip per recorded stretch on its port's record
// track, from where the sequencer collects them.
//
// Threads: requests and punch come from the user-interface thread; GetRecordWindow, WriteInput
// and ProcessInput run on the audio thread and read the stretch list and flags without the lock;
// file creation, discarding and clip making take the recorder's lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CAudDocument;
class CAudEngineTrack;
class CAudTrack;
class CRiffWaveFile;
class IAudFilterGraph;

// What the recorder reads of the engine around it: the graph's document, the device set's loop,
// buffer and format figures, the transport position, the data disk and the disk thread.
class IRecorderHost {
 public:
  virtual ~IRecorderHost() = default;
  // The document the takes are for; no reference added.
  virtual HRESULT GetDocument(CAudDocument** out) = 0;
  virtual BOOL IsScrubbing() = 0;
  // The device loop (-1, -1 when off) and its completed passes.
  virtual void GetDeviceLoop(LONG* from, LONG* thru) = 0;
  virtual LONG GetFramesPerBuffer() = 0;
  virtual LONG GetTransportPosition() = 0;
  // Free bytes of the data disk; FALSE when the query fails.
  virtual BOOL GetDiskFree(ULONGLONG* free) = 0;
  // The hardware sample width and whether narrowing is dithered.
  virtual int GetHardwareBits() = 0;
  virtual BOOL GetDither() = 0;
  // The device holding a record port and that device's first port.
  virtual int PortToDevice(int port, int* first) = 0;
  // Channels of the device holding the port (1 or 2).
  virtual int GetDeviceChannels(int port) = 0;
  // Lets the disk thread flush the deferred writes.
  virtual void WakeDiskThread() = 0;
};

class CRecorder {
 public:
  // Empty: no punch, no stretches, idle. The graph may be null (then the engine's devices and no
  // document, unless a host is set).
  explicit CRecorder(IAudFilterGraph* graph = nullptr);
  virtual ~CRecorder();
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  // Null: back to the engine's own. The host must outlive its use.
  void SetHost(IRecorderHost* host);

  HRESULT AllocatePorts(int count);
  int GetPortCount() const { return static_cast<int>(m_slots.size()); }
  HRESULT SetInputArmed(int port, BOOL armed);
  BOOL IsInputArmed(int port) const;
  BOOL AnyInputArmed();
  HRESULT SetAutoPunch(LONG in, LONG out);
  HRESULT ClearAutoPunch();
  void GetAutoPunch(LONG* in, LONG* out) const {
    *in = m_punchIn;
    *out = m_punchOut;
  }
  HRESULT DiscardTakeFiles();
  HRESULT CreateTakeFiles();
  HRESULT SetStartPosition(LONG position);
  HRESULT BeginRun();
  HRESULT MarkStarted();
  HRESULT StartRecord();
  HRESULT StopRecord();
  HRESULT AddStretch(LONG from, LONG to);
  HRESULT GetRecordWindow(LONG blockStart, LONG blockEnd, LONG* start, LONG* end);
  // One window of a device's interleaved input: converted to the document's format and written
  // into the armed ports of the device.
  HRESULT WriteInput(int deviceConfig, int firstPort, const void* data, LONG frames, LONG skew, int deviceBits);
  // The windowing of one filled buffer of a device: [*position, *position + frames) cut to the
  // stretches (the device loop followed) and written; *position and the loop passes move on.
  HRESULT ProcessInput(int deviceConfig, int firstPort, const void* data, LONG frames, LONG skew, int deviceBits,
                       int blockAlign, LONG* position, int* loopPasses);
  HRESULT MakeRecordedClips();
  // The disk thread's flush of the take files' deferred writes, under the lock; a failure marks
  // the write error (playback goes on) and is returned.
  HRESULT FlushDeferredWrites();
  // A deferred write failed since the take files were made.
  BOOL HasWriteError() const { return m_bWriteError.load() ? TRUE : FALSE; }
  HRESULT GetRecordEvents(int port, CAudTrack* track);

  // The take file of a port (null when none is open) and its name.
  CRiffWaveFile* GetTakeFile(int port) const;
  std::string GetTakeFileName(int port) const;
  CAudTrack* GetRecordTrack(int port) const;
  int GetState() const { return m_state; }
  BOOL IsInside() const { return m_bInside; }
  BOOL IsDiskFull() const { return m_bDiskFull; }
  const std::vector<LONG>& GetStretches() const { return m_stretches; }
  int GetCurrentPair() const { return m_current; }
  LONG GetRecordedFrames() const { return m_recorded; }
  BOOL IsLoopRecording() const { return m_bLoopRecording; }
  BOOL IsPunchArmed() const { return m_bPunchArmed; }

  // The graph's calls. Initialize: the ports; Start and Stop: the record request; PreRoll: new
  // take files; Prepare: the run begins; StartClock: streaming starts; SetPosition: the run's
  // start position; KeepTake and DropTake: arming.
  HRESULT Initialize(int inputs) { return AllocatePorts(inputs); }
  HRESULT Start() { return StartRecord(); }
  HRESULT Stop() { return StopRecord(); }
  HRESULT PreRoll();
  HRESULT Prepare() { return BeginRun(); }
  HRESULT StartClock() { return MarkStarted(); }
  HRESULT SetPosition(LONG position) { return SetStartPosition(position); }
  HRESULT KeepTake(int port, BOOL create) {
    return create || IsInputArmed(port) ? SetInputArmed(port, TRUE) : S_OK;
  }
  HRESULT DropTake(int port) { return SetInputArmed(port, FALSE); }
  BOOL HasTake(int port) const { return IsInputArmed(port); }
  // While a record request stands (asked for and not stopped) or a stretch is being recorded.
  BOOL IsRecording() const { return m_bRequested || m_bInside ? TRUE : FALSE; }
  LONG GetPosition() const { return m_start; }
  int GetInputCount() const { return GetPortCount(); }

  // The engine's active recorder (null when none).
  static CRecorder* GetActive();
  static void SetActive(CRecorder* recorder);
  // The process-wide take counter (incremented before each take is named).
  static long GetTakeCounter();

  // The size of the two scratch buffers in bytes, made before streaming.
  static constexpr LONG kScratchBytes = 1 << 20;

 private:
  struct Slot {
    std::unique_ptr<CAudEngineTrack> track;
    CRiffWaveFile* file = nullptr;
    std::string name;
    // The takes went to the sequencer's track, which owns their clips from then on.
    bool handedOver = false;
  };
  static void EmptyTrack(Slot& slot);
  IRecorderHost& Host();
  int PortIndex(int port) const;
  HRESULT Fail(HRESULT hr);
  void CloseAndDelete(Slot& slot);
  HRESULT WriteChannel(int port, const void* data, LONG frames, bool* flush);

  IAudFilterGraph* m_pGraph;
  IRecorderHost* m_pHost = nullptr;
  std::unique_ptr<IRecorderHost> m_ownHost;
  std::recursive_mutex m_lock;
  std::vector<Slot> m_slots;
  LONG m_punchIn = -1;
  LONG m_punchOut = -1;
  std::vector<LONG> m_stretches;
  int m_current = 0;
  LONG m_recorded = 0;
  LONG m_start = 0;
  int m_state = 0;
  BOOL m_bPunchArmed = FALSE;
  BOOL m_bLoopRecording = FALSE;
  BOOL m_bAnyArmed = FALSE;
  BOOL m_bInside = FALSE;
  BOOL m_bBlockHasData = FALSE;
  BOOL m_bDiskFull = FALSE;
  std::atomic<bool> m_bWriteError{false};
  BOOL m_bRequested = FALSE;
  std::vector<LONG> m_scratch[2];
};
