#include "mail/client/datamodule.h"

#include <cstdio>

#include "mail/client/mailcycle.h"
#include "platform/vcl/stdctrls.h"
#include "mail/common/clienttables.h"
#include "mail/common/codedecode.h"
#include "mail/common/storedsecret.h"
#include "platform/vcl/inifiles.h"

namespace mail {

using vcl::TClientDataSet;
using vcl::TDataSet;
using vcl::TFieldType;
using vcl::TVariant;

namespace {

const std::vector<std::pair<std::string, std::string>> kIdentityPasswords = {{"password", "username"}};
const std::vector<std::pair<std::string, std::string>> kAccountPasswords = {{"password", "login"},
                                                                             {"SMTPPassword", "SMTPUsername"}};

int PlainLimit(const std::string& table, const std::string& field) {
  if (table == "identities") return kIdentityPasswordChars;
  return field == "SMTPPassword" ? kSmtpPasswordChars : kAccountPasswordChars;
}

// The sealed form of a password of at most `limit` characters; EDatabaseError for a longer one.
std::string SealWithin(std::string_view plain, int limit) {
  if (vcl::LeftChars(plain, static_cast<size_t>(limit)).size() < plain.size())
    throw vcl::EDatabaseError("The password is longer than " + std::to_string(limit) + " characters");
  return SealStoredPassword(plain);
}

}  // namespace

TDM::TDM(std::string folder, TMessageEvent onMessage, TTranslateEvent translate)
    : OnMessage(std::move(onMessage)), Translate(std::move(translate)), fFolder(std::move(folder)) {
  // 1. misc.ini
  vcl::TIniFile ini(fFolder + "misc.ini");
  Misc.Minuts = ini.ReadString("timer", "minuts", "05");
  Misc.Hours = ini.ReadString("timer", "hours", "00");
  Misc.TimerEnabled = ini.ReadBool("timer", "enable", false);
  Misc.ShowRetrForm = ini.ReadBool("Misc", "ShowRetrForm", true);
  Misc.HangUp = ini.ReadBool("Misc", "HangUp", false);
  Misc.BuiltSMTPServer = ini.ReadBool("Misc", "BuiltSMTPServer", true);
  Misc.StartUp = ini.ReadBool("Misc", "StartUp", false);
  Misc.CheckAttchment = ini.ReadBool("Misc", "CheckAttchment", false);
  Misc.DialupEnabled = ini.ReadBool("Dialup", "Enabled", false);
  Misc.DialupConnection = ini.ReadString("Dialup", "Connection", "");
  HttpDavEndpoint = ini.ReadString("Services", "HttpDavEndpoint", "");
  AolHost = ini.ReadString("Services", "AolHost", "");

  // 2. state
  fIdle = true;
  LoginRefused = true;

  // 3. the two lists, not checked; a file that does not load is set aside
  DefineNameListTable(cdsFriends);
  DefineNameListTable(cdsBlackList);
  cdsFriends.FileName = fFolder + "friends.dat";
  cdsBlackList.FileName = fFolder + "blacklist.dat";
  LoadList(cdsFriends);
  LoadList(cdsBlackList);
  dsFriends.SetDataSet(&cdsFriends);
  dsBlackList.SetDataSet(&cdsBlackList);

  // 4. identities and accounts, checked
  DefineIdentitiesTable(cdsIdentities);
  cdsIdentities.FileName = fFolder + "identities.dat";
  DefineAccountsTable(cdsAccounts);
  cdsAccounts.FileName = fFolder + "accounts.dat";
  dsIdentities.SetDataSet(&cdsIdentities);
  cdsAccounts.SetIndexFieldNames("identity");
  cdsAccounts.SetMasterSource(&dsIdentities);
  cdsAccounts.SetMasterFields("id");
  for (TClientDataSet* t : {&cdsIdentities, &cdsAccounts}) LoadTableFile(*t, true, TDataFileRepair::SetAside);
  cdsIdentities.SetIndexName("id");
  dsAccounts.SetDataSet(&cdsAccounts);

  // Handlers
  auto keepKeys = [this](const std::vector<std::pair<std::string, std::string>>& fields) {
    return [this, fields](TDataSet* t) {
      fOldKeys.clear();
      for (const auto& [pw, key] : fields) fOldKeys.emplace_back(key, t->FieldByName(key)->AsString());
    };
  };
  cdsIdentities.AfterEdit = keepKeys(kIdentityPasswords);
  cdsAccounts.AfterEdit = keepKeys(kAccountPasswords);
  cdsIdentities.AfterInsert = [this](TDataSet*) { fOldKeys.clear(); };
  cdsIdentities.BeforePost = [this](TDataSet* t) { SealRowPasswords(*t, kIdentityPasswords, false); };
  cdsAccounts.BeforePost = [this](TDataSet* t) { SealRowPasswords(*t, kAccountPasswords, false); };
  cdsAccounts.AfterInsert = [this](TDataSet* t) {
    fOldKeys.clear();
    t->FieldByName("proto")->SetAsString("POP3");
    t->FieldByName("authtype")->SetAsString("Login");
  };
  cdsAccounts.OnPostError = [this](TDataSet*, const vcl::EDatabaseError& e) {
    if (std::string(e.what()).find("must have a value") != std::string::npos)
      Message("AccountError", "Please fill in all required fields !");
    else
      Message("AccountError", e.what());
    return true;  // the row stays in edit
  };
  auto refuseEmpty = [this](const char* key) {
    return [this, key](TDataSet* t) {
      if (vcl::Trim(t->FieldByName("name")->AsString()).empty()) {
        Message(key, "Please enter value!");
        throw vcl::EAbort();
      }
    };
  };
  cdsFriends.BeforePost = refuseEmpty("FriendsFrame.EmptyQuestion");
  cdsBlackList.BeforePost = refuseEmpty("BlackListFrame.EmptyQuestion");
  for (TClientDataSet* t : {&cdsIdentities, &cdsAccounts, &cdsFriends, &cdsBlackList}) {
    t->AfterPost = [this, t](TDataSet*) { WriteTable(*t); };
    t->AfterDelete = [this, t](TDataSet*) { WriteTable(*t); };
  }

  // 5. boxes
  DefineBoxes();

  // 6. passwords of older forms are sealed
  SealPasswords(cdsIdentities, kIdentityPasswords);
  {
    // every account, not only the current identity's
    cdsAccounts.SetMasterSource(nullptr);
    SealPasswords(cdsAccounts, kAccountPasswords);
    cdsAccounts.SetMasterSource(&dsIdentities);
  }

  InitCycle();

  // 7. auto login
  AutoLoginFound = false;
  for (cdsIdentities.First(); !cdsIdentities.Eof(); cdsIdentities.Next())
    if (cdsIdentities.FieldByName("AutoLogin")->AsBoolean()) {
      AutoLoginFound = true;
      break;
    }
  if (!AutoLoginFound) cdsIdentities.First();
}

TDM::~TDM() {
  WaitForReceive();
  for (TClientDataSet* t : {&cdsAccounts, &cdsIdentities, &cdsFriends, &cdsBlackList}) {
    try {
      if (t->State() != vcl::TDataSetState::dsBrowse) t->Cancel();
      t->Close();
    } catch (const vcl::Exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  cdsAccounts.SetMasterSource(nullptr);
}

void TDM::LoadList(TClientDataSet& t) { LoadTableFile(t, false, TDataFileRepair::SetAside); }

bool TDM::CheckDataFile(TClientDataSet& table) { return mail::CheckDataFile(table, TDataFileRepair::SetAside); }

void TDM::WriteTable(TClientDataSet& t) {
  t.MergeChangeLog();
  t.SaveToFile(t.FileName);
}

void TDM::DefineBoxes() {
  for (TClientDataSet* box : {&cdsInBox, &cdsDelBox}) {
    bool del = box == &cdsDelBox;
    box->FieldDefs = {{"id", TFieldType::ftAutoInc, 0, false, ""},
                      {"Selected", TFieldType::ftBoolean, 0, false, del ? "" : "False"},
                      {"attachment", TFieldType::ftBoolean, 0, false, ""},
                      {"from", TFieldType::ftString, 100, false, ""},
                      {"to", TFieldType::ftString, 100, false, ""},
                      {"subject", TFieldType::ftString, 100, false, ""},
                      {"size", TFieldType::ftInteger, 0, false, ""},
                      {"date", TFieldType::ftDateTime, 0, false, ""},
                      {"organization", TFieldType::ftString, 100, false, ""},
                      {"idaction", TFieldType::ftInteger, 0, false, del ? "0" : ""},
                      {"idaccount", TFieldType::ftInteger, 0, false, ""},
                      {"messagenum", TFieldType::ftInteger, 0, false, ""},
                      {"header", TFieldType::ftMemo, 0, false, ""}};
    if (del) box->FieldDefs.push_back({"Prichina", TFieldType::ftString, 100, false, ""});
    // The message's id on its server (POP3 UIDL, IMAP UID), by which processing finds it again.
    box->FieldDefs.push_back({"uidl", TFieldType::ftString, 200, false, ""});
    std::vector<std::string> shown = {"id", "attachment", "from", "to", "subject", "size", "date", "organization", "Selected"};
    if (del) {
      shown.push_back("Prichina");
      shown.push_back("idaction");
    }
    box->IndexDefs.clear();
    for (const auto& f : shown) {
      box->IndexDefs.push_back({f + "_asc", f, 0});
      box->IndexDefs.push_back({f + "_desc", f, vcl::ixDescending});
    }
    box->IndexDefs.push_back({"idaccount", "idaccount", 0});
    box->CreateDataSet();
    box->SetIndexName("id_asc");
  }
}

void TDM::SetIdle(bool idle) {
  if (idle && !fIdle) fStopRequested = true;
  if (!idle) fStopRequested = false;
  fIdle = idle;
}

std::int64_t TDM::TimerInterval() const {
  return static_cast<std::int64_t>(vcl::StrToIntDef(Misc.Minuts, 0)) * 60000 +
         static_cast<std::int64_t>(vcl::StrToIntDef(Misc.Hours, 0)) * 3600000;
}

// ---- list rules ----------------------------------------------------------------------------

bool TDM::IsFriend(std::string_view fromHeader) const {
  std::string address;
  std::size_t lt = fromHeader.find('<');
  std::size_t gt = lt == std::string_view::npos ? std::string_view::npos : fromHeader.find('>', lt + 1);
  if (lt != std::string_view::npos && gt != std::string_view::npos) address = vcl::Trim(fromHeader.substr(lt + 1, gt - lt - 1));
  else address = vcl::Trim(fromHeader);
  if (address.empty()) return false;
  return !IsNewForList(cdsFriends, address);
}

bool TDM::IsNewForList(const TClientDataSet& list, std::string_view address) const {
  auto& l = const_cast<TClientDataSet&>(list);
  auto mark = l.GetBookmark();
  bool found = false;
  for (l.First(); !l.Eof() && !found; l.Next()) found = vcl::SameText(l.FieldByName("name")->AsString(), address);
  if (l.BookmarkValid(mark)) l.GotoBookmark(mark);
  return !found;
}

bool TDM::IsBlackListed(std::string_view address) const {
  std::string upper = vcl::UpperCase(address);
  auto& l = const_cast<TClientDataSet&>(cdsBlackList);
  auto mark = l.GetBookmark();
  bool found = false;
  for (l.First(); !l.Eof() && !found; l.Next()) {
    if (l.FieldByName("name")->IsNull()) continue;
    found = upper.find(vcl::UpperCase(l.FieldByName("name")->AsString())) != std::string::npos;
  }
  if (l.BookmarkValid(mark)) l.GotoBookmark(mark);
  return found;
}

// ---- account and list actions --------------------------------------------------------------

void TDM::AddAccount() {
  cdsAccounts.Append();
  cdsAccounts.FieldByName("port")->SetAsInteger(110);
  cdsAccounts.FieldByName("authtype")->SetAsString("Login");
  cdsAccounts.FieldByName("description")->SetAsString(Tr("NewAccountName", "<New account>"));
}

void TDM::DeleteAccount() {
  if (DeleteAccountEnabled()) cdsAccounts.Delete();
}

bool TDM::ApplyAccEnabled() const {
  return cdsAccounts.State() == vcl::TDataSetState::dsEdit || cdsAccounts.State() == vcl::TDataSetState::dsInsert;
}

void TDM::ApplyAcc() {
  if (!ApplyAccEnabled()) return;
  std::string proto = cdsAccounts.FieldByName("proto")->AsString();
  if (proto == "HOTM") cdsAccounts.FieldByName("host")->SetAsString(HttpDavEndpoint);
  if (proto == "AOL") cdsAccounts.FieldByName("host")->SetAsString(AolHost);
  cdsAccounts.Post();  // the passwords are sealed on the way
}

void TDM::AddFriends() { cdsFriends.Append(); }
void TDM::AddBlackList() { cdsBlackList.Append(); }
void TDM::FriendsRemove() {
  if (!cdsFriends.IsEmpty()) cdsFriends.Delete();
}
void TDM::BlackListRemove() {
  if (!cdsBlackList.IsEmpty()) cdsBlackList.Delete();
}

// ---- passwords -----------------------------------------------------------------------------

void TDM::SealRowPasswords(TDataSet& t, const std::vector<std::pair<std::string, std::string>>& fields, bool) {
  std::string table = &t == &cdsIdentities ? "identities" : "accounts";
  for (const auto& [pw, key] : fields) {
    std::string stored = t.FieldByName(pw)->AsString();
    if (stored.empty() || IsSealedPassword(stored)) continue;
    // A coded value is keyed by the user name it was stored with, even when that was just changed.
    std::string keyText = t.FieldByName(key)->AsString();
    for (const auto& [k, v] : fOldKeys)
      if (k == key) keyText = v;
    t.FieldByName(pw)->SetAsString(SealWithin(OpenAnyStoredPassword(stored, keyText), PlainLimit(table, pw)));
  }
}

void TDM::SealPasswords(TDataSet& t, const std::vector<std::pair<std::string, std::string>>& fields) {
  for (t.First(); !t.Eof(); t.Next()) {
    bool older = false;
    for (const auto& [pw, key] : fields) {
      std::string stored = t.FieldByName(pw)->AsString();
      older = older || (!vcl::Trim(stored).empty() && !IsSealedPassword(stored));
    }
    if (!older) continue;
    try {
      t.Edit();
      t.Post();
    } catch (const vcl::Exception& e) {
      // Too long to seal: left as stored, so nothing is lost.
      t.Cancel();
      std::fprintf(stderr, "A stored password was left as it is: %s\n", e.what());
    }
  }
}

std::string TDM::PlainPassword(const TDataSet& table, std::string_view passwordField, std::string_view keyField) const {
  return OpenAnyStoredPassword(table.FieldByName(passwordField)->AsString(), table.FieldByName(keyField)->AsString());
}

// ---- identities ----------------------------------------------------------------------------

bool TDM::CheckIdentityPassword(std::string_view typed) const {
  if (cdsIdentities.IsEmpty()) return false;
  return PlainPassword(cdsIdentities, "password", "username") == typed;
}

void TDM::NewIdentity(std::string_view name, std::string_view password) {
  cdsIdentities.Append();
  cdsIdentities.FieldByName("username")->SetAsString(name);
  if (!vcl::Trim(password).empty())
    cdsIdentities.FieldByName("password")->SetAsString(SealWithin(password, kIdentityPasswordChars));
  cdsIdentities.Post();
}

void TDM::DeleteIdentity() {
  if (cdsIdentities.IsEmpty()) return;
  // The accounts shown are the identity's own (master-detail): delete them first.
  while (!cdsAccounts.IsEmpty()) {
    cdsAccounts.First();
    cdsAccounts.Delete();
  }
  cdsIdentities.Delete();
}

bool TDM::DefaultIdentityEnabled() const {
  return !cdsIdentities.IsEmpty() && !cdsIdentities.FieldByName("default")->AsBoolean();
}

void TDM::DefaultIdentity() {
  if (cdsIdentities.IsEmpty()) return;
  auto mark = cdsIdentities.GetBookmark();
  cdsIdentities.SetIndexName("default");
  if (cdsIdentities.Locate("default", {TVariant(std::int64_t{1})})) {
    cdsIdentities.Edit();
    cdsIdentities.FieldByName("default")->SetAsBoolean(false);
    cdsIdentities.Post();
  }
  cdsIdentities.GotoBookmark(mark);
  cdsIdentities.Edit();
  cdsIdentities.FieldByName("default")->SetAsBoolean(true);
  cdsIdentities.Post();
  cdsIdentities.SetIndexName("id");
}

void TDM::AutoLogin() {
  if (cdsIdentities.IsEmpty()) return;
  auto mark = cdsIdentities.GetBookmark();
  bool was = cdsIdentities.FieldByName("AutoLogin")->AsBoolean();
  for (cdsIdentities.First(); !cdsIdentities.Eof(); cdsIdentities.Next()) {
    if (!cdsIdentities.FieldByName("AutoLogin")->AsBoolean()) continue;
    cdsIdentities.Edit();
    cdsIdentities.FieldByName("AutoLogin")->SetAsBoolean(false);
    cdsIdentities.Post();
  }
  cdsIdentities.GotoBookmark(mark);
  cdsIdentities.Edit();
  cdsIdentities.FieldByName("AutoLogin")->SetAsBoolean(!was);
  cdsIdentities.Post();
}

void TDM::ChangePassword(std::string_view password) {
  if (vcl::Trim(password).empty() || cdsIdentities.IsEmpty()) return;
  std::string sealed = SealWithin(password, kIdentityPasswordChars);
  cdsIdentities.Edit();
  cdsIdentities.FieldByName("password")->SetAsString(sealed);
  cdsIdentities.Post();
}

bool TDM::BeginLogin() {
  if (AutoLoginFound) {
    CurrentIdentityId = static_cast<int>(cdsIdentities.FieldByName("id")->AsInteger());
    CurrentIdentityName = cdsIdentities.FieldByName("username")->AsString();
    LoginRefused = false;
    DefaultIdentity();
    return false;
  }
  CurrentIdentityId = -1;
  CurrentIdentityName.clear();
  return true;
}

void TDM::EndLogin(bool ok) {
  if (ok && !cdsIdentities.IsEmpty() && cdsIdentities.FieldByName("id")->AsInteger() > 0) {
    CurrentIdentityId = static_cast<int>(cdsIdentities.FieldByName("id")->AsInteger());
    CurrentIdentityName = cdsIdentities.FieldByName("username")->AsString();
    LoginRefused = false;
  }
  if (!ok) LoginRefused = true;
  if (!LoginRefused) DefaultIdentity();
}

std::string TDM::StatusCaption(std::time_t now) const {
  std::string caption = Tr("JunkguardWindow.Caption", "");
  if (CurrentIdentityId >= 0) caption += "     " + Tr("User", "User:") + " " + CurrentIdentityName;
  char buf[32];
  std::tm tm {};
  localtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%X", &tm);
  caption += "    " + Tr("last_check", "Last check:") + " " + buf;
  return caption;
}

}  // namespace mail
