#include "mail/collector/collector.h"

#include <chrono>
#include <cstdlib>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

#include "mail/common/programfolder.h"
#include "platform/net/wininet.h"

namespace mail {

namespace {

// The connection check and dialling stay with the thread, never with a window.
void NotifyNothing(vcl::TObject*, TConnection*) {}

// Why a command failed: the text of a "-ERR" reply without its status word, or what went wrong
// on the line (also after a good status, when the rest of the reply broke off or was too long).
std::string ReplyText(const net::TPOP3Client& client) {
  std::string r = client.ResultString();
  if (r.empty() || r.rfind("+OK", 0) == 0) return client.LastError().empty() ? "Unknown error" : client.LastError();
  if (r.rfind("-ERR", 0) == 0) r.erase(0, 4);
  const size_t first = r.find_first_not_of(' ');
  return first == std::string::npos ? std::string("Unknown error") : r.substr(first);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  std::size_t size = 0;
  for (const auto& l : lines) size += l.size() + 2;
  text.reserve(size);
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

}  // namespace

TMailCollector::TMailCollector(bool createSuspended, TLocalUsers* users, TLogger* logger, TConnections* connections,
                               std::string filterFolder)
    : vcl::TThread(true),
      fUsers(users ? users : &LocalUsers()),
      fLogger(logger ? logger : Logger()),
      fConnections(connections ? connections : Connections()),
      fFilterFolder(filterFolder.empty() ? ProgramFolder() : std::move(filterFolder)) {
  if (fConnections) fConnections->SetNotify(&NotifyNothing, this);
  if (!createSuspended) Start();
}

TMailCollector::~TMailCollector() { Stop(); }

void TMailCollector::Stop() {
  {
    std::lock_guard<std::mutex> lock(fStopMutex);
    fStopping = true;
    if (fActiveClient) fActiveClient->Abort();
  }
  fStopEvent.notify_all();
  Terminate();
  WaitFor();
}

bool TMailCollector::WaitStop(std::int64_t ms) {
  std::unique_lock<std::mutex> lock(fStopMutex);
  return fStopEvent.wait_for(lock, std::chrono::milliseconds(ms), [this] { return fStopping.load(); });
}

void TMailCollector::LogInfo(const std::vector<TLogArg>& args, std::string_view format) {
  if (fLogger) fLogger->Log(lkInfo, lsMPOP, args, format);
}

void TMailCollector::LogError(const std::vector<TLogArg>& args, std::string_view format) {
  if (fLogger) fLogger->Log(lkError, lsMPOP, args, format);
}

void TMailCollector::Execute() {
  LogInfo({}, "Started and ready to serve");
  while (!WaitStop(static_cast<std::int64_t>(std::max(0, Interval.load())) * 60000)) Collect();
  // Connections kept open between accounts go down with the collector.
  for (const auto& [name, handle] : fDialled) InternetHangUp(handle, 0);
  fDialled.clear();
  fFilter.reset();
  LogInfo({}, "Mail collector terminated due TERM signal");
}

void TMailCollector::Collect() {
  LogInfo({}, "Collecting mail...");
  std::vector<TAccountJob> jobs;
  {
    std::shared_lock<std::shared_mutex> guard(fUsers->Guard());
    for (int u = 0; u < fUsers->Count(); ++u) {
      const TLocalUser* user = fUsers->GetItem(u);
      for (int a = 0; a < user->Accounts().Count(); ++a) {
        const TAccount* account = user->Accounts().GetItem(a);
        // Accounts switched off in the editor are left alone.
        if (!account->Enabled) continue;
        jobs.push_back({user->Mailbox(), user->MailBoxRef(), account->Connection, account->Login, account->Password(),
                        account->Server, account->Port, static_cast<std::int64_t>(account->MaxSize) * 1024});
      }
    }
  }
  if (!fFilter) fFilter = std::make_unique<collector::TFilter>(fFilterFolder);
  for (const TAccountJob& job : jobs) {
    if (fStopping) break;
    CollectAccount(job);
  }
  LogInfo({}, "Collecting mail complete");
}

void TMailCollector::CollectAccount(const TAccountJob& job) {
  const TConnection* entry = fConnections ? fConnections->FindByName(job.Connection) : nullptr;
  if (!entry) {
    if (fLogger)
      fLogger->Log(lkWarning, lsMPOP, {job.Login, job.Server, static_cast<long long>(job.Port), job.Connection},
                   "pop3://%s@%s:%d skipped: no connection \"%s\"");
    return;
  }
  DWORD_PTR dialled = 0;
  const std::string url = "pop3://" + job.Server + ":" + std::to_string(job.Port);
  if (entry->Kind != ckNetwork && !InternetCheckConnectionA(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0)) {
    // A connection still up from an earlier account evidently does not reach this server.
    if (const auto it = fDialled.find(entry->Name); it != fDialled.end()) {
      InternetHangUp(it->second, 0);
      fDialled.erase(it);
    }
    if (InternetDial(nullptr, entry->Name.c_str(), INTERNET_AUTODIAL_FORCE_UNATTENDED, &dialled, 0) != 0) {
      LogError({entry->Name, job.Login, job.Server, static_cast<long long>(job.Port)},
               "dialing \"%s\" failed, pop3://%s@%s:%d skipped");
      return;
    }
    fDialled[entry->Name] = dialled;
  }

  net::TPOP3Client client;
  client.MaxLine = MaxLine;
  {
    std::lock_guard<std::mutex> lock(fStopMutex);
    fActiveClient = &client;
  }
  try {
    LogInfo({job.Login, job.Server, static_cast<long long>(job.Port)}, "connecting to pop3://%s@%s:%d...");
    if (fStopping) throw std::runtime_error("Stopped");
    if (!client.Connect(job.Server, job.Port, ReplyTimeoutMs))
      throw std::runtime_error(client.LastError().empty() ? "Unknown error" : client.LastError());
    if (client.ResultString().rfind("+OK", 0) != 0) throw std::runtime_error(ReplyText(client));
    if (!client.Command("USER " + job.Login, false) || !client.Command("PASS " + job.Password, false))
      throw std::runtime_error(ReplyText(client));
    Fetch(client, job);
    // The server removes the deleted messages now.
    if (!client.Command("QUIT", false)) throw std::runtime_error(ReplyText(client));
    client.Disconnect();
  } catch (const std::exception& e) {
    client.Disconnect();
    LogError({std::string(*e.what() ? e.what() : "Unknown error")}, "%s");
  }
  {
    std::lock_guard<std::mutex> lock(fStopMutex);
    fActiveClient = nullptr;
  }
  if (dialled != 0 && HangupImmediately) {
    InternetHangUp(dialled, 0);
    fDialled.erase(entry->Name);
  }
}

bool TMailCollector::LockMailBox(TMailBox& box) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(box.LockTimeoutMs);
  while (!fStopping) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (box.LockWithin(static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(left.count(), 0), 200)))) return true;
    if (left.count() <= 0) return false;
  }
  return false;
}

void TMailCollector::LeftOnServer(net::TPOP3Client& client, const TAccountJob& job, long long message) {
  // The reply was read to its end: the session goes on with the next message. Its number
  // changes as others go, so the server's unique id tells it again (its size, without UIDL).
  std::string key = job.Login + "@" + job.Server + ":" + std::to_string(job.Port);
  const std::string n = std::to_string(message);
  if (client.Command("UIDL " + n, false) || client.Command("LIST " + n, false)) {
    const std::string& reply = client.ResultString();
    const size_t at = reply.find(' ', reply.find(' ') + 1);
    if (at != std::string::npos) key += " " + reply.substr(at + 1);
  }
  if (!fSkipsLogged.insert(key).second) return;
  if (fLogger) fLogger->Log(lkWarning, lsMPOP, {message}, "message %d is too long to take: left on server");
}

void TMailCollector::Fetch(net::TPOP3Client& client, const TAccountJob& job) {
  const auto fail = [&client] { throw std::runtime_error(ReplyText(client)); };
  LogInfo({}, "retrieving number of messages...");
  if (!client.Command("STAT", false)) fail();
  const long long count = std::atoll(client.ResultString().c_str() + 3);
  LogInfo({count}, "%d messages on server");
  for (long long i = 1; i <= count; ++i) {
    if (fStopping) throw std::runtime_error("Stopped");
    const std::string n = std::to_string(i);
    LogInfo({i}, "retrieving %d message header");
    client.KeepDots = false;
    client.MaxReply = MaxHeader;
    if (!client.Command("TOP " + n + " 0", true)) {
      if (!client.Skipped()) fail();
      LeftOnServer(client, job, i);
      continue;
    }
    const std::string header = JoinLines(client.Lines());
    LogInfo({i}, "alpplying filters on %d message header");
    if (!client.Command("LIST " + n, false)) fail();
    // "+OK n size"
    const std::string& list = client.ResultString();
    const size_t sizeAt = list.find(' ', list.find(' ') + 1);
    const long long size = sizeAt == std::string::npos ? 0 : std::atoll(list.c_str() + sizeAt + 1);
    if (job.MaxBytes > 0 && size > job.MaxBytes) {
      // Too large to fetch now: the user may raise the limit or fetch it elsewhere.
      if (fLogger)
        fLogger->Log(lkWarning, lsMPOP, {i, size, job.MaxBytes / 1024},
                     "message %d has %d bytes, more than %d KB: left on server");
      continue;
    }
    const bool accepted = fFilter->AcceptMessage(header, size, job.MaxBytes);
    if (accepted || job.Box->SaveFiltered) {
      const char* where = accepted ? "mailbox" : "Deleted mailbox";
      if (accepted) LogInfo({i}, "message %d ok, retrieving body");
      client.KeepDots = true;
      client.MaxReply = net::kMaxMailReply;
      if (!client.Command("RETR " + n, true)) {
        if (!client.Skipped()) fail();
        LeftOnServer(client, job, i);
        continue;
      }
      const std::string text = JoinLines(client.Lines());
      LogInfo({i, job.Mailbox}, std::string("putting message %d to <%s> ") + where);
      if (!LockMailBox(*job.Box)) {
        LogError({i, job.Mailbox}, std::string("error message %d to <%s> ") + where + ": can't lock mailbox");
        continue;
      }
      const bool stored = job.Box->StoreMessage(text, !accepted);
      job.Box->Lock(false);
      if (!stored) {
        LogError({i, job.Mailbox}, std::string("error message %d to <%s> ") + where + ": can't store message");
        continue;
      }
      LogInfo({i, job.Mailbox}, std::string("message %d is in <%s> ") + where);
    }
    LogInfo({i}, "deleting message %d from server");
    if (!client.Command("DELE " + n, false)) fail();
  }
}

}  // namespace mail
