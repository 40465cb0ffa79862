// The engine's video objects as the sequencer reads them: the process's video player state
// (scrubbing and the loop bounds); the clips, the track and the video graph are audio/mix/video's. Used on the user-interface
// thread.
#pragma once

#include <memory>
#include <string>

#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "audio/mix/video/videograph.h"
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

