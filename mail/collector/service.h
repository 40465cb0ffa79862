// What the collector program runs whether or not it has windows: the settings in dedavid.ini,
// the local POP3 server and the collector thread, with the lists they work on (users.mfd,
// netconn.mfd) and the log. The main window holds one; without a display the program runs one
// until it is told to end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mail/collector/collector.h"
#include "mail/collector/logging.h"
#include "mail/collector/pop3server.h"
#include "platform/vcl/inifiles.h"

namespace mail {

// dedavid.ini in the program's folder.
struct TCollectorSettings {
  std::string Interface = "127.0.0.1";  // [POP3] Interface
  int Port = 110;                       // [POP3] Port
  int Interval = 1;                     // [RorirUDO] Interval, minutes
  int ProcessQueue = 5;                 // [SMTP] Process Queue, kept only
  bool RunAtStartup = false;            // [Startup] Run at startup
  bool Hangup = true;                   // [RorirUdo] Hangup

  static TCollectorSettings Read(const vcl::TIniFile& ini);
  // vcl::EIniFileException when the file cannot be written.
  void Write(vcl::TIniFile& ini) const;
};

// True for addresses only this machine reaches: 127.0.0.0/8, ::1, "localhost" and empty (the
// server's default). Anything else makes the mailboxes reachable from the network.
bool IsLoopbackInterface(std::string_view address);

// Start with the session: the XDG autostart entry postharbor.desktop, whose Exec line starts the
// program given with "/tray". $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
std::string AutostartEntryPath();
bool AutostartEntryExists();
// false when the entry cannot be written.
bool WriteAutostartEntry(const std::string& program);
// true when no entry is left.
bool RemoveAutostartEntry();
// One argument of an Exec line, quoted as desktop entries want when it needs it.
std::string DesktopExecArgument(std::string_view argument);
// The running program's own file.
std::string ProgramPath();

class TCollectorService {
 public:
  // Creates the log in "Logs" of the current folder when the process has none yet.
  TCollectorService();
  ~TCollectorService();
  TCollectorService(const TCollectorService&) = delete;
  TCollectorService& operator=(const TCollectorService&) = delete;

  // Loads the users and the dial-up list, reads dedavid.ini, binds and activates the server and
  // starts the collector. A refused binding is logged and kept in ServerError(); the collector
  // runs all the same.
  void Start();
  // Stops the collector (it logs its end), the server, and saves the lists; once.
  void Stop();

  vcl::TIniFile& Ini() { return fIni; }
  // The settings as dedavid.ini holds them now (defaults for what it lacks).
  TCollectorSettings Settings() const { return TCollectorSettings::Read(fIni); }
  // Options confirmed: writes dedavid.ini and the autostart entry (for `program`), rebinds the
  // server and sets the collector's interval and hang-up. Throws vcl::EIniFileException when
  // dedavid.ini cannot be written (nothing else is changed then).
  void Apply(const TCollectorSettings& settings, const std::string& program);

  // "" while the server listens; otherwise why it does not.
  const std::string& ServerError() const { return fServerError; }
  // What a status bar shows about the server.
  std::string ServerStatus() const;
  TPOP3Server& Server() { return *fServer; }
  TMailCollector& Collector() { return *fCollector; }

 private:
  void Bind(const TCollectorSettings& settings);

  std::unique_ptr<TLogger> fOwnLogger;
  vcl::TIniFile fIni;
  std::unique_ptr<TPOP3Server> fServer;
  std::unique_ptr<TMailCollector> fCollector;
  std::string fServerError;
  bool fStarted = false;
  bool fStopped = false;
};

}  // namespace mail
