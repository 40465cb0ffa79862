#include "mail/collector/collector.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

#include "mail/common/programfolder.h"
#include "platform/net/md5.h"
#include "platform/net/wininet.h"
#include "platform/vcl/sysutils.h"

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

// Keys never hold blanks, line breaks or '%' in the file.
std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c <= ' ' || c == '%' || c >= 0x7F) out += {'%', kHex[c >> 4], kHex[c & 15]};
    else out += static_cast<char>(c);
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The keys of one account's messages stored and not yet known deleted on its server, kept in
// the mailbox folder's collected-ids.txt: one line "account key" per message, escaped; the lines
// of the folder's other accounts stay as they are.
class TKeptKeys {
 public:
  TKeptKeys(const TMailBox& box, const std::string& account) : fAccount(Escaped(account)) {
    if (box.Folder().empty()) return;
    fFile = box.Path() + "collected-ids.txt";
    std::string text;
    if (!vcl::ReadFileBytes(fFile, text)) return;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const size_t blank = line.find(' ');
      if (blank != std::string::npos && line.compare(0, blank, fAccount) == 0)
        fKeys.insert(Unescaped(line.substr(blank + 1)));
      else if (!line.empty()) fOthers.push_back(line);
    }
  }
  bool Has(const std::string& key) const { return fKeys.count(key) != 0; }
  // Written to disk before it returns; false when it could not be.
  [[nodiscard]] bool Add(const std::string& key) { return fKeys.insert(key).second ? Save() : true; }
  // Drops the keys of the messages the server no longer lists.
  template <class Listed>
  [[nodiscard]] bool Retain(Listed listed) {
    if (std::erase_if(fKeys, [&listed](const std::string& key) { return !listed(key); }) == 0) return true;
    return Save();
  }
  const std::string& File() const { return fFile; }

 private:
  bool Save() const {
    if (fFile.empty()) return false;
    std::string text;
    for (const std::string& line : fOthers) text += line + "\n";
    for (const std::string& key : fKeys) text += fAccount + " " + Escaped(key) + "\n";
    return vcl::WriteFileAtomic(fFile, text, vcl::TFileAccess::Private);
  }
  std::string fAccount, fFile;
  std::vector<std::string> fOthers;
  std::set<std::string> fKeys;
};

// Whether a failed reply left the conversation in step, so that the next command can follow.
bool InStep(const net::TPOP3Client& client) { return client.Skipped() || client.Connected(); }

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
    if (fActiveClient) fActiveClient->Hurry(kStopReplyMs);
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
  LogInfo({}, fStopping ? "Collecting mail stopped" : "Collecting mail complete");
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
    if (fStopping) client.Hurry(kStopReplyMs);
  }
  const std::string account = job.Login + "@" + job.Server + ":" + std::to_string(job.Port);
  try {
    LogInfo({job.Login, job.Server, static_cast<long long>(job.Port)}, "connecting to pop3://%s@%s:%d...");
    if (!client.Connect(job.Server, job.Port, ReplyTimeoutMs))
      throw std::runtime_error(client.LastError().empty() ? "Unknown error" : client.LastError());
    if (client.ResultString().rfind("+OK", 0) != 0) throw std::runtime_error(ReplyText(client));
    if (!client.Command("USER " + job.Login, false) || !client.Command("PASS " + job.Password, false))
      throw std::runtime_error(ReplyText(client));
    // The server removes the deleted messages at QUIT; a conversation broken off ends without.
    if (Fetch(client, job, account) && !client.Command("QUIT", false) && !fStopping)
      throw std::runtime_error(ReplyText(client));
    client.Disconnect();
  } catch (const std::exception& e) {
    client.Disconnect();
    // A stop is no error: the run logs it.
    if (!fStopping) LogError({std::string(*e.what() ? e.what() : "Unknown error")}, "%s");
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

bool TMailCollector::MessageFailed(net::TPOP3Client& client, const std::string& account, const std::string& id,
                                   long long message) {
  const bool inStep = InStep(client);
  // A reply cut short by the stop says nothing of the message.
  if (fStopping && !inStep) return false;
  if (!inStep) ++fBreaks[account + " " + id];
  if (!fSkipsLogged.insert(account + " " + id).second) return inStep;
  if (!fLogger) return inStep;
  if (client.Skipped()) fLogger->Log(lkWarning, lsMPOP, {message}, "message %d is too long to take: left on server");
  else fLogger->Log(lkError, lsMPOP, {message, ReplyText(client)}, "message %d left on server: %s");
  return inStep;
}

bool TMailCollector::Fetch(net::TPOP3Client& client, const TAccountJob& job, const std::string& account) {
  const auto fail = [&client] { throw std::runtime_error(ReplyText(client)); };
  LogInfo({}, "retrieving number of messages...");
  if (!client.Command("STAT", false)) fail();
  const long long count = std::atoll(client.ResultString().c_str() + 3);
  LogInfo({count}, "%d messages on server");

  // What tells each message again in a later conversation, whatever its number then: its unique
  // id, or (on a server without UIDL) its size, which the kept key completes with a digest of the
  // header.
  client.KeepDots = false;
  client.MaxReply = net::kMaxMailReply;
  const bool haveUids = client.Command("UIDL", true);
  if (!haveUids && (!InStep(client) || !client.Command("LIST", true))) fail();
  std::vector<std::string> ids(static_cast<size_t>(std::max(0LL, count)) + 1);
  for (const std::string& line : client.Lines()) {
    const size_t blank = line.find(' ');
    const long long n = std::atoll(line.c_str());
    if (blank != std::string::npos && n >= 1 && n <= count) ids[static_cast<size_t>(n)] = line.substr(blank + 1);
  }
  // Without UIDL a kept key begins with the size: one of a size no longer listed goes.
  const std::set<std::string> listed(ids.begin() + 1, ids.end());
  TKeptKeys kept(*job.Box, account);
  const auto isListed = [&](const std::string& key) {
    return listed.count(haveUids ? key : key.substr(0, key.find(':'))) != 0;
  };
  if (!kept.Retain(isListed))
    LogError({kept.File()}, "Can't write %s");

  // A message that broke off a conversation comes after the others, and no more once it broke
  // off two.
  std::vector<long long> order, again;
  for (long long i = 1; i <= count; ++i) {
    const auto breaks = fBreaks.find(account + " " + ids[static_cast<size_t>(i)]);
    if (breaks == fBreaks.end()) order.push_back(i);
    else if (breaks->second == 1) again.push_back(i);
  }
  order.insert(order.end(), again.begin(), again.end());

  for (const long long i : order) {
    if (fStopping) return true;
    const std::string n = std::to_string(i);
    const std::string& id = ids[static_cast<size_t>(i)];
    const auto failed = [&] { return MessageFailed(client, account, id, i); };
    std::string key = haveUids ? id : std::string();
    bool already = haveUids && kept.Has(key);
    std::string header;
    long long size = 0;
    if (!already) {
      LogInfo({i}, "retrieving %d message header");
      client.KeepDots = false;
      client.MaxReply = MaxHeader;
      if (!client.Command("TOP " + n + " 0", true)) {
        if (!failed()) return false;
        continue;
      }
      header = JoinLines(client.Lines());
      LogInfo({i}, "alpplying filters on %d message header");
      if (!client.Command("LIST " + n, false)) {
        if (!failed()) return false;
        continue;
      }
      // "+OK n size"
      const std::string& list = client.ResultString();
      const size_t sizeAt = list.find(' ', list.find(' ') + 1);
      size = sizeAt == std::string::npos ? 0 : std::atoll(list.c_str() + sizeAt + 1);
      if (!haveUids) {
        key = std::to_string(size) + ":" + net::MD5Hex(header);
        already = kept.Has(key);
      }
    }
    if (already) {
      LogInfo({i}, "message %d is stored already");
    } else if (job.MaxBytes > 0 && size > job.MaxBytes) {
      // Too large to fetch now: the user may raise the limit or fetch it elsewhere.
      if (fLogger)
        fLogger->Log(lkWarning, lsMPOP, {i, size, job.MaxBytes / 1024},
                     "message %d has %d bytes, more than %d KB: left on server");
      continue;
    } else if (const bool accepted = fFilter->AcceptMessage(header, size, job.MaxBytes);
               accepted || job.Box->SaveFiltered) {
      const char* where = accepted ? "mailbox" : "Deleted mailbox";
      if (accepted) LogInfo({i}, "message %d ok, retrieving body");
      client.KeepDots = true;
      client.MaxReply = net::kMaxMailReply;
      if (!client.Command("RETR " + n, true)) {
        if (!failed()) return false;
        continue;
      }
      const std::string text = JoinLines(client.Lines());
      LogInfo({i, job.Mailbox}, std::string("putting message %d to <%s> ") + where);
      if (!LockMailBox(*job.Box)) {
        if (fStopping) return true;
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
      // Deleted all the same when its key cannot be kept: left on the server it would surely be
      // stored again.
      if (!kept.Add(key)) LogError({kept.File()}, "Can't write %s");
    }
    LogInfo({i}, "deleting message %d from server");
    if (!client.Command("DELE " + n, false)) {
      if (!failed()) return false;
      continue;
    }
    fBreaks.erase(account + " " + id);
  }
  return true;
}

}  // namespace mail
