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
#include "core/stream.h"
#include "core/track.h"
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
            })),
            21);
  CStream* stream = Stream(1);
  ASSERT_NE(stream, nullptr);
  EXPECT_STREQ(stream->GetName(), "Bass");
  EXPECT_FALSE(stream->IsOrphan());  // the id in the header never makes an orphan
  EXPECT_EQ(stream->GetColor(), 0x123456);
  ASSERT_EQ(stream->GetEventCount(), 9);
  const CEvent note = stream->GetEventCopy(0);
  EXPECT_EQ(note.GetKind(), CEvent::kNote);
  EXPECT_EQ(note.GetChannel(), 2);
  EXPECT_EQ(note.GetDataByte(0) & 0x7F, 60);
  EXPECT_EQ(note.GetDuration(), 480);
  EXPECT_EQ(note.GetTimeUTicks(), kQuarter);  // relative to the stream's start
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

TEST_F(WorkClipsTest, GrooveClipsTakeTheirDataMarkersAndAComputedBeatCount) {
  auto file = [&](std::uint32_t beats, std::uint32_t markers) {
    WorkBody groove;
    groove.U32(1).U32(1).U32(0);  // present, looping, not a groove clip
    groove.U32(1).U32(0).U32(0).U32(beats).U32(60).I64(0x405E000000000000).I64(0x3FF0000000000000).U32(4).U32(50);
    groove.U32(1).U32(100).U32(0x3F800000);  // one pitch point
    groove.U32(markers);
    for (int i = 0; i < 2; ++i) groove.U32(0).U32(0).U32(0).U32(0).I64((i + 1) * kQuarter).I64(0);
    return WorkFileBuilder()
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(0, 7, 0, "Loop", 1), 0,
                                                  {WorkFileBuilder::NewFormEvent(0, 4, WorkBody().U32(88200))}))
        .Record(0x62, groove)
        .End();
  };
  ASSERT_EQ(Load(file(0, 2)), 21);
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
}

}  // namespace
