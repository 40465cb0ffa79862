#include "mail/collector/accountdialogs.h"

#include <mutex>
#include <shared_mutex>

#include "mail/common/clienttables.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/net/mime.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

const TDialogMessage kMailboxInvalid{"AccountForm.Mailbox_value_is_missing",
                                     "Mailbox value is missing or contains invalid characters."};

// Copies a user into another list through its stored form (passwords sealed anew).
void CopyUser(TLocalUser& from, TLocalUser& to) {
  vcl::TMemoryStream stream;
  {
    TPasswordWriteScope plain(TPasswordWrite::Plain);
    from.SaveToStream(stream);
  }
  stream.Seek(0, vcl::TSeekOrigin::soBeginning);
  to.LoadFromStream(stream);
}

std::string FirstConnectionName() {
  if (TConnections* list = Connections(); list && list->Count() > 0) return list->GetItem(0)->Name;
  return "LAN";
}

}  // namespace

bool IsSafeFolderName(std::string_view name) {
  if (vcl::Trim(name).empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

std::string ProposeMailbox(std::string_view fullName) {
  if (fullName.empty()) return {};
  const size_t blank = fullName.rfind(' ');
  std::string box(1, fullName[0]);
  if (blank != std::string_view::npos) box += fullName.substr(blank + 1);
  return box;
}

std::string ProposeMessageFolder(std::string_view mailbox) {
  return ProgramFolder() + "MailDB/" + std::string(mailbox) + "/";
}

bool LoadAccountEditor(std::string_view mailbox, TAccountEditorValues& values) {
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  const TLocalUser* user = LocalUsers().FindByMailbox(mailbox);
  if (!user) return false;
  values.NewMode = false;
  values.EditMailbox = user->Mailbox();
  values.FullName = user->RealName();
  values.Mailbox = user->Mailbox();
  values.MessageFolder = user->MailBox().Folder();
  values.Password = user->Password();
  values.SaveFiltered = user->MailBox().SaveFiltered;
  values.Accounts.clear();
  for (int i = 0; i < user->Accounts().Count(); ++i) {
    const TAccount* a = user->Accounts().GetItem(i);
    values.Accounts.push_back({a->Server, a->Login, a->Password(), a->Enabled, a->Connection, a->Port, a->MaxSize});
  }
  return true;
}

std::optional<TDialogMessage> SaveAccountEditor(const TAccountEditorValues& v) {
  const std::string mailbox = vcl::Trim(v.Mailbox);
  const std::string folder = vcl::Trim(v.MessageFolder);
  if (!IsSafeFolderName(mailbox)) return kMailboxInvalid;
  // Nobody may log in to a mailbox without a password.
  if (vcl::Trim(v.Password).empty()) return TDialogMessage{"AccountForm.Password_missing", "The password is missing."};
  {
    std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
    if (v.NewMode && LocalUsers().FindByMailbox(mailbox))
      return TDialogMessage{"AccountForm.Mailbox_already_in_use", "Mailbox and/or real name is already in use."};
    vcl::ForceDirectories(ProgramFolder() + "MailDB", vcl::TFileAccess::Private);
    if (folder.empty() || !vcl::ForceDirectories(ResolveStoredPath(folder), vcl::TFileAccess::Private))
      return TDialogMessage{"AccountForm.Mail_directory_invalid", "Mail directory is missing or invalid."};
    TLocalUser* user = v.NewMode ? nullptr : LocalUsers().FindByMailbox(v.EditMailbox);
    if (!user) user = LocalUsers().AddItem();
    user->SetRealName(v.FullName);
    user->SetPassword(v.Password);
    user->MailBox().SetFolder(folder);
    user->MailBox().SaveFiltered = v.SaveFiltered;
    user->SetMailbox(mailbox);
    user->Accounts().Clear();
    for (const TAccountLine& line : v.Accounts) {
      TAccount* a = user->Accounts().AddItem();
      a->Server = line.Server;
      a->Login = line.Login;
      a->SetPassword(line.Password);
      a->Enabled = line.Enabled;
      a->Connection = line.Connection;
      a->Port = line.Port;
      a->MaxSize = line.MaxSize;
    }
  }
  SaveLocalUsers();
  return std::nullopt;
}

std::optional<TDialogMessage> CheckNewPassword(std::string_view password, std::string_view confirm) {
  if (password != confirm) return TDialogMessage{"Password_not_match", "The password do not match !"};
  return std::nullopt;
}

void ExportUsers(const std::string& path, bool withPasswords) {
  TPasswordWriteScope how(withPasswords ? TPasswordWrite::Plain : TPasswordWrite::Omitted);
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  LocalUsers().SaveToFile(path);
}

int ImportUsers(const std::string& path, std::string& error) {
  TLocalUsers loaded;
  const TMfdLoadResult r = loaded.LoadFromFile(path);
  if (!r.ok()) {
    error = r.error;
    return 0;
  }
  std::vector<std::string> refused;
  int added = 0;
  {
    std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
    for (int i = 0; i < loaded.Count(); ++i) {
      if (!IsSafeFolderName(loaded.GetItem(i)->Mailbox())) {
        refused.push_back(loaded.GetItem(i)->Mailbox());
        continue;
      }
      CopyUser(*loaded.GetItem(i), *LocalUsers().AddItem());
      ++added;
    }
  }
  if (!refused.empty()) error = kMailboxInvalid.Text;
  if (added > 0) SaveLocalUsers();
  return added;
}

TClientImport ImportFromClient(const std::string& clientFolder) {
  TClientImport result;
  std::string folder = clientFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!vcl::FileExists(folder + "accounts.dat") || !vcl::FileExists(folder + "identities.dat")) return result;
  vcl::TClientDataSet identities(nullptr), accounts(nullptr);
  DefineIdentitiesTable(identities);
  identities.FileName = folder + "identities.dat";
  DefineAccountsTable(accounts);
  accounts.FileName = folder + "accounts.dat";
  if (!LoadTableFile(identities, true, TDataFileRepair::Keep) || !LoadTableFile(accounts, true, TDataFileRepair::Keep))
    return result;
  result.Found = true;
  const std::string connection = FirstConnectionName();
  {
    std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
    for (identities.First(); !identities.Eof(); identities.Next()) {
      const std::string name = identities.FieldByName("username")->AsString();
      if (!IsSafeFolderName(name)) {
        result.Refused.push_back(name);
        continue;
      }
      TLocalUser* user = LocalUsers().AddItem();
      user->SetRealName(name);
      user->SetMailbox(name);
      const std::string stored = identities.FieldByName("password")->AsString();
      if (!stored.empty()) user->SetPassword(OpenAnyStoredPassword(stored, name));
      const std::string box = ProposeMessageFolder(vcl::Trim(name));
      vcl::ForceDirectories(box, vcl::TFileAccess::Private);
      user->MailBox().SetFolder(box);
      ++result.Users;
      const int id = identities.FieldByName("id")->AsInteger();
      for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        if (accounts.FieldByName("identity")->AsInteger() != id) continue;
        TAccount* a = user->Accounts().AddItem();
        a->Server = accounts.FieldByName("host")->AsString();
        a->Login = accounts.FieldByName("login")->AsString();
        const std::string pw = accounts.FieldByName("password")->AsString();
        if (!pw.empty()) a->SetPassword(OpenAnyStoredPassword(pw, a->Login));
        a->Port = accounts.FieldByName("port")->AsInteger();
        a->Enabled = true;
        a->Connection = connection;
        ++result.Accounts;
      }
    }
  }
  SaveLocalUsers();
  return result;
}

std::string LocalDateText(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

std::vector<TDeletedMail> ListDeletedMail(const TLocalUser& user) {
  std::vector<TDeletedMail> list;
  const std::string folder = user.MailBox().Path() + "Deleted/";
  for (const std::string& name : vcl::FindFiles(folder, "*.msg")) {
    TDeletedMail m;
    m.Path = folder + name;
    std::string text;
    net::TMimeReader reader;
    if (vcl::ReadFileBytes(m.Path, text) && reader.Parse(text)) {
      m.Attachment = reader.MultipartKind() == "mixed";
      std::time_t t = 0;
      if (net::ParseMailDate(reader.Header("Date"), t)) m.Date = LocalDateText(t);
      m.From = reader.Header("From");
      m.Subject = reader.Header("Subject");
    }
    list.push_back(std::move(m));
  }
  return list;
}

bool MoveToInBox(TLocalUser& user, const std::string& path) {
  std::string text;
  if (!vcl::ReadFileBytes(path, text)) return false;
  if (!user.MailBox().StoreMessage(text, false)) return false;
  return vcl::DeleteFile(path);
}

std::optional<std::string> CreateNewFolder(const std::string& remembered, std::string_view name) {
  std::string path = remembered;
  if (path.empty() || path.back() != '/') path += '/';
  path += std::string(name);
  if (!vcl::ForceDirectories(path)) return std::nullopt;
  return path;
}

}  // namespace mail
