// A Standard MIDI file written by an independent library, loaded into a sequence and played
// through consecutive windows: every channel message and the tempo change reach the packets once,
// at their ticks, in time order and, at one tick, tempo first and tracks in id order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "midi/tests/pump_fixture.h"
#include "midi/midiinconnection.h"
#include "projfile/tests/projfile_fakes.h"
#include "platform/mfc/file.h"

namespace {

using kvtest::Entry;
using kvtest::PumpTest;

// Writes song.mid (division 480) and prints what it holds: "N tick channel key velocity
// duration", "C tick channel number value", "P tick channel program", "W tick channel pitch",
// "T tick microseconds".
constexpr const char* kScript = R"PY(
import sys, mido
div = 480
mid = mido.MidiFile(type=1, ticks_per_beat=div)
for k in range(3):
    ch = k
    events = []
    if k == 0:
        events.append((0, mido.MetaMessage('set_tempo', tempo=500000)))
        events.append((3840, mido.MetaMessage('set_tempo', tempo=400000)))
    for i in range(30):
        t = i * 240 + k * 7
        key = 60 + k * 4 + i % 5
        events.append((t, mido.Message('note_on', channel=ch, note=key, velocity=64 + i % 40)))
        events.append((t + 200 + (i % 3) * 50, mido.Message('note_off', channel=ch, note=key, velocity=0)))
    events.append((k * 7 + 10, mido.Message('program_change', channel=ch, program=10 + k)))
    for j in range(7):
        events.append((120 + 960 * j, mido.Message('control_change', channel=ch, control=1, value=(j * 17 + k) % 128)))
    events.append((600, mido.Message('control_change', channel=ch, control=11, value=100 - k)))
    events.append((1000 + k, mido.Message('pitchwheel', channel=ch, pitch=[-8192, 8191, 1234][k])))
    events.sort(key=lambda e: e[0])
    track = mido.MidiTrack()
    now = 0
    for t, m in events:
        track.append(m.copy(time=t - now))
        now = t
    mid.tracks.append(track)
mid.save(sys.argv[1])

for track in mido.MidiFile(sys.argv[1]).tracks:
    now = 0
    sounding = {}
    for m in track:
        now += m.time
        if m.type == 'set_tempo':
            print('T', now, m.tempo)
        elif m.type == 'note_on' and m.velocity > 0:
            sounding[(m.channel, m.note)] = (now, m.velocity)
        elif m.type == 'note_off' or (m.type == 'note_on' and m.velocity == 0):
            start, vel = sounding.pop((m.channel, m.note))
            print('N', start, m.channel, m.note, vel, now - start)
        elif m.type == 'control_change':
            print('C', now, m.channel, m.control, m.value)
        elif m.type == 'program_change':
            print('P', now, m.channel, m.program)
        elif m.type == 'pitchwheel':
            print('W', now, m.channel, m.pitch)
)PY";

using Key = std::tuple<std::int32_t, DWORD, DWORD, DWORD>;  // time, kind, bits, extra (notes)

class WholePathTest : public PumpTest {};

TEST_F(WholePathTest, AStandardMidiFilePlaysThroughConsecutiveWindows) {
  const std::string script = dir.Path() + "/write.py";
  const std::string song = dir.Path() + "/song.mid";
  const std::string listing = dir.Path() + "/expected.txt";
  std::ofstream(script) << kScript;
  const std::string command = "/usr/bin/python3 " + script + " " + song + " > " + listing + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "python3 with mido is needed to write the file";

  // A load needs the project-file services and an audio document of the sequence.
  kvtest::FakeProjectEngine engine;
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new kvtest::FakeDocument();
  if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
  CFile file;
  ASSERT_TRUE(file.Open(song.c_str(), CFile::modeRead));
  // The fake document holds no parameter connections: the tracks get plain connection sets.
  kv::midi::RemoveMidiConnectionFactory();
  const int status = seq->LoadFile(&file, song.c_str());
  kv::midi::InstallMidiConnectionFactory();
  ASSERT_GE(status, 12);

  const int division = 480;
  auto scale = [&](long long ticks) { return static_cast<std::int32_t>(ticks * 960 / division); };
  std::vector<Key> expected;
  std::ifstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    long long tick = 0;
    int a = 0, b = 0, c = 0, d = 0;
    words >> what >> tick;
    if (what == "T") {
      words >> a;
      if (tick == 0) continue;  // the tempo the prime window sets in the core
      expected.emplace_back(scale(tick), 4u, static_cast<DWORD>((6'000'000'000LL + a / 2) / a), 0u);
    } else if (what == "N") {
      words >> a >> b >> c >> d;
      expected.emplace_back(scale(tick), 1u, Msg(0x90 | a, b, c), static_cast<DWORD>(scale(d)));
    } else if (what == "C") {
      words >> a >> b >> c;
      expected.emplace_back(scale(tick), 1u, Msg(0xB0 | a, b, c), 0u);
    } else if (what == "P") {
      words >> a >> b;
      expected.emplace_back(scale(tick), 1u, Msg(0xC0 | a, b, 0), 0u);
    } else if (what == "W") {
      words >> a >> b;
      const int v = b + 8192;
      expected.emplace_back(scale(tick), 1u, Msg(0xE0 | a, v & 127, v >> 7), 0u);
    }
  }
  ASSERT_GT(expected.size(), 100u);

  for (int i = 0; i < seq->GetChildCount(); ++i) {
    CTrack* track = seq->GetChildAt(i);
    for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
      CStream* stream = track->GetStreams()->GetItem(s);
      if (stream->GetEventCount() > 0 && stream->GetContentType() == CStream::kContentMidi) streams.Add(stream);
    }
  }
  streams.FindFirst(0);
  proc->Start(0, 3);
  std::vector<Entry> got;
  for (std::int32_t from = 0; from < 20000; from += 960) {
    for (const Entry& e : Window(from, from + 960)) got.push_back(e);
  }

  std::vector<Key> played;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Entry& e = got[i];
    played.emplace_back(e.time, e.kind, e.bits, (e.bits & 0xF0) == 0x90 ? e.extra : 0u);
    if (i == 0) continue;
    const Entry& before = got[i - 1];
    ASSERT_LE(before.time, e.time) << i;
    if (before.time == e.time && e.kind == 1) {
      EXPECT_NE(before.kind == 1 && before.track > e.track, true) << "tracks in id order at tick " << e.time;
    }
    if (before.time == e.time) EXPECT_FALSE(e.kind == 4 && before.kind == 1) << "the tempo first at " << e.time;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(played.begin(), played.end());
  EXPECT_EQ(played, expected);
}

}  // namespace
