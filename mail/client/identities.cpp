#include "mail/client/identities.h"

namespace mail {

TDialogRefusal CheckPasswordDialog(std::string_view name, std::string_view password, std::string_view repeat) {
  if (name.empty()) return {"User_name_is_empty", "User name is empty"};
  if (password != repeat) return {"Password_not_match", "Passwords does not match"};
  return {};
}

TDialogRefusal CheckChangePasswordDialog(std::string_view password, std::string_view repeat) {
  if (password != repeat) return {"Passwords_doesnt_match", "Passwords doesnt match"};
  return {};
}

void TLoginWindowModel::Show() {
  vcl::TClientDataSet& ids = fDM.cdsIdentities;
  fNames.clear();
  fSelected = -1;
  auto mark = ids.GetBookmark();
  int defaultIndex = -1;
  for (ids.First(); !ids.Eof(); ids.Next()) {
    if (defaultIndex < 0 && ids.FieldByName("default")->AsBoolean()) defaultIndex = static_cast<int>(fNames.size());
    fNames.push_back(ids.FieldByName("username")->AsString());
  }
  if (ids.BookmarkValid(mark)) ids.GotoBookmark(mark);
  int want = Preselection >= 0 ? Preselection : defaultIndex;
  Select(want >= 0 && want < static_cast<int>(fNames.size()) ? want : -1);
  fAttempts.Reset();
}

void TLoginWindowModel::Select(int index) {
  fSelected = index >= 0 && index < static_cast<int>(fNames.size()) ? index : -1;
  if (fSelected >= 0) fDM.cdsIdentities.Locate("username", {vcl::TVariant(fNames[static_cast<size_t>(fSelected)])});
}

TLoginWindowModel::TResult TLoginWindowModel::Continue(std::string_view typed, TDialogRefusal* message) {
  if (!ContinueEnabled()) return None;
  switch (fAttempts.Try(fDM.CheckIdentityPassword(typed))) {
    case TLoginAttempts::Accepted: return Ok;
    case TLoginAttempts::Exit: return Cancel;
    case TLoginAttempts::TryAgain: break;
  }
  if (message) *message = {"PleaseEnterValidPpassword", "Please enter valid identity password"};
  return None;
}

TLoginWindowModel::TResult TLoginWindowModel::NewIdentity(std::string_view name, std::string_view password) {
  fDM.NewIdentity(name, password);
  return Ok;
}

}  // namespace mail
