// The tempo view's re-stretch of the audio clips after the tempo map changed from `before` to
// `after`: each clip keeps its musical length. Until the tempo view is built nothing can be
// re-stretched, so the answer is false and the caller's edit fails.
#pragma once

class CSeq;
class CTempoMap;

inline bool RestretchAudioAfterTempoChange(const CTempoMap* /*before*/, const CTempoMap* /*after*/, CSeq* /*seq*/) {
  return false;
}
