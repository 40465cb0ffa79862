#include "mail/collector/localuser.h"

#include <mutex>

#include "mail/collector/logging.h"
#include "mail/common/programfolder.h"

namespace mail {

namespace {

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

}  // namespace

TLocalUser::TLocalUser() : fMailBox(std::make_shared<TMailBox>()) {}

void TLocalUser::SetMailbox(std::string_view name) { fMailbox = vcl::Trim(name); }

void TLocalUser::SetPassword(std::string_view password) { fPassword.Set(vcl::Trim(password)); }

std::string TLocalUser::DisplayName() const { return fRealName + " ( " + fMailbox + " )"; }

void TLocalUser::SaveToStream(vcl::TStream& stream) {
  const bool scramble = ScrambleOnWrite();
  WriteMfdString(stream, fMailbox, scramble);
  WriteMfdString(stream, PasswordToWrite(fPassword), scramble);
  fMailBox->SaveToStream(stream);
  fAccounts.SaveToStream(stream);
  WriteMfdString(stream, fRealName, scramble);
}

void TLocalUser::LoadFromStream(vcl::TStream& stream) {
  const bool unscramble = UnscrambleOnRead();
  SetMailbox(ReadMfdString(stream, unscramble));
  fPassword.LoadStoredForm(ReadMfdString(stream, unscramble));
  fMailBox->LoadFromStream(stream);
  if (TMfdLoadResult r = fAccounts.LoadFromStream(stream); !r.ok()) throw vcl::EReadError("Accounts: " + r.error);
  fRealName = ReadMfdString(stream, unscramble);
}

TLocalUsers::TLocalUsers() : TCoollection([] { return std::make_unique<TLocalUser>(); }) {}

TLocalUser* TLocalUsers::FindByMailbox(std::string_view name) const {
  const std::string wanted = vcl::Trim(name);
  for (int i = 0; i < Count(); ++i)
    if (vcl::SameText(GetItem(i)->Mailbox(), wanted)) return GetItem(i);
  return nullptr;
}

TLocalUser* TLocalUsers::Authenticate(std::string_view name, std::string_view password) const {
  TLocalUser* user = FindByMailbox(name);
  if (!user || password.empty() || user->Password().empty()) return nullptr;
  return SameSecret(user->Password(), password) ? user : nullptr;
}

namespace {
int gStarts = 0;
bool gSaveBlocked = false;
std::mutex gFileMutex;
}  // namespace

TLocalUsers& LocalUsers() {
  static TLocalUsers users;
  return users;
}

TMfdLoadResult StartLocalUsers() {
  if (gStarts++ > 0) return {};
  const std::string path = ProgramFile("users.mfd");
  TMfdLoadResult r;
  {
    std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
    LocalUsers().Clear();
    r = LoadListFile(LocalUsers(), path);
  }
  gSaveBlocked = r.status == TMfdLoad::Damaged && vcl::FileExists(path);
  if (r.status == TMfdLoad::Damaged)
    if (TLogger* log = Logger()) log->Log(lkError, lsMPOP, {r.error}, "Local users not loaded: %s");
  return r;
}

void SaveLocalUsers() {
  std::lock_guard<std::mutex> fileLock(gFileMutex);
  if (gSaveBlocked) throw vcl::EFCreateError("users.mfd is damaged and was not moved aside; it is not overwritten");
  std::shared_lock<std::shared_mutex> lock(LocalUsers().Guard());
  LocalUsers().SaveToFile(ProgramFile("users.mfd"));
}

void EndLocalUsers() {
  if (gStarts == 0 || --gStarts > 0) return;
  struct Clear {
    ~Clear() {
      std::unique_lock<std::shared_mutex> lock(LocalUsers().Guard());
      LocalUsers().Clear();
    }
  } clear;
  SaveLocalUsers();
}

}  // namespace mail
