// Recording into a track armed from the Track menu, whatever way its song came to be: a MIDI file
// opened, a project reopened with material on the track, a new project's empty track. A JACK
// client of the test's own plays notes, controllers and pitch bends at known frames; the saved
// song must show each message, inside its take, within one server period of its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "projfile/tests/midi_support.h"

namespace {

using namespace kvprogram;

// 120 beats a minute at 48 kHz and 960 ticks a quarter: 25 frames a tick.
constexpr jack_nframes_t kFramesPerTick = 25;
constexpr unsigned kPeriodFrames = 256;
// One server period in whole ticks, rounded up.
constexpr int kPeriodTicks = static_cast<int>((kPeriodFrames + kFramesPerTick - 1) / kFramesPerTick);
// The note on channel 16 every beat whose arrival tells the client where the song's ticks lie.
constexpr std::uint8_t kMarkerKey = 100;
constexpr int kMarkerBeats = 8;

// A short message at a tick of the song (960 a quarter); a note-on of velocity 0 is a note-off.
struct Message {
  int tick;
  std::vector<std::uint8_t> bytes;
};

std::string Describe(const std::vector<Message>& messages) {
  std::ostringstream out;
  for (const Message& m : messages) {
    out << m.tick << ":";
    for (std::uint8_t b : m.bytes) out << " " << static_cast<int>(b);
    out << "\n";
  }
  return out.str();
}

// What the client plays on channel 1.
const std::vector<Message>& Played() {
  static const std::vector<Message> played = {
      {960, {0x90, 60, 100}}, {1100, {0xB0, 1, 33}}, {1200, {0x80, 60, 0}},  {1440, {0x90, 62, 90}},
      {1680, {0x80, 62, 0}},  {1800, {0xB0, 7, 101}}, {1920, {0x90, 64, 80}}, {2100, {0xE0, 0, 80}},
      {2400, {0x80, 64, 0}},  {2401, {0x90, 67, 70}}, {2640, {0x80, 67, 0}}, {2800, {0xE0, 0, 64}},
  };
  return played;
}

// The first track's own controller, in ticks of 960 a quarter.
const Message& SongController() {
  static const Message controller = {31 * 960, {0xB0, 11, 64}};
  return controller;
}

// Each played message has one recorded counterpart of the same bytes within one period; nothing
// else was recorded.
void ExpectRecorded(std::vector<Message> got) {
  SCOPED_TRACE("recorded:\n" + Describe(got));
  for (Message& m : got) {
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0) {
      m.bytes[0] = static_cast<std::uint8_t>(0x80 | (m.bytes[0] & 0x0F));
    }
  }
  EXPECT_EQ(got.size(), Played().size());
  for (const Message& p : Played()) {
    auto it = std::find_if(got.begin(), got.end(), [&](const Message& m) {
      return m.bytes == p.bytes && std::abs(m.tick - p.tick) <= kPeriodTicks;
    });
    EXPECT_TRUE(it != got.end()) << "played at " << p.tick << ": " << Describe({p});
    if (it != got.end()) got.erase(it);
  }
}

// A format 1 file at 480 ticks a quarter and 120 beats a minute: the first track holds one
// controller on channel 1 at beat 31, so that the song lasts (an expression controller: a volume
// or pan before the first note would become the track's setting and leave the track empty); the
// second the markers on channel 16.
void WriteSong(const fs::path& path) {
  constexpr int kDivision = 480;
  constexpr int kLength = kDivision / 8;
  kvtest::TrackBytes first;
  first.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Event(SongController().tick * kDivision / 960, {SongController().bytes[0], SongController().bytes[1], SongController().bytes[2]}).End();
  kvtest::TrackBytes second;
  for (int beat = 0; beat < 32; ++beat) {
    second.Event(beat == 0 ? 0 : kDivision - kLength, {0x9F, kMarkerKey, 100}).Event(kLength, {0x8F, kMarkerKey, 0});
  }
  second.End();
  const kvtest::Bytes file = kvtest::SmfBytes(1, kDivision, {first, second});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

enum class Origin { kOpenedMidiFile, kReopenedProject, kNewProject };

struct Case {
  const char* name;
  Origin origin;
  // The MIDI input of the project's first track before it is armed; 0 leaves it as the program
  // made it, so that arming gives it every channel.
  DWORD input = 0;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RecordOpenedProgramTest : public ProgramTest, public ::testing::WithParamInterface<Case> {
 protected:
  unsigned Period() const override { return kPeriodFrames; }

  // The channel messages of a saved MIDI file after tick 0 (where the tracks' settings lie), the
  // markers aside, as python3-mido reads them.
  std::vector<Message> MidiFileMessages(const fs::path& file) {
    const std::string pick = "\"%d:%02x%s\" % (t, m.bytes()[0], bytes(m.bytes()[1:]).hex()) if not m.is_meta and t > 0 "
                             "and getattr(m, \"note\", -1) != " + std::to_string(kMarkerKey) + " else None";
    std::istringstream words(MidoEvents(file, pick));
    std::vector<Message> out;
    for (std::string word; words >> word;) {
      const auto colon = word.find(':');
      if (colon == std::string::npos) continue;
      Message m{std::stoi(word.substr(0, colon)), {}};
      for (std::size_t i = colon + 1; i + 1 < word.size(); i += 2) {
        m.bytes.push_back(static_cast<std::uint8_t>(std::stoi(word.substr(i, 2), nullptr, 16)));
      }
      out.push_back(m);
    }
    return out;
  }

  // The channel-1 messages of track `index` of a saved project that lie inside their clip's
  // window: what the track view draws and a MIDI file gets.
  std::vector<Message> ProjectMessages(const fs::path& song, int index) {
    std::vector<Message> out;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(index);
      ASSERT_NE(track, nullptr);
      for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
        CStream* stream = track->GetStreams()->GetItem(s);
        CXTime windowStart, windowEnd;
        stream->GetTimeRange(&windowStart, &windowEnd, 1);
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          TIME tick = 0;
          const CEvent* e = stream->GetEventAtTicks(i, &tick);
          if (e == nullptr || e->GetChannel() != 0 || tick < windowStart.GetTIME() || tick >= windowEnd.GetTIME()) continue;
          const auto data = [&](int n) { return static_cast<std::uint8_t>(e->GetDataByte(n) & 0x7F); };
          switch (e->GetKind()) {
            case CEvent::kNote:
              out.push_back({tick, {0x90, data(0), static_cast<std::uint8_t>(e->GetNoteVel())}});
              if (tick + e->GetDuration() <= windowEnd.GetTIME()) out.push_back({tick + e->GetDuration(), {0x80, data(0), 0}});
              break;
            case CEvent::kController:
              out.push_back({tick, {0xB0, static_cast<std::uint8_t>(e->GetCtrlNum()), static_cast<std::uint8_t>(e->GetCtrlVal())}});
              break;
            case CEvent::kWheel:
              out.push_back({tick, {0xE0, data(0), data(1)}});
              break;
            default:
              out.push_back({tick, {static_cast<std::uint8_t>(e->GetKind())}});
              break;
          }
        }
      }
    });
    return out;
  }

  // A project the program made, at 120 beats a minute; with `material`, its track 1 holds the
  // markers, else the markers are on track 2 and track 1 is empty.
  void MakeProject(const fs::path& song, bool material, DWORD input) {
    MakeEmptyProject(song, "maker.log");
    if (HasFatalFailure()) return;
    ReadProject(
        song,
        [&](CSeq* seq) {
          TempoEntry tempo;
          tempo.tempo = 12000;
          ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, tempo));
          std::vector<kvtest::PlayNote> markers;
          for (int beat = 0; beat < kMarkerBeats; ++beat) markers.push_back({beat * 960, kMarkerKey, 120});
          if (!material) ASSERT_NE(CTrack::Create(seq, 0, 0), nullptr);
          ASSERT_NE(kvtest::AddNoteTrack(seq, material ? 0 : 1, 15, markers), nullptr);
          if (input != 0) seq->GetTrack(0)->GetStrip().ChangeInputFlags(input, 0);
        },
        true);
  }
};

}  // namespace

// Track, Ready for recording on the first track; R; the client plays; Space; File, Save.
TEST_P(RecordOpenedProgramTest, RecordsWhatIsPlayedIntoTheTrackArmedFromTheMenu) {
  const Case& c = GetParam();
  if (kvtest::XvfbServer::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  // The first JACK MIDI ports both ways, as the MIDI devices dialog leaves them.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\nMaxOutPort=0\n"
                                                    "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  const fs::path song = dir_ / (c.origin == Origin::kOpenedMidiFile ? "song.mid" : "song.kvp");
  if (c.origin == Origin::kOpenedMidiFile) {
    WriteSong(song);
  } else {
    MakeProject(song, c.origin == Origin::kReopenedProject, c.input);
    if (HasFatalFailure()) return;
  }
  const pid_t pid = OpenProject(song, "record.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "record.log");

  // The item is the fourth from the menu's end; the menu's letter "b" is Bank's too.
  MenuPath("u", {"Up Up Up Up Return"});
  kvtest::JackMidiClient client;
  bool open = false;
  for (int i = 0; i < 600 && !(open = client.Open(jackName_)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(open) << "the test's client found no JACK server";
  ASSERT_TRUE(client.Connect(client.OutName(), "kvseq:midi_in_1")) << JackPorts();
  ASSERT_TRUE(client.Connect("kvseq:midi_out_1", client.InName())) << JackPorts();

  // R, with the pointer on the project's view so that it has the keyboard; the first marker
  // played is tick 0.
  Capture(Env() + " xdotool mousemove 380 200 click 1");
  Capture(Env() + " xdotool key r");
  const std::optional<jack_nframes_t> marker = AwaitNoteOn(client, 0x9F, kMarkerKey);
  ASSERT_TRUE(marker) << "the recording did not start\n" << ReadFile(dir_ / "record.log") << JackPorts(" -c");
  const jack_nframes_t origin = *marker;
  for (const Message& m : Played()) client.SendAt(origin + static_cast<jack_nframes_t>(m.tick) * kFramesPerTick, m.bytes);
  const jack_nframes_t end = origin + 3200 * kFramesPerTick;
  for (int i = 0; i < 3000 && static_cast<std::int32_t>(client.LastCycleStart() - end) < 0; ++i) std::this_thread::sleep_for(20ms);
  const int dropped = client.DroppedCycles();
  // The space bar stops; the save waits for the stop to have been handled: the menu runs on the
  // same thread.
  Capture(Env() + " xdotool key space");
  SaveProject(song);
  if (dropped != 0) GTEST_SKIP() << "the JACK server dropped cycles while the client played";
  if (c.origin == Origin::kOpenedMidiFile) {
    // The track keeps what it held besides the take.
    std::vector<Message> got = MidiFileMessages(song);
    auto own = std::find_if(got.begin(), got.end(), [](const Message& m) {
      return m.tick == SongController().tick && m.bytes == SongController().bytes;
    });
    EXPECT_TRUE(own != got.end()) << Describe(got);
    if (own != got.end()) got.erase(own);
    ExpectRecorded(got);
  } else {
    ExpectRecorded(ProjectMessages(song, 0));
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "record.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "record.log"))) << ReadFile(dir_ / "record.log");
}

INSTANTIATE_TEST_SUITE_P(Songs, RecordOpenedProgramTest,
                         ::testing::Values(Case{"OpenedMidiFile", Origin::kOpenedMidiFile},
                                           Case{"ReopenedProject", Origin::kReopenedProject},
                                           Case{"NewProject", Origin::kNewProject},
                                           Case{"ChannelOneInput", Origin::kNewProject, 0x1}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
