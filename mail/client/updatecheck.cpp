#include "mail/client/updatecheck.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "mail/client/formparts.h"
#include "mail/common/storedsecret.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/threads.h"

extern char** environ;

namespace mail {

using namespace vcl;

namespace {

constexpr const char* kSealedPrefix = "sealed:";
constexpr const char* kTimeout =
    "Die gewünschte Seite ist zur Zeit nicht verfügbar!\r\nMöglicherweise sind technische Schwierigkeiten aufgetreten "
    "oder Sie sollten die Browsereinstellungen überprüfen..";
constexpr const char* kRequest4 =
    "Die gewünschte Seite ist zur Zeit nicht verfügbar!\r\nMöglicherweise sind technische Schwierigkeiten aufgetreten "
    "oder Sie sollten die Browsereinstellungen überprüfen.";

}  // namespace

std::string SealedIniPassword(std::string_view plain) {
  if (plain.empty()) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out = kSealedPrefix;
  for (unsigned char c : SealStoredPassword(plain)) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string OpenIniPassword(std::string_view stored) {
  if (stored.substr(0, std::string_view(kSealedPrefix).size()) != kSealedPrefix) return std::string(stored);
  stored.remove_prefix(std::string_view(kSealedPrefix).size());
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string bytes;
  for (size_t i = 0; i + 1 < stored.size(); i += 2) {
    const int hi = nibble(stored[i]), lo = nibble(stored[i + 1]);
    if (hi < 0 || lo < 0) return "";
    bytes += static_cast<char>(hi * 16 + lo);
  }
  std::string plain;
  // A damaged or foreign value opens as no password rather than as its own text.
  if (!IsSealedPassword(bytes) || OpenStoredPassword(bytes, plain) != TStoredPasswordForm::Sealed) return "";
  return plain;
}

TUpdateSettings TUpdateSettings::Load(const std::string& iniFile) {
  const TIniFile ini(iniFile);
  TUpdateSettings s;
  s.Url = ini.ReadString("Update", "Url", "");
  s.Date = ini.ReadString("Update", "Date", "20021028");
  s.ProxyHost = ini.ReadString("Prxy", "Srv", "");
  s.ProxyPort = ini.ReadString("Prxy", "Prt", "");
  s.ProxyUser = ini.ReadString("Prxy", "Usr", "");
  s.ProxyPassword = OpenIniPassword(ini.ReadString("Prxy", "Psw", ""));
  return s;
}

std::string AnnouncedVersion(std::string_view page) {
  const size_t html = page.find("<html>");
  if (html != std::string_view::npos) page = page.substr(0, html);
  const size_t at = page.find("prog.zip=");
  if (at == std::string_view::npos) return "";
  return std::string(page.substr(at + 9, 8));
}

bool OpenWebPage(const std::string& url) {
  const std::string lower = LowerCase(url.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  if (url.find_first_of(" \t\r\n") != std::string::npos) return false;
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// ---- the request on a worker ---------------------------------------------------------------

// One GET on a worker thread. Its answer is queued to the main thread and reaches the window
// unless the window gave the request up first.
class TUpdFrm::TRequest : public TThread {
 public:
  TRequest(TUpdFrm& form, net::THttpClient client, std::string url)
      : TThread(true), fState(std::make_shared<TState>()), fClient(std::move(client)), fUrl(std::move(url)) {
    fState->Form = &form;
    fClient.Abort = &fState->Abort;
  }
  ~TRequest() override {
    GiveUp();
    WaitFor();
  }
  void GiveUp() {
    fState->Abort = true;
    fState->Form = nullptr;
  }

 protected:
  void Execute() override {
    net::THttpResponse answer =
        fClient.Request("GET", fUrl, {"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"}, "", 120000);
    Queue(nullptr, [state = fState, answer = std::move(answer)] {
      if (state->Form && !state->Abort) state->Form->HttpCliRequestDone(answer);
    });
  }

 private:
  struct TState {
    TUpdFrm* Form = nullptr;  // main thread only
    std::atomic<bool> Abort{false};
  };
  std::shared_ptr<TState> fState;
  net::THttpClient fClient;
  std::string fUrl;
};

// ---- the window ----------------------------------------------------------------------------

TUpdFrm::TUpdFrm(TComponent* owner, TTranslateEvent translate) : TForm(owner), fTranslate(std::move(translate)) {
  DialogFrame(this, "UpdFrm", "Junkwarden\u00ae - UpdateCenter", 420, 250);
  Position = TPosition::poMainFormCenter;
  lblInfo = Place<TLabel>(this, this, "lblInfo", 12, 10, 390, 90,
                          "Über den Update-Check können Sie prüfen, ob auf\r\nunserem Server eine aktuelle Version der "
                          "Software \r\nzur Verfügung steht und diese herunterladen.\r\n\r\nHierfür ist eine Verbindung "
                          "mit dem Internet erforderlich.");
  UpdBtn = Place<TButton>(this, this, "UpdBtn", 12, 110, 160, 25, "UpdateCheck");
  UpdBtn->OnClick = [this](TObject*) { UpdBtnClick(); };
  lblStatus = Place<TLabel>(this, this, "lblStatus", 185, 115, 220, 16, "..");
  btnClose = Place<TButton>(this, this, "btnClose", 322, 150, 80, 25, "Close");
  btnClose->Cancel = true;
  btnClose->ModalResult = mrCancel;
  ProgressBar = Place<TProgressBar>(this, this, "ProgressBar", 0, 200, 420, 16);
  Tim = new TTimer(this);
  Tim->SetName("Tim");
  Tim->SetEnabled(false);
  Tim->SetInterval(1000);
  Tim->SetOnTimer([this](TObject*) { TimTimer(); });
  OnClose = [this](TObject*, TCloseAction&) {
    if (!Busy()) return;
    // Closed while waiting: the check is given up and can be started again next time.
    AbortRequest();
    Tim->SetEnabled(false);
    Screen()->SetCursor(crDefault);
    ProgressBar->SetPosition(0);
    UpdBtn->SetCaption(fCaption);
    UpdBtn->SetEnabled(true);
  };
  AddTranslator(this);
  // FormCreate
  fCaption = UpdBtn->Caption();
  lblStatus->SetCaption("....");
}

TUpdFrm::~TUpdFrm() { AbortRequest(); }

std::string TUpdFrm::Tr(std::string_view key, std::string_view def) const {
  return fTranslate ? fTranslate(key, def) : std::string(def);
}

void TUpdFrm::AbortRequest() {
  if (!fRequest) return;
  fRequest->GiveUp();
  fRequest.reset();
}

void TUpdFrm::UpdBtnClick() {
  lblStatus->SetCaption(Tr("Checking", "Updateprüfung...."));
  ProgressBar->SetPosition(20);
  AbortRequest();
  if (Settings.Url.empty()) {
    // No update page is set: nothing is asked of any host.
    HttpCliRequestDone(net::THttpResponse{});
    return;
  }
  net::THttpClient client;
  client.UserAgent = "Mozilla/3.0 (compatible)";
  client.MaxBody = kMaxUpdatePage;
  if (!Settings.ProxyHost.empty()) {
    client.Proxy = Settings.ProxyHost + ":" + (Settings.ProxyPort.empty() ? std::string("80") : Settings.ProxyPort);
    client.ProxyUser = Settings.ProxyUser;
    client.ProxyPassword = Settings.ProxyPassword;
  }
  Tim->SetEnabled(true);
  fCountdown = 30;
  UpdBtn->SetEnabled(false);
  Screen()->SetCursor(crHourGlass);
  fRequest = std::make_unique<TRequest>(*this, std::move(client), Settings.Url);
  fRequest->Start();
}

void TUpdFrm::TimTimer() {
  if (!Tim->Enabled()) return;
  ProgressBar->SetPosition(30);
  --fCountdown;
  UpdBtn->SetCaption(fCaption + " " + std::to_string(fCountdown) + " Sek.");
  if (fCountdown > 0) return;
  Tim->SetEnabled(false);
  Screen()->SetCursor(crDefault);
  AbortRequest();
  GiveUp("Timeout", kTimeout);
}

void TUpdFrm::GiveUp(std::string_view key, std::string_view text) {
  AppMessageBox(Tr(key, text), Tr("Error", "Error"), MB_OK | MB_ICONERROR);
  ProgressBar->SetPosition(0);
  UpdBtn->SetCaption(fCaption);
  UpdBtn->SetEnabled(true);
}

void TUpdFrm::HttpCliRequestDone(const net::THttpResponse& answer) {
  // The worker has queued its last call: it ends at once.
  fRequest.reset();
  ProgressBar->SetPosition(70);
  fAvailable.clear();
  Tim->SetEnabled(false);
  Screen()->SetCursor(crDefault);
  if (!answer.Error.empty() || (answer.Status != 0 && answer.Status != 200) || Settings.Url.empty()) {
    GiveUp("Request4", kRequest4);
    return;
  }
  lblStatus->SetCaption(Tr("Request1", "Fertig!"));
  ProgressBar->SetPosition(100);
  fAvailable = AnnouncedVersion(answer.Body);
  if (!fAvailable.empty() && fAvailable > Settings.Date) {
    if (AppMessageBox(Tr("Request2", "Neue Version verfügbar. \r\nMöchten Sie beenden und downloaden?"), Caption(),
                      MB_YESNO | MB_ICONINFORMATION) == IDYES)
      DownloadChosen = true;
  } else if (!fAvailable.empty()) {
    AppMessageBox(Tr("Request3", "Keine neue Version verfügbar!"), Caption(), MB_OK | MB_ICONINFORMATION);
  }
  // The button stays disabled: the answer is in.
}

}  // namespace mail
