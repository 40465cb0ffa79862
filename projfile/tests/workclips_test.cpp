// The work file's clip records through CSeq::LoadFile: clip streams with their stored header,
// link and new-form events ('Y'), and the event attributes of streams read before ('G').
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/clip.h"
#include "core/event.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/tests/envelope_fakes.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

constexpr std::int64_t kQuarter = 62914560;  // UTicks

class WorkClipsTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  CStream* Stream(int track, int index = 0) const { return kvtest::StreamAt(seq, track, index); }
  static WorkBody Note(std::int64_t at, unsigned channel, unsigned key, unsigned a, unsigned b, unsigned c) {
    return WorkFileBuilder::NewFormEvent(
        at, 0x90 + channel, WorkBody().U32(0).U32(key).U32(100).U32(480).U32(a).U32(b).U32(c));
  }
  // A file of one clip stream on track 1 whose events are given.
  static WorkFileBuilder OneClip(const std::vector<WorkBody>& events, std::int64_t start = 4 * kQuarter) {
    return WorkFileBuilder()
        .Revision(10)
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, start, "Bass", 1), 0x123456,
                                                  events))
        .End();
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkClipsTest, AClipStreamTakesItsHeaderAndEveryNewFormKind) {
  const std::int64_t start = 4 * kQuarter;
  ASSERT_EQ(Load(OneClip({
                Note(start + kQuarter, 2, 60, 0, 5, 9),
                WorkFileBuilder::NewFormEvent(start + 2 * kQuarter, 0xB1, WorkBody().U32(7).U32(99)),
                WorkFileBuilder::NewFormEvent(start + 2 * kQuarter, 0xC3, WorkBody().U32(0x12345).U32(0x1FE).U32(2)),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 0xE0, WorkBody().U32(0xFFFF)),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 0x80),  // unknown: nothing inserted
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 1, WorkBody().Str("Hallo")),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 8, WorkBody().U32(3).U8(0xF0).U8(1).U8(0xF7)),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 9, WorkBody().U32(0x10005)),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 7,
                                              WorkBody().Str("Am").U32(2).U32(1).U32(2).U32(3).U32(4)),
                WorkFileBuilder::NewFormEvent(start + 3 * kQuarter, 0x60, WorkBody().U32(4).U32(0x0101).U32(64)),
                Note(start + 6 * kQuarter, 0, 64, 0, 0, 0),  // beyond the stream's length
            })),
            21);
  CStream* stream = Stream(1);
  ASSERT_NE(stream, nullptr);
  EXPECT_STREQ(stream->GetName(), "Bass");
  EXPECT_FALSE(stream->IsOrphan());  // the id in the header never makes an orphan
  EXPECT_EQ(stream->GetColor(), 0x123456);
  // The window as the header gave it: the late note does not lengthen it.
  EXPECT_EQ(stream->GetStart().GetUTicks(), start);
  EXPECT_EQ(stream->GetStartOffset().GetUTicks(), 0);
  EXPECT_EQ(stream->GetLength().GetUTicks(), 4 * kQuarter);
  ASSERT_EQ(stream->GetEventCount(), 10);
  const CEvent note = stream->GetEventCopy(0);
  EXPECT_EQ(note.GetKind(), CEvent::kNote);
  EXPECT_EQ(note.GetChannel(), 2);
  EXPECT_EQ(note.GetDataByte(0) & 0x7F, 60);
  EXPECT_EQ(note.GetDuration(), 480);
  EXPECT_EQ(note.GetTimeUTicks(), start + kQuarter);  // where the file puts it, inside the stream
  // A 0 sets bit 0, B sets bits 0-3, C bits 0-5, in that order: C decides the low six bits.
  EXPECT_EQ(note.GetDataWord2() & 0x3F, 9);
  std::vector<int> kinds;
  for (int i = 0; i < stream->GetEventCount(); ++i) kinds.push_back(stream->GetEventCopy(i).GetKind());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), CEvent::kController), 1);
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const CEvent e = stream->GetEventCopy(i);
    if (e.GetKind() == CEvent::kPatch) {
      EXPECT_EQ(e.GetDataWord2(), 0x2345);  // 16 bits of the bank
      EXPECT_EQ(e.GetDataByte(0), 0xFE);    // 8 bits of the patch
    }
    if (e.GetKind() == CEvent::kWheel) EXPECT_EQ(e.GetWheel(), 0x3FFF);
    if (e.GetKind() == CEvent::kText) EXPECT_STREQ(e.GetText(), "Hallo");
    if (e.GetKind() == CEvent::kSysxData) EXPECT_EQ(e.GetSysxLength(), 3);
    if (e.GetKind() == CEvent::kSysxBank) EXPECT_EQ(e.GetValue16(), 5);
    if (e.GetKind() == CEvent::kChord) {
      EXPECT_EQ(e.GetChordStringCount(), 2);
      EXPECT_EQ(e.GetChordFret(1), 3);
      EXPECT_EQ(e.GetChordFinger(1), 4);
    }
    if (e.GetKind() == CEvent::kRpn) EXPECT_EQ(e.GetChannel(), 4);
  }
}

TEST_F(WorkClipsTest, DamagedClipStreamsEndWithStatus4AndNothingMade) {
  const std::int64_t start = 0;
  struct Case {
    const char* name;
    WorkBody body;
  };
  WorkBody refused;
  refused.U32(1).U32(2).Zeros(40);  // header version 2
  WorkBody time;
  time.U32(1).U32(1).U32(2).Zeros(60);  // header version 1 whose start is a time value of version 2
  WorkBody huge = WorkFileBuilder::ClipStreamHead(1, 7, start, "Bass", 1);
  huge.U32(1).U32(0).Zeros(16).U32(0x40000000);  // far more events than the record holds
  WorkBody sysx = WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, start, "Bass", 1), 0,
                                              {WorkFileBuilder::NewFormEvent(0, 8, WorkBody().U32(0xFFFFFF00))});
  WorkBody chord = WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, start, "Bass", 1), 0,
                                               {WorkFileBuilder::NewFormEvent(0, 7, WorkBody().Str("C").U32(0x7FFFFFFF))});
  const WorkBody cut = WorkBody().Zeros(20);
  WorkBody target = WorkFileBuilder::ClipStreamHead(1, 7, start, "Vol", 0, 0, &cut);
  WorkBody name;
  name.Guid(0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).U32(0).Zeros(64).U32(0);
  name.U32(0xFFFFFFF0);  // the parameter name's byte count
  WorkBody named = WorkFileBuilder::ClipStreamHead(1, 7, start, "Vol", 0, 0, &name);
  const Case cases[] = {{"refused header", refused},
                        {"refused time value", time},
                        {"event count", huge},
                        {"system-exclusive length", sysx},
                        {"chord string count", chord},
                        {"cut target", target},
                        {"name byte count", named}};
  for (const Case& c : cases) {
    EXPECT_EQ(Load(WorkFileBuilder().Revision(10).Record(0x59, c.body).End()), 4) << c.name;
    CStream* stream = Stream(1);
    if (stream != nullptr) EXPECT_EQ(stream->GetEventCount(), 0) << c.name;
  }
}

TEST_F(WorkClipsTest, ALinkedCopySharesTheRegisteredEventsAndAnUnknownIdLeavesAnEmptyStream) {
  WorkBody linked = WorkFileBuilder::ClipStreamHead(2, 7, 8 * kQuarter, "Kopie", 2);
  linked.U32(0);
  WorkBody orphan = WorkFileBuilder::ClipStreamHead(3, 99, 0, "Fehlt", 3);
  orphan.U32(0).U32(0xDEADBEEF);  // read no further: the word after the link is left
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Revision(10)
                     .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "Bass", 1), 0,
                                                               {Note(kQuarter, 0, 60, 1, 0, 0)}))
                     .Record(0x59, linked)
                     .Record(0x59, orphan)
                     .End()),
            21);
  ASSERT_NE(Stream(2), nullptr);
  EXPECT_EQ(Stream(2)->GetImp(), Stream(1)->GetImp());
  EXPECT_EQ(Stream(2)->GetEventCount(), 1);
  ASSERT_NE(Stream(3), nullptr);
  EXPECT_EQ(Stream(3)->GetEventCount(), 0);
  EXPECT_EQ(seq->m_pendingNotify.GetCount(), 0);  // notified and emptied at the end of the loop
}

// The envelope target of a 'Y' stream: the connection it sets on the stream's parameter.
TEST_F(WorkClipsTest, AnEnvelopeStreamTakesItsStoredTargetAndName) {
  const GUID mainBus = {0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID mixer = {0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID busGain = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID busParam = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
  const GUID clipKind = {0x6FA5C1CC, 0x1C8D, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  auto target = [](const GUID& type, std::int32_t container, const GUID& category, const GUID& parameter,
                   std::uint32_t number) {
    WorkBody t;
    t.Guid(type).U32(static_cast<std::uint32_t>(container)).Zeros(16).Guid(category).Zeros(16).Guid(parameter).U32(number);
    t.U32(6).U16('V').U16('o').U16('l');  // the name: three wide characters
    return t.Zeros(16);
  };
  struct Case {
    const char* what;
    GUID type;
    std::int32_t container;
    GUID category, parameter;
    std::uint32_t number;
    // What the stream's connection then holds.
    GUID wantContainer;
    std::int32_t wantNumber;
    GUID wantParameter;
    std::uint32_t wantParameterNumber;
  };
  const Case cases[] = {
      {"a main bus gain of a numbered parameter", mainBus, 2, mixer, busGain, 3, mainBus, 2, busParam, 3},
      {"a main bus gain of any parameter", mainBus, 2, mixer, busGain, 0xFFFFFFFFu, mainBus, 2, busGain, 0xFFFFFFFFu},
      {"a main bus gain of another category", mainBus, 2, other, busGain, 3, mainBus, 2, busGain, 3},
      {"a clip envelope of the stream value", clipKind, 9, mixer, other, 0, clipKind,
       static_cast<std::int32_t>(0x80000000u), other, 44},
  };
  kvtest::FakeConnectionFactory connections;
  for (const Case& c : cases) {
    const WorkBody body = target(c.type, c.container, c.category, c.parameter, c.number);
    ASSERT_EQ(Load(WorkFileBuilder()
                       .Record(0x59, WorkFileBuilder::ClipEvents(
                                         WorkFileBuilder::ClipStreamHead(3, 9, 0, "Vol", 1, 44, &body), 0, {}))
                       .End()),
              21)
        << c.what;
    kvtest::FakeEnvelopeConnection* connection = nullptr;
    for (kvtest::FakeEnvelopeConnection* made : connections.made) {
      if (made->GetDescendent() == Stream(3)) connection = made;
    }
    ASSERT_NE(connection, nullptr) << c.what;
    EXPECT_EQ(connection->containerKind, c.wantContainer) << c.what;
    EXPECT_EQ(connection->containerNumber, c.wantNumber) << c.what;
    EXPECT_EQ(connection->parameterType, c.wantParameter) << c.what;
    EXPECT_EQ(connection->parameterNumber, c.wantParameterNumber) << c.what;
    EXPECT_EQ(connection->name, u"Vol") << c.what;
    ASSERT_FALSE(connection->locks.empty()) << c.what;
    EXPECT_EQ(connection->locks.front(), 1) << c.what;  // set under the lock
  }
}

TEST_F(WorkClipsTest, EventAttributesSetTheNotesOfARegisteredStream) {
  auto file = [&](std::uint32_t id, unsigned packed) {
    return WorkFileBuilder()
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "Bass", 1), 0,
                                                  {Note(0, 0, 60, 1, 0xF, 0x3F)}))
        .Record(0x47, WorkBody().U32(id).U32(1).U32(0).U16(packed))
        .End();
  };
  ASSERT_EQ(Load(file(7, 0x0010)), 21);
  EXPECT_EQ(Stream(1)->GetEventCopy(0).GetDataWord2() & 0x3F, 0);
  ASSERT_EQ(Load(file(7, 0x0005 | (0x21 << 5))), 21);
  EXPECT_EQ(Stream(1)->GetEventCopy(0).GetDataWord2() & 0x3F, 0x21);
  ASSERT_EQ(Load(file(8, 0x0010)), 21);  // unknown id: the record ends
  EXPECT_EQ(Stream(1)->GetEventCopy(0).GetDataWord2() & 0x3F, 0x3F);
  // A count beyond the record: nothing is set.
  EXPECT_EQ(Load(WorkFileBuilder()
                     .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "Bass", 1), 0,
                                                               {Note(0, 0, 60, 1, 0xF, 0x3F)}))
                     .Record(0x47, WorkBody().U32(7).U32(0x40000000).U32(0).U16(0x0010))
                     .End()),
            4);
  EXPECT_EQ(Stream(1)->GetEventCopy(0).GetDataWord2() & 0x3F, 0x3F);
}

GUID ClipGuid(unsigned tag) {
  return GUID{0xC11C0000 + tag, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

TEST_F(WorkClipsTest, ClipSettingsApplyEachEntryUntilAnUnknownClip) {
  auto entry = [](unsigned tag, int fadeIn) {
    WorkBody e;
    e.Guid(0xC11C0000 + tag, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}).U32(fadeIn).U32(5).U32(0).U32(1000).U32(1000).Zeros(12);
    return e;
  };
  auto file = [&](unsigned second) {
    WorkBody settings = entry(1, 10);
    const WorkBody next = entry(second, 20);
    settings.bytes.insert(settings.bytes.end(), next.bytes.begin(), next.bytes.end());
    return WorkFileBuilder()
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "A", 1), 0,
                                                  {Note(0, 0, 60, 1, 0, 0)}))
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(2, 8, 0, "B", 2), 0,
                                                  {Note(0, 0, 62, 1, 0, 0)}))
        .Record(0x63, settings)
        .End();
  };
  auto fadeIn = [&](unsigned tag) {
    IClip* clip = nullptr;
    LONG in = -1;
    LONG out = -1;
    if (seq->m_clips.Lookup(ClipGuid(tag), &clip) && clip != nullptr) clip->GetFades(&in, &out);
    return in;
  };
  ASSERT_EQ(Load(file(2)), 21);
  EXPECT_EQ(fadeIn(1), 10);
  EXPECT_EQ(fadeIn(2), 20);
  EXPECT_EQ(Load(file(9)), 4);
  EXPECT_EQ(fadeIn(1), 10);  // the first entry was applied
  EXPECT_EQ(fadeIn(2), 0);
}

TEST_F(WorkClipsTest, AnchorPointsGoToTheAudioEventsInTrackOrder) {
  auto audio = [](std::int64_t at, std::uint32_t samples) {
    return WorkFileBuilder::NewFormEvent(at, 4, WorkBody().U32(samples));
  };
  auto file = [&](const WorkBody& anchors) {
    return WorkFileBuilder()
        .Revision(10)  // the reader's own result, not converted
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(2, 8, 0, "B", 2), 0,
                                                  {audio(0, 300)}))
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "A", 1), 0,
                                                  {Note(0, 0, 60, 1, 0, 0), audio(kQuarter, 100), audio(kQuarter, 200)}))
        .Record(0x43, anchors)
        .End();
  };
  auto anchor = [&](int track, int index) {
    CEvent* event = Stream(track)->GetChildAt(index);
    return event != nullptr && event->GetAudEvent() != nullptr ? event->GetAudEvent()->GetAnchorPoint() : -1;
  };
  ASSERT_EQ(Load(file(WorkBody().U32(11).U32(22).U32(33))), 21);
  EXPECT_EQ(anchor(1, 1), 11);
  EXPECT_EQ(anchor(1, 2), 22);
  EXPECT_EQ(anchor(2, 0), 33);
  EXPECT_EQ(Load(file(WorkBody().U32(11).U32(22))), 4);
  EXPECT_EQ(anchor(1, 2), 22);
}

// Record 'a': each audio event, in the anchor points' walk, reads its block inside one deferral.
TEST_F(WorkClipsTest, LoopRemixBlocksGoToTheAudioEventsInsideOneDeferral) {
  auto audio = [](std::int64_t at) { return WorkFileBuilder::NewFormEvent(at, 4, WorkBody().U32(100)); };
  auto file = [&](const WorkBody& blocks) {
    return WorkFileBuilder()
        .Revision(10)  // the reader's own result, not converted
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(2, 8, 0, "B", 2), 0, {audio(0)}))
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 7, 0, "A", 1), 0,
                                                  {Note(0, 0, 60, 1, 0, 0), audio(kQuarter)}))
        .Record(0x61, blocks)
        .End();
  };
  auto beats = [&](int track, int index) {
    CEvent* event = Stream(track)->GetChildAt(index);
    auto* clip = event != nullptr ? dynamic_cast<kvtest::SampleClip*>(event->GetAudEvent()) : nullptr;
    return clip != nullptr ? static_cast<int>(clip->beats) : -1;
  };
  struct Case {
    const char* what;
    WorkBody blocks;
    int begin, end;
    int status;
    const char* calls;
  };
  const Case cases[] = {
      {"both blocks", WorkBody().U32(4).U32(8), 1, 1, 21, "be"},
      {"the second block short", WorkBody().U32(4).U16(8), 1, 1, 4, "ba"},
      {"the deferral refused", WorkBody().U32(4).U32(8), 0, 1, 0, "b"},
      {"its end refused", WorkBody().U32(4).U32(8), 1, 0, 0, "be"},
  };
  for (const Case& c : cases) {
    engine.clips.deferCalls.clear();
    engine.clips.beginResult = c.begin;
    engine.clips.endResult = c.end;
    EXPECT_EQ(Load(file(c.blocks)), c.status) << c.what;
    EXPECT_EQ(engine.clips.deferCalls, c.calls) << c.what;
    if (c.status == 21) {
      EXPECT_EQ(beats(1, 1), 4) << c.what;  // track 1 first
      EXPECT_EQ(beats(2, 0), 8) << c.what;
    }
  }
  engine.clips.beginResult = engine.clips.endResult = 1;
}

// A bridge that counts how often the engine's tracks are brought up to date.
TEST_F(WorkClipsTest, GrooveClipsTakeTheirDataMarkersAndAComputedBeatCount) {
  auto file = [&](std::uint32_t beats, std::uint32_t markers, std::uint32_t pitches = 1) {
    WorkBody groove;
    for (int clip = 0; clip < 2; ++clip) {
      groove.U32(1).U32(1).U32(0);  // present, looping, not a groove clip
      groove.U32(1).U32(0).U32(0).U32(beats).U32(60).I64(0x405E000000000000).I64(0x3FF0000000000000).U32(4).U32(50);
      groove.U32(pitches).U32(100).U32(0x3F800000);  // one pitch point
      groove.U32(markers);
      for (int i = 0; i < 2; ++i) groove.U32(0).U32(0).U32(0).U32(0).I64((i + 1) * kQuarter).I64(0);
    }
    return WorkFileBuilder()
        .Revision(10)  // the reader's own result, not converted
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(0, 7, 0, "Loop", 1), 0,
                                                  {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(1, 8, 0, "Loop", 2), 0,
                                                  {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
        .Record(0x62, groove)
        .End();
  };
  seq = engine.NewSeq();
  seq->DestroyAudioBridge();
  auto* bridge = new kvtest::CountingBridge(seq);
  seq->m_pAudBridge = bridge;
  ASSERT_EQ(kvtest::LoadBytes(seq, file(0, 2).Bytes()), 21);
  EXPECT_EQ(bridge->resyncs, 1);  // once for both clips
  ASSERT_NE(Stream(1)->GetLoopRemix(), nullptr);
  CStreamLoopRemix* loop = Stream(0)->GetLoopRemix();
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(Stream(0)->IsLoopEnabled());
  EXPECT_GT(loop->GetBeats(), 0u);  // computed from the audio
  EXPECT_EQ(loop->GetRefPitch(), 60u);
  EXPECT_EQ(loop->GetOrigBPM(), 120.0);
  EXPECT_EQ(loop->GetMarkers().GetMarkerCount(), 2);
  ASSERT_EQ(loop->GetTransients().GetSize(), 1);
  EXPECT_EQ(loop->GetTransients()[0].position, 100);

  ASSERT_EQ(Load(file(6, 2)), 21);
  EXPECT_EQ(Stream(0)->GetLoopRemix()->GetBeats(), 6u);
  EXPECT_EQ(Load(file(6, 0x10000000)), 4);  // a marker count beyond the record
  EXPECT_EQ(Load(file(6, 2, 0x10000000)), 4);  // a pitch-point count beyond the record
  EXPECT_EQ(Stream(0)->GetLoopRemix()->GetTransients().GetSize(), 0);
}

}  // namespace
