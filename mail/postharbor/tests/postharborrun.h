// The program in the tests: started with the test's folder, settings and phone book, and the local
// user bob its server serves.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mail/collector/localuser.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"

namespace phtest {

// The program on `display` (none when empty) with `arguments`; -1 when it could not be started.
inline pid_t StartPostharbor(const kvtest::TempDir& home, const std::string& display,
                             const std::vector<std::string>& arguments = {}) {
  const char* build = std::getenv("KV_TEST_BUILD_DIR");
  std::vector<std::string> argv{std::string(build ? build : ".") + "/bin/postharbor"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return kvtest::Spawn(argv, {"DISPLAY=" + display, "KV_MAIL_HOME=" + home.path(), "XDG_CONFIG_HOME=" + home / "config",
                              "KV_RAS_PHONEBOOK=" + home / "rasphone.pbk"});
}

// users.mfd with the local user bob (password "local", folder MailDB/bob), whom `setup` gives the
// rest; dedavid.ini with the local server's port.
template <class Setup>
void WriteLocalBob(const kvtest::TempDir& home, int localPort, Setup setup) {
  mail::SetProgramFolder(home.path());
  mail::StartLocalUsers();
  mail::TLocalUser* bob = mail::LocalUsers().AddItem();
  bob->SetMailbox("bob");
  bob->SetPassword("local");
  bob->MailBox().SetFolder(home / "MailDB/bob");
  setup(*bob);
  mail::EndLocalUsers();
  mail::SetProgramFolder("");
  vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", localPort);
}

}  // namespace phtest
