// Test helpers for streams: a sequence with tracks on a real time server, events at ticks, a
// recording audio bridge, an audio clip of a given length and an observer that logs what it hears.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace kvtest {

constexpr LONGLONG kTick = kUTicksPerTick;

// A clip whose regions, memory state, transients and file round trip the tests set.
class LoopClip final : public CAudEvent {
 public:
  explicit LoopClip(LONG duration, int regions = 1) : duration(duration), regions(regions) {}
  CAudEvent* CreateClone() const override { return new LoopClip(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return GetLoopProps().stretchable; }
  double GetUTicksPerSample() const override { return GetLoopProps().uticksPerSample; }
  int Delete(LONG start, LONG end) override {
    if (start < 0 || start > end || end > duration) return 0;
    duration -= end - start;
    return 1;
  }
  int GetRegionCount() const override { return regions; }
  int DeleteAll() override {
    regions = 0;
    duration = 0;
    return 1;
  }
  int ExportRiffWave(LONG, const char* path, unsigned short) const override {
    if (!exportWorks) return 0;
    std::ofstream(path) << "wave";
    exported = path;
    return 1;
  }
  int ImportRiffWave(CAudDocument*, const char*, CAudEvent*, LONG, int, int, LONGLONG*) override {
    if (!importWorks) return 0;
    regions = 1;
    duration = importedDuration;
    return 1;
  }
  int IsLoadedToMem() const override { return loaded; }
  int LoadToMem(int) override {
    loaded = 1;
    return 1;
  }
  void UnloadFromMem() override { loaded = 0; }
  int MergeAdjacentRegions(CAudEvent* other) override {
    duration += other->GetDuration();
    return 1;
  }
  void BuildTransientList(CArray<LONG, LONG>& positions, CArray<float, float>& strengths) override {
    positions.RemoveAll();
    strengths.RemoveAll();
    for (auto [p, s] : transients) {
      positions.Add(p);
      strengths.Add(s);
    }
  }

  LONG duration;
  int regions;
  int loaded = 0;
  bool exportWorks = true;
  bool importWorks = true;
  LONG importedDuration = 0;
  mutable std::string exported;
  std::vector<std::pair<LONG, float>> transients;
};

// A clip of `duration` samples whose Delete shortens it.
class AudioClip final : public CAudEvent {
 public:
  explicit AudioClip(LONG duration) : duration(duration) {}
  AudioClip(const AudioClip& other) : CAudEvent(other), duration(other.duration), deletes(other.deletes) {}
  CAudEvent* CreateClone() const override { return new AudioClip(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG start, LONG end) override {
    if (start < 0 || start > end || end > duration) return 0;
    deletes.push_back({start, end});
    duration -= end - start;
    return 1;
  }

  LONG duration;
  std::vector<std::pair<LONG, LONG>> deletes;
};

// Logs every call of the streams into one shared list, tagged with the bridge's name.
class RecordingBridge final : public CSeqAudBridge {
 public:
  RecordingBridge(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  int AddAudioEvent(CStream* stream, CEvent*) override {
    Log("add", stream);
    return 1;
  }
  void RemoveAudioEvent(CStream* stream, CEvent*) override { Log("remove", stream); }
  void RemoveStreamAudioEvents(CStream* stream) override { Log("remove-all", stream); }
  void AddStreamAudioEvents(CStream* stream, const CXTime&) override { Log("add-all", stream); }
  void SortAudTrack(CStream* stream) override { Log("sort", stream); }
  void RebuildAllAudTracks() override { m_log->push_back(m_name + " rebuild"); }

  // Names streams in the log.
  static inline std::vector<std::pair<CStream*, std::string>> names;

 private:
  void Log(const char* what, CStream* stream) {
    std::string who = "?";
    for (const auto& [s, n] : names) {
      if (s == stream) who = n;
    }
    // The engine finds a placed event by its stream's clip: one asked without it misses.
    m_log->push_back(m_name + " " + what + " " + who + (stream->GetClipPtr() == nullptr ? " unclipped" : ""));
  }
  std::string m_name;
  std::vector<std::string>* m_log;
};

// Remembers every notification in order.
class EventsLog final : public IStreamEventsAdviseSink, public IStreamAdviseSink {
 public:
  void OnEventsInserted(CStream*, int index, int count) override {
    lines.push_back("ins " + std::to_string(index) + " " + std::to_string(count));
  }
  void OnEventsRemoved(CStream*, int index, int count) override {
    lines.push_back("rem " + std::to_string(index) + " " + std::to_string(count));
  }
  void OnEventsSwapped(CStream*, int i, int j) override {
    lines.push_back("swap " + std::to_string(i) + " " + std::to_string(j));
  }
  void OnStreamDestroyed(CStream*) override { lines.push_back("destroyed"); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
};

// A sequence on its own time server (100 BPM, 44100 Hz) with track 0 ready.
// A shape event from start over length, from value v0 to v1.
inline CEvent ShapeEvent(ITimeConvert* converter, const CXTime& start, const CXTime& length, double v0, double v1,
                         int curve) {
  CShapeEvent* shape = CShapeEvent::Create(converter);
  shape->SetStart(start);
  shape->SetDuration(length);
  shape->SetStartValue(v0);
  shape->SetEndValue(v1);
  shape->SetCurve(curve);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  return event;
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    track = CTrack::Create(seq, 0, 0);
    ASSERT_NE(track, nullptr);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    RecordingBridge::names.clear();
  }

  ITimeConvert* Converter() const { return seq->GetTimeServer(); }
  CXTime Ticks(TIME ticks) const { return CXTime(Converter(), ticks); }
  CXTime UTicks(LONGLONG uticks) const { return CXTime(Converter(), XTimeUTicks{uticks}); }
  CXTime Seconds(double seconds) const {
    CXTime t(Converter());
    t.SetSeconds(seconds);
    return t;
  }

  // A new clip stream on the track.
  CStream* NewStream(CTrack* on = nullptr) {
    CStream* stream = CStream::Create(on != nullptr ? on : track, 1, CStream::kClipStream);
    EXPECT_NE(stream, nullptr);
    return stream;
  }

  // Appends notes at relative ticks (stored as given, already in order).
  static void AddNotesAt(CStream* stream, std::initializer_list<TIME> ticks, int duration = 0) {
    for (TIME t : ticks) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      note.SetDuration(duration);
      ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &note));
    }
  }

  // The stored relative times, in ticks.
  static std::vector<TIME> RelTicks(CStream* stream) {
    std::vector<TIME> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->GetChildAt(i)->GetTime());
    return out;
  }

  // A shape event from a tick over a length in ticks, from value v0 to v1.
  CEvent Segment(TIME start, TIME length, double v0, double v1, int curve = kCurveLinear) const {
    return ShapeEvent(Converter(), Ticks(start), Ticks(length), v0, v1, curve);
  }

  static CShapeEvent* ShapeAt(CStream* stream, int index) { return stream->GetChildAt(index)->GetShape(); }

  // Declared first, so they outlive the streams that TearDown destroys.
  EventsLog events;
  std::vector<std::string> bridgeLog;
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
};

// The log without the track sorts, in a fixed order (sharers are told in pointer order).
inline std::vector<std::string> AddsAndRemoves(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& line : log) {
    if (line.find(" sort ") == std::string::npos) out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kvtest
