#include "mail/client/complaints.h"

#include "mail/client/clientutils.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "mail/client/clientutils.h"
#include "mail/client/directdelivery.h"
#include "mail/client/formparts.h"
#include "mail/client/mailreaders.h"
#include "mail/common/filtercore.h"
#include "mail/common/programfolder.h"
#include "platform/net/regexpr.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"

namespace mail {

using namespace vcl;

// ---- texts -------------------------------------------------------------------------------------

const std::vector<std::string>& DefaultAdminText() {
  static const std::vector<std::string> t = {"One of your users is sending SPAM. Take ", "appropriate measures, please."};
  return t;
}

const std::vector<std::string>& DefaultUserText() {
  static const std::vector<std::string> t = {"You have sent the attached unsolicited e-mail to my",
                                             "e-mail account.",
                                             "",
                                             "I do not wish to receive such messages in the ",
                                             "future.",
                                             "Please remove my name from your lists immediately."};
  return t;
}

const std::vector<std::string>& DefaultErrorText() {
  static const std::vector<std::string> t = {
      "From: Mail Delivery Subsystem <MAILER-DAEMON@%POP3>",
      "To: %SPAMER",
      "Subject: Returned mail: User unknown",
      "",
      "",
      "The original message was received at %DATETIME",
      "",
      "   ----- The following addresses had permanent fatal errors -----",
      "<%EMAIL>",
      "",
      "   ----- Transcript of session follows -----",
      "... while talking to %POP3:",
      ">>> RCPT To:<%EMAIL>",
      "<<< 550 <%EMAIL>... User unknown",
      "550 <%EMAIL>... User unknown",
      "",
      "--- Below this line is a copy of the message.",
      "",
      "%MSG"};
  return t;
}

void LoadTemplate(const std::string& fileName, std::string* subject, TStrings& text) {
  const std::string path = ProgramFile(fileName);
  TStringList lines;
  if (std::filesystem::exists(path)) {
    lines.LoadFromFile(path);
    if (subject) *subject = lines.Count() > 0 ? lines[0] : std::string();
    text.Clear();
    for (int i = 1; i < lines.Count(); ++i) text.Add(lines[i]);
    return;
  }
  lines.Add(subject ? *subject : std::string());
  for (int i = 0; i < text.Count(); ++i) lines.Add(text[i]);
  lines.SaveToFile(path);
}

std::string GetEmailAddr(std::string_view from) {
  const size_t lt = from.find('<');
  if (lt == std::string_view::npos) return Trim(from);
  const size_t gt = from.find('>', lt + 1);
  return Trim(from.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
}

std::string HeaderValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool IsEnvelopeAddress(std::string_view address) {
  return !address.empty() && ExtractEmailAddress(address) == address;
}

std::vector<std::string> EmailAddressesIn(std::string_view text) {
  std::vector<std::string> out;
  net::TRegExpr re(kEmailAddressExpression, "mgi-r-s");
  for (bool found = re.Exec(text); found; found = re.ExecNext()) {
    std::string a = re.Match(0);
    if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return SameText(o, a); })) out.push_back(a);
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return out;
}

std::string DateFieldText(const TField& field) {
  if (field.IsNull()) return {};
  // Days since 30 Dec 1899 are days since the epoch plus 25569.
  const double days = field.AsFloat() - 25569.0;
  const std::time_t t = static_cast<std::time_t>(std::llround(days * 86400.0));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// Every occurrence of the placeholder, case ignored.
std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with) {
  const std::string upper = UpperCase(text);
  const std::string key = UpperCase(what);
  std::string out;
  size_t at = 0;
  for (size_t hit = upper.find(key); hit != std::string::npos; hit = upper.find(key, at)) {
    out.append(text.substr(at, hit - at));
    out.append(with);
    at = hit + key.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string FillBounce(std::string_view templ, const TBounceValues& v) {
  std::string s = ReplaceAllNoCase(templ, "%POP3", HeaderValue(v.Pop3));
  s = ReplaceAllNoCase(s, "%SPAMER", HeaderValue(v.Spamer));
  s = ReplaceAllNoCase(s, "%DATETIME", HeaderValue(v.DateTime));
  s = ReplaceAllNoCase(s, "%EMAIL", HeaderValue(v.Email));
  // Last: the message's own text is not searched for placeholders.
  const size_t at = UpperCase(s).find("%MSG");
  if (at == std::string::npos) return s;
  std::string out = s.substr(0, at);
  out += v.Msg;
  out += ReplaceAllNoCase(std::string_view(s).substr(at + 4), "%MSG", v.Msg);
  return out;
}

std::string ComplaintMessage(const std::string& from, const std::vector<std::string>& to, const std::string& subject,
                             const std::string* answeredSubject, const std::string& text, const std::string* answered) {
  std::string toText;
  for (const auto& t : to) toText += (toText.empty() ? "" : ", ") + HeaderValue(t);
  std::string s = HeaderValue(subject);
  if (answeredSubject) s += "(" + HeaderValue(*answeredSubject) + ")";
  std::string m = "From: " + HeaderValue(from) + "\r\nTo: " + toText + "\r\nSubject: " + s + "\r\n\r\n" + text;
  if (answered) m += "\r\n\r\n--- Below this line is a copy of the message.\r\n" + *answered;
  return m;
}

// ---- sending -----------------------------------------------------------------------------------

bool FindAccount(TDM& dm, int id, TAccountInfo& a) {
  TClientDataSet& t = dm.cdsAccounts;
  if (!t.Active()) return false;
  const auto mark = t.GetBookmark();
  const bool found = t.Locate("id", {TVariant(static_cast<std::int64_t>(id))});
  if (found) {
    auto s = [&](const char* f) { return t.FieldByName(f)->AsString(); };
    a.Id = id;
    a.Description = s("description");
    a.Host = s("host");
    a.Port = static_cast<int>(t.FieldByName("port")->AsInteger());
    a.Proto = s("proto");
    a.Login = s("login");
    a.Password = dm.PlainPassword(t, "password", "login");
    a.Email = s("email");
    a.SmtpHost = s("smtp_host");
    a.SmtpPort = static_cast<int>(t.FieldByName("smtp_host_port")->AsInteger());
    a.SmtpUser = s("SMTPUsername");
    a.SmtpPassword = dm.PlainPassword(t, "SMTPPassword", "SMTPUsername");
    a.SmtpAuth = t.FieldByName("SMTPAuth")->AsBoolean();
  }
  if (t.BookmarkValid(mark)) t.GotoBookmark(mark);
  return found;
}

std::unique_ptr<TPOP3Send> AccountReader(const TAccountInfo& account) {
  auto r = CreateMailReader(account.Proto);
  if (!r) return r;
  r->Host = account.Host;
  r->Port = std::to_string(account.Port);
  r->AuthType = 1;
  r->Username = account.Login;
  r->Password = account.Password;
  return r;
}

bool TMailOut::Open(const TAccountInfo& account, int timeoutMs) {
  fError.clear();
  if (fBuiltIn) return true;
  Close();
  if (!fSmtp.Connect(account.SmtpHost, account.SmtpPort, timeoutMs)) {
    fError = fSmtp.LastReply();
    return false;
  }
  if (account.SmtpAuth && !account.SmtpUser.empty() && !fSmtp.Authenticate(account.SmtpUser, account.SmtpPassword)) {
    fError = fSmtp.LastReply();
    fSmtp.Disconnect();
    return false;
  }
  return true;
}

bool TMailOut::Send(const std::string& sender, const std::vector<std::string>& recipients, const std::string& text) {
  fError.clear();
  if (recipients.empty()) {
    fError = "No recipient";
    return false;
  }
  if (!sender.empty() && !IsEnvelopeAddress(sender)) {
    fError = "Bad sender address: " + HeaderValue(sender);
    return false;
  }
  for (const auto& r : recipients)
    if (!IsEnvelopeAddress(r)) {
      fError = "Bad recipient address: " + HeaderValue(r);
      return false;
    }
  if (fBuiltIn) {
    try {
      TslSender s;
      s.From = sender;
      for (const auto& r : recipients) s.ToList.Add(r);
      TMemoryStream m(text);
      for (const auto& result : s.SendStream(m))
        if (!result.Taken) {
          fError = result.Domain + ": " + result.Error;
          return false;
        }
      return true;
    } catch (const std::exception& e) {
      fError = e.what();
      return false;
    }
  }
  if (!fSmtp.Connected()) {
    fError = "Not connected";
    return false;
  }
  bool ok = fSmtp.MailFrom(sender);
  for (size_t i = 0; ok && i < recipients.size(); ++i) ok = fSmtp.RcptTo(recipients[i]);
  ok = ok && fSmtp.Data(text);
  if (!ok) {
    fError = fSmtp.LastReply();
    // A refused envelope is dropped so the session can carry the next message.
    if (fSmtp.Connected()) (void)fSmtp.Reset();
  }
  return ok;
}

void TMailOut::Close() {
  if (!fBuiltIn && fSmtp.Connected()) {
    fSmtp.Quit();
    fSmtp.Disconnect();
  }
}

// ---- the complaint form ------------------------------------------------------------------------

namespace {

TCheckBox* CheckedBox(TComponent* form, TWinControl* parent, const char* name, int x, int y, const char* caption) {
  auto* c = Place<TCheckBox>(form, parent, name, x, y, 200, 20, caption);
  c->SetChecked(true);
  return c;
}

TMemo* Memo(TComponent* form, TWinControl* parent, const char* name, int x, int y, int w, int h, bool readOnly = false) {
  auto* m = Place<TMemo>(form, parent, name, x, y, w, h);
  m->ReadOnly = readOnly;
  return m;
}

std::vector<std::string> CheckedItems(TCheckListBox* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->Items().Count(); ++i)
    if (list->Checked(i)) out.push_back(list->Items()[i]);
  return out;
}

std::string TextOf(TStrings& lines) {
  std::string s;
  for (int i = 0; i < lines.Count(); ++i) s += (i ? "\r\n" : "") + lines[i];
  return s;
}

// The hourglass while it lives.
struct HourGlass {
  HourGlass() { Screen()->SetCursor(crHourGlass); }
  ~HourGlass() { Screen()->SetCursor(crDefault); }
};

}  // namespace

TComplaintForm::TComplaintForm(TComponent* owner, TDM& dm) : TForm(owner), fDM(dm) {
  DialogFrame(this, "jnkComplaint", "Complaint", 520, 470);
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  Check = NewAction(this, ActionList, "Check", "Check", [this] { CheckExecute(); });
  SendAdminComplain = NewAction(this, ActionList, "SendAdminComplain", "Send admin complain", [this] { SendAdminComplainExecute(); });
  SendUserComplain = NewAction(this, ActionList, "SendUserComplain", "Send user complain", [this] { SendUserComplainExecute(); });
  SendErrorMessage = NewAction(this, ActionList, "SendErrorMessage", "Send error message", [this] { SendErrorMessageExecute(); });
  Check->SetEnabled(false);
  SendAdminComplain->SetEnabled(false);
  SendUserComplain->SetEnabled(false);

  PageControl = Place<TPageControl>(this, this, "PageControl", 5, 5, 505, 390);
  auto page = [this](const char* name, const char* caption) {
    auto* p = new TTabSheet(this);
    p->SetName(name);
    p->SetPageControl(PageControl);
    p->SetCaption(caption);
    return p;
  };
  tsAdmin = page("tsAdmin", "Complaint to Admin");
  tsUsers = page("tsUsers", "Complaint to Users");
  tsError = page("tsError", "Send error message");

  // Admin page
  gbAdminMessage = Place<TGroupBox>(this, tsAdmin, "gbAdminMessage", 5, 5, 250, 290, "Complaint message");
  Place<TLabel>(this, gbAdminMessage, "lblAdminSubject", 8, 20, 60, 16, "Subject");
  edAdminSubject = Place<TEdit>(this, gbAdminMessage, "edAdminSubject", 70, 18, 170, 22);
  edAdminSubject->SetText(kComplaintSubject);
  Place<TLabel>(this, gbAdminMessage, "lblAdminText", 8, 46, 60, 16, "Text");
  mmAdminText = Memo(this, gbAdminMessage, "mmAdminText", 8, 64, 232, 120);
  cbAdminAppendSubject = CheckedBox(this, gbAdminMessage, "cbAdminAppendSubject", 8, 190, "Appned original subject");
  cbAdminInclude = CheckedBox(this, gbAdminMessage, "cbAdminInclude", 8, 212, "Include original message");
  Place<TLabel>(this, gbAdminMessage, "lblRoute", 8, 238, 120, 16, "Message route");
  cbRoute = Place<TComboBox>(this, gbAdminMessage, "cbRoute", 8, 256, 150, 24);
  cbRoute->Style_ = TComboBoxStyle::csDropDownList;
  btnCheck = Place<TButton>(this, gbAdminMessage, "btnCheck", 165, 256, 75, 24);
  btnCheck->SetAction(Check);
  gbAdminList = Place<TGroupBox>(this, tsAdmin, "gbAdminList", 260, 5, 230, 140, "Admin email list");
  clbAdmins = Place<TCheckListBox>(this, gbAdminList, "clbAdmins", 8, 20, 214, 110);
  clbAdmins->OnClickCheck = [this](TObject*) { AdminListClickCheck(); };
  gbIPInfo = Place<TGroupBox>(this, tsAdmin, "gbIPInfo", 260, 150, 230, 145, "IP information");
  mmIPInfo = Memo(this, gbIPInfo, "mmIPInfo", 8, 20, 214, 115, true);
  btnSendAdmin = Place<TButton>(this, tsAdmin, "btnSendAdmin", 330, 305, 160, 25);
  btnSendAdmin->SetAction(SendAdminComplain);

  // Users page
  gbUsersList = Place<TGroupBox>(this, tsUsers, "gbUsersList", 5, 5, 230, 290, "Users mail list");
  clbUsers = Place<TCheckListBox>(this, gbUsersList, "clbUsers", 8, 20, 214, 260);
  clbUsers->Sorted = true;
  clbUsers->OnClickCheck = [this](TObject*) { UsersListClickCheck(); };
  gbUserMessage = Place<TGroupBox>(this, tsUsers, "gbUserMessage", 240, 5, 250, 290, "Complaint message");
  Place<TLabel>(this, gbUserMessage, "lblUserSubject", 8, 20, 60, 16, "Subject");
  edUserSubject = Place<TEdit>(this, gbUserMessage, "edUserSubject", 70, 18, 170, 22);
  edUserSubject->SetText(kComplaintSubject);
  Place<TLabel>(this, gbUserMessage, "lblUserText", 8, 46, 60, 16, "Text");
  mmUserText = Memo(this, gbUserMessage, "mmUserText", 8, 64, 232, 160);
  cbUserAppendSubject = CheckedBox(this, gbUserMessage, "cbUserAppendSubject", 8, 232, "Appned original subject");
  cbUserInclude = CheckedBox(this, gbUserMessage, "cbUserInclude", 8, 256, "Include original message");
  btnSendUser = Place<TButton>(this, tsUsers, "btnSendUser", 330, 305, 160, 25);
  btnSendUser->SetAction(SendUserComplain);

  // Error page
  gbError = Place<TGroupBox>(this, tsError, "gbError", 5, 5, 485, 290, "Error message");
  mmError = Memo(this, gbError, "mmError", 8, 20, 469, 260, true);
  btnSendError = Place<TButton>(this, tsError, "btnSendError", 330, 305, 160, 25);
  btnSendError->SetAction(SendErrorMessage);

  btnCancel = Place<TButton>(this, this, "btnCancel", 430, 405, 80, 25, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;

  // Templates: what the files hold, or the defaults written to new files.
  auto load = [](const char* file, TEdit* subjectEdit, TMemo* memo, const std::vector<std::string>& defaults) {
    TStringList text;
    for (const auto& l : defaults) text.Add(l);
    std::string subject = subjectEdit ? subjectEdit->Text() : std::string();
    LoadTemplate(file, subjectEdit ? &subject : nullptr, text);
    if (subjectEdit) subjectEdit->SetText(subject);
    // In one piece: empty lines added one by one at the end would not stay.
    memo->SetText(TextOf(text));
  };
  load(kAdminTemplateFile, edAdminSubject, mmAdminText, DefaultAdminText());
  load(kUserTemplateFile, edUserSubject, mmUserText, DefaultUserText());
  load(kErrorTemplateFile, nullptr, mmError, DefaultErrorText());

  Whois.Hosts = TOutsideHosts::Load();
  OnShow = [this](TObject*) { FormShow(); };
  Translator = new TTranslator(this);
  Translator->SetName("Translator");
  Translator->Loaded();
}

std::string TComplaintForm::Tr(std::string_view key, std::string_view def) const {
  return Translator ? Translator->Translate(key, def) : std::string(def);
}

void TComplaintForm::Error(std::string_view key, std::string_view text) {
  AppMessageBox(Tr(key, text), Tr("jnkComplaint.Error", "Error"), MB_OK | MB_ICONERROR);
}

void TComplaintForm::SetPagesEnabled(bool enabled) {
  for (TTabSheet* p : {tsAdmin, tsUsers, tsError}) p->SetEnabled(enabled);
}

void TComplaintForm::FormShow() {
  PageControl->SetActivePageIndex(0);
  cbRoute->Items().Clear();
  mmIPInfo->Lines().Clear();
  clbAdmins->Items().Clear();
  clbUsers->Items().Clear();
  TStringList found;
  GetPublicAddresses(MessageText, found);
  std::vector<std::string> route(found.begin(), found.end());
  std::sort(route.begin(), route.end());
  route.erase(std::unique(route.begin(), route.end()), route.end());
  for (const auto& a : route) cbRoute->Items().Add(a);
  if (!route.empty()) cbRoute->SetItemIndex(0);
  Check->SetEnabled(!route.empty());
  for (const auto& a : EmailAddressesIn(MessageText)) clbUsers->Items().Add(a);
  SendAdminComplain->SetEnabled(false);
  SendUserComplain->SetEnabled(false);
}

void TComplaintForm::CheckExecute() {
  if (cbRoute->ItemIndex() < 0) return;
  const std::string address = cbRoute->Items()[cbRoute->ItemIndex()];
  SetPagesEnabled(false);
  if (OnDialUp) OnDialUp();
  mmIPInfo->Lines().Clear();
  clbAdmins->Items().Clear();
  TStringList admins;
  std::string reply;
  {
    HourGlass wait;
    WhoisLookup(address, admins, reply, Whois);
  }
  mmIPInfo->Lines().SetText(reply);
  if (reply.empty()) AppMessageBox(Tr("no_complaint", "NO COMPLAINT"), Tr("error", "Error"), MB_OK | MB_ICONERROR);
  for (const auto& a : admins) clbAdmins->Items().Add(a);
  SendAdminComplain->SetEnabled(false);
  if (OnHangUpIfSet) OnHangUpIfSet();
  SetPagesEnabled(true);
}

void TComplaintForm::AdminListClickCheck() { SendAdminComplain->SetEnabled(!CheckedItems(clbAdmins).empty()); }

void TComplaintForm::UsersListClickCheck() { SendUserComplain->SetEnabled(!CheckedItems(clbUsers).empty()); }

bool TComplaintForm::BeginSend(TAccountInfo& account, bool bounce) {
  if (!bounce && OnClientRunningCheck && OnClientRunningCheck()) return false;
  const int id = bounce ? static_cast<int>(fDM.cdsDelBox.FieldByName("idaccount")->AsInteger()) : AccountId;
  const bool found = FindAccount(fDM, id, account);
  if (!fDM.Misc.BuiltSMTPServer && (!found || Trim(account.SmtpHost).empty())) {
    Error("SMTP_Error", "Because of SMTP Server absent (Settings->Accounts) this function is not available");
    return false;
  }
  if (!found) {
    Error("jnkComplaint.SMTPSendError", "SMTP send error");
    return false;
  }
  if (!bounce && MessageText.empty() && !RetrieveMessage()) return false;
  if (bounce && MessageText.empty()) return false;  // nothing retrieved: nothing to answer
  if (OnDialUp) OnDialUp();
  if (bounce && OnClientRunningCheck) (void)OnClientRunningCheck();
  return true;
}

void TComplaintForm::SendComplaint(bool admin) {
  SetPagesEnabled(false);
  TAccountInfo account;
  if (BeginSend(account, false)) {
    const std::string sender = GetEmailAddr(Email.empty() ? account.Email : Email);
    const std::vector<std::string> to = CheckedItems(admin ? clbAdmins : clbUsers);
    TEdit* subject = admin ? edAdminSubject : edUserSubject;
    TMemo* text = admin ? mmAdminText : mmUserText;
    const bool append = (admin ? cbAdminAppendSubject : cbUserAppendSubject)->Checked();
    const bool include = (admin ? cbAdminInclude : cbUserInclude)->Checked();
    const std::string message =
        ComplaintMessage(sender, to, subject->Text(), append ? &Subject : nullptr, TextOf(text->Lines()), include ? &MessageText : nullptr);
    TMailOut out(fDM.Misc.BuiltSMTPServer);
    const bool sent = out.Open(account, 60000) && out.Send(sender, to, message);
    out.Close();
    if (OnHangUpIfSet) OnHangUpIfSet();
    if (sent)
      AppMessageBox(admin ? Tr("jnkComplaint.AdminMessageSent", "Admin message sent.") : Tr("jnkComplaint.UserMessageSent", "User message sent."),
                    Tr("jnkComplaint.Information", "Information"), MB_OK | MB_ICONINFORMATION);
    else
      Error("jnkComplaint.SMTPSendError", "SMTP send error");
  }
  SetPagesEnabled(true);
}

bool TComplaintForm::Bounce(const TAccountInfo& account, const std::string& sender, const std::string& date, bool show) {
  const std::string spamer = GetEmailAddr(sender);
  const std::string text = FillBounce(TextOf(mmError->Lines()), {account.Host, spamer, date, account.Email, MessageText});
  TMailOut out(fDM.Misc.BuiltSMTPServer);
  const bool sent = out.Open(account, 60000) && out.Send("", {spamer}, text);
  out.Close();
  if (OnHangUpIfSet) OnHangUpIfSet();
  if (!show) return sent;
  if (sent)
    AppMessageBox(Tr("jnkComplaint.ErrorMessageSent", "Error message sent."), Tr("jnkComplaint.Information", "Information"),
                  MB_OK | MB_ICONINFORMATION);
  else
    Error("jnkComplaint.SMTPSendError", "SMTP send error");
  return sent;
}

void TComplaintForm::SendErrorMessageExecute() {
  SetPagesEnabled(false);
  TAccountInfo account;
  if (BeginSend(account, false)) Bounce(account, Sender, Date, true);
  SetPagesEnabled(true);
}

bool TComplaintForm::SendBounce() {
  TAccountInfo account;
  if (!fDM.cdsDelBox.Active() || fDM.cdsDelBox.IsEmpty() || !BeginSend(account, true)) return false;
  return Bounce(account, fDM.cdsDelBox.FieldByName("from")->AsString(), DateFieldText(*fDM.cdsDelBox.FieldByName("date")), false);
}

bool TComplaintForm::RetrieveMessage() {
  MessageText.clear();
  TAccountInfo account;
  std::unique_ptr<TPOP3Send> reader;
  if (FindAccount(fDM, AccountId, account)) reader = AccountReader(account);
  if (OnClientRunningCheck) (void)OnClientRunningCheck();
  bool ok = false;
  if (reader && reader->Login()) {
    ok = reader->Retr(MessageNum);
    if (ok) MessageText = reader->FullResult.Text();
    reader->Logout();
  }
  // A message that could not be fetched is not answered with an empty copy.
  if (!ok) Error("jnkComplaint.RetriveMessageError", "Retrive message error");
  return ok;
}

// ---- the batch bounce run ----------------------------------------------------------------------

TStatusErrorMessageSend::TStatusErrorMessageSend(TComponent* owner, TDM& dm) : TForm(owner), fDM(dm) {
  DialogFrame(this, "StatusErrorMessageSend", "Send error messages", 420, 330);
  lblStatus = Place<TLabel>(this, this, "lblStatus", 10, 10, 400, 16, "");
  PageControl = Place<TPageControl>(this, this, "PageControl", 5, 30, 410, 200);
  tsTasks = new TTabSheet(this);
  tsTasks->SetName("tsTasks");
  tsTasks->SetPageControl(PageControl);
  tsTasks->SetCaption("Tasks");
  StatusImages = new TImageList(this);
  StatusImages->SetName("StatusImages");
  lvTasks = Place<TListView>(this, tsTasks, "lvTasks", 0, 0, 400, 170);
  lvTasks->SetViewStyle(TViewStyle::vsReport);
  lvTasks->SmallImages = StatusImages;
  lvTasks->AddColumn("Task").Width = 300;
  lvTasks->AddColumn("Status").Width = 80;
  ProgressBar = Place<TProgressBar>(this, this, "ProgressBar", 5, 240, 410, 18);
  btnAbort = Place<TButton>(this, this, "btnAbort", 240, 270, 80, 25, "Abort");
  btnAbort->OnClick = [this](TObject*) { AbortClick(); };
  btnClose = Place<TButton>(this, this, "btnClose", 330, 270, 80, 25, "Close");
  btnClose->ModalResult = mrOk;
  btnClose->SetEnabled(false);
  OnShow = [this](TObject*) { FormShow(); };
  OnActivate = [this](TObject*) {
    if (fStarted) return;
    fStarted = true;
    Run();
  };
  Translator = new TTranslator(this);
  Translator->SetName("Translator");
  Translator->Loaded();
}

std::string TStatusErrorMessageSend::Tr(std::string_view key, std::string_view def) const {
  return Translator ? Translator->Translate(key, def) : std::string(def);
}

void TStatusErrorMessageSend::FormShow() {
  fAbort = false;
  fStarted = false;
  fRows.clear();
  fGroups.clear();
  lvTasks->Clear();
  btnAbort->SetEnabled(true);
  btnClose->SetEnabled(false);
  TClientDataSet& box = fDM.cdsInBox;
  const std::string order = box.IndexName();
  const auto mark = box.GetBookmark();
  box.DisableControls();
  box.SetIndexName("idaccount");
  const std::string m = "StatusErrorMessageSend.Messages.";
  for (box.First(); !box.Eof(); box.Next()) {
    if (!box.FieldByName("Selected")->AsBoolean()) continue;
    const int id = static_cast<int>(box.FieldByName("idaccount")->AsInteger());
    if (fGroups.empty() || fGroups.back().AccountId != id) {
      fGroups.push_back({id});
      TAccountInfo a;
      FindAccount(fDM, id, a);
      auto add = [this](const std::string& text) { lvTasks->AddItem(text).ImageIndex = -1; };
      add(ReplaceAllNoCase(Tr(m + "Connect2Pop3", "Connect to <Proto> server"), "<Proto>", a.Proto) + "  " + a.Host);
      add(Tr(m + "RetrieveHeaders", "Retrive headers from") + "  " + a.Host);
      add(Tr(m + "Connect2SMTP", "Connecting to SMTP") + "  " + a.SmtpHost);
      add(Tr(m + "SendError", "Send error messages to") + "  " + a.SmtpHost);
    }
    fRows.push_back({box.GetBookmark(), static_cast<int>(fGroups.size()) - 1});
  }
  box.SetIndexName(order);
  if (box.BookmarkValid(mark)) box.GotoBookmark(mark);
  box.EnableControls();
  ProgressBar->Min = 0;
  ProgressBar->Max = 2 * SelectedCount();
  ProgressBar->SetPosition(0);
  lvTasks->Refresh();
}

void TStatusErrorMessageSend::SetStatus(int task, TStatusIcon icon) {
  if (task < 0 || task >= static_cast<int>(lvTasks->Items.size())) return;
  static const char* const kKeys[] = {"Run", "Done", "Error"};
  TListItem& item = *lvTasks->Items[static_cast<size_t>(task)];
  item.ImageIndex = icon;
  if (icon == siRun) lblStatus->SetCaption(item.Caption);
  item.SubItems.Insert(0, Tr(std::string("StatusErrorMessageSend.Messages.") + kKeys[icon], kKeys[icon]));
  lvTasks->Refresh();
  Application()->ProcessMessages();
}

void TStatusErrorMessageSend::AbortClick() { fAbort = true; }

void TStatusErrorMessageSend::EnableControls(bool enabled) {
  if (OnEnableControls) OnEnableControls(enabled);
}

void TStatusErrorMessageSend::Finish() {
  btnAbort->SetEnabled(false);
  btnClose->SetEnabled(true);
}

void TStatusErrorMessageSend::Run() {
  Phase1();
  if (!fAbort) Phase2();
  Finish();
}

void TStatusErrorMessageSend::Phase1() {
  EnableControls(false);
  TClientDataSet& box = fDM.cdsInBox;
  std::unique_ptr<TPOP3Send> reader;
  bool loggedIn = false;
  int group = -1;
  for (const TRow& row : fRows) {
    if (fAbort || !box.BookmarkValid(row.Mark)) break;
    if (row.Group != group) {
      if (reader && loggedIn) reader->Logout();
      reader.reset();
      loggedIn = false;
      group = row.Group;
      TAccountInfo a;
      if (FindAccount(fDM, fGroups[static_cast<size_t>(group)].AccountId, a)) reader = AccountReader(a);
      SetStatus(4 * group, siRun);
      loggedIn = reader && reader->Login();
      if (!loggedIn) {
        SetStatus(4 * group, siError);
        break;
      }
      SetStatus(4 * group, siDone);
    }
    SetStatus(4 * group + 1, siRun);
    box.GotoBookmark(row.Mark);
    if (reader->Retr(static_cast<int>(box.FieldByName("messagenum")->AsInteger()))) {
      box.Edit();
      box.FieldByName("header")->SetAsString(reader->FullResult.Text());
      box.Post();
      ProgressBar->StepBy(1);
      SetStatus(4 * group + 1, siDone);
    } else {
      SetStatus(4 * group + 1, siError);
    }
  }
  if (reader && loggedIn) reader->Logout();
  EnableControls(true);
}

void TStatusErrorMessageSend::Phase2() {
  if (OnDialUp) OnDialUp();
  EnableControls(false);
  TClientDataSet& box = fDM.cdsInBox;
  TMailOut out(fDM.Misc.BuiltSMTPServer);
  TStringList lines;
  for (const auto& l : DefaultErrorText()) lines.Add(l);
  LoadTemplate(kErrorTemplateFile, nullptr, lines);
  const std::string templ = TextOf(lines);
  TAccountInfo account;
  int group = -1;
  bool usable = true;
  for (const TRow& row : fRows) {
    if (fAbort || !box.BookmarkValid(row.Mark)) break;
    if (row.Group != group) {
      group = row.Group;
      out.Close();
      usable = FindAccount(fDM, fGroups[static_cast<size_t>(group)].AccountId, account);
      if (!out.BuiltIn()) {
        SetStatus(4 * group + 2, siRun);
        if (!usable || !out.Open(account, 10000)) {
          SetStatus(4 * group + 2, siError);
          break;
        }
        SetStatus(4 * group + 2, siDone);
      }
    }
    SetStatus(4 * group + 3, siRun);
    box.GotoBookmark(row.Mark);
    const std::string spamer = GetEmailAddr(box.FieldByName("from")->AsString());
    const std::string message = box.FieldByName("header")->AsString();
    // A row whose message was not fetched is not answered with an empty copy.
    bool sent = false;
    if (usable && !message.empty())
      sent = out.Send("", {spamer}, FillBounce(templ, {account.Host, spamer, DateFieldText(*box.FieldByName("date")), account.Email, message}));
    SetStatus(4 * group + 3, sent ? siDone : siError);
    ProgressBar->StepBy(1);
  }
  out.Close();
  EnableControls(true);
  if (OnHangUpIfSet) OnHangUpIfSet();
}

void ConnectComplaintForms(TDM& dm, TComplaintForm& complaint, TStatusErrorMessageSend* batch) {
  dm.OnSendBounce = [&dm, &complaint] {
    complaint.MessageText = dm.BounceMessageText;
    complaint.AccountId = dm.BounceAccountId;
    complaint.SendBounce();
  };
  complaint.OnDialUp = [&dm] { dm.DialUp(); };
  complaint.OnHangUpIfSet = [&dm] { dm.HangUpIfSet(); };
  complaint.OnClientRunningCheck = [&complaint] {
    return ClientRunningCheck([&complaint](std::string_view key, std::string_view def) {
      return complaint.Translator ? complaint.Translator->Translate(key, def) : std::string(def);
    });
  };
  if (batch != nullptr) {
    batch->OnDialUp = [&dm] { dm.DialUp(); };
    batch->OnHangUpIfSet = [&dm] { dm.HangUpIfSet(); };
  }
}

}  // namespace mail

