// The collector thread: on its interval it visits every enabled remote POP3 account of every
// local user, dials the account's connection when its server cannot be reached, lets the filter
// decide on each message's header, stores kept messages in the user's mailbox (filtered ones in
// its "Deleted" folder when the user keeps them) and deletes on the server what was dealt with.
//
// A message is deleted on the server only after it is stored, or when it was filtered; a store
// that fails (mailbox held too long, folder unwritable) and a message larger than the account's
// limit leave it on the server for a later run. Replies of the server are bounded per line, per
// header and per message.
//
// A server removes what it was told to delete only when the conversation ends with QUIT. So that
// a conversation that cannot end so (broken off, timed out) never makes the next one store a
// message again, every stored message's key (the server's unique id; without UIDL its size and a
// digest of its header) is written to the mailbox folder's collected-ids.txt before the message
// is deleted; a later conversation deletes a message whose key is kept without fetching it, and
// a key goes once the server no longer lists it.
//
// A failed reply for one message (-ERR, too long) leaves it on the server and the conversation
// goes on; one that breaks the connection (cut off, closed, timed out) ends the conversation.
// Such a message is tried again after the others in the next conversation, and left on the
// server for the rest of the program's run when it breaks that one too. Each is logged once.
//
// The users list is read under its guard only long enough to copy what a run needs, so the
// dialogs never wait for a run. Stop() ends a wait or a lock wait at once; a conversation gets
// kStopReplyMs for each reply still to come (the message being fetched, its deletion, QUIT), and
// a reply that takes longer drops the message it belongs to and ends the conversation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "mail/collector/filtering.h"
#include "mail/collector/localuser.h"
#include "mail/collector/logging.h"
#include "mail/common/connections.h"
#include "platform/net/pop3client.h"
#include "platform/vcl/threads.h"

namespace mail {

class TMailCollector : public vcl::TThread {
 public:
  // Starts running unless suspended. users, logger and connections default to the program's
  // global ones; filterFolder (the client's folder, where its tables lie) to the program's folder.
  explicit TMailCollector(bool createSuspended, TLocalUsers* users = nullptr, TLogger* logger = nullptr,
                          TConnections* connections = nullptr, std::string filterFolder = {});
  ~TMailCollector() override;

  // Minutes between two runs; 0 starts the next run as soon as one ends. Read at each wait.
  std::atomic<int> Interval{1};
  // "Hangup immediately": a connection dialled for an account is hung up after it.
  std::atomic<bool> HangupImmediately{true};
  // How long one reply of a remote server may take.
  int ReplyTimeoutMs = 60000;
  // Bounds of a reply line and of a header (TOP); a message beyond kMaxMailReply is refused too.
  // Such a message is left on the server and skipped; the session goes on.
  std::size_t MaxLine = 1u << 20;
  std::size_t MaxHeader = 1u << 20;

  // How long each reply may take once stopped.
  static constexpr int kStopReplyMs = 2000;

  // Signals the stop event and waits for the thread; safe to call more than once.
  void Stop();
  bool Stopping() const { return fStopping; }

  // One collection run on the calling thread (the thread body calls it on its interval).
  void Collect();

 protected:
  void Execute() override;

 private:
  struct TAccountJob {
    std::string Mailbox;
    std::shared_ptr<TMailBox> Box;
    std::string Connection, Login, Password, Server;
    int Port = 0;
    std::int64_t MaxBytes = 0;
  };
  void CollectAccount(const TAccountJob& job);
  // Fetches from the logged-in client; true when the conversation can end with QUIT. Throws
  // std::runtime_error with the error text when the account cannot be worked on at all.
  bool Fetch(net::TPOP3Client& client, const TAccountJob& job, const std::string& account);
  // After a failed reply for a message known as `id` on the server: logs it (once, not again in
  // the runs that find it still there) unless stopped; true when the conversation goes on.
  bool MessageFailed(net::TPOP3Client& client, const std::string& account, const std::string& id, long long message);
  // Takes the mailbox lock, waiting up to its timeout unless stopped; true when obtained.
  bool LockMailBox(TMailBox& box);
  void LogInfo(const std::vector<TLogArg>& args, std::string_view format);
  void LogError(const std::vector<TLogArg>& args, std::string_view format);
  // Waits for the stop event up to ms; true when it is signalled.
  bool WaitStop(std::int64_t ms);

  TLocalUsers* fUsers;
  TLogger* fLogger;
  TConnections* fConnections;
  std::string fFilterFolder;
  std::unique_ptr<collector::TFilter> fFilter;
  std::map<std::string, DWORD_PTR> fDialled;  // by entry name, while not hung up
  std::set<std::string> fSkipsLogged;  // account and id of the messages left on the server
  std::map<std::string, int> fBreaks;  // account and id: conversations the message broke off

  std::mutex fStopMutex;
  std::condition_variable fStopEvent;
  std::atomic<bool> fStopping{false};
  net::TPOP3Client* fActiveClient = nullptr;  // under fStopMutex
};

}  // namespace mail
