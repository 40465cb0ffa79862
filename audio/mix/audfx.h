// The offline clip effects: fade, normalize, reverse, EQ, gate and pulse finder. Each effect
// object (CAudFx) applies its implementation (CAudFxImp) to a track range or one placement: the
// walkers of the clips (CAudTrackImp::ApplyFx, CAudEventImp::ApplyFx, CRegion::ApplyFx) read the
// audio in chunks into the pass context (DOvCtx), the implementation processes each chunk, and
// the result goes into new temporary "MX" wave files that replace the processed regions. The
// files the clips referred to before are never written.
//
// Offline only: everything runs on the thread that calls Apply (the user-interface thread); one
// effect object must not be applied on two threads at once.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "base/collections.h"
#include "platform/win/types.h"

class CAudDocument;
class CAudEventInTrack;
class CAudTrack;
class CFileRef;
class IClip;
struct EqParams;

// ---- parameter sets ------------------------------------------------------------------------

// One segment of a fade curve; a list ends with a segment whose weight is 0.
struct AudFadeParams {
  std::int32_t weight;  // relative length, non-zero
  std::int32_t startNumerator;
  std::int32_t endNumerator;
  std::int32_t denominator;
};
static_assert(sizeof(AudFadeParams) == 16);

struct AudGateParams {
  std::int32_t openLevelDb;
  std::int32_t closeLevelDb;
  std::int32_t attackMs;
  std::int32_t holdMs;
  std::int32_t releaseMs;
  std::int32_t lookAheadMs;
};

struct AudPulseParams {
  std::int32_t triggerLevelDb;
  std::int32_t minLengthMs;
};

using AudFadeType = int;
using AudGateType = int;
using AudPulseType = int;

// The stock curves 0 to 7 (louder, softer, linear in and out, doubling and halving, half the
// remaining way); null for any other type.
const AudFadeParams* AudGetStockFade(AudFadeType type);
// The one stock set, whatever the type.
const AudGateParams& AudGetStockGate(AudGateType type);
const AudPulseParams& AudGetStockPulse(AudPulseType type);

// ---- pass context --------------------------------------------------------------------------

// A chunk of clip audio: the file it belongs to (not counted) and memory shared with another
// buffer where the effect works in place.
class CFileBuf {
 public:
  // Committed memory of capacity x 8 + 32 bytes, enough for stereo 32-bit frames.
  struct Imp {
    LONG size = 0;
    std::unique_ptr<char[]> memory;
    LONG count = 0;
  };

  // A buffer of its own; FALSE without memory.
  BOOL Alloc(LONG capacity);
  // Uses the other buffer's memory and valid count.
  void Share(CFileBuf& other);
  void Free();

  CFileRef* fileRef = nullptr;
  BOOL shared = FALSE;
  Imp* imp = nullptr;
  LONG capacity = 0;

  char* GetData() const { return imp != nullptr ? imp->memory.get() : nullptr; }
  LONG GetCount() const { return imp != nullptr ? imp->count : 0; }
  void SetCount(LONG count) {
    if (imp != nullptr) imp->count = count;
  }
  // The format of the buffer's file; the context's silence format without a file.
  const tWAVEFORMATEX* GetWaveFormat() const;

  const tWAVEFORMATEX* silentFormat = nullptr;
};

class CAudFxImp;

struct DOvCtx {
  CAudDocument* document = nullptr;
  LONG from = 0;
  LONG to = 0;
  LONG position = 0;
  LONG total = 0;
  LONG done = 0;
  CFileBuf* sourceBuffer = nullptr;
  CFileBuf* outputBuffers[2] = {nullptr, nullptr};
  float* floatBuffer = nullptr;
  BOOL countOnly = FALSE;
  BOOL loopClips = FALSE;
  CAudProgress* progress = nullptr;
  // The channels of the clip being walked (0: none), so that silence it has processed goes to
  // the file of its own channel count.
  int clipChannels = 0;

  // Buffers for the effect: a source chunk, two outputs (shared with the source for in-place
  // effects) and the float work buffer; FALSE when memory runs out.
  BOOL AllocBuffers(CAudFxImp* fx);
  // A new "MX" file of the format for the output buffer of its channel count; TRUE without one
  // for an analysis-only effect or nothing to write.
  BOOL CreateOutputFile(CAudFxImp* fx, const tWAVEFORMATEX* format);
  // Closes the output files and opens them for reading (loop-clip passes load them to memory),
  // drops the context's references and frees the buffers. FALSE when a step failed; every step
  // still runs.
  BOOL Finish();
  // The output buffer of a channel count (1 or 2); for silence (0) the one of the clip's channels
  // when it has a file, else the stereo one when only it has a file, else the mono one.
  CFileBuf* OutputFor(int channels) const;

  ~DOvCtx() { Finish(); }

  // Tests only: writes of the output files come up short once this many frames are written in
  // all (-1: never).
  static void SetWriteLimitForTesting(LONG frames);
  // Appends the buffer's valid frames to its file; FALSE on a short write.
  static BOOL WriteOutput(CFileBuf* buffer);

  std::unique_ptr<float[]> floatMemory;
  CFileBuf buffers[3];
  BOOL loopPass = FALSE;
};

// ---- implementations -----------------------------------------------------------------------

class CAudFxImp {
 public:
  virtual ~CAudFxImp() = default;
  // PCM, mono, 16 bits.
  virtual BOOL IsFormatSupported(const tWAVEFORMATEX* format) const;
  // A region without audio is carried over as silence, unprocessed.
  virtual BOOL PassesSilence() const { return TRUE; }
  virtual BOOL ReadsBackward() const { return FALSE; }
  virtual LONG GetOutputLength(LONG inputLength) const { return inputLength; }
  virtual BOOL ProcessesInPlace() const { return FALSE; }
  // No output files; clips keep their regions.
  virtual BOOL IsAnalysisOnly() const { return FALSE; }
  // Once per placement before its regions; FALSE aborts the pass.
  virtual BOOL BeginEvent(LONG /*placementStart*/, const CAudEventInTrack* /*placement*/, LONG /*fromInClip*/,
                          LONG /*toInClip*/) {
    return TRUE;
  }
  // Processes the chunk in the context's source buffer; FALSE aborts the pass.
  virtual BOOL Process(DOvCtx* /*ctx*/) { return FALSE; }
};

// The chunk's samples as floats in the context's float buffer (folded to mono first when asked),
// and back into the source memory with clipping. The count of samples converted.
LONG AudFxToFloat(DOvCtx* ctx, LONG firstFrame, LONG frames);
void AudFxFromFloat(DOvCtx* ctx, LONG firstFrame, LONG frames);

class CFadeFxProxy : public CAudFxImp {
 protected:
  std::vector<AudFadeParams> m_segments;
  LONG m_count = 0;
  LONGLONG m_weights = 0;
};

class CFadeFx final : public CFadeFxProxy {
 public:
  explicit CFadeFx(const AudFadeParams* curve);
  BOOL PassesSilence() const override { return TRUE; }
  BOOL ProcessesInPlace() const override { return TRUE; }
  BOOL Process(DOvCtx* ctx) override;
};

class CNormalizeFxProxy : public CAudFxImp {
 protected:
  BOOL m_scanning = FALSE;
  std::map<IClip*, LONG> m_peaks;
  LONG m_peak = 0;
};

class CNormalizeFx : public CNormalizeFxProxy {
 public:
  BOOL ProcessesInPlace() const override { return TRUE; }
  BOOL BeginEvent(LONG placementStart, const CAudEventInTrack* placement, LONG fromInClip, LONG toInClip) override;
  BOOL Process(DOvCtx* ctx) override;
  void SetScanning(BOOL scanning) { m_scanning = scanning; }
  void ClearPeaks() { m_peaks.clear(); }
};

class CReverseFx final : public CAudFxImp {
 public:
  BOOL ReadsBackward() const override { return TRUE; }
  BOOL Process(DOvCtx* ctx) override;
};

class CGateFxProxy : public CAudFxImp {
 protected:
  AudGateParams m_params{};
};

class CGateFx final : public CGateFxProxy {
 public:
  CGateFx(LONG sampleRate, const AudGateParams& params);
  BOOL PassesSilence() const override { return FALSE; }
  BOOL ProcessesInPlace() const override { return TRUE; }
  BOOL BeginEvent(LONG placementStart, const CAudEventInTrack* placement, LONG fromInClip, LONG toInClip) override;
  BOOL Process(DOvCtx* ctx) override;
  const KVArray<long>& GetTransitionPoints() const { return m_points; }

 private:
  enum State { kClosed, kOpen, kHold, kRelease };
  void Reset(LONG position, int channels);

  double m_openLevel, m_closeLevel;
  LONG m_holdSamples, m_releaseSamples, m_lookAheadSamples;
  double m_attackCoef, m_releaseCoef, m_envelopeCoef;
  State m_state = kClosed;
  double m_gain = 0.0;
  double m_envelope = 0.0;
  LONG m_holdCounter = 0, m_releaseCounter = 0;
  std::vector<double> m_delay;
  LONG m_writeIndex = 0;
  int m_channels = 1;
  BOOL m_firstFrame = TRUE;
  LONG m_silenceStart = 0, m_silenceEnd = 0;
  BOOL m_pending = FALSE;
  KVArray<long> m_points;
};

class CFindPulseFxProxy : public CAudFxImp {
 protected:
  AudPulseParams m_params{};
};

class CFindPulseFx final : public CFindPulseFxProxy {
 public:
  CFindPulseFx(LONG sampleRate, const AudPulseParams& params);
  BOOL IsAnalysisOnly() const override { return TRUE; }
  BOOL BeginEvent(LONG placementStart, const CAudEventInTrack* placement, LONG fromInClip, LONG toInClip) override;
  BOOL Process(DOvCtx* ctx) override;
  const KVArray<long>& GetPulsePoints() const { return m_points; }

 private:
  void Reset(LONG position);
  LONG m_minLengthSamples;
  LONG m_window;
  LONG m_lastPulse = 0;
  double m_previousPeak = 0.0;
  KVArray<long> m_points;
};

// ---- the exported effects ------------------------------------------------------------------

class CAudFx {
 public:
  // Every clip placement of the track between two track positions (to -1: the track's end).
  virtual BOOL Apply(CAudTrack* track, long from, long to);
  // One placement starting at placementStart; from and to in track positions, clamped to the
  // placement (to -1: the clip's end).
  virtual BOOL Apply(CAudDocument* document, long placementStart, const CAudEventInTrack* placement, long from,
                     long to);
  virtual ~CAudFx();

  CAudFxImp* GetImp() const { return m_imp; }

 protected:
  CAudFx() = default;
  CAudFx(const CAudFx&) = delete;
  CAudFx& operator=(const CAudFx&) = delete;
  // The implementation, or null when it could not be allocated (Apply then fails).
  CAudFxImp* m_imp = nullptr;
};

class CAudFxFade final : public CAudFx {
 public:
  explicit CAudFxFade(const AudFadeParams* curve);
};

class CAudFxNormalize final : public CAudFx {
 public:
  CAudFxNormalize();
  using CAudFx::Apply;
  BOOL Apply(CAudTrack* track, long from, long to) override;
};

class CAudFxReverse final : public CAudFx {
 public:
  CAudFxReverse();
};

class CAudFxEq final : public CAudFx {
 public:
  CAudFxEq(long sampleRate, const EqParams* bands);
};

class CAudFxGate final : public CAudFx {
 public:
  CAudFxGate(long sampleRate, const AudGateParams& params);
  // Pairs (start, end) of the closed stretches in track positions, over every Apply.
  const KVArray<long>& GetTransitionPoints() const;
};

class CAudFxFindPulse final : public CAudFx {
 public:
  CAudFxFindPulse(long sampleRate, const AudPulseParams& params);
  // Pairs (position, strength in 1/32767 of full scale), over every Apply.
  const KVArray<long>& GetPulsePoints() const;
};
