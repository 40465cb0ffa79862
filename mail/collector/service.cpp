#include "mail/collector/service.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>

#include "mail/collector/localuser.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/sysutils.h"

namespace mail {

TCollectorSettings TCollectorSettings::Read(const vcl::TIniFile& ini) {
  TCollectorSettings s;
  s.Interface = ini.ReadString("POP3", "Interface", s.Interface);
  s.Port = ini.ReadInteger("POP3", "Port", s.Port);
  s.Interval = ini.ReadInteger("RorirUDO", "Interval", s.Interval);
  s.ProcessQueue = ini.ReadInteger("SMTP", "Process Queue", s.ProcessQueue);
  s.RunAtStartup = ini.ReadBool("Startup", "Run at startup", s.RunAtStartup);
  s.Hangup = ini.ReadBool("RorirUdo", "Hangup", s.Hangup);
  return s;
}

void TCollectorSettings::Write(vcl::TIniFile& ini) const {
  ini.WriteString("POP3", "Interface", Interface);
  ini.WriteInteger("POP3", "Port", Port);
  ini.WriteInteger("RorirUDO", "Interval", Interval);
  ini.WriteInteger("SMTP", "Process Queue", ProcessQueue);
  ini.WriteBool("Startup", "Run at startup", RunAtStartup);
  ini.WriteBool("RorirUdo", "Hangup", Hangup);
}

bool IsLoopbackInterface(std::string_view address) {
  const std::string a(address);
  if (a.empty() || vcl::SameText(a, "localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, a.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, a.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::string AutostartEntryPath() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return std::string(x) + "/autostart/postharbor.desktop";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart/postharbor.desktop";
}

bool AutostartEntryExists() { return vcl::FileExists(AutostartEntryPath()); }

std::string DesktopExecArgument(std::string_view argument) {
  static const std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needsQuotes = argument.empty();
  for (const char c : argument) {
    if (kReserved.find(c) != std::string_view::npos) needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A field code would be expanded.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (!needsQuotes) return quoted;
  return "\"" + quoted + "\"";
}

std::string ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}

bool WriteAutostartEntry(const std::string& program) {
  // The Exec value is itself a string value, whose backslashes are escaped once more.
  std::string exec;
  for (const char c : DesktopExecArgument(program) + " /tray") {
    if (c == '\\') exec += '\\';
    exec += c;
  }
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Postharbor\n"
      "Comment=Collects mail into the local mailboxes\n"
      "Exec=" + exec + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  const std::string path = AutostartEntryPath();
  return vcl::ForceDirectories(vcl::ExtractFilePath(path)) && vcl::WriteFileAtomic(path, entry);
}

bool RemoveAutostartEntry() {
  const std::string path = AutostartEntryPath();
  return !vcl::FileExists(path) || vcl::DeleteFile(path);
}

TCollectorService::TCollectorService() : fIni(ProgramFile("dedavid.ini")) {
  if (!Logger()) {
    fOwnLogger = std::make_unique<TLogger>(ProgramFile("Logs"));
    SetLogger(fOwnLogger.get());
  }
}

TCollectorService::~TCollectorService() {
  Stop();
  if (fOwnLogger) SetLogger(nullptr);
}

void TCollectorService::Start() {
  if (fStarted) return;
  fStarted = true;
  StartLocalUsers();
  StartConnections();
  const TCollectorSettings s = Settings();
  fServer = std::make_unique<TPOP3Server>(nullptr);
  fCollector = std::make_unique<TMailCollector>(true);
  fCollector->Interval = s.Interval;
  fCollector->HangupImmediately = s.Hangup;
  Bind(s);
  fCollector->Start();
}

void TCollectorService::Bind(const TCollectorSettings& settings) {
  (void)fServer->SetActive(false);
  fServer->SetBinding(settings.Interface, settings.Port);
  fServerError.clear();
  if (!fServer->SetActive(true)) {
    fServerError = fServer->LastError();
    if (TLogger* log = Logger())
      log->Log(lkError, lsPOP3, {settings.Interface, static_cast<long long>(settings.Port), fServerError},
               "POP3. Can't listen on %s:%d: %s");
  }
}

std::string TCollectorService::ServerStatus() const {
  if (!fServer) return "";
  if (!fServerError.empty()) return "POP3: " + fServerError;
  return "POP3: " + fServer->BoundIP() + ":" + std::to_string(fServer->BoundPort());
}

void TCollectorService::Apply(const TCollectorSettings& settings, const std::string& program) {
  settings.Write(fIni);
  if (settings.RunAtStartup) {
    if (!WriteAutostartEntry(program) && Logger())
      Logger()->Log(lkError, lsMPOP, {AutostartEntryPath()}, "Can't write %s");
  } else if (!RemoveAutostartEntry() && Logger()) {
    Logger()->Log(lkError, lsMPOP, {AutostartEntryPath()}, "Can't remove %s");
  }
  if (!fStarted || fStopped) return;
  Bind(settings);
  fCollector->Interval = settings.Interval;
  fCollector->HangupImmediately = settings.Hangup;
}

void TCollectorService::Stop() {
  if (!fStarted || fStopped) return;
  fStopped = true;
  fCollector->Stop();
  (void)fServer->SetActive(false);
  fCollector.reset();
  fServer.reset();
  try {
    EndConnections();
  } catch (const vcl::Exception& e) {
    if (TLogger* log = Logger()) log->Log(lkError, lsMPOP, {std::string(e.what())}, "%s");
  }
  try {
    EndLocalUsers();
  } catch (const vcl::Exception& e) {
    if (TLogger* log = Logger()) log->Log(lkError, lsMPOP, {std::string(e.what())}, "%s");
  }
}

}  // namespace mail
