// CStreamLoopRemix: the loop data of one stream (a looping or groove clip).
//
// Owned by its stream, which creates it on demand (CStream::CreateLoopRemix). It holds whether
// the clip loops, whether it is a groove clip (tempo-following audio), the beats of one loop and
// the pitch settings, and answers the loop's length. This is the part the stream's clip timing
// relies on; persistence, transients, slice markers and the audio work grow on it.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CStream;

class CStreamLoopRemix {
 public:
  // UTicks of one beat (a quarter note).
  static constexpr LONGLONG kUTicksPerBeat = 62914560;

  explicit CStreamLoopRemix(CStream* stream) : m_pStream(stream) {}

  CStream* GetStream() const { return m_pStream; }
  void SetStream(CStream* stream) { m_pStream = stream; }
  int IsLoopEnabled() const { return m_bLoopEnabled; }
  void SetLoopEnabled(int value) { m_bLoopEnabled = value; }
  int IsGrooveClip() const { return m_bGrooveClip; }
  // The stream's clip is told first.
  void SetGrooveClip(int flag);
  std::uint32_t GetBeats() const { return m_nBeats; }
  void SetBeats(std::uint32_t beats) { m_nBeats = beats; }

  // Copies the settings of another stream's loop data for the new stream.
  void CopyFrom(const CStreamLoopRemix& source, CStream* newStream);

  // UTicks per sample of the stream's event 0 when it is audio, else 0.
  double GetUTicksPerSample() const;
  // The samples of the stream's audio events; with flag set and looping on, only those of the
  // first loop.
  LONGLONG GetLengthSamples(int flag) const;
  // One loop in UTicks: beats x one beat when looping; the audio's length when a groove clip;
  // else 0.
  LONGLONG GetLengthUTicks() const;

 private:
  CStream* m_pStream;
  int m_bLoopEnabled = 0;
  int m_bGrooveClip = 0;
  int m_bTransposable = 0;
  int m_nFlag1 = 0;
  int m_nFlag2 = 0;
  std::uint32_t m_nBeats = 0;
  double m_dOrigBPM = 0.0;
  std::uint32_t m_nRefPitch = 0;
  double m_dFinePitch = 1.0;
  int m_nSliceDivision = 0;
  int m_nTransientSensitivity = 0;
};
