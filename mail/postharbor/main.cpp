// The collector program: with a display its main window (or, with "/tray", its tray icon);
// without one the server and the collector alone, until SIGTERM or SIGINT ends them as "Exit"
// does.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <thread>

#include "mail/collector/mainform.h"
#include "mail/collector/service.h"
#include "mail/common/programfolder.h"
#include "mail/common/programicon.h"
#include "platform/ui/capture.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"
#include "platform/vcl/threads.h"

int main(int argc, char** argv) {
  // Only the thread that waits for them takes the ending signals.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Files named without a folder (the log among them) are the program folder's.
  const std::string folder = mail::ProgramFolder();
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "postharbor: cannot use %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }

  if (std::strcmp(kv::ui::BackendName(), "headless") != 0) {
    mail::TfrmMain::Arguments.assign(argv + 1, argv + argc);
    vcl::Application()->SetTitle("Post Harbor");
    mail::RegisterProgramIcon();
    // An ending signal ends the program as the tray menu's "Exit" does.
    std::thread([ending] {
      int signal = 0;
      sigwait(&ending, &signal);
      vcl::TThread::Queue(nullptr, [] {
        if (auto* main = dynamic_cast<mail::TfrmMain*>(vcl::Application()->MainForm())) main->Close1Click();
        else vcl::Application()->Terminate();
      });
    }).detach();
    mail::TfrmMain* main = nullptr;
    vcl::Application()->CreateForm(main);
    vcl::Application()->Run();
    delete main;
    return 0;
  }

  mail::TCollectorService service;
  service.Start();
  if (!service.ServerError().empty()) std::fprintf(stderr, "postharbor: %s\n", service.ServerStatus().c_str());
  int signal = 0;
  sigwait(&ending, &signal);
  service.Stop();
  return 0;
}
