// The local conversation socket: topic, requests, executes and the hand-off, answered on the
// user-interface thread while a client talks from another thread (or from socat).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ddeserver.h"
#include "app/shell/transportflags.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

using namespace std::string_literals;

std::string Framed(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} +
         payload;
}

// Everything `reader` gives for `stream` fed in the pieces that `cuts` marks; "!" for a refusal.
std::vector<std::string> Split(const std::string& stream, const std::vector<std::size_t>& cuts) {
  kv::dde::FrameReader reader;
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
    if (!reader.Feed(stream.data() + from, to - from)) {
      out.push_back("!");
      return out;
    }
    while (auto frame = reader.Next()) out.push_back(*frame);
    if (reader.Refused()) {
      out.push_back("!");
      return out;
    }
    from = to;
  }
  return out;
}

TEST(FrameReaderTest, FramesSurviveEveryCut) {
  const std::string stream = Framed("System") + Framed("") + Framed("EXECUTE a\0b"s) + Framed("REQUEST Playing");
  const std::vector<std::string> frames{"System", "", "EXECUTE a\0b"s, "REQUEST Playing"};
  EXPECT_EQ(Split(stream, {}), frames);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) EXPECT_EQ(Split(stream, {cut}), frames) << cut;
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(Split(stream, everyByte), frames);
}

TEST(FrameReaderTest, TooLongFramesAreRefusedBeforeTheirBytes) {
  const std::string largest(kv::dde::kMaxFrame, 'x');
  EXPECT_EQ(Split(Framed(largest), {3, 4, 100}), std::vector<std::string>{largest});
  // Only the head of the long frame is there: refused at once, after the frames before it.
  const std::string head = Framed(std::string(kv::dde::kMaxFrame + 1, 'x')).substr(0, 4);
  EXPECT_EQ(Split(Framed("System") + head, {}), (std::vector<std::string>{"System", "!"}));
  EXPECT_EQ(Split(head, {2}), std::vector<std::string>{"!"});
  EXPECT_EQ(Split("\xFF\xFF\xFF\xFF", {}), std::vector<std::string>{"!"});
}

class DdeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    path = dir.File("ZARVO Start 1.0");
    hooks.hasActiveDocument = [this] { return hasDocument; };
    hooks.isScriptRunning = [this] { return scriptRunning; };
    hooks.runScript = [this](const std::string& text, char* message, std::size_t size) {
      scripts.push_back(text);
      std::strncpy(message, "ergebnis 42", size);
      return scriptSucceeds;
    };
    hooks.mainWindow = [] { return static_cast<HWND>(nullptr); };
    hooks.bringToFront = [this] { ++broughtForward; };
  }
  void TearDown() override {
    StopDdeServer();
    SetDdeServerHooks({});
    g_bPlaying = FALSE;
    kv::SetConfigRootForTesting("");
  }
  void Start() {
    SetDdeServerHooks(hooks);
    ASSERT_TRUE(StartDdeServer(path));
  }
  // Runs `talk` on a thread of its own while this thread serves the transactions.
  template <class F>
  auto Talk(F talk) {
    auto result = std::async(std::launch::async, talk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      kv::ui::testing::PumpMessages();
      if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "no answer";
    }
    return result.get();
  }
  // One frame on a fresh "System" conversation; nullopt when the connection was refused or ended.
  std::optional<std::string> Ask(const std::string& frame) {
    return Talk([&]() -> std::optional<std::string> {
      const int fd = kv::dde::Connect(path);
      if (fd < 0) return std::nullopt;
      std::optional<std::string> reply;
      if (kv::dde::WriteFrame(fd, frame)) reply = kv::dde::ReadFrame(fd);
      ::close(fd);
      return reply;
    });
  }

  kvtest::TempDir dir;
  std::string path;
  DdeServerHooks hooks;
  bool hasDocument = true;
  bool scriptRunning = false;
  bool scriptSucceeds = true;
  int broughtForward = 0;
  std::vector<std::string> scripts;
};

TEST_F(DdeServerTest, RequestsAnswerTheItemsTextWithItsZero) {
  Start();
  struct Case {
    bool playing, running;
    std::string item;
    std::string reply;
  } cases[] = {
      {true, false, "Playing", "Yes\0"s},
      {false, false, "Playing", "No\0"s},
      {true, false, "pLAYING", "Yes\0"s},  // items compare without case
      {false, true, "Status", "Busy\0"s},
      {false, false, "Status", "Ready\0"s},
      {false, false, "Topics", "System\0"s},
      {false, false, "Formats", "TEXT\0"s},
      {false, false, "SysItems", "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus\0"s},
      {false, false, "TopicItemList", "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus\0"s},
      {false, false, "ReturnMessage", "\0"s},
      {false, false, "Nothing", ""},  // no data: an empty frame
      {false, false, "Playing\0x"s, ""},
  };
  for (const Case& c : cases) {
    g_bPlaying = c.playing ? TRUE : FALSE;
    scriptRunning = c.running;
    EXPECT_EQ(Ask("REQUEST "s + c.item), c.reply) << c.item;
  }
  EXPECT_EQ(Ask("POKE Playing"), "NOTPROCESSED");
  EXPECT_EQ(Ask("ADVISE Status"), "NOTPROCESSED");
}

TEST_F(DdeServerTest, ExecuteRunsScriptsOnlyWhenItCan) {
  Start();
  struct Case {
    bool document, running, succeeds;
    std::string frame;
    const char* reply;
    std::size_t runs;
  } cases[] = {
      {true, false, true, "EXECUTE print 1", "ACK", 1},
      {true, false, true, "EXECUTE print 2\0trailing"s, "ACK", 1},  // the text ends at its zero
      {true, true, true, "EXECUTE print 3", "BUSY", 0},             // a script runs already
      {true, false, false, "EXECUTE print 4", "BUSY", 1},           // the run failed
      {false, false, true, "EXECUTE print 5", "NOTPROCESSED", 0},   // no project open
      {true, false, true, "EXECUTE", "NOTPROCESSED", 0},            // no data
  };
  for (const Case& c : cases) {
    hasDocument = c.document;
    scriptRunning = c.running;
    scriptSucceeds = c.succeeds;
    scripts.clear();
    EXPECT_EQ(Ask(c.frame), c.reply) << c.frame;
    EXPECT_EQ(scripts.size(), c.runs) << c.frame;
  }
  scripts.clear();
  scriptSucceeds = true;
  EXPECT_EQ(Ask("EXECUTE print 2\0trailing"s), "ACK");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "print 2");
  EXPECT_EQ(Ask("REQUEST ReturnMessage"), "ergebnis 42\0"s);
  // A busy answer cleared the message first.
  scriptRunning = true;
  EXPECT_EQ(Ask("EXECUTE x"), "BUSY");
  EXPECT_EQ(Ask("REQUEST ReturnMessage"), "\0"s);
}

TEST_F(DdeServerTest, WhileAScriptWaitsInABoxOtherClientsAreAnsweredBusy) {
  // The script's box runs a message loop; meanwhile a second client asks and executes.
  std::vector<std::string> inner;
  hooks.runScript = [&](const std::string& text, char* message, std::size_t size) {
    scripts.push_back(text);
    scriptRunning = true;
    auto other = std::async(std::launch::async, [&] {
      std::vector<std::string> replies;
      const int fd = kv::dde::Connect(path);
      if (fd < 0) return replies;
      for (const char* frame : {"REQUEST Status", "EXECUTE (do 2)"}) {
        if (kv::dde::WriteFrame(fd, frame)) replies.push_back(kv::dde::ReadFrame(fd).value_or("?"));
      }
      ::close(fd);
      return replies;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (other.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      kv::ui::testing::PumpMessages();
    }
    inner = other.get();
    scriptRunning = false;
    std::strncpy(message, "fertig", size);
    return true;
  };
  Start();
  EXPECT_EQ(Ask("EXECUTE (pause \"Warte\")"), "ACK");
  EXPECT_EQ(inner, (std::vector<std::string>{"Busy"s + '\0', "BUSY"}));
  EXPECT_EQ(scripts, std::vector<std::string>{"(pause \"Warte\")"});
  EXPECT_EQ(Ask("REQUEST Status"), "Ready"s + '\0');
}

TEST_F(DdeServerTest, SettingTurnsExecuteOff) {
  std::ofstream(dir.File("KORVANTA.INI")) << "[WINKORV]\nDdeServer=0\n";
  Start();
  EXPECT_EQ(Ask("EXECUTE print 1"), "NOTPROCESSED");
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(Ask("REQUEST Status"), "Ready\0"s);  // requests stay on
}

TEST_F(DdeServerTest, OtherTopicsAndOversizedFramesEndTheConversation) {
  Start();
  EXPECT_EQ(Talk([&] { return kv::dde::Connect(path, "Other"); }), -1);
  EXPECT_EQ(Talk([&] { return kv::dde::Connect(path, "System\0"s); }), -1);
  int fd = Talk([&] { return kv::dde::Connect(path, "system"); });
  ASSERT_GE(fd, 0);
  ::close(fd);

  // A frame of exactly 64 KiB is read; one of 65 KiB ends the connection unread.
  EXPECT_EQ(Ask("EXECUTE " + std::string(kv::dde::kMaxFrame - 8, 'x')), "ACK");
  const std::optional<std::string> refused = Talk([&]() -> std::optional<std::string> {
    const int c = kv::dde::Connect(path);
    if (c < 0) return "no connection";
    const std::uint32_t n = 65 * 1024;
    const unsigned char head[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    (void)!::send(c, head, 4, MSG_NOSIGNAL);
    std::optional<std::string> reply = kv::dde::ReadFrame(c);
    ::close(c);
    return reply;
  });
  EXPECT_EQ(refused, std::nullopt);
  // The server still answers others.
  EXPECT_EQ(Ask("REQUEST Topics"), "System\0"s);
}

TEST_F(DdeServerTest, SocketIsPrivateAndOnlyOneServerHoldsIt) {
  Start();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second program at the same path finds the first alive.
  StopDdeServer();
  ASSERT_TRUE(StartDdeServer(path));
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path.c_str());
  EXPECT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(other);
  StopDdeServer();
  EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket outlived the server";

  // A stale socket of a program that ended is replaced; a file that is no socket is left alone.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(stale);
  EXPECT_TRUE(StartDdeServer(path));
  StopDdeServer();
  std::ofstream(path) << "data";
  EXPECT_FALSE(StartDdeServer(path));
  EXPECT_EQ(std::ifstream(path).get(), 'd');
}

TEST_F(DdeServerTest, LiveServerIsNotReplaced) {
  Start();
  // The running server is this process's; a start at the same path while it runs is "already".
  StopDdeServer();
  const int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(live, 1), 0);
  EXPECT_FALSE(StartDdeServer(path));
  ::close(live);
}

TEST_F(DdeServerTest, HandOffBringsTheWindowForwardAndPostsAnOwnedPath) {
  static std::vector<std::string> opened;
  opened.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_KV_OPENFILE) {
      opened.push_back(*TakeOpenPath(l));
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "KvDdeTestMain";
  RegisterClassA(&wc);
  HWND main = CreateWindowExA(0, "KvDdeTestMain", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);
  hooks.mainWindow = [main] { return main; };
  Start();
  EXPECT_TRUE(Talk([&] { return kv::dde::HandOff(path, "/music/song.kvp"); }));
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(broughtForward, 1);
  EXPECT_EQ(opened, std::vector<std::string>{"/music/song.kvp"});
  // Without a file the program only comes forward; a relative name arrives absolute.
  EXPECT_TRUE(Talk([&] { return kv::dde::HandOff(path, ""); }));
  EXPECT_TRUE(Talk([&] { return kv::dde::HandOff(path, "other.kvp"); }));
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(broughtForward, 3);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], (std::filesystem::current_path() / "other.kvp").string());
  EXPECT_EQ(Ask("OPEN"), "NOTPROCESSED");
  DestroyWindow(main);
}

TEST_F(DdeServerTest, SocatAsksWhetherItPlays) {
  const char* candidates[] = {"/usr/bin/socat", "/bin/socat"};
  std::string socat;
  for (const char* c : candidates)
    if (::access(c, X_OK) == 0) socat = c;
  if (socat.empty()) GTEST_SKIP() << "socat is not installed";
  g_bPlaying = TRUE;
  Start();
  const std::string out = dir.File("reply.bin");
  // Two frames: the topic, then the request; socat keeps reading until the server's replies.
  const std::string command = "printf '\\000\\000\\000\\006System\\000\\000\\000\\017REQUEST Playing' | " + socat +
                              " -t 2 - 'UNIX-CONNECT:" + path + "' > '" + out + "'";
  const int status = Talk([&] { return kvtest::System(command); });
  ASSERT_EQ(status, 0);
  std::ifstream in(out, std::ios::binary);
  const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(reply, "\0\0\0\3ACK\0\0\0\4Yes\0"s);
}

TEST_F(DdeServerTest, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Start();
  // Open the way for the other user, so only the peer check can refuse it.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const int status = Talk([&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strcpy(a.sun_path, path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
      (void)kv::dde::WriteFrame(fd, "System");
      ::_exit(kv::dde::ReadFrame(fd) ? 1 : 0);
    }
    int st = 0;
    ::waitpid(child, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  });
  EXPECT_EQ(status, 0) << "1: answered, 3: no other user, 4: could not connect";
}

}  // namespace
