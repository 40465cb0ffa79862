// The receive and process cycle of the data module.
#include "mail/client/mailcycle.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/directdelivery.h"
#include "mail/client/filter.h"
#include "mail/client/mailreaders.h"
#include "mail/client/messaging.h"
#include "mail/common/connections.h"
#include "platform/net/mime.h"
#include "platform/net/smtpclient.h"
#include "platform/net/wininet.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"

namespace mail {

// ---- helpers decided apart ------------------------------------------------------------------

bool IsPlainAddress(std::string_view a) {
  if (a.empty() || a.size() > 254) return false;
  for (unsigned char c : a)
    if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',' || c == ';' || c == 127) return false;
  std::size_t at = a.find('@');
  if (at == 0 || at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view domain = a.substr(at + 1);
  std::size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

std::vector<std::string> HeaderNotice(const std::string& from, const std::string& subject, const std::string& to,
                                      const std::string& token, const std::string& headerText) {
  std::vector<std::string> lines = {"From:" + HeaderValue(from), "Subject: Filtered :" + HeaderValue(subject),
                                    "To: " + HeaderValue(to), "X-Junkwarden: Filtered",
                                    "X-Junkwarden-Token: " + HeaderValue(token), ""};
  vcl::TStringList body;
  body.SetText(headerText);
  for (const auto& l : body) lines.push_back(l);
  return lines;
}

bool IsOwnNotice(const std::string& filteredValue, const std::string& tokenValue, const std::string& token) {
  return filteredValue == "Filtered" && !token.empty() && tokenValue == token;
}

std::map<std::string, int> ParseIdListing(const std::vector<std::string>& lines) {
  std::map<std::string, int> ids;
  for (const auto& l : lines) {
    std::istringstream in(l);
    int number = 0;
    std::string id;
    if (in >> number >> id && number > 0) ids[id] = number;
  }
  return ids;
}

namespace {

std::vector<std::string> Lines(const vcl::TStrings& s) {
  std::vector<std::string> v;
  for (int i = 0; i < s.Count(); ++i) v.push_back(s[i]);
  return v;
}

std::string Join(const std::vector<std::string>& lines, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
  return out;
}

// The first address of a list header (commas inside quotes or angle brackets do not split).
std::string FirstAddress(const std::string& list) {
  bool quoted = false;
  int angle = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '<') ++angle;
    else if (!quoted && c == '>' && angle > 0) --angle;
    else if (!quoted && !angle && c == ',') return vcl::Trim(list.substr(0, i));
  }
  return vcl::Trim(list);
}

// A time as the days since 30 Dec 1899 in local time, as date fields keep it.
double LocalDateTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return 25569.0 + static_cast<double>(t + local.tm_gmtoff) / 86400.0;
}

// Plays a PCM wave file to its end through ALSA; nothing when there is no sound device or the
// file is not such a file.
void PlayWaveFile(const std::string& file) {
  int card = -1;
  if (snd_card_next(&card) < 0 || card < 0) return;
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) return;
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  unsigned channels = 0, rate = 0, bits = 0, format = 0;
  std::string_view samples;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    std::size_t size = u32(at + 4);
    std::size_t body = at + 8;
    if (size > data.size() - body) size = data.size() - body;
    if (data.compare(at, 4, "fmt ") == 0 && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (data.compare(at, 4, "data") == 0) {
      samples = std::string_view(data).substr(body, size);
    }
    at = body + size + (size & 1);
  }
  if (format != 1 || channels == 0 || channels > 8 || rate == 0 || (bits != 8 && bits != 16) || samples.empty()) return;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  snd_pcm_nonblock(pcm, 0);
  if (snd_pcm_set_params(pcm, bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                         500000) == 0) {
    const std::size_t frameBytes = channels * bits / 8;
    snd_pcm_uframes_t frames = samples.size() / frameBytes;
    const char* p = samples.data();
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, frames);
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) break;
      p += static_cast<std::size_t>(n) * frameBytes;
      frames -= static_cast<snd_pcm_uframes_t>(n);
    }
    snd_pcm_drain(pcm);
  }
  snd_pcm_close(pcm);
}

}  // namespace

// ---- the data module's part -----------------------------------------------------------------

struct TDM::TCycleAccount {
  int Id = 0;
  std::string Description, Host, Port, Proto, Login, Password;
  std::string SmtpHost;
  int SmtpPort = 25;
  std::string Email, SmtpUser, SmtpPassword;
  bool SmtpAuth = false;

  std::unique_ptr<TPOP3Send> Reader(int timeout) const {
    auto r = CreateMailReader(Proto);
    if (!r) return r;
    r->Host = Host;
    r->Port = Port;
    r->AuthType = 1;
    r->Username = Login;
    r->Password = Password;
    if (timeout > 0) r->Timeout = timeout;
    return r;
  }
};

void TDM::InitCycle() {
  struct {
    vcl::TAction* action;
    const char* name;
    const char* caption;
    void (TDM::*run)();
  } actions[] = {
      {&ReceiveIdentityMail, "ReceiveIdentityMail", "Receive Mail", &TDM::ReceiveIdentityMailExecute},
      {&ProcessMail, "ProcessMail", "Process Mail", &TDM::ProcessMailExecute},
      {&RunMailClient, "RunMailClient", "Process&&Run", &TDM::RunMailClientExecute},
      {&RetrieveBody, "RetrieveBody", "Retrieve body", &TDM::RetrieveBodyExecute},
      {&DelRetrieveBody, "DelRetrieveBody", "Retrieve body", &TDM::DelRetrieveBodyExecute},
  };
  for (auto& a : actions) {
    a.action->SetName(a.name);
    a.action->SetCaption(a.caption);
    a.action->SetActionList(&CycleActions);
    a.action->OnExecute = [this, run = a.run](vcl::TObject*) { (this->*run)(); };
  }
  ProcessMail.OnUpdate = [this](vcl::TObject*) { ProcessMailUpdate(); };
  RunMailClient.OnUpdate = [this](vcl::TObject*) { ProcessMailUpdate(); };
}

std::vector<TDM::TCycleAccount> TDM::CycleAccounts(bool currentIdentityOnly) {
  int identity = CurrentIdentityId;
  if (identity < 0 && !cdsIdentities.IsEmpty()) identity = static_cast<int>(cdsIdentities.FieldByName("id")->AsInteger());
  std::vector<TCycleAccount> list;
  auto mark = cdsAccounts.GetBookmark();
  cdsAccounts.SetMasterSource(nullptr);
  for (cdsAccounts.First(); !cdsAccounts.Eof(); cdsAccounts.Next()) {
    if (currentIdentityOnly && cdsAccounts.FieldByName("identity")->AsInteger() != identity) continue;
    TCycleAccount a;
    auto s = [this](const char* f) { return cdsAccounts.FieldByName(f)->AsString(); };
    a.Id = static_cast<int>(cdsAccounts.FieldByName("id")->AsInteger());
    a.Description = s("description");
    a.Host = s("host");
    a.Port = std::to_string(cdsAccounts.FieldByName("port")->AsInteger());
    a.Proto = s("proto");
    a.Login = s("login");
    a.Password = PlainPassword(cdsAccounts, "password", "login");
    a.SmtpHost = vcl::Trim(s("smtp_host"));
    a.SmtpPort = static_cast<int>(cdsAccounts.FieldByName("smtp_host_port")->AsInteger());
    if (a.SmtpPort <= 0) a.SmtpPort = 25;
    a.Email = vcl::Trim(s("email"));
    a.SmtpUser = s("SMTPUsername");
    a.SmtpAuth = cdsAccounts.FieldByName("SMTPAuth")->AsBoolean();
    if (a.SmtpAuth) a.SmtpPassword = PlainPassword(cdsAccounts, "SMTPPassword", "SMTPUsername");
    list.push_back(std::move(a));
  }
  cdsAccounts.SetMasterSource(&dsIdentities);
  if (cdsAccounts.BookmarkValid(mark)) cdsAccounts.GotoBookmark(mark);
  return list;
}

void TDM::LogLine(int& line, const std::string& text) { line = StatusForm ? StatusForm->LogLine(text) : -1; }

void TDM::LogStatus(int line, const std::string& text) {
  if (StatusForm) StatusForm->LogStatus(line, text);
}

bool TDM::MailClientCheck() {
  return ClientRunningCheck([this](std::string_view k, std::string_view d) { return Tr(k, d); },
                            [this](const std::string& text, const std::string&) {
                              if (OnMessage) OnMessage("CloseEmailClientMessage", text);
                            });
}

std::string TDM::NoticeToken() {
  if (!fNoticeToken.empty()) return fNoticeToken;
  const std::string file = fFolder + "notice.key";
  {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && vcl::Trim(line).size() >= 16) {
      ::chmod(file.c_str(), 0600);
      return fNoticeToken = vcl::Trim(line);
    }
  }
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += kHex[random() & 15];
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    std::string text = token + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) std::fprintf(stderr, "The notice token could not be written to %s\n", file.c_str());
  } else {
    std::fprintf(stderr, "The notice token could not be written to %s\n", file.c_str());
  }
  return fNoticeToken = token;
}

void TDM::DialUp() {
  if (!Misc.DialupEnabled || Misc.DialupConnection.empty() || DialupHandle != 0) return;
  TConnections* list = Connections();
  if (!list || !list->FindByName(Misc.DialupConnection)) return;
  DWORD_PTR handle = 0;
  if (InternetDial(nullptr, Misc.DialupConnection.c_str(), INTERNET_AUTODIAL_FORCE_UNATTENDED, &handle, 0) == 0)
    DialupHandle = static_cast<std::uint32_t>(handle);
}

void TDM::HangUpIfSet() {
  if (!Misc.HangUp || DialupHandle == 0) return;
  InternetHangUp(DialupHandle, 0);
  DialupHandle = 0;
}

void TDM::EnableActions(bool enabled) {
  for (vcl::TAction* a : {&ReceiveIdentityMail, &ProcessMail, &RunMailClient, &RetrieveBody, &DelRetrieveBody}) a->SetEnabled(enabled);
  for (vcl::TAction* a : RunLockedActions) a->SetEnabled(enabled);
  if (enabled) ProcessMailUpdate();
  if (OnActionsEnabled) OnActionsEnabled();
}

void TDM::ProcessMailUpdate() {
  // Not while a receive run fills the boxes.
  bool on = !cdsDelBox.IsEmpty() && fIdle;
  ProcessMail.SetEnabled(on);
  RunMailClient.SetEnabled(on);
}

// ---- receive --------------------------------------------------------------------------------

bool TDM::ReceiveRunning() const { return fReceiveThread && !fReceiveThread->Finished(); }

void TDM::WaitForReceive() {
  if (!fReceiveThread) return;
  try {
    fReceiveThread->WaitFor();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Waiting for the receive run: %s\n", e.what());
  }
  fReceiveThread.reset();
}

void TDM::ReceiveIdentityMailExecute() {
  if (ReceiveRunning() || !fIdle) return;
  // With a connection to dial the run dials it itself.
  bool dials = Misc.DialupEnabled && !Misc.DialupConnection.empty() && Connections() &&
               Connections()->FindByName(Misc.DialupConnection);
  if (!dials && !IsOnline()) {
    Message("NoConnection", "Build the connection please");
    return;
  }
  if (MailClientCheck()) return;
  if (StatusForm) StatusForm->SetVisible(Misc.ShowRetrForm);
  if (OnStatusPanel) OnStatusPanel(true);
  WaitForReceive();
  fReceiveThread = std::make_unique<TMyThread>(*this);
  fReceiveThread->Start();
}

void TDM::ReceiveMail(vcl::TThread* worker) {
  std::lock_guard<std::mutex> runLock(fRunLock);
  auto sync = [worker](const std::function<void()>& call) { vcl::TThread::Synchronize(worker, call); };
  auto stopped = [&] {
    bool idle = false;
    sync([&] { idle = fIdle; });
    return idle;
  };
  auto progress = [this] {
    if (OnProgress) OnProgress(ProgressPosition, ProgressMax);
  };
  std::vector<TCycleAccount> accounts;
  std::string token;
  bool checkAttachments = false;
  try {
    sync([&] {
      DialUp();
      SetIdle(false);
      if (OnTrayAnimation) OnTrayAnimation(taReceive);
      EnableActions(false);
      ProgressPosition = ProgressMax = 0;
      progress();
      for (vcl::TClientDataSet* box : {&cdsInBox, &cdsDelBox}) {
        box->First();
        while (!box->IsEmpty()) box->Delete();
      }
      if (StatusForm) {
        StatusForm->ClearLog();
        int line;
        LogLine(line, ReplaceAllText(Tr("ReceivingIdentityMailCaption", "Receiving \"<%IdentityName>\" identity mail"),
                                     "<%IdentityName>", CurrentIdentityName, false));
        LogLine(line, "");
      }
      accounts = CycleAccounts(true);
      token = NoticeToken();
      checkAttachments = Misc.CheckAttchment && FilterDM;
      if (FilterDM) FilterDM->BeginRun();
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The receive run could not start: %s\n", e.what());
    accounts.clear();
  }

  for (const TCycleAccount& account : accounts) {
    if (stopped()) break;
    int line = -1;
    try {
      std::unique_ptr<TPOP3Send> reader = account.Reader(100000);
      sync([&] {
        if (StatusForm) StatusForm->SetDescription(account.Description);
        LogLine(line, Tr("Login_Message", "Login") + " " + account.Login);
      });
      if (!reader || !reader->Login()) {
        sync([&] { LogStatus(line, Tr("Error", "Error")); });
        continue;
      }
      sync([&] {
        LogStatus(line, Tr("Ok", "Ok"));
        LogLine(line, Tr("Status_Information", "Status Information"));
      });
      if (!reader->Stat()) {
        sync([&] { LogStatus(line, Tr("Error", "Error")); });
        continue;
      }
      const int count = reader->StatCount;
      sync([&] {
        ProgressMax = count;
        ProgressPosition = 0;
        progress();
        LogStatus(line, Tr("Ok", "Ok"));
        if (StatusForm) StatusForm->SetCounts(count, reader->StatSize);
        LogLine(line, Tr("Message_Size_Listing", "Message Size Listing"));
      });
      reader->List(0);
      std::vector<std::string> listing = Lines(reader->FullResult);
      // The ids by which processing finds each message again, whatever its number then.
      std::map<int, std::string> ids;
      if (reader->Uidl(0))
        for (const auto& [id, number] : ParseIdListing(Lines(reader->FullResult))) ids[number] = id;
      sync([&] { LogStatus(line, Tr("Ok", "Ok")); });

      int size = 0;
      for (int i = 1; i <= count; ++i) {
        if (stopped()) break;
        if (!listing.empty() && static_cast<std::size_t>(i) <= listing.size()) {
          const std::string& l = listing[static_cast<std::size_t>(i - 1)];
          std::size_t blank = l.find(' ');
          if (blank != std::string::npos) size = vcl::StrToIntDef(vcl::Trim(l.substr(blank + 1)), size);
        }
        sync([&] {
          std::string text = Tr("Retrieving_Msg_No", "Retrieving message #<%msgnum> (<%msgsize>b size)");
          text = ReplaceAllText(text, "<%msgnum>", std::to_string(i), true);
          LogLine(line, ReplaceAllText(text, "<%msgsize>", std::to_string(size), true));
        });
        if (!reader->Top(i, 0)) {
          sync([&] { LogStatus(line, Tr("Error", "Error")); });
          continue;
        }
        const std::string headerRaw = reader->FullResult.Text();
        sync([&] {
          LogStatus(line, Tr("Ok", "Ok"));
          ++ProgressPosition;
          progress();
        });
        net::TMimeReader mime;
        mime.Parse(headerRaw);  // a damaged header still gets its row
        if (IsOwnNotice(mime.Header("X-Junkwarden"), mime.Header("X-Junkwarden-Token"), token)) continue;

        const bool attachment = mime.ContentType() == "multipart/mixed";
        const std::string headerText = Join(Lines(*TMessaging::DecodeLines(headerRaw)), "\r\n");
        const std::string from = mime.From().empty() ? mime.Header("From") : mime.From();

        bool toDeleted = false, attachmentsDue = false;
        int action = -1;
        std::string reason;
        sync([&] {
          bool isFriend = false;
          try {
            isFriend = IsFriend(from);
          } catch (const std::exception&) {
          }
          bool listed = false;
          if (!isFriend) try {
              listed = IsBlackListed(GetEmailAddr(from));
            } catch (const std::exception&) {
            }
          if (isFriend) {
            action = -1;
          } else if (listed) {
            toDeleted = true;
            action = 1;
            reason = Tr("ContainsInBlackList", "Contains in BlackList");
          } else if (FilterDM) {
            action = FilterDM->Filter().Match(headerText);
            if (action == 1 || action == 3 || action == 4) {
              toDeleted = true;
              reason = FilterDM->Filter().MatchDescription;
            }
          }
          if (!toDeleted && checkAttachments) {
            FilterDM->Filter().LoadRules();
            attachmentsDue = !FilterDM->Filter().AttachmentRules().empty();
          }
        });
        if (attachmentsDue && reader->Retr(i)) {
          const std::string whole = reader->FullResult.Text();
          sync([&] {
            if (FilterDM->Filter().MatchAttachments(whole)) {
              toDeleted = true;
              reason = FilterDM->Filter().MatchDescription;
              action = FilterDM->Filter().MatchAction;
            }
          });
        }
        std::time_t date = 0;
        const bool dated = net::ParseMailDate(mime.Header("Date"), date);
        sync([&] {
          vcl::TClientDataSet& box = toDeleted ? cdsDelBox : cdsInBox;
          box.Append();
          box.FieldByName("size")->SetAsInteger(size);
          box.FieldByName("from")->SetAsString(vcl::LeftChars(from, 100));
          box.FieldByName("attachment")->SetAsBoolean(attachment);
          box.FieldByName("subject")->SetAsString(vcl::LeftChars(mime.Header("Subject"), 100));
          const std::string to = FirstAddress(mime.Header("To"));
          if (!to.empty()) box.FieldByName("to")->SetAsString(vcl::LeftChars(to, 100));
          if (dated) box.FieldByName("date")->SetAsDateTime(LocalDateTime(date));
          box.FieldByName("organization")->SetAsString(vcl::LeftChars(mime.Header("Organization"), 100));
          box.FieldByName("idaccount")->SetAsInteger(account.Id);
          box.FieldByName("messagenum")->SetAsInteger(i);
          box.FieldByName("header")->SetAsString(headerText);
          box.FieldByName("idaction")->SetAsInteger(action);
          if (toDeleted && !reason.empty()) box.FieldByName("Prichina")->SetAsString(vcl::LeftChars(reason, 100));
          auto id = ids.find(i);
          if (id != ids.end()) box.FieldByName("uidl")->SetAsString(id->second);
          box.Post();
        });
      }
      reader->Logout();
      sync([&] { LogLine(line, Tr("Logout_Message", "Logout")); });
    } catch (const std::exception& e) {
      // One account's failure ends that account only.
      std::string what = e.what();
      try {
        sync([&] {
          if (line >= 0) LogStatus(line, Tr("Error", "Error"));
          LogLine(line, Tr("Error", "Error") + ": " + what);
        });
      } catch (const std::exception&) {
      }
    }
  }

  // Always: the boxes and actions back to idle.
  sync([&] {
    try {
      int line;
      LogLine(line, Tr("Done", "Done"));
      if (OnStatusPanel) OnStatusPanel(false);
      if (StatusForm) StatusForm->Hide();
      if (FilterDM) FilterDM->EndRun();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "The end of the receive run: %s\n", e.what());
    }
    SetIdle(true);
    EnableActions(true);
    try {
      if (OnUpdateStatus) OnUpdateStatus();
      if (OnReceiveDone) OnReceiveDone();
      HangUpIfSet();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "The end of the receive run: %s\n", e.what());
    }
    if (OnTrayAnimation) OnTrayAnimation(taStill);
  });
}

// ---- process --------------------------------------------------------------------------------

void TDM::ProcessMailExecute() {
  DialUp();
  ProcessDeletedBox();
  if (!cdsIdentities.IsEmpty() && cdsIdentities.FieldByName("startmailclient")->AsBoolean()) StartIdentityMailClient();
  if (OnUpdateStatus) OnUpdateStatus();
  HangUpIfSet();
}

void TDM::RunMailClientExecute() {
  ProcessDeletedBox();
  StartIdentityMailClient();
  if (OnUpdateStatus) OnUpdateStatus();
}

bool TDM::StartIdentityMailClient() {
  if (cdsIdentities.IsEmpty()) return true;
  const std::string entry = cdsIdentities.FieldByName("mailclient")->AsString();
  if (MailClientArguments(entry).empty()) return true;
  if (StartMailClient(entry)) return true;
  Message("Error_running_mail_client", "Error running mail client");
  return false;
}

void TDM::ProcessDeletedBox() {
  if (MailClientCheck()) return;
  if (OnTrayAnimation) OnTrayAnimation(taProcess);
  if (StatusForm) {
    StatusForm->Show();
    StatusForm->ClearLog();
  }
  int line = -1;
  LogLine(line, Tr("Sending_header_of_Message", "Sending header of the message"));
  bool noticesSent = false;
  try {
    noticesSent = SendFilteredHeaders();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Header notices: %s\n", e.what());
  }
  LogStatus(line, noticesSent ? Tr("Done", "Done") : Tr("Error", "Error"));

  std::map<int, TCycleAccount> accounts;
  for (auto& a : CycleAccounts(false)) accounts[a.Id] = std::move(a);
  // The rows in the box's current order, by their own ids (deleting moves the cursor).
  std::vector<std::int64_t> rows;
  for (cdsDelBox.First(); !cdsDelBox.Eof(); cdsDelBox.Next()) rows.push_back(cdsDelBox.FieldByName("id")->AsInteger());

  int current = -1;
  bool loggedIn = false;
  std::unique_ptr<TPOP3Send> reader;
  std::map<std::string, int> numbers;  // server id -> number of this session
  for (std::int64_t rowId : rows) {
    try {
      if (!cdsDelBox.Locate("id", {vcl::TVariant(rowId)})) continue;
      const int accountId = static_cast<int>(cdsDelBox.FieldByName("idaccount")->AsInteger());
      auto found = accounts.find(accountId);
      if (accountId != current) {
        if (current != -1) {
          LogLine(line, Tr("Logout_Message", "Logout"));
          if (reader && loggedIn) reader->Logout();
          reader.reset();
        }
        current = accountId;
        loggedIn = false;
        numbers.clear();
        if (found != accounts.end()) {
          reader = found->second.Reader(0);
          LogLine(line, Tr("Login_Message", "Login") + " " + found->second.Login);
          loggedIn = reader && reader->Login();
          LogStatus(line, loggedIn ? Tr("Ok", "Ok") : Tr("Error", "Error"));
          if (loggedIn && reader->Uidl(0)) numbers = ParseIdListing(Lines(reader->FullResult));
        }
      }
      LogLine(line, Tr("Retrieving_account_statistics", "Retrieving account statistics"));
      LogStatus(line, loggedIn && reader->Stat() ? Tr("Ok", "Ok") : Tr("Error", "Error"));

      int number = static_cast<int>(cdsDelBox.FieldByName("messagenum")->AsInteger());
      std::string text = Tr("Deleting_message", "Deleting message #<%msgnum> from account \"<%account>\"");
      text = ReplaceAllText(text, "<%msgnum>", std::to_string(number), true);
      int deleting = -1;
      LogLine(deleting, ReplaceAllText(text, "<%account>", found != accounts.end() ? found->second.Description : "", true));
      // The message that still carries the row's id; none when it is gone.
      const std::string uidl = cdsDelBox.FieldByName("uidl")->AsString();
      if (!uidl.empty()) {
        auto n = numbers.find(uidl);
        number = n == numbers.end() ? 0 : n->second;
      }
      if (!loggedIn || number <= 0) {
        LogStatus(deleting, Tr("Error", "Error"));
        continue;
      }
      if (cdsDelBox.FieldByName("idaction")->AsInteger() == 3) {
        int bounce = -1;
        LogLine(bounce, Tr("Sending_Error_Message", "Sending error message"));
        if (reader->Retr(number)) {
          BounceMessageText = reader->FullResult.Text();
          BounceAccountId = accountId;
          cdsAccounts.Locate("id", {vcl::TVariant(std::int64_t{accountId})});
          try {
            if (OnSendBounce) OnSendBounce();
            LogStatus(bounce, Tr("Done", "Done"));
          } catch (const std::exception& e) {
            std::fprintf(stderr, "Bounce: %s\n", e.what());
            LogStatus(bounce, Tr("Error", "Error"));
          }
          BounceMessageText.clear();
          // The hook may have moved the box.
          cdsDelBox.Locate("id", {vcl::TVariant(rowId)});
        } else {
          LogStatus(bounce, Tr("jnkComplaint.RetriveMessageError", "Retrive message error"));
        }
      }
      if (reader->Dele(number)) {
        LogStatus(deleting, Tr("Ok", "Ok"));
        if (cdsDelBox.Locate("id", {vcl::TVariant(rowId)})) cdsDelBox.Delete();
      } else {
        LogStatus(deleting, Tr("Error", "Error"));
      }
    } catch (const std::exception& e) {
      // A row that fails in an unforeseen way stays; the next is processed.
      int failed = -1;
      LogLine(failed, Tr("Error", "Error") + ": " + e.what());
    }
  }
  if (reader && loggedIn) {
    LogLine(line, Tr("Logout_Message", "Logout"));
    reader->Logout();
  }
  if (StatusForm) StatusForm->Hide();
  if (OnTrayAnimation) OnTrayAnimation(taStill);
}

bool TDM::SendFilteredHeaders() {
  // Dial only when not dialled already (then hang up what was dialled here).
  const bool dialHere = DialupHandle == 0;
  if (dialHere) DialUp();
  std::map<int, TCycleAccount> accounts;
  for (auto& a : CycleAccounts(false)) accounts[a.Id] = std::move(a);
  struct TNotice {
    int Account;
    std::string From, Subject, To, Header;
  };
  std::vector<TNotice> notices;
  auto mark = cdsDelBox.GetBookmark();
  for (cdsDelBox.First(); !cdsDelBox.Eof(); cdsDelBox.Next()) {
    if (cdsDelBox.FieldByName("idaction")->AsInteger() != 4) continue;
    notices.push_back({static_cast<int>(cdsDelBox.FieldByName("idaccount")->AsInteger()), cdsDelBox.FieldByName("from")->AsString(),
                       cdsDelBox.FieldByName("subject")->AsString(), cdsDelBox.FieldByName("to")->AsString(),
                       cdsDelBox.FieldByName("header")->AsString()});
  }
  if (cdsDelBox.BookmarkValid(mark)) cdsDelBox.GotoBookmark(mark);

  const std::string token = notices.empty() ? "" : NoticeToken();
  bool allSent = true;
  net::TSMTPClient smtp;
  int smtpAccount = -1;
  bool smtpReady = false;
  for (const TNotice& n : notices) {
    auto found = accounts.find(n.Account);
    if (found == accounts.end() || !IsPlainAddress(found->second.Email)) {
      allSent = false;
      continue;
    }
    const TCycleAccount& account = found->second;
    const std::vector<std::string> lines = HeaderNotice(n.From, n.Subject, n.To, token, n.Header);
    // A sender that is no plain address goes as the null path.
    std::string sender = GetEmailAddr(n.From);
    if (!IsPlainAddress(sender)) sender.clear();
    if (Misc.BuiltSMTPServer) {
      try {
        TslSender s;
        s.From = sender;
        s.ToList.Add(account.Email);
        vcl::TStringList body;
        for (const auto& l : lines) body.Add(l);
        for (const auto& r : s.Send(body)) allSent = allSent && r.Taken;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Header notice: %s\n", e.what());
        allSent = false;
      }
      continue;
    }
    if (account.SmtpHost.empty()) {
      allSent = false;
      continue;
    }
    // One connection per account, to that account's server.
    if (smtpAccount != account.Id) {
      if (smtp.Connected()) smtp.Quit();
      smtpAccount = account.Id;
      smtpReady = smtp.Connect(account.SmtpHost, account.SmtpPort, 60000) &&
                  (!account.SmtpAuth || smtp.Authenticate(account.SmtpUser, account.SmtpPassword));
      MailClientCheck();
    }
    if (!smtpReady) {
      allSent = false;
      continue;
    }
    if (!(smtp.MailFrom(sender) && smtp.RcptTo(account.Email) && smtp.Data(Join(lines, "\r\n")))) {
      allSent = false;
      smtp.Reset();
    }
  }
  if (smtp.Connected()) smtp.Quit();
  if (dialHere) HangUpIfSet();
  return allSent;
}

// ---- timer ----------------------------------------------------------------------------------

void TDM::SetupTimer() {
  if (!fTimer) {
    fTimer = std::make_unique<vcl::TTimer>(nullptr);
    fTimer->SetEnabled(false);
    fTimer->SetOnTimer([this](vcl::TObject*) { TimerTimer(); });
  }
  const std::int64_t interval = TimerInterval();
  fTimer->SetEnabled(false);
  if (interval > 0 && interval <= 0x7fffffff) fTimer->SetInterval(static_cast<unsigned>(interval));
  fTimer->SetEnabled(TimerRunning() && interval <= 0x7fffffff);
}

void TDM::TimerTimer() {
  if (!fIdle) return;
  const std::string sound = fFolder + "notify.wav";
  if (OnPlaySound)
    OnPlaySound(sound);
  else
    PlayWaveFile(sound);
  ReceiveIdentityMail.Execute();
  WaitForReceive();
  // Disabled (and so doing nothing) while the deleted box is empty.
  ProcessMail.Update();
  ProcessMail.Execute();
}

// ---- retrieve body --------------------------------------------------------------------------

void TDM::RetrieveBodyExecute() { RetrieveBodyOf(cdsInBox, true); }
void TDM::DelRetrieveBodyExecute() { RetrieveBodyOf(cdsDelBox, false); }

void TDM::RetrieveBodyOf(vcl::TClientDataSet& box, bool dial) {
  if (box.IsEmpty()) return;
  if (dial) DialUp();
  const int accountId = static_cast<int>(box.FieldByName("idaccount")->AsInteger());
  std::unique_ptr<TPOP3Send> reader;
  for (const auto& a : CycleAccounts(false))
    if (a.Id == accountId) reader = a.Reader(0);
  bool done = false;
  if (reader && reader->Login()) {
    int number = static_cast<int>(box.FieldByName("messagenum")->AsInteger());
    const std::string uidl = box.FieldByName("uidl")->AsString();
    if (!uidl.empty()) {
      std::map<std::string, int> numbers;
      if (reader->Uidl(0)) numbers = ParseIdListing(Lines(reader->FullResult));
      auto n = numbers.find(uidl);
      number = n == numbers.end() ? 0 : n->second;
    }
    if (number > 0 && reader->Retr(number)) {
      const std::string message = reader->FullResult.Text();
      std::string text;
      TMessaging::DecodeTextPart(message, text);
      box.Edit();
      box.FieldByName("header")->SetAsString(Join(Lines(*TMessaging::DecodeLines(message)), "\r\n") + "\n\r" + text);
      box.Post();
      done = true;
    }
  }
  if (!done) Message("jnkComplaint.RetriveMessageError", "Retrive message error");
  if (dial) HangUpIfSet();
}

}  // namespace mail
