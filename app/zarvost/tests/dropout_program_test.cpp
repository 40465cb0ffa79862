// The dropout notice in the whole program on a JACK server of the test's own, switched on as a
// fresh installation has it. Plays that run on past the end of the project's two clips play
// silence there and raise no "Audio-Dropout" notice, neither while they go on nor once they are
// stopped, three times over; a period the output played silence because the engine's audio
// thread came late (the test holds that one thread still while the server and the rest of the
// program run on) raises it, and the play goes on through it.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/zarvost/tests/jack_listener.h"
#include "app/zarvost/tests/tone_project.h"
#include "core/event.h"

namespace kvprogram {
namespace {

// The id of the program's thread of that name; 0 when it has none.
pid_t ThreadNamed(pid_t program, const std::string& name) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    if (std::getline(comm, seen) && seen == name) return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
  }
  return 0;
}

// Holds one thread of a child process still for `span` while its other threads run on; empty, or
// why it could not.
std::string HoldThread(pid_t thread, std::chrono::milliseconds span) {
  if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) return std::string("ptrace seize: ") + std::strerror(errno);
  int status = 0;
  if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || ::waitpid(thread, &status, __WALL) != thread) {
    const std::string why = std::string("ptrace interrupt: ") + std::strerror(errno);
    ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    return why;
  }
  std::this_thread::sleep_for(span);
  if (ptrace(PTRACE_DETACH, thread, nullptr, nullptr) != 0) return std::string("ptrace detach: ") + std::strerror(errno);
  return {};
}

// A MIDI track whose one note lies far past the clips, so that the play runs on after them until
// it is stopped; the project rewinds on a stop, so that every play starts at the clips.
void AddLateNote(CSeq* seq) {
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bRewindOnStop = 1;
  seq->SetShuttleProps(shuttle);
  CTrack* track = CTrack::Create(seq, 2, 0);
  ASSERT_NE(track, nullptr);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(stream, nullptr);
  const TIME beat = static_cast<TIME>(seq->m_nTimebase);
  CEvent note(CEvent::kNote);
  note.SetXTime(40 * beat);
  note.SetDuration(beat);
  note.SetVelocity(100);
  ASSERT_GE(stream->InsertEventAt(0, &note), 0);
  stream->SetStart(CXTime(seq->GetTimeConverter(), TIME{0}));
}

class DropoutProgramTest : public ToneProgramTest {
 protected:
  // The in-process reader writes the project at 44.1 kHz; the server runs at the project's rate.
  unsigned Rate() const override { return 44100; }

  // Two audio tracks, each a clip of the tone of that many seconds from the start, and a note far
  // past them, opened by the program with the notice switched on; `wave` goes into the engine's
  // settings.
  void Open(int seconds, const std::string& wave) {
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    song_ = dir_ / "dropout.kvp";
    MakeToneProject(song_, seconds, &AddLateNote, nullptr, false, 2);
    if (HasFatalFailure()) return;
    SetAppValue("Audio Dropout", "Show Dropout Dialog", 1);
    std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nFs=2\n" << wave;
    pid_ = OpenProject(song_, "dropout.log");
    ASSERT_NE(pid_, 0) << Log();
    ASSERT_TRUE(listener_.emplace("kvwave:out_1_L", "kvwave:out_1_R").Start(jackName_))
        << "the test's JACK client found no server or outputs\n" << Log();
  }
  // The client leaves before its server goes.
  void TearDown() override {
    listener_.reset();
    ToneProgramTest::TearDown();
  }
  // Space with the pointer on the project; returns once the tone is heard.
  void Play() {
    Capture(Env() + " xdotool mousemove 600 400 click 1");
    Capture(Env() + " xdotool key space");
    ASSERT_EQ(AwaitPlaying("Yes"), "Yes") << Log();
    ASSERT_GT(listener_->HearUntil([](float level) { return level > 0.2f; }), 0.2f) << "the clips were not heard\n" << Log();
  }
  // Space stops the play; returns once the program says it stands.
  void Stop() {
    Capture(Env() + " xdotool key space");
    ASSERT_EQ(AwaitPlaying("No"), "No") << Log();
  }
  std::string AwaitPlaying(const std::string& wanted) {
    std::string answer;
    for (int i = 0; i < 1500 && (answer = AskProgram(dir_ / "run", "Playing")) != wanted; ++i) std::this_thread::sleep_for(20ms);
    return answer;
  }
  std::string NoticesShown() { return CountWindows("--onlyvisible --name " + Quote("^Audio-Dropout$")); }
  std::string Log() { return ReadFile(dir_ / "dropout.log"); }

  fs::path song_;
  pid_t pid_ = 0;
  std::optional<JackOutputListener> listener_;
};

TEST_F(DropoutProgramTest, PlaysThatRunPastTheEndOfTheClipsRaiseNoNotice) {
  // The longest buffers: only a stall of over a second would make a period late, which the
  // passes of a loaded machine do not take.
  ASSERT_NO_FATAL_FAILURE(Open(1, "LatencyMsec=350\n"));
  for (int play = 1; play <= 3; ++play) {
    ASSERT_NO_FATAL_FAILURE(Play()) << "play " << play;
    // The clips have ended once the outputs are silent; the play runs on 2 s past them.
    const float silent = listener_->HearUntil([](float level) { return level >= 0 && level < 0.001f; });
    ASSERT_GE(silent, 0) << "play " << play << ": the test's client heard nothing";
    ASSERT_LT(silent, 0.001f) << "play " << play << ": the clips did not end";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(AskProgram(dir_ / "run", "Playing"), "Yes") << "play " << play << ": the play did not go on";
    // The frame checks for dropouts at idle while it plays too.
    ASSERT_EQ(NoticesShown(), "0\n") << "play " << play << ": a dropout was reported while playing\n" << Log();
    ASSERT_NO_FATAL_FAILURE(Stop()) << "play " << play;
    // The check runs at idle once the play stands: the File menu opening shows that the frame
    // takes keys again, with no notice in front of it.
    MenuPath("d", {});
    ASSERT_EQ(NoticesShown(), "0\n") << "play " << play << ": a dropout was reported\n" << Log();
    CloseMenus();
  }
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid_, 30s), 0) << Log();
  EXPECT_FALSE(SanitizerSpoke(Log())) << Log();
}

TEST_F(DropoutProgramTest, APeriodTheAudioThreadCameLateForRaisesTheNoticeAndThePlayGoesOn) {
  // Clips far longer than the wait for the notice: their end has nothing to do with it.
  ASSERT_NO_FATAL_FAILURE(Open(60, ""));
  ASSERT_NO_FATAL_FAILURE(Play());
  const pid_t audio = ThreadNamed(pid_, "kvaudio");
  ASSERT_NE(audio, 0) << "the program has no audio thread";
  // A second is longer than every buffer the engine queues: the output plays silence meanwhile.
  const std::string held = HoldThread(audio, 1s);
  ASSERT_EQ(held, "") << "the audio thread could not be held";
  EXPECT_GT(listener_->HearUntil([](float level) { return level > 0.2f; }), 0.2f) << "the play stopped at the dropout\n" << Log();
  EXPECT_NE(SearchWindow("^Audio-Dropout$", true), "") << "no dropout was reported\n" << Log();
  EXPECT_EQ(AskProgram(dir_ / "run", "Playing"), "Yes") << "the play stopped at the dropout";
}

}  // namespace
}  // namespace kvprogram
