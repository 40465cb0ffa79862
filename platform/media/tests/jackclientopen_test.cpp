// Clients of one name opened side by side by processes on servers of their own (as two copies of
// the program, or two tests, do): each open reaches its own server and succeeds.
#include "platform/media/jack/clientopen.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/tests/jack_server.h"
#include "testing/outsideprogram.h"

namespace {

std::string Output(const std::string& command) {
  std::string out;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(kvtest::Popen(command + " 2>/dev/null"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

// Opens, activates and closes the client `rounds` times on `server`; the number of opens that
// failed or reached another server.
int OpenRounds(const std::string& server, const char* client, int rounds) {
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    jack_status_t status{};
    jack_client_t* c = kv::jack::OpenClient(client, JackNoStartServer, &status, server.c_str());
    if (c == nullptr) {
      ++failed;
      continue;
    }
    // An open that went through another process's socket fails here at the latest.
    if (jack_activate(c) != 0) ++failed;
    jack_client_close(c);
  }
  return failed;
}

TEST(JackClientOpenTest, ProcessesOpeningOneClientNameOnTheirOwnServersAllSucceed) {
  if (!kvtest::HaveJackd() || Output("command -v jack_lsp").empty()) GTEST_SKIP() << "jackd2 is not installed";
  constexpr int kProcesses = 4;
  constexpr int kRounds = 30;
  std::vector<std::unique_ptr<kvtest::JackServer>> servers;
  for (int i = 0; i < kProcesses; ++i) {
    auto server = std::make_unique<kvtest::JackServer>();
    ASSERT_TRUE(server->Spawn(48000, 256));
    ASSERT_TRUE(kvtest::WaitFor([&] { return kvtest::ListJackPorts(server->Name(), "", Output).find("system:") != std::string::npos; }))
        << "jackd " << server->Name() << " did not answer";
    server->Started();
    servers.push_back(std::move(server));
  }
  std::vector<pid_t> children;
  for (const auto& server : servers) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(std::min(OpenRounds(server->Name(), "kvopentest", kRounds), 100));
    children.push_back(pid);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(status)) << "process " << i << " died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that failed on " << servers[i]->Name();
  }
}

}  // namespace
