// Legacy work-file fix-ups: audio-event envelopes becoming shape streams, the post-load split of
// mixed streams, and the fader taper they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "automation/guids.h"
#include "core/fadertaper.h"
#include "base/persist.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/stream_fixture.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::ModelTest;

// At the fixture's 100 BPM and 44100 Hz one second is 1600 ticks.
constexpr std::int32_t kSecondSamples = 44100;
constexpr TIME kSecondTicks = 1600;

struct Point {
  std::int32_t sample;
  float value;
  std::int32_t code;
};
struct Envelope {
  std::int32_t type;
  std::vector<Point> points;
};

void PutInt(CMemFile* file, std::int32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  file->Write(b, 4);
}

std::vector<unsigned char> Block(const std::vector<Envelope>& envelopes) {
  CMemFile file;
  PutInt(&file, static_cast<std::int32_t>(envelopes.size()));
  for (const Envelope& e : envelopes) {
    PutInt(&file, e.type);
    for (int i = 0; i < 6; ++i) PutInt(&file, 0x55);
    PutInt(&file, static_cast<std::int32_t>(e.points.size()));
    for (const Point& p : e.points) {
      std::int32_t bits;
      std::memcpy(&bits, &p.value, 4);
      PutInt(&file, p.sample);
      PutInt(&file, bits);
      PutInt(&file, p.code);
    }
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

class LegacyEnvelopeTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    seq->m_pAudDoc = new kvtest::FakeAudDocument();
    audioTrack = CTrack::Create(seq, 3, -1);
    ASSERT_NE(audioTrack, nullptr);
    audio = NewStream(audioTrack);
    CEvent clip{kvtest::AudioClip(10 * kSecondSamples)};
    ASSERT_TRUE(audio->InsertEventAt(0, &clip));
  }

  int Import(std::vector<unsigned char> bytes, int* status) {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    return track->ImportLegacyEnvelopes(audio, 0, &file, track, status);
  }
  // The streams of a track other than the given one.
  static std::vector<CStream*> StreamsOf(CTrack* t, CStream* except = nullptr) {
    std::vector<CStream*> out;
    for (int i = 0; i < t->GetStreams()->GetCount(); ++i) {
      if (t->GetStreams()->GetItem(i) != except) out.push_back(t->GetStreams()->GetItem(i));
    }
    return out;
  }
  kvtest::FakeEnvelopeConnection* ConnectionOf(CStream* s) {
    for (auto* c : factory.made) {
      if (c->GetDescendent() == static_cast<CPCEDescendent*>(s)) return c;
    }
    return nullptr;
  }

  kvtest::FakeConnectionFactory factory;
  CTrack* audioTrack = nullptr;
  CStream* audio = nullptr;
};

TEST_F(LegacyEnvelopeTest, CurveCodesBecomeSegments) {
  struct Segment {
    int curve;
    TIME start;
    TIME length;
    double v0;
    double v1;
  };
  struct Case {
    std::vector<std::int32_t> codes;
    std::vector<Segment> expected;
  };
  const std::vector<Case> cases = {
      {{1}, {{kCurveJump, 0, 0, 0.1, 0.1}}},
      {{1, 0, 2, 0},
       {{kCurveLinear, 0, 1600, 0.1, 0.2}, {kCurveJump, 1600, 0, 0.2, 0.2}, {kCurveFastStart, 3200, 1600, 0.3, 0.4}}},
      {{2, 0}, {{kCurveFastStart, 0, 1600, 0.1, 0.2}}},
      // A jump keeps its start value: when the last node is one, a node of no length at the last
      // point carries that point's value, with the last point's own curve.
      {{0, 0}, {{kCurveJump, 0, 0, 0.1, 0.1}, {kCurveJump, 1600, 0, 0.2, 0.2}}},
      {{5, 0, 0}, {{kCurveLinear, 0, 1600, 0.1, 0.2}, {kCurveJump, 1600, 0, 0.2, 0.2}, {kCurveJump, 3200, 0, 0.3, 0.3}}},
      {{1, 0, 2}, {{kCurveLinear, 0, 1600, 0.1, 0.2}, {kCurveJump, 1600, 0, 0.2, 0.2}, {kCurveFastStart, 3200, 0, 0.3, 0.3}}},
      {{0, 0, 1}, {{kCurveJump, 0, 0, 0.1, 0.1}, {kCurveJump, 1600, 0, 0.2, 0.2}, {kCurveLinear, 3200, 0, 0.3, 0.3}}},
      // A jump before the last pair adds nothing.
      {{0, 1, 7}, {{kCurveJump, 0, 0, 0.1, 0.1}, {kCurveLinear, 1600, 1600, 0.2, 0.3}}},
      {{-2, -1, 9}, {{kCurveSlowStart, 0, 1600, 0.1, 0.2}, {kCurveLinear, 1600, 1600, 0.2, 0.3}}},
      // Two straight segments of one slope stay two nodes.
      {{-2, -1, 5, 9},
       {{kCurveSlowStart, 0, 1600, 0.1, 0.2}, {kCurveLinear, 1600, 1600, 0.2, 0.3}, {kCurveLinear, 3200, 1600, 0.3, 0.4}}},
  };
  for (const Case& c : cases) {
    Envelope pan{0, {}};
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      pan.points.push_back({static_cast<std::int32_t>(i) * kSecondSamples, 0.1f * static_cast<float>(i + 1), c.codes[i]});
    }
    const std::vector<CStream*> before = StreamsOf(audioTrack);
    int status = kLoadStatusOk;
    ASSERT_EQ(Import(Block({pan}), &status), 1);
    EXPECT_EQ(status, kLoadStatusOk);
    const std::vector<CStream*> after = StreamsOf(audioTrack);
    ASSERT_EQ(after.size(), before.size() + 1);
    CStream* s = after.back();
    ASSERT_EQ(s->GetEventCount(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < s->GetEventCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "codes " << c.codes.size() << " segment " << i);
      const CShapeEvent* shape = s->GetChildAt(i)->GetShape();
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->GetCurve(), c.expected[i].curve);
      EXPECT_EQ(shape->GetStart().GetTIME(), c.expected[i].start);
      EXPECT_EQ(shape->GetDuration().GetTIME(), c.expected[i].length);
      EXPECT_NEAR(shape->GetStartValue(), c.expected[i].v0, 1e-6);
      EXPECT_NEAR(shape->GetEndValue(), c.expected[i].v1, 1e-6);
    }
  }
}

TEST_F(LegacyEnvelopeTest, VolumeStaysOnClipAndPanGoesToAudioTrackDeactivated) {
  const std::vector<Point> points = {{0, 1.0f, 1}, {kSecondSamples, 0.5f, 1}};
  int status = kLoadStatusOk;
  ASSERT_EQ(Import(Block({{0x107, points}, {2, points}}), &status), 1);

  std::vector<CStream*> onHolding = StreamsOf(track);
  ASSERT_EQ(onHolding.size(), 1u);
  CStream* volume = onHolding[0];
  const CShapeEvent* first = volume->GetChildAt(0)->GetShape();
  EXPECT_FLOAT_EQ(static_cast<float>(first->GetStartValue()), GainToFaderPos(1.0f));
  EXPECT_FLOAT_EQ(static_cast<float>(first->GetEndValue()), GainToFaderPos(0.5f));
  kvtest::FakeEnvelopeConnection* vc = ConnectionOf(volume);
  ASSERT_NE(vc, nullptr);
  EXPECT_EQ(vc->type, CONNTYPE_ENVELOPE);
  EXPECT_EQ(vc->categoryId, CATEGORY_MIXER);
  EXPECT_EQ(vc->containerKind, CONTAINER_CLIP);
  EXPECT_EQ(static_cast<std::uint32_t>(vc->containerNumber), 0x80000000u);
  GUID clipId = GUID_NULL;
  volume->GetClipId(&clipId);
  EXPECT_EQ(vc->containerGuid, clipId);
  EXPECT_EQ(vc->parameterNumber, static_cast<ULONG>(-1));
  EXPECT_EQ(vc->binds, 1);
  ASSERT_FALSE(vc->locks.empty());
  EXPECT_EQ(vc->locks.front(), 1);
  EXPECT_EQ(vc->locks.back(), 0);
  CStream* mapped = nullptr;
  ASSERT_TRUE(seq->m_audEventStreams.Lookup(audio->GetChildAt(0)->GetAudEvent(), &mapped));
  EXPECT_EQ(mapped, volume);

  std::vector<CStream*> onAudio = StreamsOf(audioTrack, audio);
  ASSERT_EQ(onAudio.size(), 1u);
  CStream* pan = onAudio[0];
  EXPECT_NEAR(pan->GetChildAt(0)->GetShape()->GetStartValue(), 1.0, 1e-9);
  kvtest::FakeEnvelopeConnection* pc = ConnectionOf(pan);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->type, CONNTYPE_DISABLED);
  EXPECT_EQ(pc->containerKind, CONTAINER_TRACK);
  EXPECT_EQ(pc->containerNumber, 3);
  EXPECT_EQ(pc->binds, 0);

  // A second import puts its envelopes on the track of the first converted volume envelope.
  CTrack* other = CTrack::Create(seq, 5, 0);
  ASSERT_NE(other, nullptr);
  CMemFile file;
  std::vector<unsigned char> bytes = Block({{7, points}});
  CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
  ASSERT_EQ(track->ImportLegacyEnvelopes(audio, 0, &in, other, &status), 1);
  EXPECT_EQ(StreamsOf(other).size(), 0u);
  EXPECT_EQ(StreamsOf(track).size(), 2u);
}

TEST_F(LegacyEnvelopeTest, AHolderInATemporarySequenceLeavesThePendingEntryOnTheLoadingOne) {
  CSeq* holder = seq->New();
  ASSERT_NE(holder, nullptr);
  CTrack* holderTrack = CTrack::Create(holder, 0, 0);
  ASSERT_NE(holderTrack, nullptr);
  std::vector<unsigned char> bytes = Block({{7, {{0, 1.0f, 1}, {kSecondSamples, 0.5f, 1}}}});
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  int status = kLoadStatusOk;
  ASSERT_EQ(audioTrack->ImportLegacyEnvelopes(audio, 0, &file, holderTrack, &status), 1);
  CStream* mapped = nullptr;
  ASSERT_TRUE(seq->m_audEventStreams.Lookup(audio->GetChildAt(0)->GetAudEvent(), &mapped));
  EXPECT_EQ(mapped->GetTrack(), holderTrack);
  EXPECT_EQ(holder->m_audEventStreams.GetCount(), 0);
  seq->m_audEventStreams.RemoveAll();
  CSeq::Destroy(holder);
}

TEST_F(LegacyEnvelopeTest, EmptyBlocksAndSkippedEnvelopesMakeNothing) {
  int status = kLoadStatusOk;
  for (std::int32_t count : {0, -3}) {
    CMemFile file;
    PutInt(&file, count);
    file.SeekToBegin();
    EXPECT_EQ(track->ImportLegacyEnvelopes(audio, 0, &file, track, &status), 1);
  }
  EXPECT_EQ(Import(Block({{7, {}}, {0, {}}}), &status), 1);
  EXPECT_EQ(status, kLoadStatusOk);
  EXPECT_EQ(StreamsOf(track).size(), 0u);
  EXPECT_EQ(StreamsOf(audioTrack).size(), 1u);
}

TEST_F(LegacyEnvelopeTest, ShortOrDamagedBlocksFailAndKeepEarlierEnvelopes) {
  const std::vector<Point> points = {{0, 0.2f, 1}, {kSecondSamples, 0.4f, 1}};
  const std::vector<unsigned char> whole = Block({{7, points}, {0, points}});
  const std::size_t firstEnd = 4 + 32 + 24;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::size_t streamsBefore = StreamsOf(track).size();
    int status = kLoadStatusOk;
    EXPECT_EQ(Import(std::vector<unsigned char>(whole.begin(), whole.begin() + cut), &status), 0);
    EXPECT_EQ(status, kLoadStatusCannotRead);
    // Only the complete first envelope was converted.
    EXPECT_EQ(StreamsOf(track).size(), streamsBefore + (cut >= firstEnd ? 1u : 0u));
    EXPECT_EQ(StreamsOf(audioTrack).size(), 1u);
  }

  // A point count far beyond the file, and values that are not numbers.
  std::vector<unsigned char> huge = Block({{0, points}});
  huge[32] = 0xFF;
  huge[33] = 0xFF;
  huge[34] = 0xFF;
  huge[35] = 0x7F;
  int status = kLoadStatusOk;
  EXPECT_EQ(Import(huge, &status), 0);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    status = kLoadStatusOk;
    EXPECT_EQ(Import(Block({{7, {{0, bad, 1}}}}), &status), 0);
    EXPECT_EQ(status, kLoadStatusCannotRead);
  }
  EXPECT_EQ(StreamsOf(audioTrack).size(), 1u);
}

TEST(FaderTaperTest, GainToFaderPosFollowsTheTaper) {
  struct Row {
    float gain;
    float position;
  };
  const Row rows[] = {
      {0.0f, 0.0f},
      {-1.0f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {1.0f, 0.7952756f},
      {2.0f, 1.0f},
      {4.0f, 1.0f},
      {0.5f, static_cast<float>(75.0 / 127.0)},
      // One position inside each segment of the forward taper comes back.
      {static_cast<float>(std::exp2((80.0 - 101.0) / 26.0)), static_cast<float>(80.0 / 127.0)},
      {static_cast<float>(std::exp2((45.0 - 80.0) / 13.6)), static_cast<float>(45.0 / 127.0)},
      {static_cast<float>(std::exp2((20.0 - 56.0) / 6.3)), static_cast<float>(20.0 / 127.0)},
      {static_cast<float>(std::exp2((5.0 - 30.0) / 2.4)), static_cast<float>(5.0 / 127.0)},
      {1e-30f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gain);
    EXPECT_NEAR(GainToFaderPos(row.gain), row.position, 2e-6);
  }
}

TEST(FaderTaperTest, OlderSendLevelsAndPansBecomeParameterValues) {
  struct Row {
    int stored;
    float level;
    float pan;
  };
  const Row rows[] = {
      {127, 101.0f / 127.0f, 1.0f},
      {64, GainToFaderPos(64.0f * 64.0f * 6.200012e-05f), 0.5f},
      {0, 0.0f, 0.0f},
      // Out of range: unity level, the pan clamped into the parameter's range.
      {200, 101.0f / 127.0f, 1.0f},
      {128, 101.0f / 127.0f, 1.0f},
      {-1, 101.0f / 127.0f, 0.0f},
      {-32768, 101.0f / 127.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    EXPECT_NEAR(LegacySendLevelToFaderPos(row.stored), row.level, 1e-6);
    EXPECT_NEAR(LegacySendPanToValue(row.stored), row.pan, 1e-6);
  }
  EXPECT_NEAR(LegacySendPanToValue(65), 65.0f / 127.0f, 1e-6) << "above the centre the step is 1/127";
}

TEST(LegacyBusLevels, LevelsBecomeGainsByTheVolumeMethod) {
  struct Row {
    int level;
    int method;
    double gain;
  };
  const Row rows[] = {{0, 0, 0.0},    {103, 0, 1.0},   {119, 0, 4.0}, {126, 0, 7.5},  {127, 0, 8.0},
                      {3, 0, 4.0 / 32768.0}, {95, 0, 0.5}, {102, 0, 0.9375}, {104, 0, 1.125},
                      {103, 1, 1.0},  {0, 1, 0.0},     {128, 0, 1.0}, {-1, 0, 1.0},   {128, 1, 1.0}, {-1, 1, 1.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.level << " method " << row.method);
    EXPECT_NEAR(LevelToGain(row.level, row.method), row.gain, 1e-6);
  }
  // Above 103 the square law rises with the cube of the level.
  EXPECT_GT(LevelToGain(127, 1), LevelToGain(110, 1));
  EXPECT_GT(LevelToGain(110, 1), 1.0f);
}

TEST(LegacyBusLevels, APairGivesTheLouderSidesFaderAndABalanceTowardIt) {
  VolumeBalance same = LevelPairToVolumeBalance(103, 103, 0);
  EXPECT_NEAR(same.volume, 101.0 / 127.0, 1e-6);
  EXPECT_FLOAT_EQ(same.balance, 0.5f);
  VolumeBalance left = LevelPairToVolumeBalance(103, 95, 0);
  EXPECT_NEAR(left.volume, 101.0 / 127.0, 1e-6);
  EXPECT_FLOAT_EQ(left.balance, 0.25f);
  VolumeBalance right = LevelPairToVolumeBalance(95, 103, 0);
  EXPECT_NEAR(right.volume, 101.0 / 127.0, 1e-6);
  EXPECT_FLOAT_EQ(right.balance, 0.75f);
  VolumeBalance silentLeft = LevelPairToVolumeBalance(0, 119, 0);
  EXPECT_FLOAT_EQ(silentLeft.balance, 1.0f);
  EXPECT_FLOAT_EQ(silentLeft.volume, GainToFaderPos(4.0f));
}

// ---- the post-load split ------------------------------------------------------------------------

class SplitTest : public ModelTest {
 protected:
  static void Put(CStream* s, CEvent event, TIME at) {
    event.SetXTime(at);
    ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &event));
  }
  static CEvent Controller(int channel, int number, int value) {
    CEvent e(CEvent::kController, number, value);
    e.SetChannel(channel);
    return e;
  }
  static std::vector<int> Kinds(CStream* s) {
    std::vector<int> out;
    for (int i = 0; i < s->GetEventCount(); ++i) out.push_back(s->GetChildAt(i)->GetKind());
    return out;
  }
  static std::vector<CStream*> Streams(CTrack* t) {
    std::vector<CStream*> out;
    for (int i = 0; i < t->GetStreams()->GetCount(); ++i) out.push_back(t->GetStreams()->GetItem(i));
    return out;
  }
  CStream* FindWith(CTrack* t, int kind, CStream* except) {
    for (CStream* s : Streams(t)) {
      if (s == except) continue;
      if (s->GetEventCount() > 0 && s->GetChildAt(0)->GetKind() == kind) return s;
    }
    return nullptr;
  }
};

TEST(SplitClassTest, ClassKeys) {
  struct Row {
    CEvent event;
    int mode;
    DWORD key;
  };
  CEvent rpn1(CEvent::kRpn, 0, 5);
  rpn1.SetChannel(1);
  CEvent rpn256(CEvent::kRpn, 256, 5);
  CEvent cc7ch2(CEvent::kController, 7, 100);
  cc7ch2.SetChannel(2);
  CEvent nrpn(CEvent::kNrpn, 300, 1);
  const std::vector<Row> rows = {
      {rpn1, 0, 0x01000060u},
      {rpn256, 0, 0x01000060u},
      {cc7ch2, 0, 0x020700B0u},
      {nrpn, 0, (300u << 16) | 0x70u},
      {CEvent(CEvent::kSysxBank, 3), 0, 8},
      {CEvent(CEvent::kValue16, 3), 0, 8},
      {CEvent(CEvent::kNote), 0, 0},
      {CEvent(CEvent::kPatch, 0, 5), 0, 0},
      {CEvent(CEvent::kText, "x"), 0, 0},
      {cc7ch2, 1, 0},
      {CEvent(CEvent::kNote), 1, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ClassifyEventForSplit(&row.event, row.mode), row.key);
  CEvent audio{kvtest::AudioClip(10)};
  EXPECT_EQ(ClassifyEventForSplit(&audio, 0), 4u);
  EXPECT_EQ(ClassifyEventForSplit(&audio, 1), 4u);
  EXPECT_EQ(ClassifyEventForSplit(nullptr, 0), 0u);
}

TEST_F(SplitTest, MidiTrackKeepsPureMidiAndSeparatesAudioNotesAndShapes) {
  CStream* pure = NewStream();
  Put(pure, CEvent(CEvent::kNote), 10);
  Put(pure, Controller(1, 7, 90), 20);
  CStream* mixed = NewStream();
  Put(mixed, CEvent(kvtest::AudioClip(441)), 0);
  Put(mixed, CEvent(CEvent::kNote), 100);
  Put(mixed, Segment(150, 10, 0.0, 1.0), 150);
  Put(mixed, CEvent(CEvent::kNote), 200);
  Put(mixed, Segment(300, 10, 0.0, 1.0), 300);

  ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
  EXPECT_EQ(CStreamNotifySuspend::GetCount(), 0);
  EXPECT_EQ(Kinds(pure), (std::vector<int>{CEvent::kNote, CEvent::kController}));
  EXPECT_EQ(pure->GetChildAt(1)->GetChannel(), 1);
  EXPECT_EQ(pure->GetMixedContentCache(), 2);
  EXPECT_EQ(Kinds(mixed), (std::vector<int>{CEvent::kAudio}));

  ASSERT_EQ(Streams(track).size(), 4u);
  CStream* notes = FindWith(track, CEvent::kNote, pure);
  CStream* shapes = FindWith(track, CEvent::kShape, pure);
  ASSERT_NE(notes, pure);
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(shapes, nullptr);
  EXPECT_EQ(Kinds(notes), (std::vector<int>{CEvent::kNote, CEvent::kNote}));
  EXPECT_EQ(Kinds(shapes), (std::vector<int>{CEvent::kShape, CEvent::kShape}));
  // Each new stream starts at its first event; events keep their absolute times.
  EXPECT_EQ(notes->GetStart().GetTIME(), 100);
  EXPECT_EQ(shapes->GetStart().GetTIME(), 150);
  CXTime at(Converter());
  notes->GetEventAt(1, &at);
  EXPECT_EQ(at.GetTIME(), 200);
  shapes->GetEventAt(1, &at);
  EXPECT_EQ(at.GetTIME(), 300);
}

TEST_F(SplitTest, AudioTrackSplitsByControllerAndMovesVolumeAndPanToChannelZero) {
  CTrack* audioTrack = CTrack::Create(seq, 1, -1);
  ASSERT_NE(audioTrack, nullptr);
  CStream* s = NewStream(audioTrack);
  Put(s, CEvent(CEvent::kNote), 0);
  Put(s, Controller(0, 7, 100), 10);
  Put(s, Controller(1, 7, 80), 20);
  Put(s, Controller(2, 10, 64), 30);
  Put(s, Controller(1, 11, 64), 40);
  Put(s, CEvent(CEvent::kNote), 50);
  CStream* empty = NewStream(audioTrack);
  ASSERT_NE(empty, nullptr);

  ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
  const std::vector<CStream*> streams = Streams(audioTrack);
  // Notes, CC7, CC10, CC11 on channel 1; the empty stream went.
  ASSERT_EQ(streams.size(), 4u);
  EXPECT_EQ(Kinds(s), (std::vector<int>{CEvent::kNote, CEvent::kNote}));
  int volumes = 0;
  for (CStream* t : streams) {
    for (int i = 0; i < t->GetEventCount(); ++i) {
      const CEvent* e = t->GetChildAt(i);
      if (e->GetKind() != CEvent::kController) continue;
      // Every stream holds one controller number.
      EXPECT_EQ(e->GetCtrlNum(), t->GetChildAt(0)->GetCtrlNum());
      EXPECT_EQ(e->GetChannel(), e->GetCtrlNum() == 11 ? 1 : 0);
      if (e->GetCtrlNum() == 7) ++volumes;
    }
  }
  EXPECT_EQ(volumes, 2);
}

TEST_F(SplitTest, AudioTrackGathersOneClassFromSeveralStreams) {
  CTrack* audioTrack = CTrack::Create(seq, 1, -1);
  ASSERT_NE(audioTrack, nullptr);
  CStream* a = NewStream(audioTrack);
  Put(a, CEvent(CEvent::kNote), 0);
  Put(a, Controller(0, 10, 1), 10);
  CStream* b = NewStream(audioTrack);
  Put(b, CEvent(CEvent::kNote), 20);
  Put(b, Controller(0, 10, 2), 30);
  Put(a, CEvent(CEvent::kRpn, 0, 1), 40);
  CEvent rpn256(CEvent::kRpn, 256, 2);
  Put(b, rpn256, 50);
  // Both RPN events share one class key though their numbers differ.
  a->GetChildAt(2)->SetChannel(1);

  ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
  const std::vector<CStream*> streams = Streams(audioTrack);
  ASSERT_EQ(streams.size(), 3u);
  std::vector<std::vector<int>> kinds;
  for (CStream* t : streams) kinds.push_back(Kinds(t));
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::vector<int>>{{CEvent::kRpn, CEvent::kRpn},
                                                  {CEvent::kNote, CEvent::kNote},
                                                  {CEvent::kController, CEvent::kController}}));
}

}  // namespace
