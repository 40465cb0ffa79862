// The conversion of older work files: the level helpers under both volume methods; through a
// load of revision 9 the tracks beyond index 255 and the audio tracks' trims; and on sequences
// built as the reader leaves them the bus controllers of the hidden track, the audio events with
// their velocities and pending gain envelopes, and the controllers of audio tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "audio/mix/fxbus.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/fadertaper.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/tests/envelope_fakes.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "projfile/tests/envelope_nodes.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workconvert.h"

namespace {

using kv::projfile::VelocityToGain;
using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

TEST(WorkLevelsTest, OldLevelsBecomeGainsByTheVolumeMethod) {
  const struct {
    int velocity;
    double method0;
  } cases[] = {{0, 0.0},  {1, 2 / 32768.0}, {6, 7 / 32768.0}, {7, 8 / std::ldexp(1.0, 15)}, {95, 0.5},
               {103, 1.0}, {111, 2.0},       {119, 4.0},       {126, 7.5},                    {127, 8.0},
               {-1, 1.0},  {128, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(VelocityToGain(c.velocity, 0), c.method0) << c.velocity;
  EXPECT_DOUBLE_EQ(VelocityToGain(103, 1), 1.0);
  EXPECT_DOUBLE_EQ(VelocityToGain(51, 1), std::pow(51 / 103.0, 2));
  EXPECT_DOUBLE_EQ(VelocityToGain(120, 1), std::pow(120 / 103.0, 6));
  EXPECT_DOUBLE_EQ(VelocityToGain(200, 1), 1.0);
}

TEST(WorkLevelsTest, FaderPositionsAndPans) {
  kvtest::FakeProjectEngine engine;  // volume method 0
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(127), GainToFaderPos(1.0f));
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(0), GainToFaderPos(0.0f));
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(300), GainToFaderPos(1.0f));
  float level = 0;
  float pan = 0;
  kv::projfile::VelocityPairToFaderPan(127, 103, &level, &pan);
  EXPECT_FLOAT_EQ(level, GainToFaderPos(8.0f));
  EXPECT_FLOAT_EQ(pan, 0.0625f);
  kv::projfile::VelocityPairToFaderPan(103, 127, &level, &pan);
  EXPECT_FLOAT_EQ(level, GainToFaderPos(8.0f));
  EXPECT_FLOAT_EQ(pan, 1.0f - 0.0625f);
  EXPECT_FLOAT_EQ(kv::projfile::ConvertWorkVolume(1.0), GainToFaderPos(1.0f));
  EXPECT_FLOAT_EQ(kv::projfile::ConvertWorkVolume(0.5), GainToFaderPos(64 * 64 / 16129.0f));
  kv::projfile::VelocityPairToFaderPan(90, 90, &level, &pan);
  EXPECT_FLOAT_EQ(pan, 0.5f);
}

class WorkConvertTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& file) { return kvtest::LoadBytes(seq, file.Bytes()); }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = engine.NewSeq();
};

TEST_F(WorkConvertTest, TracksBeyondIndex255AreDroppedAndTheHiddenTrackStays) {
  WorkFileBuilder file;
  file.Revision(9);
  for (unsigned index : {0u, 255u, 300u, 2047u}) {
    WorkFileBuilder::TrackHeader h;
    h.index = index;
    file.Record(0x5C, WorkFileBuilder::Header(h));
  }
  ASSERT_EQ(Load(file.End()), 21);
  EXPECT_NE(seq->GetTrack(0), nullptr);
  EXPECT_NE(seq->GetTrack(255), nullptr);
  EXPECT_EQ(seq->GetTrack(300), nullptr);
  ASSERT_NE(seq->GetTrack(2047), nullptr);

  // From revision 10 on nothing is converted.
  seq = engine.NewSeq();
  WorkFileBuilder newer;
  newer.Revision(10);
  WorkFileBuilder::TrackHeader h;
  h.index = 300;
  newer.Record(0x5C, WorkFileBuilder::Header(h));
  ASSERT_EQ(Load(newer.End()), 21);
  EXPECT_NE(seq->GetTrack(300), nullptr);
}

TEST_F(WorkConvertTest, AudioTrimsAndVolumesBecomeTheNewLevels) {
  const struct {
    double stored;
    double trim;
  } cases[] = {{0.5, 0.5}, {0.6, 1.0}, {0.0, 0.0}, {(95 + 24) / 254.0, (20 * std::log10(0.5)) / 36 + 0.5}};
  for (const auto& c : cases) {
    seq = engine.NewSeq();
    WorkFileBuilder file;
    file.Revision(9);
    WorkFileBuilder::TrackHeader audio;
    audio.index = 0;
    audio.port = -1;
    audio.volume = 127;
    file.Record(0x24, WorkFileBuilder::Header(audio));
    file.Record(0x6F, WorkFileBuilder::StripValue(0, c.stored));
    WorkFileBuilder::TrackHeader midi;
    midi.index = 1;
    midi.volume = 64;
    file.Record(0x24, WorkFileBuilder::Header(midi));
    ASSERT_EQ(Load(file.End()), 21);
    const CXStrip& strip = seq->GetTrack(0)->GetStrip();
    EXPECT_NEAR(strip.GetTrim(), c.trim, 1e-6) << c.stored;
  }
}

// A progress display that cancels after a number of reports.
class CancellingProgress final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char* text, int flag) override {
    if (done == 0 && total == 0) return 1;
    caption = text;
    cancellable = flag == kAudProgressCancel;
    return ++reports > goOn ? 0 : 1;
  }
  int goOn = 0;
  int reports = 0;
  std::string caption;
  bool cancellable = false;
};

TEST_F(WorkConvertTest, CancellingTheConversionGivesStatusTwo) {
  CancellingProgress progress;
  AudSetProgressAdvise(&progress);
  WorkFileBuilder file;
  file.Revision(9);
  for (unsigned index : {0u, 1u}) {
    WorkFileBuilder::TrackHeader h;
    h.index = index;
    h.port = -1;
    file.Record(0x24, WorkFileBuilder::Header(h));
    file.Record(0x6F, WorkFileBuilder::StripValue(index, 0.6));
  }
  file.End();
  seq->DestroyAudioBridge();
  auto* bridge = new kvtest::CountingBridge(seq);
  seq->m_pAudBridge = bridge;
  progress.goOn = 1;  // the first track is converted, then the user cancels
  EXPECT_EQ(Load(file), 2);
  EXPECT_EQ(bridge->resyncs, 1);  // the engine's tracks are synchronised all the same
  EXPECT_EQ(progress.caption, "Konvertiere Daten aus \xC3\xA4lterem Format");
  EXPECT_TRUE(progress.cancellable);
  EXPECT_NEAR(seq->GetTrack(0)->GetStrip().GetTrim(), 1.0, 1e-6);
  EXPECT_NEAR(seq->GetTrack(1)->GetStrip().GetTrim(), 0.6, 1e-6);

  seq = engine.NewSeq();
  progress.goOn = 100;
  EXPECT_EQ(Load(file), 21);
  AudSetProgressAdvise(nullptr);
}


const GUID kGain = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kPan = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kSendGain = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kSendPan = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kInputGain = {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kInputPan = {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr LONGLONG kTick = 65536;
constexpr ULONG kAny = 0xFFFFFFFFu;

// Aux bus 0's loop, whose output is 3.
class OutputLoop final : public IFxLoop {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  int GetCaps() override { return 0; }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int) override {}
  int GetOutput() override { return 3; }
  void SetIndex(int) override {}
  int IsPostFader() override { return 0; }
};

// A document with one aux bus loop and current controller values a test sets.
class BusDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<kvtest::ProjectAutomation*>(&automation));
  }
  IFxLoop* GetFxLoop(int index) override { return index == 0 ? &loop : nullptr; }
  int GetCurrentCtrlValue(int channel, int controller) const override {
    const auto it = values.find({channel, controller});
    return it != values.end() ? it->second : -1;
  }
  kvtest::ProjectAutomation automation;
  kvtest::CountingGraph graph;
  OutputLoop loop;
  std::map<std::pair<int, int>, int> values;  // (channel, controller)
};

class OneLoop final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 1; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 1; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
};

class ConvertSeqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = new BusDocument();
    seq = kvtest::NewSeqOnDocument(doc);
    ASSERT_NE(seq, nullptr);
    kv::audio::SetFxBusServices(&loops);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::audio::SetFxBusServices(&engine.buses);
  }

  int Convert() {
    int status = 21;
    kv::projfile::ConvertWorkFileData(seq, &status);
    return status;
  }
  static void Controller(CStream* stream, LONGLONG tick, int n, int c, int x) {
    CEvent event(CEvent::kController, n, x);
    event.SetChannel(c);
    event.SetTimeUTicks(tick * kTick);
    stream->InsertEventAt(stream->GetEventCount(), &event);
  }
  static CEvent Audio(LONGLONG tick, int velocity) {
    CEvent event(kvtest::SampleClip(4410));
    event.SetNoteVel(velocity);
    event.SetTimeUTicks(tick * kTick);
    return event;
  }
  kvtest::FakeEnvelopeConnection* ConnectionOf(CStream* stream) {
    for (kvtest::FakeEnvelopeConnection* made : connections.made) {
      if (made->GetDescendent() == static_cast<CPCEDescendent*>(stream)) return made;
    }
    return nullptr;
  }
  // The stream of a track whose envelope aims at the container and parameter.
  CStream* EnvelopeOf(CTrack* track, const GUID& container, int number, const GUID& parameter) {
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
      CStream* stream = track->GetStreams()->GetItem(i);
      kvtest::FakeEnvelopeConnection* c = ConnectionOf(stream);
      if (c != nullptr && c->containerKind == container && c->containerNumber == number &&
          c->parameterType == parameter) {
        return stream;
      }
    }
    return nullptr;
  }
  static std::vector<double> Nodes(CStream* stream) { return kvtest::NodeValues(stream); }
  static LONGLONG AbsoluteTime(CStream* stream, int index) {
    LONGLONG at = 0;
    stream->GetEventAtUTicks(index, &at);
    return at;
  }

  kvtest::FakeProjectEngine engine;  // volume method 0
  kvtest::FakeConnectionFactory connections;
  OneLoop loops;
  CSeq* seq = nullptr;
  BusDocument* doc = nullptr;
};

TEST_F(ConvertSeqTest, BusControllersOfTheHiddenTrackBecomeBusEnvelopes) {
  CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  ASSERT_NE(hidden, nullptr);
  ASSERT_EQ(hidden->SetHidden(1), 1);
  doc->values[{1, 42}] = 127;  // the right side of main bus 16 before the file's controllers
  CStream* stream = CStream::Create(hidden, 8, CStream::kClipStream);
  Controller(stream, 0, 40, 0, 127);
  Controller(stream, 10, 41, 4, 95);
  Controller(stream, 12, 41, 5, 95);
  Controller(stream, 20, 42, 0, 103);
  Controller(stream, 30, 93, 2, 64);
  Controller(stream, 40, 92, 0, 127);
  Controller(stream, 50, 95, 1, 50);
  Controller(stream, 50, 96, 1, 60);
  Controller(stream, 60, 7, 0, 100);
  ASSERT_EQ(Convert(), 21);

  const float loud = GainToFaderPos(8.0f);
  const float unity = GainToFaderPos(1.0f);
  const struct {
    const char* what;
    GUID container;
    int number;
    GUID parameter;
    ULONG parameterNumber;
    std::vector<double> nodes;
    LONGLONG firstTick;
  } cases[] = {
      {"main 0 level of the louder side", CONTAINER_MAIN, 0, kGain, kAny, {loud}, 0},
      {"main 0 pan to the left", CONTAINER_MAIN, 0, kPan, kAny, {0.0625}, 0},
      {"main 10 level, then both sides equal", CONTAINER_MAIN, 10, kGain, kAny, {unity, GainToFaderPos(0.5f)}, 10},
      {"main 10 pan, then centred", CONTAINER_MAIN, 10, kPan, kAny, {0.75, 0.5}, 10},
      {"main 16 with the document's right side", CONTAINER_MAIN, 16, kGain, kAny, {loud}, 20},
      {"main 16 pan to the right", CONTAINER_MAIN, 16, kPan, kAny, {0.9375}, 20},
      {"aux 2 pan of a bus without loop", CONTAINER_AUX, 2, kPan, 0, {kv::projfile::VelocityToFaderPos(64)}, 30},
      {"aux 0 level at its loop's output", CONTAINER_AUX, 0, kGain, 3, {kv::projfile::VelocityToFaderPos(127)}, 40},
      {"aux 1 input level", CONTAINER_AUX, 1, kInputGain, kAny, {kv::projfile::VelocityToFaderPos(50)}, 50},
      {"aux 1 input pan", CONTAINER_AUX, 1, kInputPan, kAny, {kv::projfile::VelocityToFaderPos(60)}, 50},
  };
  for (const auto& c : cases) {
    CStream* envelope = EnvelopeOf(hidden, c.container, c.number, c.parameter);
    ASSERT_NE(envelope, nullptr) << c.what;
    const std::vector<double> nodes = Nodes(envelope);
    ASSERT_EQ(nodes.size(), c.nodes.size()) << c.what;
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_NEAR(nodes[i], c.nodes[i], 1e-6) << c.what << " node " << i;
    EXPECT_EQ(AbsoluteTime(envelope, 0), c.firstTick * kTick) << c.what;
    kvtest::FakeEnvelopeConnection* connection = ConnectionOf(envelope);
    EXPECT_EQ(connection->type, CONNTYPE_ENVELOPE) << c.what;
    EXPECT_EQ(connection->categoryId, CATEGORY_MIXER) << c.what;
    EXPECT_EQ(connection->parameterNumber, c.parameterNumber) << c.what;
    EXPECT_EQ(connection->binds, 1) << c.what;
    // Set under one lock.
    ASSERT_GE(connection->locks.size(), 2u) << c.what;
    EXPECT_EQ(connection->locks.back(), 0) << c.what;
    EXPECT_EQ(connection->locks[connection->locks.size() - 2], 1) << c.what;
  }
  // The ten envelopes beside the file's controllers, which stay; controller 7 makes none.
  EXPECT_EQ(hidden->GetStreams()->GetCount(), 11);
  EXPECT_EQ(stream->GetEventCount(), 9);
}

TEST_F(ConvertSeqTest, EachAudioEventBecomesAClipWithItsVelocityAsClipGain) {
  const float unity = GainToFaderPos(1.0f);
  const float half = GainToFaderPos(0.5f);
  const struct {
    int velocity;
    bool pending;
    // The clip gain envelope's nodes (start, end) afterwards; none for no envelope.
    std::vector<std::pair<double, double>> nodes;
  } cases[] = {
      {103, false, {}},
      {127, false, {{GainToFaderPos(8.0f), GainToFaderPos(8.0f)}}},
      {95, false, {{half, half}}},
      // A pending envelope: a jump at unity and a ramp from half to unity, scaled by 2.0.
      {111, true, {{GainToFaderPos(2.0f), GainToFaderPos(2.0f)}, {unity, GainToFaderPos(2.0f)}}},
      {103, true, {{unity, unity}, {half, unity}}},
      {0, true, {{0.0, 0.0}, {0.0, 0.0}}},  // silenced node by node
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << (c.pending ? " pending" : ""));
    TearDown();
    connections.made.clear();  // gone with the sequence
    SetUp();
    CTrack* track = CTrack::Create(seq, 0, -1);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    CEvent audio = Audio(480, c.velocity);
    stream->InsertEventAt(0, &audio);
    const CAudEvent* clip = stream->GetChildAt(0)->GetAudEvent();
    CSeq* holder = engine.NewSeq();
    CStream* pending = nullptr;
    if (c.pending) {
      pending = CStream::Create(CTrack::Create(holder, 0, 0), 2, CStream::kClipStream);
      CShapeEvent* shape = CShapeEvent::Create(pending->GetTimeConverter());
      shape->SetStart(CXTime(pending->GetTimeConverter(), XTimeUTicks{480 * kTick}));
      shape->SetStartValue(unity);
      shape->SetEndValue(unity);
      CEvent jump(*shape);
      pending->InsertEventAt(0, &jump);
      shape->SetStart(CXTime(pending->GetTimeConverter(), XTimeUTicks{960 * kTick}));
      shape->SetDuration(CXTime(pending->GetTimeConverter(), XTimeUTicks{480 * kTick}));
      shape->SetCurve(kCurveLinear);
      shape->SetStartValue(half);
      CEvent ramp(*shape);
      pending->InsertEventAt(1, &ramp);
      CShapeEvent::Destroy(shape);
      seq->m_audEventStreams.SetAt(clip, pending);
    }
    ASSERT_EQ(Convert(), 21);

    EXPECT_EQ(seq->m_audEventStreams.GetCount(), 0);
    const int expected = c.nodes.empty() ? 1 : 2;
    ASSERT_EQ(track->GetStreams()->GetCount(), expected);
    CStream* clipStream = nullptr;
    CStream* envelope = nullptr;
    for (int i = 0; i < expected; ++i) {
      CStream* s = track->GetStreams()->GetItem(i);
      (s->GetAudioEventCount() > 0 ? clipStream : envelope) = s;
    }
    ASSERT_NE(clipStream, nullptr);
    ASSERT_EQ(clipStream->GetEventCount(), 1);
    EXPECT_EQ(AbsoluteTime(clipStream, 0), 480 * kTick);
    if (c.nodes.empty()) continue;
    ASSERT_NE(envelope, nullptr);
    if (c.pending) EXPECT_EQ(envelope, pending);
    EXPECT_EQ(envelope->GetClipPtr(), clipStream->GetClipPtr());
    ASSERT_EQ(envelope->GetEventCount(), static_cast<int>(c.nodes.size()));
    for (int i = 0; i < envelope->GetEventCount(); ++i) {
      const CShapeEvent* shape = envelope->GetChildAt(i)->GetShape();
      ASSERT_NE(shape, nullptr);
      EXPECT_NEAR(shape->GetStartValue(), c.nodes[i].first, 1e-6) << i;
      EXPECT_NEAR(shape->GetEndValue(), c.nodes[i].second, 1e-6) << i;
    }
    EXPECT_EQ(AbsoluteTime(envelope, 0), 480 * kTick);
    if (!c.pending) {
      kvtest::FakeEnvelopeConnection* connection = ConnectionOf(envelope);
      ASSERT_NE(connection, nullptr);
      GUID clipId = GUID_NULL;
      clipStream->GetClipId(&clipId);
      EXPECT_EQ(connection->containerKind, CONTAINER_CLIP);
      EXPECT_EQ(connection->containerNumber, static_cast<INT>(0x80000000u));
      EXPECT_EQ(connection->containerGuid, clipId);
      EXPECT_EQ(connection->parameterType, kGain);
      EXPECT_EQ(connection->parameterNumber, kAny);
    }
  }
}

TEST_F(ConvertSeqTest, AStreamOfThreeAudioEventsEndsEmptyBesideThreeClips) {
  CTrack* track = CTrack::Create(seq, 0, -1);
  CStream* stream = CStream::Create(track, 3, CStream::kClipStream);
  stream->SetName("Takes");
  stream->SetColor(5);
  for (LONGLONG tick : {0, 960, 1920}) {
    CEvent audio = Audio(tick, 103);
    stream->InsertEventAt(stream->GetEventCount(), &audio);
  }
  ASSERT_EQ(Convert(), 21);
  ASSERT_EQ(track->GetStreams()->GetCount(), 4);
  std::vector<LONGLONG> starts;
  int empty = 0;
  for (int i = 0; i < 4; ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    if (s->GetEventCount() == 0) {
      ++empty;
      continue;
    }
    ASSERT_EQ(s->GetEventCount(), 1);
    EXPECT_EQ(s->GetChildAt(0)->GetKind(), CEvent::kAudio);
    EXPECT_STREQ(s->GetName(), "Takes");
    EXPECT_EQ(s->GetColor(), 5);
    EXPECT_NE(s->GetClipPtr(), stream->GetClipPtr());
    starts.push_back(AbsoluteTime(s, 0) / kTick);
  }
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(stream->GetEventCount(), 0);
  EXPECT_EQ(starts, (std::vector<LONGLONG>{0, 960, 1920}));  // the clips sorted
}

TEST_F(ConvertSeqTest, ControllersOfAnAudioTrackBecomeTrackEnvelopes) {
  CTrack* track = CTrack::Create(seq, 3, -2);  // audio bus 1
  auto streamOf = [&](std::initializer_list<std::vector<int>> events) {
    CStream* s = CStream::Create(track, 2, CStream::kClipStream);
    for (const auto& e : events) Controller(s, e[0], e[1], e[2], e[3]);
    return s;
  };
  streamOf({{0, 7, 0, 127}, {10, 7, 0, 64}});
  CStream* firstPan = streamOf({{0, 10, 0, 0}, {20, 10, 0, 127}});
  CStream* secondPan = streamOf({{10, 10, 0, 64}});
  streamOf({{5, 91, 2, 127}});
  streamOf({{5, 94, 1, 64}});
  CStream* other = streamOf({{5, 11, 0, 90}});
  CTrack* midi = CTrack::Create(seq, 4, 0);
  CStream* midiVolume = CStream::Create(midi, 1, CStream::kClipStream);
  Controller(midiVolume, 0, 7, 0, 100);
  ASSERT_EQ(Convert(), 21);

  const struct {
    const char* what;
    GUID parameter;
    ULONG number;
    std::vector<double> nodes;
  } cases[] = {
      {"volume", kGain, 1, {kv::projfile::VelocityToFaderPos(127), kv::projfile::VelocityToFaderPos(64)}},
      {"the last pan stream with the other's nodes", kPan, 1, {0.0, 64 / 127.0, 1.0}},
      {"aux send 2 level", kSendGain, 2, {kv::projfile::VelocityToFaderPos(127)}},
      {"aux send 1 pan", kSendPan, 1, {64 / 127.0}},
  };
  for (const auto& c : cases) {
    CStream* envelope = EnvelopeOf(track, CONTAINER_TRACK, 3, c.parameter);
    if (c.parameter == kPan) envelope = secondPan;
    ASSERT_NE(envelope, nullptr) << c.what;
    const std::vector<double> nodes = Nodes(envelope);
    ASSERT_EQ(nodes.size(), c.nodes.size()) << c.what;
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_NEAR(nodes[i], c.nodes[i], 1e-6) << c.what << " node " << i;
    kvtest::FakeEnvelopeConnection* connection = ConnectionOf(envelope);
    ASSERT_NE(connection, nullptr) << c.what;
    EXPECT_EQ(connection->containerKind, CONTAINER_TRACK) << c.what;
    EXPECT_EQ(connection->containerNumber, 3) << c.what;
    EXPECT_EQ(connection->parameterType, c.parameter) << c.what;
    EXPECT_EQ(connection->parameterNumber, c.number) << c.what;
    EXPECT_GE(connection->binds, 1) << c.what;
  }
  EXPECT_EQ(Nodes(firstPan), (std::vector<double>{0.0, 1.0}));  // left with its own nodes
  // Other controllers, and the controllers of MIDI tracks, stay as they are.
  EXPECT_EQ(other->GetChildAt(0)->GetKind(), CEvent::kController);
  EXPECT_EQ(ConnectionOf(other), nullptr);
  EXPECT_EQ(midiVolume->GetChildAt(0)->GetKind(), CEvent::kController);
}

TEST_F(ConvertSeqTest, AnAudioEventWithoutItsClipFailsTheAudioStreamPass) {
  CTrack* track = CTrack::Create(seq, 0, -1);
  track->GetStrip().SetTrim(0.6);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  kv::audio::SetAudClipServices(nullptr);
  CEvent bare(CEvent::kAudio);
  kv::audio::SetAudClipServices(&engine.clips);
  ASSERT_EQ(bare.GetAudEvent(), nullptr);
  stream->InsertEventAt(0, &bare);
  ASSERT_GT(stream->GetAudioEventCount(), 0);
  EXPECT_EQ(Convert(), 0);
  EXPECT_NEAR(track->GetStrip().GetTrim(), 1.0, 1e-6);  // converted before the pass
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_EQ(stream->GetEventCount(), 1);
}

}  // namespace

namespace {

// Through a load: an older file's audio clips, their track's controllers and the hidden track's
// bus controllers, as the reader delivers them.
TEST_F(ConvertSeqTest, ALoadedOlderFileIsConverted) {
  WorkFileBuilder::TrackHeader audio;
  audio.port = -1;
  audio.volume = 127;
  const std::vector<unsigned> clip = {0x44, 0xAC, 0, 0};
  WorkFileBuilder file;
  file.Revision(9)
      .Record(0x5C, WorkFileBuilder::Header(audio))
      .Record(0x5C, WorkFileBuilder::Header(WorkFileBuilder::TrackHeader{.index = 2047}))
      .Record(0x23, WorkFileBuilder::Events3(0, "Audio", {{0, 4, clip}, {960, 4, clip}}))
      .Record(0x23, WorkFileBuilder::Events3(0, "Vol", {{0, 0xB0, {7, 100}}, {480, 0xB0, {7, 50}}}))
      .Record(0x23, WorkFileBuilder::Events3(2047, "Mains", {{0, 0xB0, {40, 127}}, {20, 0xB2, {93, 64}}}))
      .End();
  ASSERT_EQ(kvtest::LoadBytes(seq, file.Bytes()), 21);

  CTrack* track = seq->GetTrack(0);
  ASSERT_NE(track, nullptr);
  int clips = 0;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    if (s->GetAudioEventCount() == 1 && s->GetEventCount() == 1) ++clips;
  }
  EXPECT_EQ(clips, 2);
  CStream* volume = EnvelopeOf(track, CONTAINER_TRACK, 0, kGain);
  ASSERT_NE(volume, nullptr);
  const std::vector<double> nodes = Nodes(volume);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NEAR(nodes[0], kv::projfile::VelocityToFaderPos(100), 1e-6);
  EXPECT_NEAR(nodes[1], kv::projfile::VelocityToFaderPos(50), 1e-6);

  CTrack* hidden = seq->GetTrack(CTrack::kHiddenIndex);
  ASSERT_NE(hidden, nullptr);
  CStream* mainGain = EnvelopeOf(hidden, CONTAINER_MAIN, 0, kGain);
  CStream* mainPan = EnvelopeOf(hidden, CONTAINER_MAIN, 0, kPan);
  CStream* auxPan = EnvelopeOf(hidden, CONTAINER_AUX, 2, kPan);
  ASSERT_NE(mainGain, nullptr);
  ASSERT_NE(mainPan, nullptr);
  ASSERT_NE(auxPan, nullptr);
  EXPECT_NEAR(Nodes(mainGain).at(0), GainToFaderPos(8.0f), 1e-6);
  EXPECT_NEAR(Nodes(mainPan).at(0), 0.0625, 1e-6);
  EXPECT_NEAR(Nodes(auxPan).at(0), kv::projfile::VelocityToFaderPos(64), 1e-6);
}

}  // namespace

namespace {

// The clip's start offset and anchor move its start back by their samples, and both are cleared;
// the clip object keeps the anchor, also each new clip out of a stream of several events.
TEST_F(ConvertSeqTest, AStartOffsetAndAnAnchorMoveTheClipBack) {
  CTrack* track = CTrack::Create(seq, 0, -1);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  CEvent audio = Audio(960, 103);
  stream->InsertEventAt(0, &audio);
  CAudEvent* clip = stream->GetChildAt(0)->GetAudEvent();
  clip->SetHotSpot(100);
  clip->SetAnchorPoint(4310);
  const LONGLONG before = AbsoluteTime(stream, 0);
  CTrack* takes = CTrack::Create(seq, 1, -1);
  CStream* several = CStream::Create(takes, 2, CStream::kClipStream);
  for (LONGLONG tick : {960, 1920}) {
    CEvent take = Audio(tick, 103);
    several->InsertEventAt(several->GetEventCount(), &take);
    several->GetChildAt(several->GetEventCount() - 1)->GetAudEvent()->SetAnchorPoint(static_cast<LONG>(tick / 10));
  }
  ASSERT_EQ(Convert(), 21);

  ASSERT_EQ(stream->GetEventCount(), 1);
  const CAudEvent* moved = stream->GetChildAt(0)->GetAudEvent();
  EXPECT_EQ(moved->GetHotSpot(), 0);
  EXPECT_EQ(moved->GetAnchorPoint(), 0);
  const int rate = static_cast<int>(seq->GetSampleRate());  // 0: the time server's
  ITimeConvert* converter = stream->GetTimeConverter();
  const CXTime zero(converter, XTimeUTicks{0});
  const LONGLONG wasAt = CXTime(converter, XTimeUTicks{before}).GetSamples(&zero, rate);
  const LONGLONG nowAt = CXTime(converter, XTimeUTicks{AbsoluteTime(stream, 0)}).GetSamples(&zero, rate);
  EXPECT_NEAR(static_cast<double>(wasAt - nowAt), 4410.0, 1.0);
  ASSERT_NE(stream->GetClipPtr(), nullptr);
  LONG anchor = 0;
  EXPECT_EQ(stream->GetClipPtr()->GetAnchorSamples(&anchor), S_OK);
  EXPECT_EQ(anchor, 4310);

  std::map<LONGLONG, LONG> anchors;  // by the clip's time
  for (int i = 0; i < takes->GetStreams()->GetCount(); ++i) {
    CStream* s = takes->GetStreams()->GetItem(i);
    LONG a = -1;
    ASSERT_NE(s->GetClipPtr(), nullptr);
    s->GetClipPtr()->GetAnchorSamples(&a);
    if (s->GetEventCount() == 0) {
      EXPECT_EQ(a, 0) << "the emptied stream's clip";
    } else {
      anchors[AbsoluteTime(s, 0)] = a;
    }
  }
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors.begin()->second, 96);
  EXPECT_EQ(anchors.rbegin()->second, 192);
}

}  // namespace
