// System-exclusive packets of a Standard MIDI file read and written again: the banks the file
// sends at the start and the packets of the song keep the song's events at their times, as
// python3-mido reads the written file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::Bytes;
using kvtest::TrackBytes;

// Absolute tick and kind of every message but the ends of the tracks, one line each.
const char* const kTimesScript = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("file", f.type, f.ticks_per_beat, len(f.tracks))
for i, t in enumerate(f.tracks):
    tick = 0
    for m in t:
        tick += m.time
        if m.type == 'sysex':
            print(i, tick, 'sysex', len(m.data))
        elif m.type in ('note_on', 'note_off'):
            print(i, tick, m.type, m.note)
        elif m.type == 'midi_port':
            print(i, tick, m.type, m.port)
        elif m.type != 'end_of_track':
            print(i, tick, m.type)
)PY";

Bytes Packet(std::initializer_list<int> data) {
  Bytes out{0xF0};
  for (int b : data) out.push_back(static_cast<BYTE>(b));
  out.push_back(0xF7);
  return out;
}

class MidiSysxTimesTest : public ::testing::Test {
 protected:
  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
};

TEST_F(MidiSysxTimesTest, PacketsSentAtTheStartAndInTheSongLeaveEveryEventAtItsTime) {
  ASSERT_TRUE(kvtest::HaveMido()) << "python3-mido reads the files";
  Bytes long296(296, 0x11);
  long296.insert(long296.begin(), 0xF0);
  long296.push_back(0xF7);
  TrackBytes conductor;
  conductor.Meta(0, 0x58, {4, 2, 24, 8}).Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
  TrackBytes song;
  song.Sysx(0, Packet({0x7E, 0x7F, 0x09, 0x01}))                                   // General MIDI on, at 0
      .Sysx(120, Packet({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}))  // at 120
      .Sysx(60, Packet({0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01}))   // at 180
      .Sysx(60, Packet({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}))                // at 240
      .Meta(0, 0x21, {1})
      .Sysx(0, Packet({0x7D, 0x01}))
      .Event(240, {0x90, 60, 100})  // at 480
      .Event(120, {0x80, 60, 0})
      .Meta(100, 0x21, {2})  // at 700
      .Sysx(20, long296)     // at 720
      .Sysx(180, Packet({0x7D, 0x02}))
      .Sysx(10, Packet({0x7D, 0x03}))
      .Sysx(90, Packet({0x7D, 0x04}))  // at 1000
      .Event(200, {0x90, 62, 100})     // at 1200
      .Event(100, {0x80, 62, 0})
      .End();
  // The four resets and a message of no name before the first note are sent at the start, one
  // tick apart; the song moves a measure later for them (3840 ticks at 960 per quarter note).
  const struct {
    const char* cable;
    const char* expected;
  } cases[] = {
      {"0",
       "file 0 960 1\n0 0 track_name\n0 0 time_signature\n0 0 key_signature\n0 0 set_tempo\n"
       "0 0 sysex 4\n0 1 sysex 9\n0 2 sysex 9\n0 3 sysex 7\n0 3 sysex 2\n"
       "0 4800 note_on 60\n0 5040 note_on 60\n0 5280 sysex 296\n0 5640 sysex 2\n0 5660 sysex 2\n"
       "0 5840 sysex 2\n0 6240 note_on 62\n0 6440 note_on 62\n"},
      // With port events: one before the first bank and one where the port changes, which take
      // the ticks, and port 0 again after them.
      {"1",
       "file 0 960 1\n0 0 track_name\n0 0 time_signature\n0 0 key_signature\n0 0 set_tempo\n"
       "0 0 midi_port 0\n0 0 sysex 4\n0 1 sysex 9\n0 2 sysex 9\n0 3 sysex 7\n0 4 midi_port 1\n0 4 sysex 2\n"
       "0 5 midi_port 0\n0 4800 note_on 60\n0 5040 note_on 60\n"
       "0 5280 midi_port 2\n0 5280 sysex 296\n0 5280 midi_port 0\n0 5640 midi_port 2\n0 5640 sysex 2\n"
       "0 5640 midi_port 0\n0 5660 midi_port 2\n0 5660 sysex 2\n0 5660 midi_port 0\n0 5840 midi_port 2\n"
       "0 5840 sysex 2\n0 5840 midi_port 0\n0 6240 note_on 62\n0 6440 note_on 62\n"},
  };
  for (const auto& c : cases) {
    kvtest::MidiOptions options({{"UseCableMetaEvents", c.cable}});
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::ReadBytes(seq, kvtest::SmfBytes(1, 480, {conductor, song})), 21);
    int status = 0;
    const Bytes written = kvtest::WriteBytes(seq, 0, &status);
    ASSERT_EQ(status, 21);
    const std::string path = dir.File("gm.mid");
    kvtest::WriteFileBytes(path, written);
    EXPECT_EQ(kvtest::RunPython(kTimesScript, {path}), c.expected) << "port events " << c.cable;
  }
}

}  // namespace
