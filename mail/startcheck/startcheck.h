// The start check of jnkquarto: before its windows come up it makes sure the machine is online,
// dialling the default phone-book entry when it is not, and at its end it hangs up what it dialled.
//
// The host checked is JNK.ini [StartCheck] Host ("host" or "host:port", handed on as it stands).
// Without one no outside host is contacted: the machine counts as online when it has a local
// address other than loopback (the client's online test).
#pragma once

#include <functional>
#include <string>

namespace mail {

// The network calls of the check; the defaults are the platform's connection calls.
struct TStartCheckNet {
  std::function<bool(const std::string& host)> CheckConnection;
  std::function<bool()> LocalOnline;
  std::function<bool()> Autodial;
  std::function<void()> AutodialHangup;
};
TStartCheckNet DefaultStartCheckNet();
// The process's calls (tests replace them).
TStartCheckNet& StartCheckNet();

// True only when the check failed and the automatic dial succeeded; false otherwise.
bool EnsureInternetConnection(const std::string& host);
// Hangs up the automatic dial, only when this process dialled it (once).
void HangUpAutodial();

// JNK.ini [StartCheck] Host of the folder (with its final '/'); empty when not set.
std::string StartCheckHost(const std::string& folder);

// The program's start and end: the check when made, the hang-up when it ends. Nothing is shown
// whatever the outcome.
class TStartCheck {
 public:
  explicit TStartCheck(const std::string& folder) : fDialled(EnsureInternetConnection(StartCheckHost(folder))) {}
  ~TStartCheck() { HangUpAutodial(); }
  TStartCheck(const TStartCheck&) = delete;
  TStartCheck& operator=(const TStartCheck&) = delete;
  bool Dialled() const { return fDialled; }

 private:
  bool fDialled;
};

}  // namespace mail
