// The mail filter client that first makes sure the computer is online (dialling when it is not)
// and hangs up at the end what it dialled itself.
#include "mail/client/mainwindow.h"
#include "mail/startcheck/startcheck.h"

int main(int argc, char** argv) {
  mail::TClientStartHooks hooks;
  hooks.BeforeSplash = [] { mail::EnsureInternetConnection(); };
  hooks.AfterLoop = [] { mail::HangUpAutodial(); };
  return mail::RunClientProgram(argc, argv, hooks);
}
