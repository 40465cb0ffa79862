// CLoopRemixStream: a preview stream of the track source that plays a loop clip, or a wave file,
// following the project tempo. A file's loop is cut into slices at its transients (or into
// sixteenth notes when it has none) and each slice is placed at its tempo-relative position in
// every repetition of the loop; a plain loop simply repeats at its own length. Stereo float out.
//
// SetFile and SetEvents come from the user-interface thread through the graph, which keeps them
// apart from the fills on the audio or disk thread.
#pragma once

#include <string>
#include <vector>

#include "audio/base/lockedmem.h"
#include "audio/engine/sourcestream.h"

class CAudClip;
class CAudEngineDocument;
struct GATHERINFO;

class CLoopRemixStream final : public CBaseSourceStream {
 public:
  // One slice: its clip (owned by the stream), its place in the list and the timeline range
  // FindSlice gave it.
  struct Slice {
    CAudClip* clip;
    LONG position;
    LONG start;
    LONG end;
  };

  // The document's failure to come from the graph is returned through result.
  CLoopRemixStream(CTrackSource* filter, int id, int virtualBus, HRESULT* result);
  ~CLoopRemixStream() override;

  // S_FALSE for the current name; else the slices are rebuilt from the file (none for "").
  HRESULT SetFile(const char* name);
  // S_FALSE for an empty list. The stream plays copies of the clips: a first clip that does not
  // follow the tempo becomes a plain loop of its own, else each clip i is a slice at position i.
  HRESULT SetEvents(const std::vector<CAudClip*>& clips);
  int GetChannelCount() override { return 2; }
  HRESULT FillSample(IMediaSample* sample, int frames, int adjustment) override;
  // The base's decision, then the stream's own scratch for that size.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // The slice sounding at a timeline sample (its range rewritten), or -1.
  int FindSlice(LONG position);
  // Tempo-independent units (a quarter note is 60 x 2^20) of seconds and back: the document's
  // time converter while the transport plays, the first tempo while it is stopped.
  LONGLONG SecondsToUnits(double seconds) const;
  double UnitsToSeconds(LONGLONG units) const;

  const std::string& GetFileName() const { return m_name; }
  int GetId() const { return m_id; }
  int GetVirtualBus() const { return m_bus; }
  int GetSliceCount() const { return static_cast<int>(m_slices.size()); }
  const Slice& GetSlice(int i) const { return m_slices[static_cast<std::size_t>(i)]; }
  BOOL IsPlainLoop() const { return m_bPlain; }

 private:
  HRESULT LoadFile();
  void InsertSlice(LONG position, CAudClip* clip);
  void SliceLoop();
  void ClearSlices();
  HRESULT RenderSlice(const Slice& slice, LONG from, LONG to, float* output, float gain, int pitch);
  int TempoNow() const;
  static int MixSlice(GATHERINFO* info);

  CAudEngineDocument* m_pDoc = nullptr;
  int m_id;
  int m_bus;
  std::string m_name;
  std::vector<Slice> m_slices;
  BOOL m_bPlain = FALSE;
  LONG m_lLoopLength = 0;  // of the first slice's loop, in samples
  // Made when buffers are decided: the work area of the stretching and the 24-bit conversion.
  CLockedMemBuf m_work;
  CLockedMemBuf m_convert;
  LONG m_lScratchFrames = 0;
};
