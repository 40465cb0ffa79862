// The work file's audio chunk (0x21) and video clip (0x42) records through CSeq::LoadFile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/engine/videoplayer.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "projfile/loadflags.h"
#include "projfile/tests/envelope_nodes.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/workfile.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

// A video track that reads its clip count and answers as told.
class ScriptedVideo final : public CVideoTrack, public CVideoPlayer {
 public:
  HRESULT SaveClips(CFile&) const override { return S_OK; }
  HRESULT LoadClips(CFile& file, int flag) override {
    std::uint32_t count = 0;
    if (file.Read(&count, 4) != 4) return E_FAIL;
    flags.push_back(flag);
    counts.push_back(count);
    return result;
  }
  LONGLONG GetDuration(int) const override { return 0; }
  CVideoTrack* GetVideoTrack(CAudDocument*) override { return this; }

  HRESULT result = S_OK;
  std::vector<int> flags;
  std::vector<std::uint32_t> counts;
};

class WorkMediaTest : public ::testing::Test {
 protected:
  ~WorkMediaTest() override { kv::audio::SetVideoPlayer(nullptr); }
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  // The record, then a track name that shows whether the loop went on.
  static WorkFileBuilder With(unsigned id, const WorkBody& body) {
    return WorkFileBuilder().Record(id, body).Record(0x18, WorkBody().U16(0).Str("Danach")).End();
  }
  bool ReadOn() const { return seq->GetTrack(0) != nullptr && std::string(seq->GetTrack(0)->GetName()) == "Danach"; }

  // The streams a load made of one gain (kind 7) and one pan envelope of an audio event.
  struct Read {
    CStream* gain = nullptr;
    CStream* pan = nullptr;
  };
  // A file at the timebase whose tempo halves one quarter note in, with one audio event
  // starting at `start` (UTicks in the file's ticks), then the envelope record.
  Read ReadEnvelopes(unsigned timebase, std::int64_t start, const WorkBody& envelopes) {
    Read read;
    EXPECT_EQ(Load(WorkFileBuilder()
                       .Timebase(timebase)
                       .Tempo32({{0, 12000}, {timebase, 6000}})
                       .Record(0x59, WorkFileBuilder::ClipEvents(
                                         WorkFileBuilder::ClipStreamHead(1, 7, start, "Audio", 1), 0,
                                         {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
                       .Record(0x41, envelopes)
                       .End()),
              21);
    CTrack* track = seq->GetTrack(1);
    if (track == nullptr) return read;
    CStream* clip = nullptr;
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
      if (track->GetStreams()->GetItem(i)->GetAudioEventCount() > 0) clip = track->GetStreams()->GetItem(i);
    }
    for (int i = 0; i < track->GetStreams()->GetCount() && clip != nullptr; ++i) {
      CStream* s = track->GetStreams()->GetItem(i);
      if (s == clip) continue;
      (s->GetClipPtr() == clip->GetClipPtr() ? read.gain : read.pan) = s;
    }
    return read;
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkMediaTest, TheAudioChunkGoesToTheEngineAndItsErrorDecidesTheStatus) {
  ASSERT_EQ(Load(With(0x21, WorkBody().Raw("CHNK").U32(3).Zeros(5))), 21);
  EXPECT_EQ(engine.clips.chunksRead, std::vector<int>{3});
  EXPECT_TRUE(ReadOn());

  EXPECT_EQ(Load(With(0x21, WorkBody().Raw("XXXX").U32(3))), 4);

  // Audio files the chunk names are gone: a warning, and the load goes on.
  engine.clips.chunksRead.clear();
  engine.clips.chunkWarning = kAudFileNotFound;
  EXPECT_EQ(Load(With(0x21, WorkBody().Raw("CHNK").U32(1))), 21);
  engine.clips.chunkWarning = kAudOk;
  EXPECT_TRUE(seq->GetLoadWarnings().Contains(12));
  EXPECT_EQ(engine.clips.chunksRead, std::vector<int>{1});
  EXPECT_TRUE(ReadOn());
}

TEST_F(WorkMediaTest, TheVideoTrackReadsItsClipsAndItsAnswerDecidesTheStatus) {
  ScriptedVideo video;
  kv::audio::SetVideoPlayer(&video);
  struct Case {
    HRESULT result;
    int status;
  };
  const Case cases[] = {{S_OK, 21}, {S_FALSE, 21}, {E_FAIL, 4}, {E_OUTOFMEMORY, 0}};
  for (const Case& c : cases) {
    video.result = c.result;
    video.flags.clear();
    EXPECT_EQ(Load(With(0x42, WorkBody().U16(0xBEEF).U32(2).Zeros(8))), c.status) << std::hex << c.result;
    EXPECT_EQ(video.flags, std::vector<int>{1});
    EXPECT_EQ(video.counts.back(), 2u);
    if (c.status >= 12) EXPECT_TRUE(ReadOn());
    EXPECT_EQ(seq->GetLoadWarnings().Contains(17) != 0, c.result == S_FALSE) << std::hex << c.result;
  }
  video.flags.clear();
  EXPECT_EQ(Load(With(0x42, WorkBody().U8(0))), 4);  // the unused word cut short
  EXPECT_TRUE(video.flags.empty());
}

// One envelope: kind, six unused values, points of (sample, value, curve).
WorkBody Envelope(unsigned kind, const std::vector<std::vector<std::uint32_t>>& points) {
  WorkBody e;
  e.U32(kind).Zeros(24).U32(static_cast<std::uint32_t>(points.size()));
  for (const auto& p : points) e.U32(p[0]).U32(p[1]).U32(p[2]);
  return e;
}

constexpr std::uint32_t kHalf = 0x3F000000;  // 0.5f
constexpr std::uint32_t kOne = 0x3F800000;   // 1.0f
constexpr std::uint32_t kQuarter = 0x3E800000;  // 0.25f

TEST_F(WorkMediaTest, AudioEnvelopesBecomeStreamsAndLaterRecordsKeepTheFileTimebase) {
  auto file = [&](const WorkBody& envelopes) {
    return WorkFileBuilder()
        .Timebase(120)
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "Audio", 1), 0,
                                                  {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
        .Record(0x02, WorkBody().U16(3).U16(1).U8(120).U8(0).U8(0).U8(0x90).U8(60).U8(100).U16(10))
        .Record(0x41, envelopes)
        .Record(0x02, WorkBody().U16(4).U16(1).U8(120).U8(0).U8(0).U8(0x90).U8(60).U8(100).U16(10))
        .End();
  };
  WorkBody block;
  block.U32(2);
  const WorkBody gain = Envelope(7, {{0, kHalf, 5}, {22050, kOne, static_cast<std::uint32_t>(-2)}, {44100, kHalf, 2}});
  const WorkBody pan = Envelope(3, {{0, kHalf, 5}, {22050, kOne, static_cast<std::uint32_t>(-2)}, {44100, kHalf, 2},
                                     {66150, kOne, 0}});
  block.bytes.insert(block.bytes.end(), gain.bytes.begin(), gain.bytes.end());
  block.bytes.insert(block.bytes.end(), pan.bytes.begin(), pan.bytes.end());
  ASSERT_EQ(Load(file(block)), 21);
  EXPECT_EQ(seq->m_nTimebase, 960);  // converted once, after the load
  // A note after the record lands where the same note before it does.
  CStream* before = kvtest::StreamAt(seq, 3);
  CStream* after = kvtest::StreamAt(seq, 4);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  CXTime at;
  EXPECT_EQ(before->GetClipStart(&at)->GetTIME(), 960);
  EXPECT_EQ(after->GetClipStart(&at)->GetTIME(), 960);
  // The pan envelope is a stream of shapes on the audio event's track: one node per pair, whose
  // curve the first point's code gives (5 → linear, -2 → slow start, 2 → fast start).
  // The conversion moved the gain envelope into the track, sharing its clip.
  CTrack* audioTrack = seq->GetTrack(1);
  ASSERT_EQ(audioTrack->GetStreams()->GetCount(), 3);
  CStream* panStream = nullptr;
  CStream* gainStream = nullptr;
  CStream* clipStream = nullptr;
  for (int i = 0; i < 3; ++i) {
    CStream* stream = audioTrack->GetStreams()->GetItem(i);
    if (stream->GetAudioEventCount() > 0) {
      clipStream = stream;
    } else if (stream->GetEventCount() == 3) {
      panStream = stream;
    } else {
      gainStream = stream;
    }
  }
  ASSERT_NE(clipStream, nullptr);
  ASSERT_NE(panStream, nullptr);
  ASSERT_NE(gainStream, nullptr);
  EXPECT_EQ(gainStream->GetContentType(), CStream::kContentEnvelope);
  EXPECT_EQ(gainStream->GetClipPtr(), clipStream->GetClipPtr());
  // The file's own envelope, one node a point pair, after the timebase change gave the audio
  // event a new clip object.
  EXPECT_EQ(gainStream->GetEventCount(), 2);
  std::vector<int> curves;
  for (int i = 0; i < panStream->GetEventCount(); ++i) {
    ASSERT_EQ(panStream->GetChildAt(i)->GetKind(), CEvent::kShape);
    curves.push_back(panStream->GetChildAt(i)->GetShape()->GetCurve());
  }
  EXPECT_EQ(curves, (std::vector<int>{kCurveLinear, kCurveSlowStart, kCurveFastStart}));
  // The gain envelope's holder goes at the end of the load with what the conversion left.
  EXPECT_EQ(seq->m_audEventStreams.GetCount(), 0);

  // E = 0: four bytes and no envelope; the record's end is then not reached but nothing fails.
  ASSERT_EQ(Load(file(WorkBody().U32(0))), 21);
  // The track's volume made the clip's level 0, which the conversion gives the clip as a gain
  // envelope of its own.
  ASSERT_EQ(seq->GetTrack(1)->GetStreams()->GetCount(), 2);
  EXPECT_EQ(kvtest::StreamAt(seq, 1, 1)->GetContentType(), CStream::kContentEnvelope);
  // Counts beyond the record.
  WorkBody huge;
  huge.U32(1).U32(3).Zeros(24).U32(0x40000000);
  EXPECT_EQ(Load(file(huge)), 4);
  EXPECT_EQ(Load(file(WorkBody().U32(0x7FFFFFFF))), 4);
}

// The gain and pan envelope of one audio event, read at each timebase a file may have: the
// points are sample positions, so every node lies where its point's time is once the project is
// at 960 ticks per quarter note, and lasts until the next point's time.
TEST_F(WorkMediaTest, EnvelopeNodesLieAtTheirPointsTimesWhateverTheFileTimebase) {
  const std::vector<std::uint32_t> samples = {11025, 33075, 55125, 77175};
  WorkBody block;
  block.U32(2);
  const WorkBody gain = Envelope(7, {{samples[0], kHalf, 1}, {samples[1], kOne, 2}, {samples[2], kQuarter, 1}});
  // Linear, a jump (no length, flat), then a fast start.
  const WorkBody pan = Envelope(3, {{samples[0], kQuarter, 1}, {samples[1], kOne, 0}, {samples[2], kHalf, 2},
                                     {samples[3], kOne, 1}});
  block.bytes.insert(block.bytes.end(), gain.bytes.begin(), gain.bytes.end());
  block.bytes.insert(block.bytes.end(), pan.bytes.begin(), pan.bytes.end());
  for (const unsigned timebase : {120u, 480u, 960u}) {
    SCOPED_TRACE(testing::Message() << timebase << " ticks per quarter note");
    // The audio event lies one quarter note in.
    const Read read = ReadEnvelopes(timebase, std::int64_t{timebase} * 65536, block);
    ASSERT_EQ(seq->m_nTimebase, 960);
    std::vector<LONGLONG> at;
    for (const std::uint32_t s : samples) {
      CXTime t(seq->GetTimeConverter());
      t.SetSamples(s, 0);
      (void)t.ConvertToUTicks();
      at.push_back(t.GetUTicks());
    }
    using kvtest::Nodes;
    using Node = kvtest::EnvelopeNode;
    auto times = [](const std::vector<Node>& nodes) {
      std::vector<std::pair<LONGLONG, LONGLONG>> out;
      for (const Node& n : nodes) out.emplace_back(n.start, n.end);
      return out;
    };
    using Span = std::vector<std::pair<LONGLONG, LONGLONG>>;
    EXPECT_EQ(times(Nodes(read.gain)), (Span{{at[0], at[1]}, {at[1], at[2]}}));
    EXPECT_EQ(times(Nodes(read.pan)), (Span{{at[0], at[1]}, {at[1], at[1]}, {at[2], at[3]}}));
    std::vector<int> curves;
    for (const Node& n : Nodes(read.pan)) curves.push_back(n.curve);
    EXPECT_EQ(curves, (std::vector<int>{kCurveLinear, kCurveJump, kCurveFastStart}));
  }
}

// An envelope whose last node is a jump: a jump holds its start value, so the file's last point
// comes as one more node of no length at its time, with its value and its own curve. Each case
// is read beside the same points joined by straight lines, whose nodes end where the points are.
TEST_F(WorkMediaTest, AnEnvelopeEndingInAJumpKeepsItsLastPointAtItsTime) {
  constexpr std::uint32_t kJump = 0;
  constexpr std::uint32_t kLine = 1;
  constexpr std::uint32_t kFast = 2;
  // One gain (7) and one pan (3) envelope over the same points.
  auto load = [&](unsigned timebase, const std::vector<std::uint32_t>& codes) {
    const std::uint32_t values[] = {kQuarter, kOne, kHalf};
    std::vector<std::vector<std::uint32_t>> points;
    for (std::size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<std::uint32_t>(i) * 22050, values[i], codes[i]});
    WorkBody block;
    block.U32(2);
    for (unsigned kind : {7u, 3u}) {
      const WorkBody e = Envelope(kind, points);
      block.bytes.insert(block.bytes.end(), e.bytes.begin(), e.bytes.end());
    }
    return ReadEnvelopes(timebase, 0, block);
  };
  using kvtest::Nodes;
  using Node = kvtest::EnvelopeNode;
  const struct {
    std::vector<std::uint32_t> codes;
    int lastCurve;
  } cases[] = {
      {{kJump, kJump}, kCurveJump},
      {{kLine, kJump, kJump}, kCurveJump},
      {{kFast, kJump, kLine}, kCurveLinear},
      {{kJump, kJump, kFast}, kCurveFastStart},
  };
  for (const unsigned timebase : {120u, 480u, 960u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << timebase << " ticks per quarter note, " << c.codes.size()
                                      << " points, the last node's curve " << c.lastCurve);
      const std::size_t n = c.codes.size();
      const Read straight = load(timebase, std::vector<std::uint32_t>(n, kLine));
      const std::vector<Node> wantGain = Nodes(straight.gain), wantPan = Nodes(straight.pan);
      ASSERT_EQ(wantGain.size(), n - 1);
      ASSERT_EQ(wantPan.size(), n - 1);
      const Read read = load(timebase, c.codes);
      for (const auto& [got, want, what] :
           {std::tuple(Nodes(read.gain), wantGain, "gain"), std::tuple(Nodes(read.pan), wantPan, "pan")}) {
        SCOPED_TRACE(what);
        ASSERT_EQ(got.size(), n);
        // Every pair's node starts where the straight one does, the jump before the last point flat.
        for (std::size_t i = 0; i + 1 < n; ++i) EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[n - 2].curve, kCurveJump);
        EXPECT_EQ(got[n - 2].end, got[n - 2].start);
        EXPECT_EQ(got[n - 2].to, want[n - 2].from);
        // The last point: at its time, with its value, no length, its own curve.
        const Node& last = got[n - 1];
        EXPECT_EQ(last.start, want[n - 2].end);
        EXPECT_EQ(last.end, last.start);
        EXPECT_EQ(last.from, want[n - 2].to);
        EXPECT_EQ(last.to, want[n - 2].to);
        EXPECT_EQ(last.curve, c.lastCurve);
      }
      // Pan values are taken as they stand.
      EXPECT_FLOAT_EQ(static_cast<float>(Nodes(read.pan).back().from), n == 2 ? 1.0f : 0.5f);
    }
  }
}

// Pending clip envelopes seen between the records: a probe record notes the sequence's entries.
// Each entry as its envelope's node count (a freed stream's address may come again).
std::vector<std::vector<int>> g_pending;
std::vector<bool> g_holders;  // whether a holder sequence stood at each probe
void NotePending(CFile* file, CSeq* seq, int* status) {
  kv::projfile::CWorkRecord record(file, status);
  g_holders.push_back(kv::projfile::CurrentLoad().work.envelopeHolder != nullptr);
  std::vector<int> nodes;
  for (int i = 0; i < seq->m_audEventStreams.GetCount(); ++i) {
    nodes.push_back(seq->m_audEventStreams.GetItem(i)->GetEventCount());
  }
  g_pending.push_back(nodes);
}
kv::projfile::WorkRecordReader WithProbe(BYTE id) {
  return id == 0xA5 ? NotePending : kv::projfile::FindWorkRecordReader(id);
}
// The record loop over the file with probe records 0xA5; its status.
int ReadWithProbes(CSeq* seq, const WorkFileBuilder& builder) {
  std::vector<BYTE> bytes = builder.Bytes();
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  int status = 21;
  g_pending.clear();
  g_holders.clear();
  kv::projfile::ReadWorkRecords(&file, seq, &status, WithProbe);
  kv::projfile::DropWorkEnvelopeHolder(seq);
  return status;
}

TEST_F(WorkMediaTest, ASecondEnvelopeRecordDiscardsThePendingEnvelopesOfTheFirst) {
  // Three points make two nodes, two points one.
  auto block = [](const WorkBody& envelope) {
    WorkBody b;
    b.U32(1);
    b.bytes.insert(b.bytes.end(), envelope.bytes.begin(), envelope.bytes.end());
    return b;
  };
  const WorkBody first = block(Envelope(7, {{0, kHalf, 1}, {22050, kOne, 1}, {44100, kHalf, 1}}));
  const WorkBody second = block(Envelope(7, {{0, kHalf, 1}, {44100, kOne, 1}}));
  seq = engine.NewSeq();
  ASSERT_EQ(ReadWithProbes(seq, WorkFileBuilder()
                                     .Record(0x59, WorkFileBuilder::ClipEvents(
                                                       WorkFileBuilder::ClipStreamHead(1, 7, 0, "Audio", 1), 0,
                                                       {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
                                     .Record(0x41, first)
                                     .Record(0xA5, WorkBody())
                                     .Record(0x41, second)
                                     .Record(0xA5, WorkBody())
                                     .Record(0x41, WorkBody().U32(0))
                                     .Record(0xA5, WorkBody())
                                     .End()),
            21);
  EXPECT_EQ(g_holders, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(g_pending.size(), 3u);
  EXPECT_EQ(g_pending[0], std::vector<int>{2});
  EXPECT_EQ(g_pending[1], std::vector<int>{1});  // the second record's own envelope alone
  EXPECT_TRUE(g_pending[2].empty());             // an empty record leaves none
}

TEST_F(WorkMediaTest, WithoutAudioEventsTheEnvelopeRecordReadsNothing) {
  ASSERT_EQ(Load(With(0x41, WorkBody().U32(0x7FFFFFFF).U8(1))), 21);
  EXPECT_TRUE(ReadOn());
  // And makes no holder.
  seq = engine.NewSeq();
  EXPECT_EQ(ReadWithProbes(
                seq, WorkFileBuilder().Record(0x41, WorkBody().U32(0x7FFFFFFF).U8(1)).Record(0xA5, WorkBody()).End()),
            21);
  EXPECT_EQ(g_holders, std::vector<bool>{false});
}

}  // namespace
