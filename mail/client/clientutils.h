// Small services of the client: the online test, running processes found by their executable's
// name, the check that refuses to work while a known mail program runs, the registered mail
// programs, the text export and import of the list grids, the retrieval status window and the
// start of the user's mail program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {
class TDBGrid;
class TDataSource;
}  // namespace vcl

namespace mail {

// Every occurrence of `what` replaced (ASCII case ignored when asked).
std::string ReplaceAllText(std::string_view text, std::string_view what, std::string_view with, bool ignoreCase);

// ---- online test ----------------------------------------------------------------------------

// Where the local address comes from: "" when the computer has none.
using TAddressSource = std::function<std::string()>;
// The environment variable that, when set, is the local address for a whole program under test.
constexpr const char* kLocalAddressVariable = "KV_MAIL_LOCAL_ADDRESS";
// The first address of an interface that is up, IPv4 before IPv6, loopback ("127.0.0.1") only
// when there is no other; "" when there is none.
std::string SystemLocalAddress();

// Starts the watcher that polls the local address every 1000 ms (the source: kLocalAddressVariable
// when set, else SystemLocalAddress), or restarts it with the given source.
void StartClientUtilities(TAddressSource source = nullptr);
void EndClientUtilities();
// The watcher's current address; without a watcher, the source's answer now.
std::string CurrentLocalAddress();
// True when the current local address is neither empty nor "127.0.0.1".
bool IsOnline();

// ---- processes ------------------------------------------------------------------------------

// The id of a process whose executable's file name is exactly `exeName` (the last found), 0 when
// none. The executable is read from /proc/<pid>/exe, else from the first word of the command line.
pid_t FindProcessByExeName(std::string_view exeName);
inline bool IsProcessRunning(std::string_view exeName) { return FindProcessByExeName(exeName) != 0; }

struct TKnownMailClient {
  std::string ExeName, DisplayName;
};
// The mail programs that must not run beside the client: [MailPrograms] of misc.ini in the
// program's folder ("<exe>=<name>" lines), else "OUTLOOK.EXE" = "Microsoft Outlook".
std::vector<TKnownMailClient> KnownMailClients();
// The display name of the first known mail program that runs, else "".
std::string RunningMailClientName();

using TTranslateFn = std::function<std::string(std::string_view key, std::string_view def)>;
using TShowErrorFn = std::function<void(const std::string& text, const std::string& caption)>;
// When a known mail program runs: shows "CloseEmailClientMessage" (its name filled in) and
// answers true. `show` null: a task-modal message box with the error icon.
bool ClientRunningCheck(const TTranslateFn& translate = nullptr, const TShowErrorFn& show = nullptr);

// ---- registered mail programs ---------------------------------------------------------------

// $XDG_DATA_HOME (or ~/.local/share) followed by $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::string> XdgDataDirs();
// "Name [command]" of every application entry (applications/*.desktop of the folders, the first
// folder's file winning per file name) that handles x-scheme-handler/mailto; in file-name order.
std::vector<std::string> ListMailClients(const std::vector<std::string>& dataDirs = XdgDataDirs());

// The command of a mail-client entry ("Name [command]"): the text between the first "[" and the
// next "]", environment variables ($NAME, ${NAME}) expanded, as arguments split at blanks
// (double quotes group), desktop field codes such as %u left out. Empty without brackets.
std::vector<std::string> MailClientArguments(const std::string& entry);
// Starts the entry's command as a new process without a shell and without waiting for it;
// false when there is nothing to start or the start failed.
bool StartMailClient(const std::string& entry);

// ---- list grids as text ---------------------------------------------------------------------

// The lines of the grid's selected rows (in selection order): every field after the first joined
// with ", ".
std::vector<std::string> GridRowLines(vcl::TDBGrid& grid);
// Copies the lines to a text file chosen in a save dialog (toFile) or to the clipboard.
void CopyGridRows(vcl::TDBGrid& grid, bool toFile);
// Appends a row per line: every "," starts a new value (so an empty value stands between two),
// value i trimmed into field i + 1 while the table has one. The first row the table refuses ends
// the import. Returns the rows added.
int PasteGridLines(vcl::TDataSource& source, const std::vector<std::string>& lines);
// Lines from a text file chosen in an open dialog (fromFile) or from the clipboard.
int PasteGridRows(vcl::TDataSource& source, bool fromFile);

// ---- retrieval status window ----------------------------------------------------------------

class TRetrievalStatusForm : public vcl::TForm {
 public:
  explicit TRetrievalStatusForm(vcl::TComponent* owner);

  // Adds a line to the log and scrolls to it; returns its index.
  int LogLine(const std::string& text);
  // The line's "Status" column.
  void LogStatus(int line, const std::string& text);
  void ClearLog();
  std::string LineText(int line) const;
  std::string LineStatus(int line) const;
  int LineCount() const { return static_cast<int>(LogView->Items.size()); }
  void SetDescription(const std::string& text);
  void SetCounts(int messages, int size);

  vcl::TGroupBox* gbAccount = nullptr;
  vcl::TLabel* lblDescription = nullptr;
  vcl::TLabel* lblDescriptionValue = nullptr;
  vcl::TLabel* lblMessages = nullptr;
  vcl::TLabel* lblMessagesValue = nullptr;
  vcl::TLabel* lblSize = nullptr;
  vcl::TLabel* lblSizeValue = nullptr;
  vcl::TListView* LogView = nullptr;
  vcl::TButton* btnClose = nullptr;
};

}  // namespace mail
