// The whole program on a display of its own: a work file of an older version, given on the command
// line, with an audio clip, the clip's gain envelope and a video clip list whose first file is
// gone. The program opens it with the box saying the video is missing; File > Save asks for a
// project name, and the project saved holds the same clip, envelope nodes and video gap.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "audio/base/tests/wave_test_util.h"
#include "projfile/tests/engine/clipworkfile.h"
#include "testing/peers.h"

namespace kvprogram {
namespace {

using kvtest::WorkBody;

class WorkFileProgramTest : public ProgramTest {
 protected:
  // A visible box of the program's name other than its main window, waited for up to 20 s;
  // empty when none came.
  std::string AwaitBox(const std::string& window) {
    const std::string command = Env() + " xdotool search --onlyvisible --name " + Quote("^ZARVO Start$") + " 2>/dev/null";
    for (int i = 0; i < 1000; ++i) {
      std::istringstream ids(Capture(command));
      for (std::string id; ids >> id;) {
        if (id != window) return id;
      }
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
};

TEST_F(WorkFileProgramTest, AnOlderWorkFileOpensWithTheVideoWarningAndIsSavedAsAProject) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) KV_MISSING_PEER("ffmpeg is not installed");
  // The project information hint of a first save is not what this test is about.
  SetAppValue("", "ShowProjectInfo", 0);
  const std::string wave = (dir_ / "ton.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 " + Quote(wave) + " synth 0.5 sine 220"), 0);
  const std::string avi = (dir_ / "bild.avi").string();
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=32x32:rate=5 "
                        "-c:v mjpeg " + Quote(avi)),
            0);
  constexpr LONGLONG kAt = 30000000;  // the clip starts at three seconds, after the gap

  // The wave imported by an engine of this process on the program's settings folder, so that the
  // chunk names a file in the program's own data folder; the work file written around it.
  const fs::path work = dir_ / "alt.kvw";
  kvtest::ArchivedWave archived;
  {
    InProcessEngine engine(dir_ / "config");
    ASSERT_TRUE(engine.Opened());
    const fs::path empty = dir_ / "leer.kvw";
    kvtest::PutBytes(empty.string(), kvtest::WorkFileBuilder().Revision(10).End().Bytes());
    ReadProject(empty, [&](CSeq* seq) { kvtest::ArchiveWave(seq->m_pAudDoc, wave, &archived); });
    ASSERT_FALSE(HasFatalFailure());
    const WorkBody videos = kvtest::VideoClipList({(dir_ / "weg.avi").string(), avi}, 20000000, kAt);
    kvtest::PutBytes(work.string(), kvtest::ClipWorkFile(archived, videos).Bytes());
  }

  const pid_t pid = Start({work.string()}, "work.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "work.log");
  // The video is missing: one box, answered with Return; the project then opens.
  const std::string box = AwaitBox(window);
  ASSERT_FALSE(box.empty()) << ReadFile(dir_ / "work.log");
  Capture(Env() + " xdotool mousemove --window " + box + " 10 10 key Return");
  const std::string opened = AwaitName(window, [](const std::string& n) { return n.rfind("alt.kvw", 0) == 0; });
  ASSERT_EQ(opened.rfind("alt.kvw", 0), 0u) << opened << ReadFile(dir_ / "work.log");
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")), "0\n") << "a second box";

  // File > Save of a work file asks for the project's name.
  const fs::path project = dir_ / "neu.kvp";
  FileMenuItem("s");
  ASSERT_TRUE(TypeIntoDialog("Speichern unter", project.string())) << ReadFile(dir_ / "work.log");
  const std::string saved = AwaitName(window, [](const std::string& n) { return n.rfind("neu.kvp", 0) == 0; });
  EXPECT_EQ(saved.rfind("neu.kvp", 0), 0u) << saved << ReadFile(dir_ / "work.log");
  ASSERT_TRUE(fs::exists(project)) << ReadFile(dir_ / "work.log");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "work.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "work.log"))) << ReadFile(dir_ / "work.log");

  InProcessEngine engine(dir_ / "config");
  ASSERT_TRUE(engine.Opened());
  ReadProject(project, [&](CSeq* seq) {
    kvtest::ExpectClipWorkFile(seq, archived.frames, avi, kAt);
    // The reader's engine keeps one video track for every project.
    auto* video = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc));
    if (video != nullptr) video->RemoveAllClips();
  });
}

}  // namespace
}  // namespace kvprogram
