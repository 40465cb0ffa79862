// Reading Standard MIDI files: times at every division, chunks into tracks, notes paired first in
// first out, meta events into sequence properties, system-exclusive messages into events and
// banks, and damaged files ending with a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/rpn.h"
#include "core/tempomap.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::Bytes;
using kvtest::FirstStream;
using kvtest::MidiOptions;
using kvtest::ReadBytes;
using kvtest::SmfBytes;
using kvtest::TickOf;
using kvtest::TrackBytes;

class MidiReadTest : public ::testing::Test {
 protected:
  kvtest::FakeProjectEngine engine;
};

TEST_F(MidiReadTest, FileTicksBecomeModelTicksFromTheAbsoluteTime) {
  struct Case {
    int division;
    DWORD fileTick;
    TIME expected;
  } cases[] = {{480, 481, 962}, {96, 1, 10}, {960, 123457, 123457}, {0x8000, 0x8000, 960},
               // Beyond 2^31 / 960 file ticks the product no longer fits 32 bits.
               {480, 3000000, 6000000},
               // Beyond the model's tick range a time stays at its end.
               {96, 0x0FFFFFFF, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    // Two deltas summing to the tick: the conversion follows the sum, not each delta.
    // A program change looks back for its bank selects, also at the end of the tick range.
    track.Event(c.fileTick / 2, {0xB0, 1, 1})
        .Event(c.fileTick - c.fileTick / 2, {0x90, 60, 100})
        .Event(0, {0xC0, 5})
        .Event(1, {0x80, 60, 0})
        .End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, c.division, {track})), 21) << c.division;
    CStream* stream = FirstStream(seq, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(TickOf(stream, stream->GetEventCount() - 2), c.expected) << c.division << " " << c.fileTick;
    EXPECT_EQ(stream->GetEventCopy(stream->GetEventCount() - 1).GetKind(), CEvent::kPatch);
    EXPECT_EQ(seq->m_nTimebase, 960);
  }
}

// An event without duration at the chunk's last tick (a controller, a program change, a note of
// length 0) lies inside the read clip, so it is played and written back.
TEST_F(MidiReadTest, TheReadClipHoldsAnEventAtItsLastTick) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, Bytes>> last;  // after a note at 0 lasting 480
  } cases[] = {{"controller", {{960, {0xB0, 1, 64}}}},
               {"program change", {{960, {0xC0, 5}}}},
               {"note of length 0", {{960, {0x90, 62, 80}}, {0, {0x80, 62, 0}}}},
               {"controller where a note ends", {{480, {0xB0, 7, 100}}}}};
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Event(480, {0x80, 60, 0});
    for (const auto& [delta, bytes] : c.last) track.Event(delta, bytes);
    track.End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21) << c.name;
    CStream* stream = FirstStream(seq, 0);
    ASSERT_NE(stream, nullptr);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CXTime at(stream->GetTimeConverter(), TIME{TickOf(stream, i)});
      EXPECT_TRUE(stream->ContainsTime(at)) << c.name << " event " << i;
    }
    int status = 0;
    const kvtest::SmfFile back = kvtest::ParseSmf(kvtest::WriteBytes(seq, 0, &status));
    ASSERT_EQ(status, 21);
    const Bytes& first = c.last.front().second;
    const long long tick = c.last.front().first + 480;
    bool found = false;
    for (const kvtest::SmfEvent& e : back.chunks[0]) found = found || (e.tick == tick && e.bytes == first);
    EXPECT_TRUE(found) << c.name << " is not written back";
  }
}

// A chunk whose first event is a controller, a parameter or a program change keeps it at its tick:
// those go through the stream's placing insert, the rest of the chunk is appended at file times.
TEST_F(MidiReadTest, AChunkThatStartsWithAControllerKeepsItsTick) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> first;  // at tick 100
    int kind;
  } cases[] = {{"controller", {{0xB0, 1, 64}}, CEvent::kController},
               {"parameter", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 2}}, CEvent::kRpn},
               {"program change", {{0xC0, 5}}, CEvent::kPatch}};
  for (const Case& c : cases) {
    MidiOptions options({{"GeneralMidiSMFs", "0"}});  // a program change stays an event
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    DWORD delta = 100;
    for (const auto& message : c.first) {
      Bytes raw;
      kvtest::AppendVarLen(raw, delta);
      for (int b : message) raw.push_back(static_cast<BYTE>(b));
      track.Raw(raw);
      delta = 0;
    }
    track.Event(100, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {TrackBytes().End(), track})), 21) << c.name;
    ASSERT_EQ(seq->m_tracks.GetCount(), 1) << c.name;
    ASSERT_EQ(seq->m_tracks.GetItem(0)->GetStreams()->GetCount(), 1) << c.name;
    CStream* stream = seq->m_tracks.GetItem(0)->GetStreams()->GetItem(0);
    ASSERT_EQ(stream->GetEventCount(), 2) << c.name;
    EXPECT_EQ(stream->GetEventCopy(0).GetKind(), c.kind) << c.name;
    EXPECT_EQ(TickOf(stream, 0), 100) << c.name;
    EXPECT_EQ(TickOf(stream, 1), 200) << c.name;
  }
}

TEST_F(MidiReadTest, HeaderProblemsGiveTheirStatus) {
  TrackBytes one;
  one.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
  TrackBytes two;
  two.Event(0, {0x91, 62, 100}).Event(10, {0x81, 62, 0}).End();
  Bytes prefixed(128, 0x55);
  const Bytes plain = SmfBytes(1, 96, {one, two});
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  Bytes shortHeader = plain;
  shortHeader[7] = 5;
  Bytes format3 = plain;
  format3[9] = 3;
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    int tracks;
  } cases[] = {
      {"plain", plain, 21, 2},
      {"128 bytes in front", prefixed, 21, 2},
      {"three announced, two present", SmfBytes(1, 96, {one, two}, 3), 4, 2},
      {"no tracks announced", SmfBytes(1, 96, {one, two}, 0), 21, 0},
      {"division 0", SmfBytes(1, 0, {one, two}), 2, 0},
      {"header shorter than 6", shortHeader, 2, 0},
      {"format 3", format3, 2, 0},
      {"not MIDI at all", Bytes(300, 'x'), 2, 0},
  };
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    EXPECT_EQ(ReadBytes(seq, c.bytes), c.status) << c.name;
    EXPECT_EQ(seq->m_tracks.GetCount(), c.tracks) << c.name;
  }
}

TEST_F(MidiReadTest, ChunksAndChannelsChooseTheTracks) {
  MidiOptions options;
  {
    // Format 0: the channel is the track.
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Event(0, {0x99, 36, 100}).Event(10, {0x80, 60, 0}).Event(0, {0x89, 36, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 96, {track})), 21);
    EXPECT_EQ(seq->GetLoadFormat(), CSeq::kFormatMidi0);
    ASSERT_EQ(seq->m_tracks.GetCount(), 2);
    EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetChannel(), 0);
    EXPECT_EQ(seq->GetTrack(9)->GetStrip().GetChannel(), 9);
  }
  {
    // A first chunk of tempo and meter only leaves track 0 to the second chunk.
    CSeq* seq = engine.NewSeq();
    TrackBytes conductor;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Meta(0, 0x58, {3, 2, 24, 8}).End();
    TrackBytes notes;
    notes.Text(0, 3, "Bass").Event(0, {0x92, 40, 90}).Event(96, {0x82, 40, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 96, {conductor, notes})), 21);
    EXPECT_EQ(seq->GetLoadFormat(), CSeq::kFormatMidi1);
    ASSERT_EQ(seq->m_tracks.GetCount(), 1);
    ASSERT_NE(seq->GetTrack(0), nullptr);
    EXPECT_STREQ(seq->GetTrack(0)->GetName(), "Bass");
    EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetChannel(), 2);
  }
  {
    // With channel events of its own the first chunk is track 0 and the second track 1.
    CSeq* seq = engine.NewSeq();
    TrackBytes conductor;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Event(0, {0x90, 60, 1}).Event(5, {0x80, 60, 0}).End();
    TrackBytes notes;
    notes.Event(0, {0x92, 40, 90}).Event(0, {0x93, 40, 90}).Event(96, {0x82, 40, 0}).Event(0, {0x83, 40, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 96, {conductor, notes})), 21);
    ASSERT_NE(seq->GetTrack(0), nullptr);
    ASSERT_NE(seq->GetTrack(1), nullptr);
    // Two channels in one chunk set none.
    EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetChannel(), CTrack::Create(engine.NewSeq(), 0, 0)->GetStrip().GetChannel());
  }
}

// In one-track and multi-track files alike, at a division that divides 960 and at one that does
// not (twice 960 with the file ticks doubled gives the same model ticks).
TEST_F(MidiReadTest, NotesPairFirstInFirstOut) {
  struct Case {
    int format;
    int division;
  } cases[] = {{0, 960}, {1, 960}, {1, 1920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " division " << c.division);
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    const DWORD scale = static_cast<DWORD>(c.division / 960);
    TrackBytes track;
    track.Event(0, {0x90, 60, 100})
        .Event(100 * scale, {0x90, 60, 90})
        .Event(100 * scale, {0x80, 60, 0})
        .Event(100 * scale, {0x90, 60, 0})  // a note-on of velocity 0 closes too
        .Event(10 * scale, {0x80, 61, 33})  // nothing open on this key
        .Event(10 * scale, {0x90, 62, 70})  // still open at the end of the chunk
        .End(50 * scale);
    ASSERT_EQ(ReadBytes(seq, SmfBytes(c.format, c.division, {track})), 21);
    CStream* stream = FirstStream(seq, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), 4);
    struct Expect {
      TIME tick;
      int key;
      int velocity;
      int duration;
    } expected[] = {{0, 60, 100, 200}, {100, 60, 90, 200}, {310, 61, 33, 0}, {320, 62, 70, 50}};
    for (int i = 0; i < 4; ++i) {
      const CEvent e = stream->GetEventCopy(i);
      EXPECT_EQ(TickOf(stream, i), expected[i].tick) << i;
      EXPECT_EQ(e.GetDataByte(0), expected[i].key) << i;
      EXPECT_EQ(e.GetVelocity(), expected[i].velocity) << i;
      EXPECT_EQ(e.GetDuration(), expected[i].duration) << i;
    }
  }
}

// Controllers, parameters, pressure and the wheel among notes stay in file order, each at its tick,
// in one or several chunks and under running status; a parameter's fine value joins the event
// of its coarse value, whether that was read among notes or just after a meta event.
TEST_F(MidiReadTest, ChannelMessagesAmongNotesKeepTheirOrderAndValues) {
  auto describe = [](CStream* stream) {
    std::vector<std::string> lines;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent e = stream->GetEventCopy(i);
      std::string line = std::to_string(TickOf(stream, i)) + " ";
      switch (e.GetKind()) {
        case CEvent::kNote:
          line += "note " + std::to_string(e.GetDataByte(0)) + " " + std::to_string(e.GetVelocity()) + " " +
                  std::to_string(e.GetDuration());
          break;
        case CEvent::kController:
          line += "cc " + std::to_string(e.GetCtrlNum()) + " " + std::to_string(e.GetCtrlVal());
          break;
        case CEvent::kRpn:
          line += "rpn " + std::to_string(e.GetCtrlNum()) + " " + std::to_string(e.GetCtrlVal());
          break;
        case CEvent::kWheel:
          line += "wheel " + std::to_string(e.GetWheel());
          break;
        case CEvent::kChannelAftertouch:
          line += "pressure " + std::to_string(e.GetDataByte(0));
          break;
        case CEvent::kKeyAftertouch:
          line += "key pressure " + std::to_string(e.GetDataByte(0)) + " " + std::to_string(e.GetDataByte(1));
          break;
        default:
          line += "kind " + std::to_string(e.GetKind());
          break;
      }
      line += " ch " + std::to_string(e.GetChannel()) + " flags " + std::to_string(stream->GetChildAt(i)->GetFlags());
      lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> expected = {
      "0 note 60 100 45 ch 2 flags 1", "10 cc 1 64 ch 2 flags 1",     "20 rpn 0 261 ch 2 flags 1",
      "30 wheel 8192 ch 2 flags 1",    "35 pressure 40 ch 2 flags 1", "36 pressure 41 ch 2 flags 1",
      "40 key pressure 60 30 ch 2 flags 1", "50 cc 7 100 ch 2 flags 1", "50 rpn 0 390 ch 2 flags 1"};
  for (int format : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x92, 60, 100})
        .Event(10, {0xB2, 1, 64})
        .Event(10, {101, 0})  // the parameter's number, coarse and fine
        .Event(0, {100, 0})
        .Event(0, {6, 2})
        .Event(5, {38, 5})  // its fine value, 5 ticks on
        .Event(5, {0xE2, 0, 64})
        .Event(5, {0xD2, 40})
        .Event(1, {41})
        .Event(4, {0xA2, 60, 30})
        .Event(5, {0x82, 60, 0})
        .Event(5, {0xB2, 7, 100})  // no longer the set-up: an event
        .Event(0, {6, 3})
        .Meta(0, 0x7F, {1, 2, 3})
        .Event(0, {0xB2, 38, 6})  // the fine value after the meta event
        .End();
    const Bytes bytes = format == 0 ? SmfBytes(0, 960, {track}) : SmfBytes(1, 960, {TrackBytes().End(), track});
    ASSERT_EQ(ReadBytes(seq, bytes), 21);
    CStream* stream = FirstStream(seq, format == 0 ? 2 : 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(describe(stream), expected);
  }
}

// Channel pressure under running status takes two bytes an event, fewer than any other message:
// a long run of it after a note keeps every value at its tick.
TEST_F(MidiReadTest, ALongRunOfChannelPressureKeepsEveryEvent) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(0, {0x93, 60, 100}).Event(1, {0xD3, 0});
  constexpr int kCount = 50000;
  for (int i = 1; i < kCount; ++i) track.Event(1, {i % 128});
  track.Event(1, {0x83, 60, 0}).End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {TrackBytes().End(), track})), 21);
  CStream* stream = FirstStream(seq, 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->GetEventCount(), 1 + kCount);
  EXPECT_EQ(stream->GetEventCopy(0).GetDuration(), kCount + 1);
  for (int i : {1, 2, kCount / 2, kCount}) {
    const CEvent e = stream->GetEventCopy(i);
    EXPECT_EQ(e.GetKind(), CEvent::kChannelAftertouch) << i;
    EXPECT_EQ(e.GetChannel(), 3) << i;
    EXPECT_EQ(e.GetDataByte(0), (i - 1) % 128) << i;
    EXPECT_EQ(TickOf(stream, i), i) << i;
  }
}

// A multi-track chunk of many notes under running status: more open notes than the bytes' share
// of room, stacked several deep on each key, closed first in, first out, the later ones beyond the
// model's tick range; the track takes the chunk's channel unless a second one comes among them.
TEST_F(MidiReadTest, ManyStackedNotesOfAMultiTrackChunkPairFirstInFirstOut) {
  struct Case {
    int division;
    int channelAmong;  // the channel of one off among the first half
  } cases[] = {{96, 5}, {1920, 5}, {96, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "division " << c.division << " channel among " << c.channelAmong);
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes conductor;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
    // The file's events as absolute file ticks, channel, key, on, each also written out.
    struct Note {
      LONGLONG fileTick;
      int channel;
      int key;
      bool on;
    };
    std::vector<Note> notes;
    TrackBytes track;
    LONGLONG fileTick = 0;
    auto add = [&](DWORD delta, int status, int key, int velocity, bool withStatus) {
      fileTick += delta;
      notes.push_back({fileTick, status & 0x0F, key, (status & 0xF0) == 0x90 && velocity != 0});
      if (withStatus) {
        track.Event(delta, {status, key, velocity});
      } else {
        track.Event(delta, {key, velocity});
      }
    };
    constexpr int kOn = 12000;
    for (int n = 0; n < kOn; ++n) add(n % 3, 0x95, 60 + n % 4, 1 + n % 127, n == 0);
    // Half the notes close at once, the last of them on the case's channel, the rest after a pause
    // beyond the tick range.
    for (int n = 0; n < kOn; ++n) {
      const int channel = n == kOn / 2 - 1 ? c.channelAmong : 5;
      add(n == kOn / 2 ? 0x0FFFFFFF : 1, 0x80 | channel, 60 + n % 4, 0, n == 0 || n == kOn / 2 || channel != 5);
    }
    track.End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, c.division, {conductor, track})), 21);

    // Each key's notes close in the order they opened; an off with nothing open stays as it is.
    auto toTicks = [&](LONGLONG t) { return static_cast<TIME>(std::min<LONGLONG>(t * 960 / c.division, 0x7FFFFFFF)); };
    struct Expect {
      TIME tick;
      int channel;
      int key;
      int duration;
    };
    std::vector<Expect> expected;
    std::map<std::pair<int, int>, std::deque<size_t>> open;
    for (const Note& note : notes) {
      const TIME tick = toTicks(note.fileTick);
      auto& queue = open[{note.channel, note.key}];
      if (note.on) {
        queue.push_back(expected.size());
        expected.push_back({tick, note.channel, note.key, -1});
      } else if (!queue.empty()) {
        expected[queue.front()].duration = tick - expected[queue.front()].tick;
        queue.pop_front();
      } else {
        expected.push_back({tick, note.channel, note.key, 0});
      }
    }
    const TIME end = toTicks(fileTick);
    for (Expect& e : expected) {
      if (e.duration < 0) e.duration = end - e.tick;
    }

    CStream* stream = FirstStream(seq, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent e = stream->GetEventCopy(i);
      ASSERT_EQ(e.GetKind(), CEvent::kNote) << i;
      ASSERT_EQ(TickOf(stream, i), expected[i].tick) << i;
      ASSERT_EQ(e.GetChannel(), expected[i].channel) << i;
      ASSERT_EQ(e.GetDataByte(0), expected[i].key) << i;
      ASSERT_EQ(e.GetDuration(), expected[i].duration) << i;
    }
    const int noChannel = CTrack::Create(engine.NewSeq(), 0, 0)->GetStrip().GetChannel();
    EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetChannel(), c.channelAmong == 5 ? 5 : noChannel);
  }
}

// In a multi-track file the notes of a run go straight into the chunk's stream; a bank select
// and a program change take the long way. Whether a note is open there decides whether the bank
// select may leave the stream (removing it would move the open notes' indexes), and notes opened
// before it close after it.
TEST_F(MidiReadTest, TheNotesOpenAtAProgramChangeDecideWhetherItsBankSelectStays) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes conductor;
  conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
  TrackBytes track;
  track.Event(0, {0x90, 62, 100})
      .Event(0, {0x90, 63, 100})
      .Event(10, {0x80, 62, 0})
      .Event(0, {0x80, 63, 0})
      .Event(5000, {0xB0, 0, 4})  // none open: the bank goes into the program change
      .Event(0, {0xC0, 8})
      .Event(10, {0x90, 60, 100})
      .Event(10, {0x90, 61, 100})
      .Event(10, {0x80, 61, 0})
      .Event(5000, {0xB0, 0, 3})  // key 60 open: the bank select stays
      .Event(0, {0xC0, 7})
      .Event(10, {0x80, 60, 0})
      .End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {conductor, track})), 21);
  CStream* stream = FirstStream(seq, 0);
  ASSERT_NE(stream, nullptr);
  struct Expect {
    TIME tick;
    int kind;
    int data;      // key, controller number or program
    int duration;  // notes
    int bank;      // program changes
  } expected[] = {{0, CEvent::kNote, 62, 10, 0},       {0, CEvent::kNote, 63, 10, 0},
                  {5010, CEvent::kPatch, 8, 0, 4},
                  {5020, CEvent::kNote, 60, 5030, 0},  {5030, CEvent::kNote, 61, 10, 0},
                  {10040, CEvent::kController, 0, 0, 0}, {10040, CEvent::kPatch, 7, 0, 3}};
  ASSERT_EQ(stream->GetEventCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const CEvent e = stream->GetEventCopy(i);
    EXPECT_EQ(TickOf(stream, i), expected[i].tick) << i;
    EXPECT_EQ(e.GetKind(), expected[i].kind) << i;
    EXPECT_EQ(e.GetDataByte(0), expected[i].data) << i;
    if (e.GetKind() == CEvent::kNote) EXPECT_EQ(e.GetDuration(), expected[i].duration) << i;
    if (e.GetKind() == CEvent::kPatch) EXPECT_EQ(PatchBank(e), expected[i].bank) << i;
  }
}

// A program change takes in a bank select up to 3840 ticks before it and a program of 100 or more
// up to 120 ticks before it, and nothing from further back; what it takes in leaves the stream.
TEST_F(MidiReadTest, AProgramChangeTakesInTheBankSelectsWithinItsWindowsOnly) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, Bytes>> events;  // deltas from a note that ends at tick 10
    std::vector<std::string> expected;           // after the note
  } cases[] = {
      {"bank select in reach", {{90, {0xB0, 0, 3}}, {3840, {0xC0, 7}}}, {"3940 program 7 bank 3 method 1"}},
      {"bank select too early", {{90, {0xB0, 0, 3}}, {3841, {0xC0, 7}}}, {"100 cc 0 3", "3941 program 7 bank -1 method 0"}},
      {"coarse and fine in reach", {{90, {0xB0, 0, 1}}, {0, {32, 2}}, {3840, {0xC0, 7}}},
       {"3940 program 7 bank 130 method 0"}},
      {"high program in reach", {{90, {0xC0, 105}}, {120, {0xC0, 7}}}, {"220 program 7 bank 5 method 3"}},
      {"high program too early", {{90, {0xC0, 105}}, {121, {0xC0, 7}}},
       {"100 program 105 bank -1 method 0", "221 program 7 bank -1 method 0"}},
      {"programs far apart", {{90, {0xC0, 5}}, {9000, {0xC0, 6}}, {0, {0xC0, 7}}},
       {"100 program 5 bank -1 method 0", "9100 program 6 bank -1 method 0", "9100 program 7 bank -1 method 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0});
    for (const auto& [delta, bytes] : c.events) track.Event(delta, bytes);
    track.End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {TrackBytes().End(), track})), 21);
    CStream* stream = FirstStream(seq, 0);
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> events;
    for (int i = 1; i < stream->GetEventCount(); ++i) {
      const CEvent e = stream->GetEventCopy(i);
      const std::string at = std::to_string(TickOf(stream, i)) + " ";
      if (e.GetKind() == CEvent::kPatch) {
        events.push_back(at + "program " + std::to_string(e.GetDataByte(0)) + " bank " + std::to_string(PatchBank(e)) +
                         " method " + std::to_string(PatchMethod(e)));
      } else {
        events.push_back(at + "cc " + std::to_string(e.GetCtrlNum()) + " " + std::to_string(e.GetCtrlVal()));
      }
    }
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(MidiReadTest, NotesPairBeyondSixtyFiveThousandEvents) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(0, {0xB0, 1, 0});
  for (int i = 1; i < 65535; ++i) track.Event(0, {1, i & 127});
  track.Event(1, {0x90, 64, 100}).Event(0, {0x90, 64, 101}).Event(480, {0x80, 64, 0}).Event(480, {0x80, 64, 0}).End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
  CStream* stream = FirstStream(seq, 0);
  ASSERT_EQ(stream->GetEventCount(), 65537);
  EXPECT_EQ(stream->GetEventCopy(65535).GetDuration(), 480);
  EXPECT_EQ(stream->GetEventCopy(65536).GetDuration(), 960);
}

// Channel messages are decoded straight from the read buffer (64 KB) and handed to their streams
// in runs: every event that straddles a buffer's end, in every alignment, and every run cut by a
// controller must come out as one read event by event would give it.
TEST_F(MidiReadTest, EventsAcrossTheReadBufferEndsReadAsAnyOther) {
  MidiOptions options;
  constexpr int kNotes = 20000;  // 4-byte events: about three buffers
  for (int shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(shift);
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Text(0, 0x01, std::string(static_cast<size_t>(shift), 'x'));
    for (int n = 0; n < kNotes; ++n) {
      const int key = 30 + n % 70;
      // Channel 0 notes with running status, the off by velocity 0; channel 1 a wheel and a
      // long delta time now and then; a controller every 1,000 notes.
      track.Event(n == 0 ? 0 : 5, {0x90, key, 1 + n % 127}).Event(7, {key, 0});
      if (n % 97 == 0) track.Event(200000, {0xE1, n & 127, 64});
      if (n % 1000 == 999) track.Event(0, {0xB0, 91, n % 128});
    }
    track.End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 480, {track})), 21);
    CStream* notes = FirstStream(seq, 0);
    CStream* wheels = FirstStream(seq, 1);
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(wheels, nullptr);
    ASSERT_EQ(notes->GetEventCount(), kNotes + kNotes / 1000);
    EXPECT_EQ(wheels->GetEventCount(), (kNotes + 96) / 97);
    LONGLONG fileTick = 0;
    int n = 0;
    for (int i = 0; i < notes->GetEventCount(); ++i) {
      const CEvent e = notes->GetEventCopy(i);
      if (e.GetKind() == CEvent::kController) {
        EXPECT_EQ(e.GetCtrlNum(), 91);
        EXPECT_EQ(e.GetCtrlVal(), (n - 1) % 128);
        continue;
      }
      fileTick += n == 0 ? 0 : 5 + 7 + ((n - 1) % 97 == 0 ? 200000 : 0);
      ASSERT_EQ(e.GetKind(), CEvent::kNote) << i;
      EXPECT_EQ(e.GetDataByte(0), 30 + n % 70) << i;
      EXPECT_EQ(e.GetVelocity(), 1 + n % 127) << i;
      EXPECT_EQ(TickOf(notes, i), fileTick * 2) << i;
      EXPECT_EQ(e.GetDuration(), 14) << i;
      ++n;
    }
  }
}

TEST_F(MidiReadTest, TempoMeterKeyAndMarkersComeFromTheFirstChunk) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes conductor;
  conductor.Text(0, 3, "Song")
      .Text(0, 3, "Second title")
      .Text(0, 2, "(c) us")
      .Meta(0, 0x51, {0, 0, 0})              // 0 us: ignored
      .Meta(0, 0x58, {6, 3, 24, 8})          // 6/8
      .Meta(0, 0x59, {0xFE, 0})              // two flats
      .Meta(960, 0x51, {0x7A, 0x12, 0x00})   // 8,000,000 us: 7.5 BPM, clamped to 8.00
      .Meta(0, 0x06, {'V', 'e', 'r', 's', 0xE9})
      .Meta(960, 0x51, {0x07, 0xA1, 0x20})   // 500,000 us
      .Text(0, 0x07, "Cue")
      .Meta(0, 0x7F, {0, 0, 0x41})
      .End();
  TrackBytes other;
  other.Meta(0, 0x51, {0x0F, 0x42, 0x40}).Text(10, 0x06, "Not a marker").Event(0, {0x90, 1, 1}).Event(1, {0x80, 1, 0}).End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {conductor, other})), 21);
  EXPECT_STREQ(seq->m_title.GetString(), "Song");
  EXPECT_STREQ(seq->m_subtitle.GetString(), "Second title");
  EXPECT_STREQ(seq->m_copyright.GetString(), "(c) us");
  EXPECT_EQ(seq->m_bCopyrightFromFile, 1);
  EXPECT_EQ(seq->GetMediaPlayerMark(), 1);

  CTempoMap* tempo = seq->GetTempoMap();
  ASSERT_EQ(tempo->GetCount(), 3);
  EXPECT_EQ(tempo->GetEntry(0).tempo, 12000);  // the file's default stays: 0 us was ignored
  EXPECT_EQ(tempo->GetEntry(1).tick, 960);
  EXPECT_EQ(tempo->GetEntry(1).tempo, 800);
  EXPECT_EQ(tempo->GetEntry(2).tick, 1920);
  EXPECT_EQ(tempo->GetEntry(2).tempo, 12000);

  CMeterMap* meter = seq->GetMeterMap();
  ASSERT_EQ(meter->GetCount(), 1);
  EXPECT_EQ(meter->GetEntry(0).beatsPerMeasure, 6);
  EXPECT_EQ(meter->GetEntry(0).beatValueExponent, 3);
  EXPECT_EQ(meter->GetEntry(0).keySignature, -2);

  CMarkerMap* markers = seq->GetMarkerMap();
  ASSERT_EQ(markers->GetCount(), 2);
  EXPECT_STREQ(markers->GetAt(0).GetName(), "Vers\xC3\xA9");  // 1252 becomes UTF-8
  EXPECT_EQ(markers->GetAt(0).format, kMarkerMusical);
  EXPECT_EQ(markers->GetMarkerTime(markers->GetAt(0)), 960 * kUTicksPerTick);
  EXPECT_STREQ(markers->GetAt(1).GetName(), "Cue");
  EXPECT_EQ(markers->GetAt(1).format, kMarkerSmpte);

  // The second chunk's marker is a text event; its tempo is not the song's.
  CStream* stream = FirstStream(seq, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetEventCopy(0).GetKind(), CEvent::kText);
  EXPECT_STREQ(stream->GetEventCopy(0).GetText(), "Not a marker");
}

// A file's tempo is 120 beats a minute until its first tempo event; a new project keeps its own.
TEST_F(MidiReadTest, AFileWithoutTempoAtTheStartPlaysAtOneHundredTwenty) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, int>> tempos;  // tick, microseconds a quarter
    std::vector<std::pair<TIME, int>> expected;  // tick, hundredths of BPM
  } cases[] = {{"no tempo", {}, {{0, 12000}}},
               {"a later tempo only", {{960, 600000}}, {{0, 12000}, {960, 10000}}},
               {"a tempo at the start", {{0, 750000}}, {{0, 8000}}}};
  CSeq* fresh = engine.NewSeq();
  ASSERT_EQ(fresh->GetTempoMap()->GetCount(), 1);
  const int projectDefault = fresh->GetTempoMap()->GetEntry(0).tempo;
  EXPECT_EQ(projectDefault, 10000);
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    DWORD at = 0;
    for (const auto& [tick, usec] : c.tempos) {
      track.Meta(tick - at, 0x51, {static_cast<BYTE>(usec >> 16), static_cast<BYTE>(usec >> 8), static_cast<BYTE>(usec)});
      at = tick;
    }
    track.Event(10, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21) << c.name;
    CTempoMap* tempo = seq->GetTempoMap();
    std::vector<std::pair<TIME, int>> got;
    for (int i = 0; i < tempo->GetCount(); ++i) got.emplace_back(tempo->GetEntry(i).tick, tempo->GetEntry(i).tempo);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(engine.NewSeq()->GetTempoMap()->GetEntry(0).tempo, projectDefault);
}

TEST_F(MidiReadTest, TextAtTheStartBecomesComments) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes conductor;
  // Code page 437: 0x81 is u with diaeresis.
  conductor.Text(0, 1, "Zeile \x81" "ber\rzwei").Text(0, 1, "drei").End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {conductor})), 21);
  EXPECT_STREQ(seq->m_description.GetString(), "Zeile \xC3\xBC" "ber\r\nzwei\r\ndrei");
}

TEST_F(MidiReadTest, SystemExclusiveMessagesBecomeEventsOrBanks) {
  const Bytes gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const Bytes gsOtherDevice = {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  Bytes shortMessage(20, 0x11);
  shortMessage.front() = 0xF0;
  shortMessage.back() = 0xF7;
  Bytes longMessage(300, 0x22);
  longMessage.front() = 0xF0;
  longMessage.back() = 0xF7;
  {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Sysx(0, gmOn).Meta(0, 0x21, {1}).Sysx(10, gsOtherDevice).Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
    ASSERT_EQ(seq->m_sysxBanks.GetCount(), 2);
    CSysxBank* gm = FindSysxBank(seq->m_sysxBanks, 0);
    ASSERT_NE(gm, nullptr);
    EXPECT_STREQ(gm->GetName(), "Turn General MIDI System On");
    EXPECT_EQ(gm->GetAutoSend(), 1);
    CSysxBank* gs = FindSysxBank(seq->m_sysxBanks, 1);
    ASSERT_NE(gs, nullptr);
    EXPECT_FALSE(IsResetSysx(gs, false));
    EXPECT_EQ(gs->GetPort(), 1);
    // The GM reset makes the later set-up bank automatic too; no bank event is left.
    EXPECT_EQ(gs->GetAutoSend(), 1);
    CStream* stream = FirstStream(seq, 0);
    ASSERT_EQ(stream->GetEventCount(), 1);
    EXPECT_EQ(stream->GetEventCopy(0).GetKind(), CEvent::kNote);
  }
  {
    MidiOptions options;
    CSysxBank::SetAlwaysUseSysxBanks(0);
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Event(480, {0x80, 60, 0}).Sysx(0, shortMessage).Sysx(10, longMessage).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
    CStream* stream = FirstStream(seq, 0);
    ASSERT_EQ(stream->GetEventCount(), 3);
    const CEvent data = stream->GetEventCopy(1);
    EXPECT_EQ(data.GetKind(), CEvent::kSysxData);
    EXPECT_EQ(data.GetSysxLength(), 20);
    EXPECT_EQ(TickOf(stream, 1), 480);
    const CEvent bank = stream->GetEventCopy(2);
    EXPECT_EQ(bank.GetKind(), CEvent::kSysxBank);
    EXPECT_EQ(bank.GetValue16(), 0);
    ASSERT_EQ(seq->m_sysxBanks.GetCount(), 1);
    EXPECT_EQ(seq->m_sysxBanks.GetItem(0)->GetSize(), 300u);
    EXPECT_EQ(seq->m_sysxBanks.GetItem(0)->GetAutoSend(), 0);
  }
  {
    // Two messages at one tick are one bank; with BankSysxInSameBeat also those within a beat.
    for (const char* sameBeat : {"0", "1"}) {
      MidiOptions options({{"BankSysxInSameBeat", sameBeat}});
      CSeq* seq = engine.NewSeq();
      TrackBytes track;
      track.Event(0, {0x90, 60, 100}).Sysx(0, shortMessage).Sysx(0, shortMessage).Sysx(100, gmOn).Event(0, {0x80, 60, 0}).End();
      ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
      const int banks = sameBeat[0] == '1' ? 1 : 2;
      ASSERT_EQ(seq->m_sysxBanks.GetCount(), banks) << sameBeat;
      EXPECT_EQ(seq->m_sysxBanks.GetItem(0)->GetSize(), sameBeat[0] == '1' ? 46u : 40u);
    }
  }
}

TEST_F(MidiReadTest, LyricsFollowTheOptions) {
  {
    // Format 0: the lyric track names the channel; 300 reads as 255 and lands on the last channel.
    MidiOptions options({{"LyricTrack", "300"}});
    EXPECT_EQ(GetMidiFileOptions().lyricTrack, 255);
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Text(0, 5, "la").Event(10, {0x80, 60, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
    ASSERT_NE(FirstStream(seq, 15), nullptr);
    EXPECT_EQ(FirstStream(seq, 15)->GetEventCopy(0).GetKind(), CEvent::kLyric);
  }
  struct Case {
    const char* option;
    const char* lyricTrack;
    int track;
  } tracks[] = {{"1", "1", 0}, {"1", "0", 0}, {"1", "-5", 0}, {"1", "abc", 0}, {"1", "10", 9}};
  for (const Case& c : tracks) {
    MidiOptions options({{"LyricTrack", c.lyricTrack}});
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x99, 36, 100}).Text(0, 5, "x").Event(10, {0x89, 36, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
    ASSERT_NE(FirstStream(seq, c.track), nullptr) << c.lyricTrack;
  }
  {
    // Roland-style syllables: hyphens appended, a trailing space dropped, a lone CR joins the one
    // before as LF.
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Text(0, 5, "Hal").Text(10, 5, "lo ").Text(0, 5, "\r").Text(10, 5, "Welt").Event(10, {0x80, 60, 0}).End();
    ASSERT_EQ(ReadBytes(seq, SmfBytes(1, 960, {track})), 21);
    CStream* stream = FirstStream(seq, 0);
    std::vector<std::string> lyrics;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      if (stream->GetEventCopy(i).GetKind() == CEvent::kLyric) lyrics.push_back(stream->GetEventCopy(i).GetText());
    }
    EXPECT_EQ(lyrics, (std::vector<std::string>{"Hal-", "lo\n", "Welt-"}));
  }
}

TEST_F(MidiReadTest, DamagedChunksEndWithStatusFourAndKeepWhatWasRead) {
  auto withTail = [](const Bytes& tail) {
    TrackBytes track;
    track.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).Raw(tail);
    return track;
  };
  struct Case {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"meta length past the end", {0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'}},
      {"sysx length past the end", {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01}},
      {"escape length past the end", {0x00, 0xF7, 0x8F, 0xFF, 0xFF, 0x7F}},
      {"five-byte delta", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}},
      {"file ends inside an event", {0x00, 0x90}},
  };
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    Bytes bytes = SmfBytes(0, 960, {withTail(c.tail)});
    EXPECT_EQ(ReadBytes(seq, bytes), 4) << c.name;
    ASSERT_NE(FirstStream(seq, 0), nullptr) << c.name;
    EXPECT_EQ(FirstStream(seq, 0)->GetEventCopy(0).GetDuration(), 10) << c.name;
  }
  {
    // A chunk of another id between the tracks is skipped by its length; one whose length runs
    // past the end is damage.
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    TrackBytes a;
    a.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
    Bytes bytes = SmfBytes(1, 960, {a, a});
    const size_t second = 14 + 8 + a.Get().size();
    Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(second), junk.begin(), junk.end());
    EXPECT_EQ(ReadBytes(seq, bytes), 21);
    EXPECT_EQ(seq->m_tracks.GetCount(), 2);
    Bytes bad = SmfBytes(1, 960, {a, a});
    junk[4] = 0x7F;
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(second), junk.begin(), junk.end());
    EXPECT_EQ(ReadBytes(engine.NewSeq(), bad), 4);
  }
}

TEST_F(MidiReadTest, AWrongChunkLengthDoesNotLoseEvents) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).Event(0, {0x90, 62, 100}).Event(10, {0x80, 62, 0}).End();
  Bytes bytes = SmfBytes(0, 960, {track});
  bytes[21] = 8;  // the declared length ends after the first note
  ASSERT_EQ(ReadBytes(seq, bytes), 21);
  EXPECT_EQ(FirstStream(seq, 0)->GetEventCount(), 2);
}

TEST_F(MidiReadTest, SetUpControllersAndPatchesBecomeTrackSettings) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(0, {0xB0, 0, 1}).Event(0, {0xB0, 32, 5}).Event(0, {0xC0, 24}).Event(0, {0x90, 60, 100}).Event(10, {0xC0, 30}).Event(0, {0x80, 60, 0}).End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
  const CXStrip& strip = seq->GetTrack(0)->GetStrip();
  EXPECT_EQ(strip.GetPatch(), 24);
  EXPECT_EQ(strip.GetBank(), 133);
  EXPECT_EQ(strip.GetBankSelMethod(), 0);
  // The later program change stays an event.
  CStream* stream = FirstStream(seq, 0);
  ASSERT_EQ(stream->GetEventCount(), 2);
  EXPECT_EQ(stream->GetEventCopy(1).GetKind(), CEvent::kPatch);
  EXPECT_EQ(stream->GetEventCopy(1).GetDataByte(0), 30);
}

TEST_F(MidiReadTest, LoadFileConvertsTimesOnce) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(480, {0x90, 60, 100}).Event(480, {0x80, 60, 0}).End();
  ASSERT_EQ(kvtest::LoadBytes(seq, SmfBytes(1, 480, {track})), 21);
  CStream* stream = FirstStream(seq, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(TickOf(stream, 0), 960);
  EXPECT_EQ(stream->GetEventCopy(0).GetDuration(), 960);
  EXPECT_EQ(seq->GetLoadFormat(), CSeq::kFormatMidi1);
}

}  // namespace

namespace {

TEST(MidiFileOptionsTest, ValuesComeFromTheIniOnceAndTheCableOptionIsSettable) {
  struct Case {
    const char* key;
    const char* value;
    int MidiFileOptions::*field;
    int expected;
  } cases[] = {
      {"RolandStyleLyrics", "0", &MidiFileOptions::rolandStyleLyrics, 0},
      {"RolandStyleLyrics", "abc", &MidiFileOptions::rolandStyleLyrics, 0},
      {"GeneralMidiSMFs", "7", &MidiFileOptions::generalMidiSmfs, 1},
      {"UseSysxBanksInSetup", "0", &MidiFileOptions::useSysxBanksInSetup, 0},
      {"BankSysxInSameBeat", "1", &MidiFileOptions::bankSysxInSameBeat, 1},
      {"ForceGMSystem", "1", &MidiFileOptions::forceGmSystem, 1},
      {"UseCableMetaEvents", "1", &MidiFileOptions::useCableMetaEvents, 1},
      {"LyricTrack", "1", &MidiFileOptions::lyricTrack, 0},
      {"LyricTrack", "300", &MidiFileOptions::lyricTrack, 255},
  };
  for (const Case& c : cases) {
    MidiOptions options({{c.key, c.value}});
    EXPECT_EQ(GetMidiFileOptions().*c.field, c.expected) << c.key << "=" << c.value;
  }
  {
    MidiOptions options;
    const MidiFileOptions defaults = GetMidiFileOptions();
    EXPECT_EQ(defaults.rolandStyleLyrics, 1);
    EXPECT_EQ(defaults.generalMidiSmfs, 1);
    EXPECT_EQ(defaults.useSysxBanksInSetup, 1);
    EXPECT_EQ(defaults.bankSysxInSameBeat, 0);
    EXPECT_EQ(defaults.forceGmSystem, 0);
    EXPECT_EQ(defaults.useCableMetaEvents, 0);
    EXPECT_EQ(defaults.lyricTrack, 3);
    SetUseCableMetaEvents(1);
    EXPECT_EQ(GetUseCableMetaEvents(), 1);
    EXPECT_EQ(GetMidiFileOptions().useCableMetaEvents, 1);
  }
}

TEST_F(MidiReadTest, MessagesBeyondTheLastBankAreLeftOutAndTheReadGoesOn) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  TrackBytes track;
  track.Event(0, {0x90, 60, 100}).Event(1, {0x80, 60, 0});
  for (int i = 0; i < 8195; ++i) track.Sysx(1, {0xF0, 0x10, static_cast<BYTE>(i & 0x7F), 0xF7});
  track.Event(1, {0x90, 61, 100}).Event(1, {0x80, 61, 0}).End();
  ASSERT_EQ(ReadBytes(seq, SmfBytes(0, 960, {track})), 21);
  EXPECT_EQ(seq->m_sysxBanks.GetCount(), 8192);
  EXPECT_NE(FindSysxBank(seq->m_sysxBanks, 8191), nullptr);
  CStream* stream = FirstStream(seq, 0);
  EXPECT_EQ(stream->GetEventCopy(stream->GetEventCount() - 1).GetDataByte(0), 61);
}

}  // namespace
