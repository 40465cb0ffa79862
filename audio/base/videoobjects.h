// The engine's video objects as the sequencer reads them: the process's video player state
// (scrubbing and the loop bounds), the video graph of a document and the clips of its video track.
// The engine has no video playback: a graph is never built and plays nothing, but its flags and
// the clips' media types are kept for the sequencer that reads them. Used on the user-interface
// thread.
#pragma once

#include <memory>
#include <string>

#include "audio/engine/videoplayer.h"
#include "platform/com/guid.h"
#include "platform/win/types.h"

struct AM_MEDIA_TYPE;

// g_theVideoPlayer's state: not scrubbing, loop bounds -1 (no loop).
class CVideoPlayerState {
 public:
  CVideoPlayerState() = default;
  virtual ~CVideoPlayerState() = default;
  CVideoPlayerState(const CVideoPlayerState&) = default;
  CVideoPlayerState& operator=(const CVideoPlayerState&) = default;

  int IsScrubbing() const { return m_scrubbing; }
  LONGLONG GetLoopFrom() const { return m_loopFrom; }
  LONGLONG GetLoopThru() const { return m_loopThru; }
  int IsLoopPlayEnabled() const { return m_loopFrom >= 0 ? TRUE : FALSE; }
  void SetLoop(LONGLONG from, LONGLONG thru) {
    m_loopFrom = from;
    m_loopThru = thru;
  }

 private:
  int m_scrubbing = 0;
  int m_second = 1;
  LONGLONG m_loopFrom = -1;
  LONGLONG m_loopThru = -1;
  int m_reserved[4] = {};
};

CVideoPlayerState& TheVideoPlayerState();

// One file of a video track; a clip without a file is the null clip.
class CVideoClip {
 public:
  explicit CVideoClip(const char* fileName = nullptr, int clipType = 0);
  CVideoClip(const CVideoClip& other);
  CVideoClip& operator=(const CVideoClip& other);
  ~CVideoClip();
  int IsNull() const { return m_isNull; }
  int GetClipType() const { return m_clipType; }
  const char* GetClipFileName() const { return m_fileName.c_str(); }
  // Owned by the clip; a copy of the clip duplicates them.
  const AM_MEDIA_TYPE* GetSourceMediaType() const;
  const AM_MEDIA_TYPE* GetVideoMediaType() const;
  const AM_MEDIA_TYPE* GetAudioMediaType() const;

 private:
  std::string m_fileName;
  int m_isNull;
  int m_clipType;
  struct Types;
  std::unique_ptr<Types> m_types;
};

// The graph that would play a document's video track.
class CVideoGraph {
 public:
  explicit CVideoGraph(CVideoTrack* track = nullptr, int clipCount = 0) : m_track(track), m_clipCount(clipCount) {}
  virtual ~CVideoGraph() = default;
  // Nothing is connected without video playback.
  virtual void Disconnect() { m_flags &= ~2u; }
  int ClipsPresent() const { return GetClipCount() > 0 ? TRUE : FALSE; }
  int GetClipCount() const { return m_track != nullptr ? m_clipCount : 0; }
  int IsUsingVideoCutlist() const { return m_cutList; }
  void SetSuspended(int on) { m_suspended = on; }
  int IsSuspended() const { return m_suspended; }
  void SetAnimate(int on) { m_animate = on; }
  int GetAnimate() const { return m_animate; }
  void SetWaveWriterSplit(int on) { m_waveWriterSplit = on; }
  int IsCaptureGraph() const { return m_capture != GUID_NULL ? TRUE : FALSE; }
  int IsBuilt() const { return (m_flags & 2u) != 0 ? TRUE : FALSE; }
  int IsDirty() const { return (m_flags & 1u) != 0 ? TRUE : FALSE; }
  int GetState() const { return m_state; }
  int IsPaused() const { return m_paused; }

 private:
  CVideoTrack* m_track;
  int m_clipCount;
  unsigned m_flags = 0;
  int m_animate = 1;
  int m_suspended = 0;
  int m_cutList = 0;
  GUID m_capture = GUID_NULL;
  int m_waveWriterSplit = 0;
  int m_state = 0;  // stopped
  int m_paused = 0;
};
