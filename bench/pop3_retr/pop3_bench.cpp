// Serving mail: the same 1,000 messages (2 to 64 KB, with lines that begin with a dot) fetched
// with RETR from the local POP3 server and from dovecot-pop3d on loopback, by the same client in
// the same run; and the time of one login (USER, PASS, QUIT) with the 1,000 messages in the
// mailbox, since each login takes the mailbox's listing. Reports messages per second; the goal
// is at least Dovecot's.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mail/client/tests/peers.h"
#include "mail/collector/localuser.h"
#include "mail/collector/logging.h"
#include "mail/collector/pop3server.h"
#include "mail/common/programfolder.h"
#include "platform/net/pop3client.h"
#include "testing/tempdir.h"

namespace {

constexpr int kMessages = 1000;

std::vector<std::string> MakeMessages() {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> size(2 * 1024, 64 * 1024);
  std::vector<std::string> messages;
  for (int i = 0; i < kMessages; ++i) {
    std::string m = "From: sender" + std::to_string(i) + "@example.org\nTo: bob@example.org\nSubject: message " +
                    std::to_string(i) + "\nMessage-ID: <" + std::to_string(i) + "@example.org>\n\n";
    const size_t target = static_cast<size_t>(size(random));
    for (int line = 0; m.size() < target; ++line)
      m += (line % 17 == 0 ? "." : "") + std::string(60 + line % 15, static_cast<char>('a' + line % 26)) + "\n";
    messages.push_back(std::move(m));
  }
  return messages;
}

std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Both servers with the same mailbox, set up once for the run.
struct Servers {
  kvtest::TempDir home, remote;
  std::unique_ptr<mail::TLogger> logger;
  mail::TLocalUsers users;
  std::unique_ptr<mail::TPOP3Server> local;
  std::unique_ptr<mailtest::Dovecot> dovecot;
  bool ok = false;

  Servers() {
    mail::SetProgramFolder(home.path());
    // The server logs every command, as the program does; the log goes to its own folder.
    logger = std::make_unique<mail::TLogger>(home / "Logs");
    mail::TLocalUser* bob = users.AddItem();
    bob->SetMailbox("bob");
    bob->SetPassword("local");
    bob->MailBox().SetFolder(home / "MailDB/bob");
    dovecot = std::make_unique<mailtest::Dovecot>(remote.Path(), std::vector<mailtest::Dovecot::User>{{"bob", "remote"}});
    for (const std::string& m : MakeMessages()) {
      if (!bob->MailBox().StoreMessage(Crlf(m), false)) return;
      dovecot->Deliver("bob", m);
    }
    local = std::make_unique<mail::TPOP3Server>(nullptr, &users, logger.get());
    local->SetBinding("127.0.0.1", 0);
    ok = local->SetActive(true) && dovecot->Start();
  }
};

Servers& Shared() {
  static Servers servers;
  return servers;
}

struct Target {
  int port;
  const char* password;
};

Target TargetOf(int which) {
  Servers& s = Shared();
  return which == 0 ? Target{s.local->BoundPort(), "local"} : Target{s.dovecot->Pop3Port(), "remote"};
}

bool Login(net::TPOP3Client& client, const Target& t) {
  return client.Connect("127.0.0.1", t.port, 30000) && client.Command("USER bob", false) &&
         client.Command(std::string("PASS ") + t.password, false);
}

void BM_RetrAll(benchmark::State& state) {
  if (!Shared().ok) {
    state.SkipWithError("the servers did not start");
    return;
  }
  const Target t = TargetOf(static_cast<int>(state.range(0)));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    net::TPOP3Client client;
    if (!Login(client, t)) {
      state.SkipWithError("login failed");
      return;
    }
    for (int i = 1; i <= kMessages; ++i) {
      if (!client.Command("RETR " + std::to_string(i), true)) {
        state.SkipWithError("RETR failed");
        return;
      }
      for (const auto& l : client.Lines()) bytes += static_cast<std::int64_t>(l.size()) + 2;
    }
    (void)client.Command("QUIT", false);
  }
  state.SetLabel(state.range(0) == 0 ? "local server" : "dovecot");
  state.SetBytesProcessed(bytes);
  state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RetrAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Login(benchmark::State& state) {
  if (!Shared().ok) {
    state.SkipWithError("the servers did not start");
    return;
  }
  const Target t = TargetOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    net::TPOP3Client client;
    if (!Login(client, t) || !client.Command("QUIT", false)) {
      state.SkipWithError("login failed");
      return;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "local server, 1000 messages" : "dovecot, 1000 messages");
}
BENCHMARK(BM_Login)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
