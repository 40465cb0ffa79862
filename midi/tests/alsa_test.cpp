// The engine on the ALSA sequencer core, where the machine has one: a note sent to aseqdump's port,
// and a sequence played there by the transport.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "engine_fixture.h"
#include "midi/midiports.h"
#include "midi/tests/playseq_fixture.h"
#include "midi/transport.h"

extern char** environ;

namespace {

using kvtest::EngineTest;

class AlsaEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq)";
    if (std::system("command -v aseqdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "aseqdump is not installed";
    EngineTest::SetUp();
    ASSERT_EQ(pipe(m_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, m_pipe[0]);
    char name[] = "aseqdump";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(posix_spawnp(&m_dump, "aseqdump", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(m_pipe[1]);
    m_pipe[1] = -1;
    // Its first line says it listens: the port exists from then on.
    ASSERT_FALSE(ReadUntil(std::regex("Waiting")).empty());
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "alsa", kSeqIniName);
    WritePrivateProfileStringA("Options", "SendLocalOff", "0", kSeqIniName);
  }
  void TearDown() override {
    if (m_dump == 0) return;
    EngineTest::TearDown();
    kill(m_dump, SIGTERM);
    int status = 0;
    waitpid(m_dump, &status, 0);
    close(m_pipe[0]);
  }

  // Reads aseqdump's output until a line matches (two seconds at most); the line, or empty.
  std::string ReadUntil(const std::regex& pattern) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      pollfd fd{m_pipe[0], POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char c = 0;
      if (read(m_pipe[0], &c, 1) != 1) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (std::regex_search(line, pattern)) return line;
      line.clear();
    }
    return {};
  }

  pid_t m_dump = 0;
  int m_pipe[2] = {-1, -1};
};

TEST_F(AlsaEngineTest, ANoteReachesAnotherClientsPort) {
  OutPorts({"aseqdump"});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(GetMidiOutDeviceCount(), 1);
  SendShortToPort(0, 0x7F3C90);
  EXPECT_FALSE(ReadUntil(std::regex("Note on\\s+0, note 60, velocity 127")).empty());
}

TEST_F(AlsaEngineTest, TheTransportPlaysASequenceToAnotherClientsPort) {
  OutPorts({"aseqdump"});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(GetMidiOutDeviceCount(), 1);
  CSeq* seq = kvtest::MakePlaySeq();
  ASSERT_NE(seq, nullptr);
  // Two notes a quarter apart, and one that still sounds when the transport stops.
  kvtest::AddNoteTrack(seq, 1, 0, {{0, 60, 120}, {960, 62, 120}, {960, 64, 3840}});
  seq->SetNow(0);
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
  const std::string first = ReadUntil(std::regex("Note on\\s+0, note 60, velocity 100"));
  const std::string off = ReadUntil(std::regex("Note off\\s+0, note 60"));
  const std::string second = ReadUntil(std::regex("Note on\\s+0, note 62, velocity 100"));
  CTransport::Stop(FALSE);
  // The held note ends with the stop.
  const std::string held = ReadUntil(std::regex("Note off\\s+0, note 64"));
  CTransport::SetActiveSeq(nullptr, FALSE);
  CSeq::Destroy(seq);
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(off.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_FALSE(held.empty());
}

}  // namespace
