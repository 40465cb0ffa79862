// The work file's event stream records through CSeq::LoadFile: the three stream forms, the
// text-event code table and the stream segments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/rpn.h"
#include "core/stream.h"
#include "core/track.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

class WorkEventsTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  CStream* Stream(int track, int index = 0) const { return kvtest::StreamAt(seq, track, index); }
  std::vector<CEvent> Events(int track, int index = 0) const {
    std::vector<CEvent> out;
    CStream* stream = Stream(track, index);
    if (stream == nullptr) return out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->GetEventCopy(i));
    return out;
  }
  // A first-form list of 8-byte events.
  static WorkBody First(unsigned track, const std::vector<std::vector<unsigned>>& events) {
    WorkBody body;
    body.U16(track).U16(static_cast<unsigned>(events.size()));
    for (const auto& e : events) {
      for (unsigned b : e) body.U8(b);
    }
    return body;
  }
  // The four head bytes of a tick and status byte.
  static std::vector<unsigned> Ev(std::uint32_t tick, unsigned statusByte, unsigned b4, unsigned b5, unsigned b6 = 0,
                                  unsigned b7 = 0) {
    return {tick & 0xFF, (tick >> 8) & 0xFF, (tick >> 16) & 0xFF, statusByte, b4, b5, b6, b7};
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkEventsTest, FirstFormChannelEvents) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x18, WorkBody().U16(0).Str("Klavier"))
                     .Record(0x02, First(0, {Ev(480, 0x93, 0x3C, 0x64, 240, 0), Ev(960, 0x90, 0xBC, 0xE4, 10, 0),
                                             Ev(1000, 0x91, 0x3C, 0xE4, 1, 0), Ev(1100, 0xE2, 0x05, 0x80),
                                             Ev(1200, 0xA1, 0xBC, 0x20), Ev(1300, 0xD4, 0x33, 0),
                                             Ev(1400, 0xF0, 9, 0)}))
                     .End()),
            21);
  const std::vector<CEvent> events = Events(0);
  ASSERT_EQ(events.size(), 7u);
  EXPECT_STREQ(Stream(0)->GetName(), "Klavier");
  const CEvent& note = events[0];
  EXPECT_EQ(note.GetKind(), CEvent::kNote);
  EXPECT_EQ(note.GetChannel(), 3);
  EXPECT_EQ(note.GetTime(), 480);
  EXPECT_EQ(note.GetDataByte(0) & 0x7F, 60);
  EXPECT_EQ(note.GetNoteVel(), 100);
  EXPECT_EQ(note.GetDuration(), 240);
  EXPECT_EQ(note.GetEnharmonicSpelling(), 0);
  EXPECT_EQ(events[1].GetDataByte(0) & 0x7F, 60);
  EXPECT_EQ(events[1].GetNoteVel(), 100);
  EXPECT_EQ(events[1].GetEnharmonicSpelling(), 3);
  EXPECT_EQ(events[2].GetEnharmonicSpelling(), 1);
  EXPECT_EQ(events[3].GetKind(), CEvent::kWheel);
  EXPECT_EQ(events[3].GetDataByte(0), 5);
  EXPECT_EQ(events[3].GetDataByte(1), 0);
  EXPECT_EQ(events[4].GetKind(), CEvent::kKeyAftertouch);
  EXPECT_EQ(events[4].GetEnharmonicSpelling(), 2);
  EXPECT_EQ(events[5].GetKind(), CEvent::kChannelAftertouch);
  EXPECT_EQ(events[5].GetChannel(), 4);
  EXPECT_EQ(events[6].GetKind(), CEvent::kSysxBank);
  EXPECT_EQ(events[6].GetValue16(), 9);

  // A status byte that is no channel kind, and a count the record cannot hold.
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x02, First(0, {Ev(0, 0x75, 1, 2)})).End()), 4);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x02, WorkBody().U16(0).U16(0xFFFF).Zeros(16)).End()), 4);
  EXPECT_EQ(Stream(0), nullptr) << "nothing is made for a count past the record";
}

TEST_F(WorkEventsTest, SecondFormTextsFollowTheCodeTable) {
  const auto events2 = [](unsigned statusByte) {
    WorkBody body;
    body.U16(0).U32(2).U32(WorkFileBuilder::Head(96, statusByte)).U32(3).Raw("hal");
    body.U32(WorkFileBuilder::Head(100, 0xC2)).U8(7);
    return body;
  };
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x16, WorkBody().U16(2).Str("Lyric").U8(5).Str(std::string(25, 'L')).U8(6))
                     .Record(0x12, events2(0x05))
                     .Record(0x12, events2(0x06))
                     .End()),
            21);
  std::vector<CEvent> events = Events(0, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].GetKind(), CEvent::kLyric);
  EXPECT_STREQ(events[0].GetText(), "hal");
  EXPECT_EQ(events[0].GetTime(), 96);
  EXPECT_EQ(events[1].GetKind(), CEvent::kPatch);
  // The long name was consumed whole and matched nothing: its code is skipped by size.
  EXPECT_EQ(Events(0, 1).size(), 1u);

  // Without a table the text kinds are skipped by their size.
  for (unsigned code : {1u, 2u, 3u}) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(0x12, events2(code)).End()), 21) << code;
    events = Events(0);
    ASSERT_EQ(events.size(), 1u) << code;
    EXPECT_EQ(events[0].GetKind(), CEvent::kPatch);
  }
}

TEST_F(WorkEventsTest, ControllersFoldIntoRpnAndPatchEvents) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x23, WorkFileBuilder::Events3(0, "A", {{0, 0xB2, {101, 0}},
                                                                     {0, 0xB2, {100, 0}},
                                                                     {0, 0xB2, {6, 2}},
                                                                     {10, 0xB1, {0, 1}},
                                                                     {10, 0xB1, {32, 3}},
                                                                     {20, 0xC1, {5}}}))
                     .End()),
            21);
  std::vector<CEvent> events = Events(0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].GetKind(), CEvent::kRpn);
  EXPECT_EQ(events[1].GetKind(), CEvent::kPatch);
  EXPECT_EQ(PatchBank(events[1]), 1 * 128 + 3);
  EXPECT_STREQ(Stream(0)->GetName(), "A");

  // Times that went backwards before the patch keep the bank selects apart.
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x23, WorkFileBuilder::Events3(0, "B", {{50, 0x90, {60, 90, 10, 0}},
                                                                     {10, 0xB1, {0, 1}},
                                                                     {10, 0xB1, {32, 3}},
                                                                     {20, 0xC1, {5}}}))
                     .End()),
            21);
  events = Events(0);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].GetKind(), CEvent::kController);
  EXPECT_EQ(events[2].GetKind(), CEvent::kPatch);
  EXPECT_EQ(events[3].GetKind(), CEvent::kNote) << "the stream is sorted at its end";
}

TEST_F(WorkEventsTest, SpecialKindsOfTheThirdForm) {
  WorkBody body;
  body.U16(0).Str("S").U32(6);
  body.U32(WorkFileBuilder::Head(0, 1)).U32(4).Raw("Wort");
  body.U32(WorkFileBuilder::Head(1, 5)).U16(0).U32(2).Raw("ff");
  body.U32(WorkFileBuilder::Head(2, 6)).U16(3).U16(96).U32(0);
  body.U32(WorkFileBuilder::Head(3, 7)).U32(2).Raw("Am").U8(2).U8(0).U8(1).U8(2).U8(3);
  body.U32(WorkFileBuilder::Head(4, 8)).U16(3).U8(0xF0).U8(0x01).U8(0xF7);
  body.U32(WorkFileBuilder::Head(5, 0x40)).U32(3).Raw("xyz");
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x23, body).End()), 21);
  const std::vector<CEvent> events = Events(0);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].GetKind(), CEvent::kText);
  EXPECT_STREQ(events[0].GetText(), "Wort");
  EXPECT_EQ(events[1].GetKind(), CEvent::kExpression);
  EXPECT_STREQ(events[1].GetText(), "ff");
  EXPECT_EQ(events[2].GetKind(), CEvent::kHairpin);
  EXPECT_EQ(events[2].GetHairpinDirection(), 1);
  EXPECT_EQ(events[2].GetDuration(), 96);
  EXPECT_EQ(events[3].GetKind(), CEvent::kChord);
  ASSERT_EQ(events[3].GetChordStringCount(), 2);
  EXPECT_EQ(events[3].GetChordFret(1), 2);
  EXPECT_EQ(events[3].GetChordFinger(1), 3);
  EXPECT_EQ(events[4].GetKind(), CEvent::kSysxData);
  EXPECT_EQ(events[4].GetSysxLength(), 3);

  // Lengths past the record end the load with status 4.
  WorkBody cut;
  cut.U16(0).Str("S").U32(1).U32(WorkFileBuilder::Head(0, 1)).U32(0x7FFFFFFF).Raw("ab");
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x23, cut).End()), 4);
}

TEST_F(WorkEventsTest, SegmentsAndLinkedCopies) {
  const auto segment = [](unsigned track, std::uint32_t id) {
    WorkBody body;
    body.U16(track).U32(0).U32(id).U32(1).Str("Teil").U32(0x00FF00).Zeros(16).U32(3);
    body.U32(WorkFileBuilder::Head(0, 0x90)).U8(60).U8(90).U16(10);
    body.U32(WorkFileBuilder::Head(4, 9)).U32(1);  // a bank event of another sub-kind: four bytes
    body.U32(WorkFileBuilder::Head(8, 9)).U32(2).U16(12);
    return body;
  };
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x31, WorkBody().U16(1).U32(0).U32(5).U32(0))
                     .Record(0x31, segment(0, 7))
                     .Record(0x31, WorkBody().U16(1).U32(960).U32(7).U32(0))
                     .End()),
            21);
  const std::vector<CEvent> events = Events(0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].GetKind(), CEvent::kSysxBank);
  EXPECT_EQ(events[1].GetValue16(), 12);
  EXPECT_EQ(Stream(0)->GetColor(), 0x00FF00);
  // The unregistered id made no copy; the registered one a copy on track 1 at its start.
  ASSERT_NE(seq->GetTrack(1), nullptr);
  ASSERT_EQ(seq->GetTrack(1)->GetStreams()->GetCount(), 1);
  CStream* copy = Stream(1);
  EXPECT_EQ(copy->GetStart().GetUTicks(), 960 * kUTicksPerTick);
  EXPECT_EQ(copy->GetEventCount(), 2);
}

}  // namespace

namespace {

class WorkAudioEventsTest : public WorkEventsTest {
 protected:
  void SetUp() override {
    kvtest::SampleClip::imports.clear();
    kvtest::SampleClip::importSamples = 44100;
    kvtest::SampleClip::importResult = 1;
  }
  void TearDown() override { kvtest::SampleClip::importResult = 0; }
};

TEST_F(WorkAudioEventsTest, AnEmbeddedWaveIsImportedFromTheOpenedFile) {
  kvtest::TempDir dir;
  const std::string wave = dir / "ton.wav";
  ASSERT_EQ(kvtest::System("sox -q -n -r 44100 -c 1 -b 16 '" + wave + "' synth 1 sine 440"), 0);
  const std::vector<BYTE> waveBytes = kvtest::ReadFileBytes(wave);
  WorkBody events;
  events.U16(0).U32(2).U32(WorkFileBuilder::Head(480, 0x0A)).U32(static_cast<std::uint32_t>(waveBytes.size()));
  events.bytes.insert(events.bytes.end(), waveBytes.begin(), waveBytes.end());
  events.U32(WorkFileBuilder::Head(500, 0xC0)).U8(3);
  const std::vector<BYTE> bytes = WorkFileBuilder()
                                      .Revision(10)  // the reader's own result, not converted
                                      .Record(0x16, WorkBody().U16(1).Str("Wave").U8(0x0A))
                                      .Record(0x12, events)
                                      .Record(0x6A, WorkBody().U32(96))
                                      .End()
                                      .Bytes();
  const std::string path = dir / "lied.kvw";
  kvtest::WriteFileBytes(path, bytes);
  seq = engine.NewSeq();
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
  ASSERT_EQ(seq->LoadFile(&file, path.c_str()), 21);
  ASSERT_EQ(kvtest::SampleClip::imports.size(), 1u);
  EXPECT_EQ(kvtest::SampleClip::imports[0].path, path);
  // What lies at the offset handed over is the wave python reads.
  const LONG offset = kvtest::SampleClip::imports[0].position;
  const std::string cut = dir / "cut.wav";
  kvtest::WriteFileBytes(cut, std::vector<BYTE>(bytes.begin() + offset, bytes.begin() + offset + waveBytes.size()));
  EXPECT_EQ(kvtest::RunPython("import sys, wave\nw = wave.open(sys.argv[1])\n"
                              "print(w.getframerate(), w.getnchannels(), w.getnframes())",
                              {cut}),
            "44100 1 44100\n");
  const std::vector<CEvent> list = Events(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].GetKind(), CEvent::kAudio);
  EXPECT_EQ(list[0].GetUTicks(Stream(0)->GetStart()), 480 * kUTicksPerTick);
  EXPECT_EQ(list[1].GetKind(), CEvent::kPatch);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockAudio);
  EXPECT_EQ(seq->GetNow(), 96);

  // A failed import ends the load with status 4.
  kvtest::SampleClip::importResult = 0;
  CFile again;
  ASSERT_TRUE(again.Open(path.c_str(), CFile::modeRead));
  EXPECT_EQ(engine.NewSeq()->LoadFile(&again, path.c_str()), 4);
}

TEST_F(WorkAudioEventsTest, AudioEventsOfTheThirdFormAreReadByTheEngine) {
  WorkBody body;
  body.U16(0).Str("S").U32(2).U32(WorkFileBuilder::Head(10, 4)).U32(300).U32(WorkFileBuilder::Head(20, 1)).U32(1).Raw("x");
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x23, body).End()), 21);
  // The stored velocity of 0 gives the clip a gain envelope beside it.
  CTrack* track = seq->GetTrack(0);
  ASSERT_EQ(track->GetStreams()->GetCount(), 2);
  const int clip = Stream(0)->GetAudioEventCount() > 0 ? 0 : 1;
  EXPECT_EQ(Stream(0, 1 - clip)->GetContentType(), CStream::kContentEnvelope);
  const std::vector<CEvent> list = Events(0, clip);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].GetKind(), CEvent::kAudio);
  EXPECT_EQ(list[0].GetUTicks(Stream(0, clip)->GetStart()), 10 * kUTicksPerTick);
  EXPECT_EQ(list[1].GetKind(), CEvent::kText);
  // A clip record the engine cannot read ends the list.
  WorkBody cut;
  cut.U16(0).Str("S").U32(1).U32(WorkFileBuilder::Head(10, 4)).U16(1);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x23, cut).End()), 4);
}

}  // namespace

namespace {

TEST_F(WorkEventsTest, ThreeTracksSaveAsAStandardMidiFile) {
  // Channels 1, 2 and 10 (stored 0, 1 and 9): notes, controllers and patches at timebase 480.
  WorkFileBuilder file;
  file.Timebase(480);
  struct Expected {
    int channel;
    std::string kind;
    int a, b;
    std::uint32_t tick;
  };
  std::vector<Expected> expected;
  const unsigned channels[3] = {0, 1, 9};
  for (unsigned t = 0; t < 3; ++t) {
    const unsigned ch = channels[t];
    WorkFileBuilder::TrackHeader header;
    header.index = t;
    header.channel = static_cast<int>(ch);
    file.Record(0x24, WorkFileBuilder::Header(header));
    const std::uint32_t base = 100 * t;
    file.Record(0x23, WorkFileBuilder::Events3(t, "T", {{base, 0xC0 | ch, {10 + t}},
                                                        {base + 10, 0xB0 | ch, {7, 90 + t}},
                                                        {base + 20, 0x90 | ch, {40 + t, 80, 240, 0}},
                                                        {base + 480, 0x90 | ch, {50 + t, 70, 120, 0}}}));
    expected.push_back({static_cast<int>(ch), "program_change", static_cast<int>(10 + t), -1, 2 * base});
    expected.push_back({static_cast<int>(ch), "control_change", 7, static_cast<int>(90 + t), 2 * (base + 10)});
    expected.push_back({static_cast<int>(ch), "note_on", static_cast<int>(40 + t), 80, 2 * (base + 20)});
    expected.push_back({static_cast<int>(ch), "note_off", static_cast<int>(40 + t), -2, 2 * (base + 20 + 240)});
    expected.push_back({static_cast<int>(ch), "note_on", static_cast<int>(50 + t), 70, 2 * (base + 480)});
    expected.push_back({static_cast<int>(ch), "note_off", static_cast<int>(50 + t), -2, 2 * (base + 480 + 120)});
  }
  ASSERT_EQ(Load(file.End()), 21);
  seq->SetLoadFormat(CSeq::kFormatMidi1);
  int status = 0;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(seq, &status);
  ASSERT_EQ(status, 21);
  kvtest::TempDir dir;
  kvtest::WriteFileBytes(dir.File("drei.mid"), bytes);
  const std::string lines = kvtest::RunPython(R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print('type', f.type)
for t in f.tracks:
    tick = 0
    for m in t:
        tick += m.time
        if m.type == 'note_on' and m.velocity == 0:
            print(tick, m.channel, 'note_off', m.note)
        elif m.type in ('note_on', 'note_off'):
            print(tick, m.channel, m.type, m.note, m.velocity if m.type == 'note_on' else '')
        elif m.type == 'control_change':
            print(tick, m.channel, m.type, m.control, m.value)
        elif m.type == 'program_change':
            print(tick, m.channel, m.type, m.program)
)PY",
                                              {dir.File("drei.mid")});
  EXPECT_EQ(lines.rfind("type 1\n", 0), 0u) << lines;
  for (const Expected& e : expected) {
    std::string line = std::to_string(e.tick) + " " + std::to_string(e.channel) + " " + e.kind + " " + std::to_string(e.a);
    if (e.b >= 0) line += " " + std::to_string(e.b);
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
  }
}

}  // namespace
