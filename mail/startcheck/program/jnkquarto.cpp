// The mail filter client that first makes sure the computer is online (dialling when it is not)
// and hangs up at the end what it dialled itself.
#include <optional>

#include "mail/client/mainwindow.h"
#include "mail/common/programfolder.h"
#include "mail/startcheck/startcheck.h"

int main(int argc, char** argv) {
  std::optional<mail::TStartCheck> check;
  mail::TClientStartHooks hooks;
  hooks.BeforeSplash = [&check] { check.emplace(mail::ProgramFolder()); };
  hooks.AfterLoop = [&check] { check.reset(); };
  return mail::RunClientProgram(argc, argv, hooks);
}
