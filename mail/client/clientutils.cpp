#include "mail/client/clientutils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "mail/client/formparts.h"
#include "mail/common/programfolder.h"
#include "platform/net/wininet.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/sysutils.h"

extern char** environ;

namespace mail {

namespace fs = std::filesystem;

// ---- online test ----------------------------------------------------------------------------

std::string SystemLocalAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string v4, v6, loop;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !(a->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = "";
    const bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    if (a->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      if (loopback) {
        if (loop.empty()) loop = text;
      } else if (v4.empty()) {
        v4 = text;
      }
    } else if (a->ifa_addr->sa_family == AF_INET6 && !loopback) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;  // every interface has one
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      if (v6.empty()) v6 = text;
    }
  }
  ::freeifaddrs(list);
  if (!v4.empty()) return v4;
  if (!v6.empty()) return v6;
  return loop.empty() ? "" : "127.0.0.1";
}

namespace {

TAddressSource DefaultSource() {
  return [] {
    if (const char* v = std::getenv(kLocalAddressVariable)) return std::string(v);
    return SystemLocalAddress();
  };
}

// Polls the source every 1000 ms on a thread of its own.
class TIPWatcher {
 public:
  explicit TIPWatcher(TAddressSource source) : fSource(std::move(source)) {
    fAddress = fSource();
    fThread = std::thread([this] { Run(); });
  }
  ~TIPWatcher() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fEnd = true;
    }
    fWake.notify_all();
    fThread.join();
  }
  std::string Address() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fAddress;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fWake.wait_for(lock, std::chrono::milliseconds(1000), [this] { return fEnd; })) {
      lock.unlock();
      std::string now = fSource();
      lock.lock();
      fAddress = std::move(now);
    }
  }
  TAddressSource fSource;
  std::mutex fMutex;
  std::condition_variable fWake;
  bool fEnd = false;
  std::string fAddress;
  std::thread fThread;
};

std::mutex gWatcherMutex;
std::unique_ptr<TIPWatcher> gWatcher;

}  // namespace

void StartClientUtilities(TAddressSource source) {
  std::lock_guard<std::mutex> lock(gWatcherMutex);
  gWatcher.reset();
  gWatcher = std::make_unique<TIPWatcher>(source ? std::move(source) : DefaultSource());
}

void EndClientUtilities() {
  std::lock_guard<std::mutex> lock(gWatcherMutex);
  gWatcher.reset();
}

std::string CurrentLocalAddress() {
  std::lock_guard<std::mutex> lock(gWatcherMutex);
  return gWatcher ? gWatcher->Address() : DefaultSource()();
}

bool IsOnline() {
  std::string a = CurrentLocalAddress();
  return !a.empty() && a != "127.0.0.1";
}

// ---- texts ----------------------------------------------------------------------------------

std::string ReplaceAllText(std::string_view text, std::string_view what, std::string_view with, bool ignoreCase) {
  if (what.empty()) return std::string(text);
  std::string hay(text), needle(what);
  if (ignoreCase) {
    hay = vcl::UpperCase(hay);
    needle = vcl::UpperCase(needle);
  }
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = hay.find(needle); hit != std::string::npos; hit = hay.find(needle, at)) {
    out.append(text.substr(at, hit - at));
    out.append(with);
    at = hit + needle.size();
  }
  out.append(text.substr(at));
  return out;
}

// ---- processes ------------------------------------------------------------------------------

namespace {

std::string FileNamePart(std::string path) {
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExeNameOf(const std::string& pidDir) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(pidDir + "/exe", ec);
  if (!ec) return FileNamePart(exe.string());
  // Another user's process: the first word of its command line.
  std::ifstream in(pidDir + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  return argv0.empty() ? "<Unknown name>" : FileNamePart(argv0);
}

}  // namespace

pid_t FindProcessByExeName(std::string_view exeName) {
  pid_t found = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ExeNameOf(e.path().string()) == exeName) found = static_cast<pid_t>(std::atol(name.c_str()));
  }
  return found;
}

std::vector<TKnownMailClient> KnownMailClients() {
  vcl::TIniFile ini(ProgramFolder() + "misc.ini");
  vcl::TStringList keys;
  ini.ReadSection("MailPrograms", keys);
  std::vector<TKnownMailClient> list;
  for (int i = 0; i < keys.Count(); ++i) list.push_back({keys[i], ini.ReadString("MailPrograms", keys[i], keys[i])});
  if (list.empty()) list.push_back({"OUTLOOK.EXE", "Microsoft Outlook"});
  return list;
}

std::string RunningMailClientName() {
  for (const auto& c : KnownMailClients())
    if (IsProcessRunning(c.ExeName)) return c.DisplayName;
  return "";
}

bool ClientRunningCheck(const TTranslateFn& translate, const TShowErrorFn& show) {
  const std::string name = RunningMailClientName();
  if (name.empty()) return false;
  auto tr = [&](std::string_view key, std::string_view def) { return translate ? translate(key, def) : std::string(def); };
  std::string text = ReplaceAllText(tr("CloseEmailClientMessage", "Junkwarden. Please close <%client> email client before using this program"),
                                    "<%client>", name, false);
  std::string caption = tr("CloseEmailClientMessage.Caption", "Error receiving mail");
  if (show)
    show(text, caption);
  else
    vcl::AppMessageBox(text, caption, MB_ICONERROR | MB_TASKMODAL);
  return true;
}

// ---- registered mail programs ---------------------------------------------------------------

std::vector<std::string> XdgDataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) dirs.emplace_back(home);
  else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string rest = list && *list ? list : "/usr/local/share:/usr/share";
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t colon = rest.find(':', at);
    if (colon == std::string::npos) colon = rest.size();
    if (colon > at) dirs.push_back(rest.substr(at, colon - at));
    at = colon + 1;
  }
  return dirs;
}

namespace {

// The unlocalised keys of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    std::size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = vcl::Trim(line.substr(0, eq));
    if (key.find('[') != std::string::npos) continue;
    keys.emplace(key, vcl::Trim(line.substr(eq + 1)));
  }
  return keys;
}

}  // namespace

std::vector<std::string> ListMailClients(const std::vector<std::string>& dataDirs) {
  std::map<std::string, fs::path> files;  // by file name; the first folder wins
  for (const auto& dir : dataDirs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dir) / "applications", ec)) {
      if (e.path().extension() != ".desktop") continue;
      files.emplace(e.path().filename().string(), e.path());
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, path] : files) {
    auto keys = DesktopEntry(path);
    if (keys["Hidden"] == "true" || (keys.count("Type") && keys["Type"] != "Application")) continue;
    bool mailto = false;
    const std::string& types = keys["MimeType"];
    for (std::size_t at = 0; at <= types.size();) {
      std::size_t semi = types.find(';', at);
      if (semi == std::string::npos) semi = types.size();
      mailto = mailto || types.compare(at, semi - at, "x-scheme-handler/mailto") == 0;
      at = semi + 1;
    }
    if (!mailto || keys["Name"].empty()) continue;
    list.push_back(keys["Name"] + " [" + keys["Exec"] + "]");
  }
  return list;
}

std::vector<std::string> MailClientArguments(const std::string& entry) {
  std::size_t open = entry.find('[');
  std::size_t close = open == std::string::npos ? std::string::npos : entry.find(']', open + 1);
  if (close == std::string::npos) return {};
  std::string command = entry.substr(open + 1, close - open - 1);
  // $NAME and ${NAME}; an unset variable becomes empty.
  std::string expanded;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '$' || i + 1 >= command.size()) {
      expanded += command[i];
      continue;
    }
    std::size_t start = i + 1, end;
    bool braced = command[start] == '{';
    if (braced) {
      end = command.find('}', start);
      if (end == std::string::npos) {
        expanded += command.substr(i);
        break;
      }
      const char* v = std::getenv(command.substr(start + 1, end - start - 1).c_str());
      expanded += v ? v : "";
      i = end;
      continue;
    }
    end = start;
    while (end < command.size() && (std::isalnum(static_cast<unsigned char>(command[end])) || command[end] == '_')) ++end;
    if (end == start) {
      expanded += '$';
      continue;
    }
    const char* v = std::getenv(command.substr(start, end - start).c_str());
    expanded += v ? v : "";
    i = end - 1;
  }
  std::vector<std::string> args;
  for (auto& a : net::SplitCommandLine(expanded)) {
    if (a.size() == 2 && a[0] == '%' && std::string("fFuUdDnNickvm").find(a[1]) != std::string::npos) continue;
    args.push_back(std::move(a));
  }
  return args;
}

bool StartMailClient(const std::string& entry) {
  std::vector<std::string> args = MailClientArguments(entry);
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Nobody waits for the mail program: a thread of its own reaps it.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// ---- list grids as text ---------------------------------------------------------------------

namespace {
const char* const kTextFilter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
}

std::vector<std::string> GridRowLines(vcl::TDBGrid& grid) {
  std::vector<std::string> lines;
  vcl::TDataSource* source = grid.DataSource();
  vcl::TDataSet* data = source ? source->DataSet() : nullptr;
  if (!data) return lines;
  auto mark = data->GetBookmark();
  for (const auto& row : grid.SelectedRows) {
    if (!data->BookmarkValid(row)) continue;
    data->GotoBookmark(row);
    std::string line;
    for (int f = 1; f < data->FieldCount(); ++f) line += (f > 1 ? ", " : "") + data->Fields(f)->AsString();
    lines.push_back(std::move(line));
  }
  if (data->BookmarkValid(mark)) data->GotoBookmark(mark);
  return lines;
}

void CopyGridRows(vcl::TDBGrid& grid, bool toFile) {
  std::vector<std::string> lines = GridRowLines(grid);
  if (toFile) {
    vcl::TSaveDialog dialog(nullptr);
    dialog.Filter = kTextFilter;
    dialog.Options = vcl::ofOverwritePrompt | vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist;
    if (!dialog.Execute()) return;
    std::ofstream out(dialog.FileName, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    if (!out) throw vcl::EFCreateError("Cannot create file \"" + dialog.FileName + "\"");
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  vcl::Clipboard()->SetAsText(text);
}

int PasteGridLines(vcl::TDataSource& source, const std::vector<std::string>& lines) {
  vcl::TDataSet* data = source.DataSet();
  if (!data) return 0;
  int added = 0;
  for (const auto& line : lines) {
    vcl::TStringList pieces;
    pieces.SetText(ReplaceAllText(line, ",", "\n\r", false));
    data->Append();
    for (int i = 0; i < pieces.Count() && i + 1 < data->FieldCount(); ++i)
      data->Fields(i + 1)->SetAsString(vcl::Trim(pieces[i]));
    bool refused = false;
    try {
      data->Post();
    } catch (const vcl::Exception&) {
      refused = true;
    }
    // The table refused the row (a blank name, silently aborted or thrown): the import ends here.
    if (refused || data->State() != vcl::TDataSetState::dsBrowse) {
      data->Cancel();
      break;
    }
    ++added;
  }
  return added;
}

int PasteGridRows(vcl::TDataSource& source, bool fromFile) {
  vcl::TStringList lines;
  if (fromFile) {
    vcl::TOpenDialog dialog(nullptr);
    dialog.Filter = kTextFilter;
    dialog.Options = vcl::ofPathMustExist | vcl::ofFileMustExist;
    if (!dialog.Execute()) return 0;
    lines.LoadFromFile(dialog.FileName);
  } else {
    lines.SetText(vcl::Clipboard()->AsText());
  }
  std::vector<std::string> v;
  for (int i = 0; i < lines.Count(); ++i) v.push_back(lines[i]);
  return PasteGridLines(source, v);
}

// ---- retrieval status window ----------------------------------------------------------------

TRetrievalStatusForm::TRetrievalStatusForm(vcl::TComponent* owner) : vcl::TForm(owner) {
  DialogFrame(this, "RetrievalStatusForm", "Retrieval Status", 420, 330);
  Position = vcl::TPosition::poMainFormCenter;
  gbAccount = Place<vcl::TGroupBox>(this, this, "gbAccount", 8, 4, 396, 76, "Account information");
  lblDescription = Place<vcl::TLabel>(this, gbAccount, "lblDescription", 8, 18, 90, 16, "Description");
  lblDescriptionValue = Place<vcl::TLabel>(this, gbAccount, "lblDescriptionValue", 104, 18, 280, 16, "N/A");
  lblMessages = Place<vcl::TLabel>(this, gbAccount, "lblMessages", 8, 36, 90, 16, "Messages");
  lblMessagesValue = Place<vcl::TLabel>(this, gbAccount, "lblMessagesValue", 104, 36, 280, 16, "N/A");
  lblSize = Place<vcl::TLabel>(this, gbAccount, "lblSize", 8, 54, 90, 16, "Size");
  lblSizeValue = Place<vcl::TLabel>(this, gbAccount, "lblSizeValue", 104, 54, 280, 16, "N/A");
  LogView = Place<vcl::TListView>(this, this, "LogView", 8, 86, 396, 170);
  LogView->SetViewStyle(vcl::TViewStyle::vsReport);
  LogView->ReadOnly = true;
  LogView->RowSelect = true;
  LogView->AddColumn("Command").Width = 300;
  LogView->AddColumn("Status").Width = 50;
  btnClose = Place<vcl::TButton>(this, this, "btnClose", 324, 264, 80, 25, "&Close");
  btnClose->OnClick = [this](vcl::TObject*) { Close(); };
  // Closing only hides the window: the cycle keeps writing to it.
  OnClose = [](vcl::TObject*, vcl::TCloseAction& action) { action = vcl::TCloseAction::caHide; };
  AddTranslator(this);
}

int TRetrievalStatusForm::LogLine(const std::string& text) {
  vcl::TListItem& item = LogView->AddItem(text);
  if (LogView->HandleAllocated())
    SendMessageA(LogView->Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(item.Index), FALSE);
  return item.Index;
}

void TRetrievalStatusForm::LogStatus(int line, const std::string& text) {
  if (line < 0 || line >= LineCount()) return;
  vcl::TListItem& item = *LogView->Items[static_cast<std::size_t>(line)];
  if (item.SubItems.Count() == 0)
    item.SubItems.Add(text);
  else
    item.SubItems.Put(0, text);
  LogView->Refresh();
}

void TRetrievalStatusForm::ClearLog() { LogView->Clear(); }

std::string TRetrievalStatusForm::LineText(int line) const {
  return line >= 0 && line < LineCount() ? LogView->Items[static_cast<std::size_t>(line)]->Caption : "";
}

std::string TRetrievalStatusForm::LineStatus(int line) const {
  if (line < 0 || line >= LineCount()) return "";
  const auto& sub = LogView->Items[static_cast<std::size_t>(line)]->SubItems;
  return sub.Count() ? sub[0] : "";
}

void TRetrievalStatusForm::SetDescription(const std::string& text) { lblDescriptionValue->SetCaption(text); }

void TRetrievalStatusForm::SetCounts(int messages, int size) {
  lblMessagesValue->SetCaption(std::to_string(messages));
  lblSizeValue->SetCaption(std::to_string(size));
}

}  // namespace mail
