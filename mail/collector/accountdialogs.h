// What the collector's account and mail dialogs decide, apart from their windows: the proposals
// of the account editor, its checks and how it saves a user; export and import of the users
// list; the import of the filter client's identities; the kept filtered mail of a user; and the
// folder dialog's "New Folder".
//
// Everything here runs on the main thread and changes the global users list under its guard.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/collector/localuser.h"

namespace mail {

// A message for an information box: translation key and English text.
struct TDialogMessage {
  std::string Key;
  std::string Text;
};

// A name that may become a folder name: not empty, no "/", "\", "..", control characters.
bool IsSafeFolderName(std::string_view name);
// The first character of the full name followed by everything after its last blank.
std::string ProposeMailbox(std::string_view fullName);
// The program's folder, "MailDB", the mailbox and a final separator.
std::string ProposeMessageFolder(std::string_view mailbox);

// One line of the editor's remote-accounts list.
struct TAccountLine {
  std::string Server, Login, Password;
  bool Enabled = true;
  std::string Connection;
  int Port = 110;
  int MaxSize = 0;  // KB
};

struct TAccountEditorValues {
  bool NewMode = true;
  std::string EditMailbox;  // edit mode: the user being edited
  std::string FullName, Mailbox, MessageFolder, Password;
  bool SaveFiltered = false;
  std::vector<TAccountLine> Accounts;
};

// The lines of an existing user, for the editor in edit mode; false when there is no such user.
bool LoadAccountEditor(std::string_view mailbox, TAccountEditorValues& values);
// The editor's OK: checks the values, creates the folders and stores the user (a new one
// appended), then saves users.mfd. The message to show when it refused; nothing when it saved.
// Throws vcl::Exception when users.mfd cannot be written.
std::optional<TDialogMessage> SaveAccountEditor(const TAccountEditorValues& values);

// "Set password": nothing when the two agree, else the message.
std::optional<TDialogMessage> CheckNewPassword(std::string_view password, std::string_view confirm);

// Export: the users list in the .mfd form; passwords in the open only with `withPasswords`,
// otherwise none. Throws vcl::Exception when the file cannot be written.
void ExportUsers(const std::string& path, bool withPasswords);
// Import from an export file: its users are appended (even when they exist already) and users.mfd
// saved. The number of users added; the load error in `error` (nothing added then).
int ImportUsers(const std::string& path, std::string& error);

struct TClientImport {
  int Users = 0;
  int Accounts = 0;
  std::vector<std::string> Refused;  // identity names that cannot be folder names
  bool Found = false;               // both tables were there
};
// Imports the identities of the filter client's folder (with its accounts.dat and identities.dat)
// as local users with folders MailDB/<name>/ and their accounts (enabled, with the first dial-up
// entry), then saves users.mfd.
TClientImport ImportFromClient(const std::string& clientFolder);

// One kept filtered message of a user.
struct TDeletedMail {
  bool Attachment = false;  // a multipart/mixed message
  std::string Date;         // local date and time, "" when the message has none
  std::string From, Subject;
  std::string Path;
};
std::vector<TDeletedMail> ListDeletedMail(const TLocalUser& user);
// The local date and time text of a mail date.
std::string LocalDateText(std::time_t time);
// "Move to InBox": stores the file's text in the user's main folder and deletes the file.
bool MoveToInBox(TLocalUser& user, const std::string& path);

// The folder dialog's "New Folder": the remembered folder, a separator and the name, created with
// its missing parents. The path, or nothing when it could not be made.
std::optional<std::string> CreateNewFolder(const std::string& remembered, std::string_view name);

}  // namespace mail
