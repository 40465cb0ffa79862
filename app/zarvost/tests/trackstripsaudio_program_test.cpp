// The track pane's strips in the whole program on a JACK server of the test's own: a project of
// an audio track playing a 440 Hz tone and a MIDI track. Both strips open to their controls; a
// JACK client hears the main outputs and another the MIDI port. While playing, the audio strip's
// output meter lights; the level heard after a drag of its volume is the one its slider shows,
// F2 and "-6" give 6 dB below unity, and the MIDI volume dragged to its right end sends
// controller 7 at 127.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/screen_picture.h"
#include "app/zarvost/tests/tone_project.h"
#include "audio/mix/paramconnection.h"
#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "core/envconnection.h"
#include "core/fadertaper.h"
#include "core/shape.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "core/seqhost.h"
#include "midi/tests/playseq_fixture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The value sliders' frame and the face of an idle strip button (0xRRGGBB).
constexpr unsigned kSliderFrame = 0xADAEB3;
constexpr unsigned kButtonFace = 0xD4D0C8;

bool IsFill(unsigned c) {
  const unsigned r = c >> 16, b = c & 0xFF;
  return b >= 0x90 && b > r + 0x50;
}

// A value slider with a blue fill: its frame's left column, the middle row and the width inside
// the frame.
struct Slider {
  int x = -1, y = -1, inner = 0;
};

// The track pane's filled sliders, top to bottom (the pan sliders show a thumb, not a fill).
std::vector<Slider> Sliders(const Screen& s) {
  std::vector<Slider> found;
  int top = -1, left = -1;
  for (int y = 0; y < s.height; ++y) {
    int at = -1;
    for (int x = 200; x + 1 < std::min(s.width, 480) && at < 0; ++x)
      if (s.Rgb(x, y) == kSliderFrame && IsFill(s.Rgb(x + 1, y))) at = x;
    if (at >= 0 && at == left) continue;
    if (left >= 0) {
      Slider slider{left, (top + y - 1) / 2, 0};
      for (int x = left + 1; x < s.width; ++x)
        if (s.Rgb(x, slider.y) == kSliderFrame) {
          slider.inner = x - left - 1;
          break;
        }
      if (slider.inner > 40) found.push_back(slider);
    }
    top = y;
    left = at;
  }
  return found;
}

// The filled part of a slider's inside.
int FillWidth(const Screen& s, const Slider& slider) {
  int width = 0;
  while (width < slider.inner && IsFill(s.Rgb(slider.x + 1 + width, slider.y))) ++width;
  return width;
}

// The middle row of the lowest strip header whose mute, solo and record buttons show the idle
// face (the current track's are tinted), and its mute button's left column; {-1, -1} if none.
std::pair<int, int> IdleHeader(const Screen& s) {
  std::pair<int, int> last{-1, -1};
  int run = 0;
  for (int y = 0; y < s.height; ++y) {
    int at = -1;
    for (int x = 380; x + 32 < 480 && at < 0; ++x)
      if (s.Rgb(x, y) == kButtonFace && s.Rgb(x + 16, y) == kButtonFace && s.Rgb(x + 32, y) == kButtonFace) at = x;
    run = at >= 0 ? run + 1 : 0;
    if (run == 3) last = {at, y - 1};
  }
  return last;
}

// The first track's volume envelope (*made): a rise from `from` to `to` over two beats from the
// start, then `to` held, so the screen has time to show it; bound as a project has it.
void AddRisingVolume(CSeq* seq, double from, double to, CStream** made) {
  CTrack* track = seq->GetTrack(0);
  ASSERT_NE(track, nullptr);
  ITimeConvert* converter = seq->GetTimeConverter();
  const TIME beats = 2 * seq->m_nTimebase;
  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  *made = envelope;
  envelope->SetStart(CXTime(converter, TIME{0}));
  envelope->SetLength(CXTime(converter, TIME{8 * beats}));
  for (const auto& [start, v0, v1] : {std::tuple{TIME{0}, from, to}, std::tuple{beats, to, to}}) {
    CShapeEvent* shape = CShapeEvent::Create(converter);
    shape->SetStart(CXTime(converter, start));
    shape->SetDuration(CXTime(converter, start == 0 ? beats : 6 * beats));
    shape->SetStartValue(v0);
    shape->SetEndValue(v1);
    shape->SetCurve(kCurveLinear);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    ASSERT_GE(envelope->InsertEventAt(envelope->GetEventCount(), &event), 0);
  }
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, track->GetId(), &GUID_NULL, &GUID_ParamGain, kAnyParameter,
                                        &CATEGORY_MIXER, &GUID_NULL, TRUE),
            S_OK);
}

class TrackStripsAudioProgramTest : public ToneProgramTest {
 protected:
  // The in-process reader writes the project at 44.1 kHz; the server runs at the project's rate.
  unsigned Rate() const override { return 44100; }

  // Opens the track view as large as the frame (a double click on its caption), then the audio
  // strip (the current track, the header above the idle MIDI one) by its header's maximize
  // button, right of its record button; *header: the idle header as IdleHeader found it.
  void OpenAudioStrip(const fs::path& picture, const char* log, std::pair<int, int>* header) {
    MaximizeTrackView();
    *header = {-1, -1};
    AwaitScreen(Env(), picture, [&](const Screen& s) {
      const auto now = IdleHeader(s);
      const bool settled = now.first >= 0 && now == *header;
      *header = now;
      if (!settled) std::this_thread::sleep_for(200ms);
      return settled;
    });
    ASSERT_GE(header->first, 0) << "no strip headers\n" << ReadFile(dir_ / log);
    Capture(Env() + " xdotool mousemove " + std::to_string(header->first + 57) + " " +
            std::to_string(header->second - 18) + " click 1");
    const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return Sliders(s).size() == 1; });
    ASSERT_EQ(Sliders(opened).size(), 1u) << "the audio strip opened";
  }
};

TEST_F(TrackStripsAudioProgramTest, TheStripsPlayWhatTheirControlsShowOnJack) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "strips.kvp";
  MakeToneProject(song, 120, [](CSeq* seq) { ASSERT_NE(kvtest::AddNoteTrack(seq, 1, 0, {{0, 60, 96000}}), nullptr); });
  if (HasFatalFailure()) return;
  std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nFs=2\n";

  const pid_t pid = OpenProject(song, "strips.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "strips.log");
  const fs::path picture = dir_ / "strips.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::pair<int, int> header;
  ASSERT_NO_FATAL_FAILURE(OpenAudioStrip(picture, "strips.log", &header));
  const int maximize = header.first + 57;
  const int audioBelow = header.second;
  await([&](const Screen& s) { return (header = IdleHeader(s)).second > audioBelow; });
  ASSERT_GT(header.second, audioBelow) << "the MIDI strip's header below the opened audio strip";
  Capture(Env() + " xdotool mousemove " + std::to_string(maximize) + " " + std::to_string(header.second) + " click 1");
  const Screen opened = await([](const Screen& s) { return Sliders(s).size() == 2; });
  const std::vector<Slider> sliders = Sliders(opened);
  ASSERT_EQ(sliders.size(), 2u) << "both strips show their volumes";
  const Slider audio = sliders[0], midi = sliders[1];
  // Unity is at 101 of 127 on the fader: so much of the audio slider is filled.
  EXPECT_NEAR(FillWidth(opened, audio), audio.inner * 101.0 / 127.0, 1.0);

  JackOutputListener listener("kvwave:out_1_L", "kvwave:out_1_R");
  ASSERT_TRUE(listener.Start(jackName_)) << "the test's JACK client found no server or outputs\n" << ReadFile(dir_ / "strips.log");
  // Controller 7 on the MIDI track's port, until it reaches 127.
  const JackChild controllers = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    std::string out;
    std::size_t seen = 0;
    bool top = false;
    for (int i = 0; i < 3000 && !top; ++i) {
      for (; seen < client.Count(); ++seen) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        if (a.size == 3 && (a.bytes[0] & 0xF0) == 0xB0 && a.bytes[1] == 7) {
          out += HexLine(a);
          top = top || a.bytes[2] == 0x7F;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
  });
  ASSERT_NE(controllers.pid, 0);
  std::string heardMidi;
  ASSERT_TRUE(AwaitReady(controllers.fd, heardMidi)) << "the MIDI listener found no JACK server or port";

  Capture(Env() + " xdotool mousemove 700 500 click 1");
  Capture(Env() + " xdotool key space");
  const float unity = listener.HearUntil([](float level) { return level > 0.2f; });
  ASSERT_GT(unity, 0.2f) << "nothing heard on the main outputs\n" << ReadFile(dir_ / "strips.log");
  // The output meter below the audio strip's pan lights green while playing.
  const auto lit = [&](const Screen& s) {
    int count = 0;
    for (int y = audio.y + 10; y < midi.y - 10; ++y)
      for (int x = audio.x - 45; x < audio.x + audio.inner + 80; ++x) {
        const unsigned c = s.Rgb(x, y);
        count += (c >> 16) < 0x70 && ((c >> 8) & 0xFF) > 0xD0 && (c & 0xFF) < 0x80 ? 1 : 0;
      }
    return count;
  };
  EXPECT_GT(lit(await([&](const Screen& s) { return lit(s) > 20; })), 20) << "the output meter stays dark while playing";

  // The audio volume dragged left (the control follows the pointer's moves; the pointer goes
  // back where the drag began): what is heard is the gain of the fader position its fill shows.
  const std::string row = " " + std::to_string(audio.y);
  const int grab = audio.x + audio.inner / 2;
  Capture(Env() + " xdotool mousemove " + std::to_string(grab) + row + " mousedown 1 sleep 0.1 mousemove " +
          std::to_string(grab - 10) + row + " sleep 0.1 mousemove " + std::to_string(grab - 100) + row + " sleep 0.3 mouseup 1");
  const Screen dragged = await([&](const Screen& s) {
    const int w = FillWidth(s, audio);
    return w > 0 && w < audio.inner * 101 / 127 - 5;
  });
  const int fill = FillWidth(dragged, audio);
  ASSERT_LT(fill, audio.inner * 101 / 127 - 5) << "the drag moved the volume down";
  const auto db = [&](float level) { return 20 * std::log10(std::max(level, 1e-9f) / unity); };
  // The fill stands for the position to half a pixel.
  const auto shownDb = [&](double pixels) {
    return 20 * std::log10(std::max(FaderPosToGain(static_cast<float>(pixels / audio.inner)), 1e-9));
  };
  const double low = shownDb(fill - 0.5), high = shownDb(fill + 0.5);
  const float level = listener.HearUntil([&](float l) { return db(l) > low - 0.5 && db(l) < high + 0.5; });
  EXPECT_GT(db(level), low - 0.5) << "the slider shows " << shownDb(fill) << " dB";
  EXPECT_LT(db(level), high + 0.5) << "the slider shows " << shownDb(fill) << " dB";

  // F2 (the drag gave the volume the keys), "-6" and Return: 6 dB below unity.
  Capture(Env() + " xdotool key F2");
  std::this_thread::sleep_for(300ms);
  Capture(Env() + " xdotool key ctrl+a type --delay 30 -- -6");
  Capture(Env() + " xdotool key Return");
  const float six = listener.HearUntil([&](float l) { return std::abs(db(l) + 6) < 0.1f; });
  EXPECT_NEAR(db(six), -6.0, 0.1) << "F2 and -6 did not give -6 dB on the main output";

  // The MIDI volume dragged to its right end sends controller 7 at 127 while playing.
  const std::string midiRow = " " + std::to_string(midi.y);
  const int start = midi.x + midi.inner / 2;
  std::string moves = " xdotool mousemove " + std::to_string(start) + midiRow + " mousedown 1";
  for (int dx : {10, 240, 230, 240, 230}) moves += " sleep 0.1 mousemove " + std::to_string(start + dx) + midiRow;
  Capture(Env() + moves + " sleep 0.2 mouseup 1");
  ReadRest(controllers.fd, heardMidi);
  ::close(controllers.fd);
  ::waitpid(controllers.pid, nullptr, 0);
  EXPECT_NE(heardMidi.find("b0077f\n"), std::string::npos) << heardMidi;

  Capture(Env() + " xdotool mousemove 700 500 click 1");
  Capture(Env() + " xdotool key space");
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "strips.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "strips.log"))) << ReadFile(dir_ / "strips.log");
}

// A saved remote-control connection (controller 7, channel 1) on the audio volume and a saved
// volume envelope rising over two beats: the test's JACK client's controller 7 at 64 moves the
// slider to 64/127 while stopped, and playing moves it along the envelope to its end value.
// Both arrive from other threads than the window's.
TEST_F(TrackStripsAudioProgramTest, ARemoteControllerAndAPlayedEnvelopeMoveTheAudioVolume) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  constexpr double kFrom = 0.1, kTo = 0.75;
  const fs::path song = dir_ / "remote.kvp";
  // The sequence's host makes and stores input connections with the engine's factory.
  kv::midi::InstallMidiConnectionFactory();
  struct Remove {
    ~Remove() { kv::midi::RemoveMidiConnectionFactory(); }
  } remove;
  MakeToneProject(song, 20, [&](CSeq* seq) {
    ASSERT_NE(kvtest::AddNoteTrack(seq, 1, 0, {{0, 60, 96000}}), nullptr);
    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddRisingVolume(seq, kFrom, kTo, &envelope));
    // The volume stood at unity when the project was saved.
    kv::ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(envelope->GetEnvelopeConnection()->GetConnectionGroup(&group), S_OK);
    ASSERT_EQ(group->Notify(nullptr, kNeutralGain), S_OK);
    // The remote control as the control menu makes it: the track volume's group, controller 7
    // on the first channel.
    CMidiAutomationHost* host = seq->GetMidiAutomationHost();
    ASSERT_NE(host, nullptr);
    KVComPtr<IAutomationDoc> document = host->GetAutomationDocument();
    CMidiInConnection* remote = nullptr;
    ASSERT_EQ(CMidiInConnection::Create(&remote, document.Get(), host->GetDispatcher(), 0), S_OK);
    ASSERT_EQ(remote->SetMsgType(MSG_CONTROLLER), S_OK);
    ASSERT_EQ(remote->SetControllerNumber(7), S_OK);
    ASSERT_EQ(remote->SetChannel(0), S_OK);
    IParamConnection* c = AsParamConnection(remote);
    GUID type = CONNTYPE_REMOTE_CONTROL, container = CONTAINER_TRACK, none = GUID_NULL, category = CATEGORY_MIXER;
    GUID parameter = GUID_ParamGain;
    c->Lock(TRUE);
    c->SetConnectionType(&type);
    c->SetContainerAttributes(&container, track->GetId(), &none);
    c->SetCategoryAttributes(&category, &none);
    c->SetParameterAttributes(&parameter, kAnyParameter);
    c->Lock(FALSE);
    ASSERT_EQ(host->GetRemoteControlMgr()->Add(remote), S_OK);
    c->Release();
  });
  if (HasFatalFailure()) return;

  const pid_t pid = OpenProject(song, "remote.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "remote.log");
  const fs::path picture = dir_ / "remote.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::pair<int, int> header;
  ASSERT_NO_FATAL_FAILURE(OpenAudioStrip(picture, "remote.log", &header));
  const Screen opened = await([](const Screen&) { return true; });
  ASSERT_EQ(Sliders(opened).size(), 1u);
  const Slider audio = Sliders(opened)[0];
  const auto near = [&](double position) {
    return [&, position](const Screen& s) { return std::abs(FillWidth(s, audio) - audio.inner * position) <= 1.5; };
  };
  ASSERT_NEAR(FillWidth(opened, audio), audio.inner * kNeutralGain, 1.5) << "the saved volume is unity";
  // The slider's value text, right of any fill this test makes.
  const auto text = [&](const Screen& s) {
    std::vector<unsigned> pixels;
    for (int y = audio.y - 4; y <= audio.y + 4; ++y)
      for (int x = audio.x + audio.inner * 85 / 100; x <= audio.x + audio.inner; ++x) pixels.push_back(s.Rgb(x, y));
    return pixels;
  };

  // The client plays controller 7 at 64 on the program's MIDI input until the stop file exists.
  const fs::path stop = dir_ / "remote.stop";
  const JackChild player = ForkJackClient("out", "kvseq:midi_in_1", [&](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    for (int i = 0; i < 600 && !fs::exists(stop); ++i) {
      client.SendAt(client.LastCycleStart() + 512, {0xB0, 0x07, 0x40});
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  });
  ASSERT_NE(player.pid, 0);
  std::string said;
  ASSERT_TRUE(AwaitReady(player.fd, said)) << "the test's client found no JACK server or MIDI input";
  const Screen remoted = await(near(64.0 / 127.0));
  std::ofstream(stop) << "stop\n";
  ReadRest(player.fd, said);
  ::close(player.fd);
  ::waitpid(player.pid, nullptr, 0);
  EXPECT_NEAR(FillWidth(remoted, audio), audio.inner * 64.0 / 127.0, 1.5)
      << "controller 7 at 64 left the fill at " << FillWidth(remoted, audio) << " of " << audio.inner << "\n"
      << ReadFile(dir_ / "remote.log");
  EXPECT_NE(text(remoted), text(opened)) << "the slider's text did not change";

  // Playing from the start: the envelope takes the fill to its end value once the controller's
  // touch has timed out.
  Capture(Env() + " xdotool mousemove 700 500 click 1");
  Capture(Env() + " xdotool key space");
  std::vector<int> seen;
  const Screen played = await([&](const Screen& s) {
    const int w = FillWidth(s, audio);
    if (seen.empty() || seen.back() != w) seen.push_back(w);
    return near(kTo)(s);
  });
  std::string widths;
  for (int w : seen) widths += " " + std::to_string(w);
  EXPECT_NEAR(FillWidth(played, audio), audio.inner * kTo, 1.5) << "fills seen while playing:" << widths << "\n"
                                                           << ReadFile(dir_ / "remote.log");

  Capture(Env() + " xdotool key space");
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "remote.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "remote.log"))) << ReadFile(dir_ / "remote.log");
}

// A saved project whose audio volume has only its envelope: stopped at the start, the strip opens
// at the envelope's first value, not at the value the new group started with.
TEST_F(TrackStripsAudioProgramTest, AVolumeWithOnlyAnEnvelopeOpensAtTheEnvelopesValue) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  constexpr double kFrom = 0.3;
  const fs::path song = dir_ / "envelope.kvp";
  MakeToneProject(song, 20, [&](CSeq* seq) {
    ASSERT_NE(kvtest::AddNoteTrack(seq, 1, 0, {{0, 60, 96000}}), nullptr);
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddRisingVolume(seq, kFrom, 0.75, &envelope));
  });
  if (HasFatalFailure()) return;

  const pid_t pid = OpenProject(song, "envelope.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "envelope.log");
  const fs::path picture = dir_ / "envelope.ppm";
  std::pair<int, int> header;
  ASSERT_NO_FATAL_FAILURE(OpenAudioStrip(picture, "envelope.log", &header));
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen&) { return true; });
  ASSERT_EQ(Sliders(opened).size(), 1u);
  const Slider audio = Sliders(opened)[0];
  EXPECT_NEAR(FillWidth(opened, audio), audio.inner * kFrom, 1.5)
      << "the fill of " << audio.inner << " pixels\n" << ReadFile(dir_ / "envelope.log");

  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "envelope.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "envelope.log"))) << ReadFile(dir_ / "envelope.log");
}

}  // namespace
}  // namespace kvprogram
