// CTrackSource: the one source filter of an engine graph. It owns one output stream per used
// audio track (key >= 0, the track number) and one per preview stream (negative keys), and
// pushes a block through all of them whenever the engine asks.
//
// The user-interface thread manages streams and states under the filter lock; the audio thread
// (or the offline mixdown) produces blocks.
#pragma once

#include <map>

#include "platform/media/baseclasses.h"

class CAudDocument;
class CBaseSourceStream;
class CLoopRemixStream;
class CSourceGraph;
class CTrackSrcStream;

class CTrackSource : public CBaseFilter {
 public:
  CTrackSource(CSourceGraph* graph, HRESULT* result);
  ~CTrackSource() override;
  CTrackSource(const CTrackSource&) = delete;
  CTrackSource& operator=(const CTrackSource&) = delete;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  CSourceGraph* Graph() const { return m_pGraph; }
  CCritSec* FilterLock() { return &m_csFilter; }
  // E_POINTER for null; the longest track duration of the streams is recomputed.
  HRESULT SetDocument(CAudDocument* document);
  CAudDocument* GetDocument() const { return m_pDocument; }
  LONG GetLongestDuration() const { return m_lLongest; }

  // S_FALSE when the track has a stream already.
  HRESULT AddStream(int track);
  CTrackSrcStream* GetStream(int track) const;
  // A loop-remix stream on the virtual bus with the next preview id (-1, -2, ...).
  HRESULT AddPreviewStream(int virtualBus, int* id);
  CBaseSourceStream* FindStream(int id) const;
  // The stream at a position of the dictionary when it is a preview stream.
  CLoopRemixStream* GetPreviewStream(int position) const;
  // kind 0: preview streams; else enabled preview streams that have something to play.
  int CountPreviewStreams(int kind) const;
  // S_FALSE when there is no such stream.
  HRESULT RemoveStream(int id);
  void RemoveAllPreviewStreams();
  void ReleaseStreams();

  void SetTransportPlaying(BOOL playing);
  BOOL IsTransportPlaying() const { return m_bTransportPlaying; }
  // The transport plays, nothing scrubs and a loop is set.
  BOOL IsLooping() const;
  // Seeks every stream.
  HRESULT SetPosition(LONG sample);
  LONG GetStreamPosition() const { return m_lStreamPos; }

 private:
  CCritSec m_csFilter;
  CSourceGraph* m_pGraph;
  CAudDocument* m_pDocument = nullptr;
  std::map<int, CBaseSourceStream*> m_streams;
  LONG m_lLongest = 0;
  LONG m_lStreamPos = 0;
  BOOL m_bTransportPlaying = FALSE;
  BOOL m_bDiscontinuity = FALSE;
};
