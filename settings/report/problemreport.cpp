#include "settings/report/problemreport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "app/shell/weblinks.h"
#include "base/crypt.h"
#include "platform/com/olestr.h"
#include "platform/mfc/file.h"
#include "platform/ui/commdlg.h"
#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"
#include "platform/win/config.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "settings/report/projinfo.h"
#include "settings/report/reportlog.h"

extern char** environ;

namespace {

using kv::ui::MakeDialogItem;

constexpr const char* kIni = "KORVANTA.INI";
constexpr const char* kSection = "TechSupport";
constexpr const char* kCaption = "Korvanta-System-Reporter";

std::string& Reporter() {
  static std::string program = "ravlog";
  return program;
}

void RegisterTemplates() {
  RegisterDialogTemplateOnce(
      CReportProblemDlg::kTemplateId, kCaption, 260, 140,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Der Korvanta-System-Reporter ist ein Hilfmittel, das allgemeine Informationen über Ihren Computer "
                      "und spezifische Daten der momentan geöffneten Projektdatei zusammenstellt.",
                      SS_LEFT, 7, 7, 246, 30),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Diese Statusberichte können vom Korvanta-Kundendienst herangezogen werden, wenn genaue "
                      "Systemangaben zur Lösung eines Problems auf Ihrem Computer benötigt werden.",
                      SS_LEFT, 7, 40, 246, 30),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Klicken Sie Weiter, um den Statusbereicht zu erstellen.", SS_LEFT,
                      7, 74, 246, 10),
       MakeDialogItem(CReportProblemDlg::kInternetId, "BUTTON", "Über Internet berichten", BS_AUTOCHECKBOX | WS_TABSTOP,
                      7, 94, 246, 10),
       MakeDialogItem(IDOK, "BUTTON", "Weiter", BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 118, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 203, 118, 50, 14)});
  RegisterDialogTemplateOnce(
      CReportProblemConfDlg::kTemplateId, "Statusbericht erstellt", 260, 110,
      {MakeDialogItem(CReportProblemConfDlg::kPathId, "STATIC", "", SS_LEFT, 7, 7, 246, 20),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Ein Statusbericht wurde erstellt und an dem oben angegebenen Ort gespeichert. Bitte senden Sie "
                      "diese Datei zusammen mit einer genauen Beschreibung Ihres Problems an den Korvanta-Kundendienst.",
                      SS_LEFT, 7, 32, 246, 40),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 105, 88, 50, 14)});
}

std::string Profile(const char* key) {
  char value[1024] = {};
  ::GetPrivateProfileStringA(kSection, key, "", value, sizeof value, kIni);
  return value;
}

void Tell(CWnd* owner, const std::string& text) {
  ::MessageBoxA(owner != nullptr ? owner->m_hWnd : nullptr, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The plain report's file: made only for the user, removed when the run ends however it ends.
class TempFile {
 public:
  TempFile() {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(sizeof folder, folder);
    std::string pattern = std::string(folder) + "logXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      m_path = pattern;
    }
  }
  ~TempFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Starts the program found on PATH with the arguments, no shell between; reaped in the
// background. False when it cannot be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool ReadFileText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

CReportProblemDlg::CReportProblemDlg(CWnd* parent) : CGenDialog((RegisterTemplates(), kTemplateId), parent) {
  AddProperty(kInternetId, &m_internet);
}

BOOL CReportProblemDlg::OnInitDialog() {
  m_internet.m_value = 0;
  CGenDialog::OnInitDialog();
  if (!m_addressAvailable) {
    if (CWnd* box = GetDlgItem(kInternetId)) box->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

CReportProblemConfDlg::CReportProblemConfDlg(const CString& path, CWnd* parent)
    : CGenDialog((RegisterTemplates(), kTemplateId), parent), m_path(path) {}

BOOL CReportProblemConfDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetDlgItemText(kPathId, m_path.GetString());
  return TRUE;
}

namespace kv::report {

Settings ReadSettings() { return {Profile("TechSupportURL"), Profile("PassPhrase"), Profile("PublicKeyFile")}; }

std::string ReportFilePath(const std::string& projectName) {
  const std::size_t slash = projectName.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : projectName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? projectName : projectName.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (folder.empty()) {
    folder = CUserPath(0, "WorkFolder", nullptr).GetWorkingPath().GetString();
    if (!folder.empty() && folder.back() != '/') folder += '/';
  }
  return folder + name + ".clg";
}

std::vector<std::string> ReporterArguments(const std::string& address, const std::string& reportPath) {
  std::vector<std::string> args;
  if (!address.empty()) args.push_back(address);
  args.push_back("/FILES:");
  args.push_back(reportPath);
  for (const char* ini : {"KORVANTA.INI", "AUD.INI", "WAVEPROF.INI", "QVSSEQ.INI"})
    args.push_back(ProfilePath(ini));
  return args;
}

Outcome RunProblemReport(CKorvantaDoc* doc, CWnd* owner) {
  if (doc == nullptr) return Outcome::kCancelled;
  const Settings settings = ReadSettings();
  const bool webAddress = ::IsWebAddress(settings.url);
  CReportProblemDlg dialog(owner);
  dialog.SetAddressAvailable(webAddress ? TRUE : FALSE);
  if (dialog.DoModal() != IDOK) return Outcome::kCancelled;

  CCrypt crypt(FALSE);
  std::string key;
  if (settings.passPhrase.empty()) {
    if (settings.publicKeyFile.empty() || !ReadFileText(settings.publicKeyFile, &key) || key.empty()) {
      Tell(owner, "Der Statusbericht wurde nicht erstellt: In KORVANTA.INI ist unter [TechSupport] weder "
                  "\"PassPhrase\" noch eine lesbare \"PublicKeyFile\" angegeben.");
      return Outcome::kNoKey;
    }
  }
  if (!crypt.Initialize() || (settings.passPhrase.empty() && !crypt.SetExchangeKey(key))) {
    Tell(owner, "Der Statusbericht wurde nicht erstellt: Die Verschlüsselung ist nicht verfügbar oder der "
                "Schlüssel unter [TechSupport] \"PublicKeyFile\" ist ungültig.");
    return Outcome::kNoKey;
  }

  CProjectInfo info(doc);
  CString project;
  info.GetProjectName(project);
  const std::string reportPath = ReportFilePath(project.GetString());
  {
    const HCURSOR old = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    TempFile temp;
    bool written = false;
    if (!temp.Path().empty()) {
      CReportLog* log = new CReportLog();
      const std::u16string wide = kv::Utf8ToUtf16(temp.Path());
      int area = -1;
      if (SUCCEEDED(log->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 8)) && SUCCEEDED(log->AddArea(nullptr, &area)) &&
          SUCCEEDED(log->SetAreaLevel(area, 15)) && SUCCEEDED(log->Begin())) {
        info.Write(log);
        written = true;
      }
      log->Release();
    }
    bool encrypted = false;
    DWORD error = 0;
    if (written) {
      CFile input, output;
      if (input.Open(temp.Path().c_str(), CFile::modeRead) &&
          output.Open(reportPath.c_str(), CFile::modeCreate | CFile::modeWrite)) {
        encrypted = crypt.EncryptFile(input, output,
                                      settings.passPhrase.empty() ? nullptr : settings.passPhrase.c_str()) != 0;
        error = crypt.GetLastError();
        try {
          output.Close();
        } catch (...) {
          encrypted = false;
        }
        if (!encrypted) std::remove(reportPath.c_str());
      }
      input.Abort();
    }
    ::SetCursor(old);
    if (!encrypted) {
      char text[640];
      std::snprintf(text, sizeof text, "Der Statusbericht %s konnte nicht erstellt werden (Fehler %u).",
                    reportPath.c_str(), static_cast<unsigned>(error));
      Tell(owner, text);
      return Outcome::kFailed;
    }
  }

  const std::string address = dialog.GetInternetReport() && webAddress ? settings.url : std::string();
  if (StartProgram(Reporter(), ReporterArguments(address, reportPath))) return Outcome::kStarted;
  CReportProblemConfDlg(CString(reportPath.c_str()), owner).DoModal();
  return Outcome::kNotStarted;
}

void SetReporterForTesting(const std::string& program) { Reporter() = program.empty() ? "ravlog" : program; }

}  // namespace kv::report
