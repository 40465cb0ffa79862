// CTrackSrcStream: the track source's output pin for one audio track. Each block it renders the
// part of its track in [start sample, start sample + frames) as interleaved 32-bit floats, clip by
// clip, with the clips' fades and volume and pan automation and the track's trim and phase. A
// block without a sounding clip leaves only marked for deferred zero fill.
//
// Fills run on the thread that pumps the track source; the scratch shared by all track streams is
// made when buffers are decided (under the filter lock) and used one stream after another.
#pragma once

#include "audio/base/clipplacement.h"
#include "audio/engine/sourcestream.h"

class CAudEngineTrack;
class CSourceGraph;
struct GATHERINFO;

class CTrackSrcStream final : public CBaseSourceStream {
 public:
  CTrackSrcStream(CTrackSource* filter, int track, HRESULT* result);
  ~CTrackSrcStream() override;

  HRESULT FillSample(IMediaSample* sample, int frames, int adjustment) override;
  // The meter of the stream's output (fed by the track source) and of the live input read for it.
  CVUMeterServer* GetLevelMeter() override { return m_pLevelMeter; }
  CVUMeterServer* GetInputMeter() const { return m_pInputMeter; }
  // Resets each meter that has a format and a clock; the track source calls it when it stops.
  HRESULT ResetMeters();
  // The base's activation, then both meters take the graph's clock.
  HRESULT Active() override;
  // Also tells both meters the format.
  HRESULT SetMediaType(const CMediaType* type) override;
  int GetChannelCount() override;
  // Also moves the track's play cursor there.
  HRESULT SetStartSample(LONG sample) override;
  // Moves the track's read cursor.
  HRESULT SetReadPosition(LONG sample);
  // The base's decision, then the shared scratch for that buffer size.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  CAudEngineTrack* GetTrack() const;
  int GetTrackNumber() const { return m_nTrack; }

  // Adds the live input of the track's record port into target (0: input was written, 1: not,
  // or a failure); with advance the start sample moves on, with stamp the target gets the
  // block's start time.
  HRESULT ReadLiveInput(IMediaSample* target, int frames, int adjustment, BOOL advance, BOOL stamp);
  // Armed, monitored, on a port whose device is enabled, and not scrubbing.
  BOOL EchoesLiveInput();
  BOOL EchoesLiveInput(CSourceGraph* graph, CAudEngineTrack* track);
  // Bytes per frame after the track's effect chain, which the buffer-matching insert counts in;
  // until graph building sets it, the stream's own.
  void SetInsertBlockAlign(int bytes) { m_nInsertBlockAlign = bytes; }
  int GetInsertBlockAlign() const { return m_nInsertBlockAlign; }

  // The 16-bit path: the track flattened and mixed by the voice mixer of its channel count.
  HRESULT Render16(IMediaSample* sample, int frames, int adjustment);
  // The float path: the track's clips over frames + adjustment frames.
  HRESULT RenderFloat(IMediaSample* sample, int frames, int adjustment);
  // One placement's clip frames [from, to) into destination.
  HRESULT RenderPlacement(const CAudEventInTrack& placement, LONG from, LONG to, float* destination,
                          BOOL accumulate, float gain, int channels, int pitch);
  // The gather callback: one streamed piece mixed into the destination. Returns 0.
  static int MixGathered(GATHERINFO* info);

  // Frames the shared scratch serves (0 before any buffers were decided); tests only.
  static LONG GetScratchFramesForTesting();

 private:
  // Where a block starts and what it crosses.
  struct BlockState {
    LONG n = 0;
    LONG p = 0;
    LONG entryStart = 0;
    REFERENCE_TIME entryTime = 0;
    bool scrubbing = false;
    bool backwards = false;
    bool looping = false;
    LONG loopFrom = -1;
    LONG loopThru = -1;
  };
  HRESULT BeginBlock(IMediaSample* sample, int frames, int adjustment, BlockState* block);
  // The start sample moves to end (back by the block while scrubbing backwards); the sample's
  // time is the block's start.
  void EndBlock(IMediaSample* sample, const BlockState& block, LONG end);

  HRESULT TellInsert(IMediaSample* sample);

  int m_nTrack;
  int m_nInsertBlockAlign = 0;
  CVUMeterServer* m_pLevelMeter = nullptr;
  CVUMeterServer* m_pInputMeter = nullptr;
};
