// The envelope store of a parameter collection: per parameter the envelope points sent ahead of
// time by automation, the value at the collection's sample time, a fixed value that overrides the
// envelope (a direct set, a touched control, a timed capture window) and the taper that turns
// normalised values into gains, pan positions and switch states; per collection the change index,
// the sorted positions of all points, so that mixers cut their blocks where a segment starts.
//
// Threads: automation delivers envelopes, flushes and captures; the audio thread seeks and reads
// once per block. Every parameter operation takes the parameter's lock. The change index the
// audio thread reads is only replaced at a block start (SetTime): additions and rebuilds go to an
// index aside, which the audio thread swaps in without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "automation/automation.h"
#include "base/collections.h"
#include "base/threadmsg.h"

namespace kv::audio {

struct AutoPoint {
  std::int32_t position;
  float value;
  // 0 step, 1/-1 linear, -2 square (slow start), 2 inverse square (fast start).
  std::int32_t curve;
};

constexpr std::int32_t kNoTime = 0x7fffffff;

// Reference time (100 ns) to samples: negative gives -1, 24 hours and beyond kNoTime.
std::int32_t RefTimeToSamples(LONGLONG t, double rate);
// The same for the start of an envelope batch: a negative time keeps its truncated value.
std::int32_t BatchRefTimeToSamples(LONGLONG t, double rate);

class CAutoTrackHost {
 public:
  virtual LONG GetPosition() = 0;
  virtual LONG GetSampleRate() = 0;

 protected:
  ~CAutoTrackHost() = default;
};

class CAutoParam;

class CAutoTrackBase {
 public:
  virtual void OnPointAdded(CAutoParam* param, std::int32_t position) = 0;
  virtual void RebuildChangeIndex() = 0;
  virtual CAutoTrackHost* GetHost() = 0;
  // Called, under the parameter's lock, as an operation that changed the parameter ends.
  virtual void OnParamChanged() {}

 protected:
  ~CAutoTrackBase() = default;
};

enum TaperKind : std::int32_t { kTaperLinear = 0, kTaperFader = 1, kTaperSwitch = 2 };

class CAutoParam {
 public:
  CAutoParam();
  CAutoParam(const CAutoParam&) = delete;
  CAutoParam& operator=(const CAutoParam&) = delete;

  float Taper(double v) const;

  // Envelope delivery (automation threads).
  HRESULT AddEnvelope(ULONG cSegments, const MP_ENVELOPE_SEGMENT* segments);
  HRESULT FlushEnvelope(REFERENCE_TIME rtStart, REFERENCE_TIME rtEnd);
  void SetValue(double v);
  void SetBaseValue(double v);
  void SetTaper(float min, float max, std::int32_t kind);
  void BeginCapture(REFERENCE_TIME rt, DWORD flags);
  void EndCapture(REFERENCE_TIME rt, DWORD flags);

  // Reads and time (audio thread).
  float GetValue();
  BOOL IsSteady();
  // True when the parameter stands idle after it: no points, no capture, no window; until some
  // change reaches it, moving it forward changes nothing but its position (AdvanceIdle).
  bool Seek(std::int32_t time, BOOL relative);
  void AdvanceIdle(std::int32_t time) { m_position.store(time, std::memory_order_relaxed); }
  // What the last seek found, without the lock; a change since is counted by the owner.
  bool WasIdle() const { return m_idle.load(std::memory_order_acquire); }
  float GetValueAt(std::int32_t position);
  // Value, per-sample slope and per-sample change of the slope at the parameter's own position;
  // adding curvature to slope and slope to value once per sample follows the segment exactly. A
  // fixed value does not move.
  void GetRampNow(double* value, double* slope, double* curvature);
  void GetRamp(std::int32_t position, std::int32_t index, double* value, double* slope, double* curvature);
  // GetValue and GetRampNow read together under one lock.
  void GetValueAndRamp(float* current, double* value, double* slope, double* curvature);

  // Point editing, under the lock. SetPoint answers FALSE when the store is out of memory.
  BOOL SetPoint(const AutoPoint& point);
  void RemoveRange(std::int32_t start, std::int32_t end);

  // Inspection.
  int GetPointCount();
  AutoPoint GetPoint(int index);
  std::int32_t GetCursor();
  std::int32_t GetPosition();
  BOOL IsFixed();
  BOOL IsFollowing();
  BOOL IsRewound();
  BOOL IsCaptured();
  std::int32_t GetTaperKind() const { return m_kind; }
  float GetBaseValue() const { return m_baseValue; }

  void Attach(CAutoTrackBase* owner);
  // Calls fn(position) for every point, under the lock.
  template <typename F>
  void ForEachPosition(F&& fn) {
    Lock lock(this);
    for (int i = 0; i < Count(); ++i) fn(At(i).position);
  }

 private:
  struct Lock {
    explicit Lock(CAutoParam* p);
    ~Lock();
    CAutoParam* param;
  };
  // The lock of an operation that changes the parameter: the owner hears of it before it ends.
  struct ChangeLock : Lock {
    explicit ChangeLock(CAutoParam* p) : Lock(p) {}
    ~ChangeLock();
  };

  int Count() const { return m_points.GetCount(); }
  AutoPoint& At(int i) { return *reinterpret_cast<AutoPoint*>(m_points.ElementAt(i)); }
  double Rate();
  std::int32_t IndexAtOrBefore(std::int32_t position);
  float ValueAt(std::int32_t position, std::int32_t index);
  float ValueThere(std::int32_t position);
  int InsertPoint(std::int32_t position, bool* inserted);
  void ReleaseFixed();
  void FixAtCurrent();
  void RemovePoints(int first, int n);
  void DropBeforeCursor();
  void Normalise();
  bool InValidWindow() const;
  void CheckWindow();
  void FollowAgain();

  // Both flags read together as the captured word.
  union {
    struct {
      std::int16_t inWindow;
      std::int16_t held;
    } m_flags;
    std::int32_t m_captured;
  };
  // Recursive (the taper set-up re-enters); a plain recursive mutex costs the audio thread less
  // per block than the critical-section layer.
  std::recursive_mutex m_lock;
  CRawArray m_points;
  CAutoTrackBase* m_owner = nullptr;
  std::int32_t m_cursor = -1;
  // Written without the lock by AdvanceIdle.
  std::atomic<std::int32_t> m_position{0};
  std::atomic<bool> m_idle{false};
  float m_currentValue = 0.0f;
  std::int32_t m_fixed = 0;
  float m_fixedValue = 0.0f;
  std::int32_t m_follow = 1;
  float m_min = 0.0f;
  float m_max = 1.0f;
  std::int32_t m_kind = kTaperLinear;
  float m_baseValue = 0.0f;
  std::int32_t m_windowStart = 0;
  std::int32_t m_windowEnd = 0;
  std::int32_t m_batchStart = 0;
  std::int32_t m_rewound = 0;
  std::int32_t m_seekedBack = 0;
};

class CAutoTrack : public CAutoTrackBase {
 public:
  explicit CAutoTrack(CAutoTrackHost* host);
  virtual ~CAutoTrack();
  CAutoTrack(const CAutoTrack&) = delete;
  CAutoTrack& operator=(const CAutoTrack&) = delete;

  void OnPointAdded(CAutoParam* param, std::int32_t position) override;
  void RebuildChangeIndex() override;
  CAutoTrackHost* GetHost() override { return m_host; }
  void OnParamChanged() override { m_changes.fetch_add(1, std::memory_order_acq_rel); }
  // Moves after every change of a parameter (not after a seek).
  std::uint32_t GetChangeStamp() const { return m_changes.load(std::memory_order_acquire); }
  // Every parameter stood idle at the last seek.
  bool AllIdle() const { return m_allIdle.load(std::memory_order_acquire); }

  HRESULT AddParam(double initialValue);
  int GetParamCount() const { return static_cast<int>(m_params.size()); }
  // Unchecked: 0 <= index < GetParamCount().
  CAutoParam* GetParam(int index) { return m_params[static_cast<size_t>(index)].get(); }

  // Block start: the time moves, an index built aside comes into use, every parameter seeks.
  HRESULT SetTime(std::int32_t time, BOOL relative);
  std::int32_t GetCurrentTime() const { return m_currentTime; }
  std::int32_t LastChangeTime() const;
  std::int32_t NextChangeTime() const;
  int GetChangeCount() const { return m_live->GetCount(); }
  std::int32_t GetChangeAt(int i) const { return static_cast<std::int32_t>(m_live->GetAt(i)); }

  void BeginCapture(int index, REFERENCE_TIME rt, DWORD flags);
  void EndCapture(int index, REFERENCE_TIME rt, DWORD flags);

 private:
  enum AsideState { kAsideSame, kAsideNewer, kAsideStale };
  void FindIndexCursor();
  void SwapInAside();
  void AddAside(std::int32_t position);
  void CaptureBound(std::int32_t* bound, REFERENCE_TIME rt);

  CAutoTrackHost* m_host;
  std::vector<std::unique_ptr<CAutoParam>> m_params;
  std::unique_ptr<CPtrSet> m_live;
  std::unique_ptr<CPtrSet> m_aside;
  std::mutex m_asideLock;
  AsideState m_asideState = kAsideSame;
  int m_building = 0;
  std::int32_t m_currentTime = 0;
  std::int32_t m_indexCursor = -1;
  std::int32_t m_captureStart = -1;
  std::int32_t m_captureEnd = -1;
  // Changes of any parameter (automation threads); what the last full seek had seen of them, and
  // whether every parameter then stood at the current time (audio thread).
  std::atomic<std::uint32_t> m_changes{0};
  std::uint32_t m_seekedChanges = 0;
  bool m_inStep = false;
  // Which parameters stood idle at the last seek (see CAutoParam::Seek).
  std::vector<std::uint8_t> m_idle;
  std::atomic<bool> m_allIdle{false};
};

}  // namespace kv::audio
