// CStreamLoopRemix: the loop data of one stream (a looping or groove clip).
//
// Owned by its stream, which creates it on demand (CStream::CreateLoopRemix). It holds whether
// the clip loops, whether it is a groove clip (tempo-following audio), the beats of one loop, the
// original tempo and the pitch settings, the transients of the audio and the slice markers
// (CLoopMarkerManager, embedded). The conversions make and unmake loops and groove clips, write
// the settings into the stream's audio events and have the engine rebuild the clip's playback.
//
// States: plain clip (neither flag), groove clip (groove), looping groove clip (both flags).
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>

#include "core/loopmarkers.h"
#include "base/persist.h"
#include "platform/mfc/carray.h"
#include "platform/win/types.h"

class CStream;

class CStreamLoopRemix : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1009;
  // UTicks of one beat (a quarter note).
  static constexpr LONGLONG kUTicksPerBeat = 62914560;

  struct TransStruct {
    std::int32_t position;  // samples from the start of the audio
    float strength;
  };

  explicit CStreamLoopRemix(CStream* stream);
  ~CStreamLoopRemix() override = default;
  CStreamLoopRemix(const CStreamLoopRemix&) = delete;
  CStreamLoopRemix& operator=(const CStreamLoopRemix&) = delete;

  CStream* GetStream() const { return m_pStream; }
  void SetStream(CStream* stream);
  int IsLoopEnabled() const { return m_bLoopEnabled; }
  void SetLoopEnabled(int value) { m_bLoopEnabled = value; }
  int IsGrooveClip() const { return m_bGrooveClip; }
  // The stream's clip is told first, only when the flag changes.
  void SetGrooveClip(int flag);
  std::uint32_t GetBeats() const { return m_nBeats; }
  void SetBeats(std::uint32_t beats) { m_nBeats = beats; }
  double GetOrigBPM() const { return m_dOrigBPM; }
  int IsTransposable() const { return m_bTransposable; }
  void SetTransposable(int value) { m_bTransposable = value; }
  std::uint32_t GetRefPitch() const { return m_nRefPitch; }
  void SetRefPitch(std::uint32_t pitch) { m_nRefPitch = pitch; }
  double GetFinePitch() const { return m_dFinePitch; }
  void SetFinePitch(double ratio) { m_dFinePitch = ratio; }
  int GetSliceDivision() const { return m_nSliceDivision; }
  void SetSliceDivision(int division) { m_nSliceDivision = division; }
  int GetTransientSensitivity() const { return m_nTransientSensitivity; }
  void SetTransientSensitivity(int value) { m_nTransientSensitivity = value; }
  const CArray<TransStruct>& GetTransients() const { return m_aTransients; }
  CArray<TransStruct>& GetTransients() { return m_aTransients; }
  CLoopMarkerManager& GetMarkers() { return m_markers; }

  // The stored values as a legacy file keeps them, taken as they stand (no audio is touched).
  void SetStoredValues(int transposable, int flag1, int flag2, std::uint32_t beats, std::uint32_t refPitch,
                       double origBpm, double finePitch, int division, int sensitivity) {
    m_bTransposable = transposable;
    m_nFlag1 = flag1;
    m_nFlag2 = flag2;
    m_nBeats = beats;
    m_nRefPitch = refPitch;
    m_dOrigBPM = origBpm;
    m_dFinePitch = finePitch;
    m_nSliceDivision = division;
    m_nTransientSensitivity = sensitivity;
  }

  // Copies another stream's loop data for the new stream.
  void CopyFrom(const CStreamLoopRemix& source, CStream* newStream);

  // UTicks per sample of the stream's event 0 when it is audio, else 0.
  double GetUTicksPerSample() const;
  // The samples of the stream's audio events; with flag set and looping on, only those of the
  // first loop.
  LONGLONG GetLengthSamples(int flag) const;
  // The audio events counted by the same rule.
  int GetLoopEventCount(int flag) const;
  // One loop in UTicks: beats x one beat when looping; the audio's length when a groove clip;
  // else 0.
  LONGLONG GetLengthUTicks() const;
  // The stream's events within its first loop, counted by the rule that repeats them (ticks from
  // the stream's start below beats x 960): the events one repetition adds. 0 without beats.
  int GetEventsPerLoop() const;
  // The fine pitch as whole semitones (-24..24) and the remaining cents.
  int GetTransposeSemitones() const;
  double GetFineTuneCents() const;

  // ---- conversions (each returns 1; a failed precondition does nothing) ----
  int MakeLoop(std::uint32_t beats);
  int MakeGrooveClip(double origBpm);
  int UnmakeLoop();
  int UnmakeGrooveClip();
  int SetBeatsAndTempo(std::uint32_t beats, double origBpm);
  int SetOrigTempo(double origBpm);
  int ApplyToAudioEvents();
  void BuildTransientList();

  // ---- audio events ----
  int MergeAllAudioEvents();
  int MergeWithPrevious(int index);
  // Cuts the audio event at the sample; the part after it becomes a new event at the end of the
  // stream, starting at newStartUTicks. 0 (stream unchanged) unless the split lies strictly inside
  // the event and the engine cuts both parts.
  int SplitAudioEventAt(int index, LONG split, LONG ignored1, LONG ignored2, LONGLONG newStartUTicks);
  // The audio event that holds the sample offset (counting durations from the first index on);
  // -1 when none.
  int FindEventAtSampleOffset(int first, LONGLONG offset, LONG* startSample, LONG* offsetWithin) const;

  // Version 0; loading refuses a fine pitch of 0 or below and a tempo that is negative or not a
  // number (PERSIST_E_BADCONTENT), and a transient count beyond the chunk; it replaces the
  // transient list.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  // The common first steps of MakeLoop and MakeGrooveClip.
  void PrepareGroove();
  // The common last steps of UnmakeLoop and UnmakeGrooveClip: back to a plain audio stream.
  void FinishUngroove();
  void InvalidateGraph();
  LONG SampleRate() const;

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
  CArray<TransStruct> m_aTransients;
  CLoopMarkerManager m_markers;
};
