// The mail filter client that first makes sure the computer is online (dialling when it is not)
// and hangs up at the end what it dialled itself.
#include "mail/client/mainwindow.h"

// The start-up connection check (mail/startcheck): true when this process dialled.
namespace mail {
bool EnsureInternetConnection();
void HangUpAutodial();
}  // namespace mail

int main(int argc, char** argv) {
  mail::TClientStartHooks hooks;
  hooks.BeforeSplash = [] { mail::EnsureInternetConnection(); };
  hooks.AfterLoop = [] { mail::HangUpAutodial(); };
  return mail::RunClientProgram(argc, argv, hooks);
}
