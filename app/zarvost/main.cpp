// The sequencer program: one running copy per user unless "MultipleInstance" allows more; a
// later start hands its file to the running one and ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ddeserver.h"
#include "app/zarvost/korvantaapp.h"
#include "app/zarvost/mainframe.h"
#include "app/zarvost/singleinstance.h"
#include "platform/ui/capture.h"
#include "platform/win/profile.h"

namespace {

CKorvantaApp theApp;

// The file argument as an absolute path, so that the running program finds it.
std::string FileArgument(const CCommandLineInfoExt& info) {
  if (info.m_nShellCommand != CCommandLineInfoExt::FileOpen) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(info.m_strFileName.GetString(), ec);
  return ec ? std::string(info.m_strFileName.GetString()) : p.string();
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<const char*> args(argv + 1, argv + argc);
  CCommandLineInfoExt info;
  info.Parse(static_cast<int>(args.size()), args.data());

  kv::zarvost::SingleInstance instance(kv::zarvost::MainWindowClassName());
  const bool first = instance.Acquire();
  const int multiple = static_cast<int>(::GetPrivateProfileIntA("WINKORV", "MultipleInstance", 0, "KORVANTA.INI"));
  if (!first && multiple == 0) {
    // The running program comes forward (and opens the file); this start ends.
    return kv::dde::HandOff(DdeSocketPath(), FileArgument(info)) ? 0 : 1;
  }

  theApp.SetArguments(static_cast<int>(args.size()), args.data());
  // Before the first box of the start-up: a stop request ends it as the exit command would.
  (void)theApp.ListenForEndRequests();
  int code = 0;
  if (!theApp.InitApplication() || !theApp.InitInstance()) {
    if (theApp.m_pMainWnd != nullptr && theApp.m_pMainWnd->m_hWnd != nullptr) theApp.m_pMainWnd->DestroyWindow();
    theApp.ExitInstance();
    // A start-up ended on request has done what was asked.
    code = CKorvantaApp::EndRequested() ? 0 : 1;
  } else {
    // The running program hears later starts on the shell's local socket (started by Run).
    code = theApp.Run();
  }
  theApp.StopListeningForEndRequests();
  return code;
}
