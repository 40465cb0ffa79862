// What the login window and the two password dialogs decide, apart from the windows: the list of
// identities with its selection, the password check with its count of wrong attempts, and the
// checks of the dialogs' entries. The windows show what these answer. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/client/datamodule.h"

namespace mail {

// A refusal of a dialog: translation key and English text (empty key: accepted).
struct TDialogRefusal {
  std::string Key;
  std::string Text;
  bool Refused() const { return !Key.empty(); }
};

// "Password Dialog": a name is needed and the two passwords must be equal.
TDialogRefusal CheckPasswordDialog(std::string_view name, std::string_view password, std::string_view repeat);
// "Change password": the two entries must be equal.
TDialogRefusal CheckChangePasswordDialog(std::string_view password, std::string_view repeat);

class TLoginWindowModel {
 public:
  enum TResult { None, Ok, Cancel };

  explicit TLoginWindowModel(TDM& dm) : fDM(dm) {}

  // -1: select the default identity.
  int Preselection = -1;

  // On show: the user names in id order, the default (or preselected) one selected.
  void Show();
  const std::vector<std::string>& Names() const { return fNames; }
  int Selected() const { return fSelected; }
  // The list's change: the identity table moves to the first identity of that name.
  void Select(int index);
  bool ContinueEnabled() const { return fSelected >= 0 && !fDM.cdsIdentities.IsEmpty(); }

  // "Continue": Ok for the right password; None with a message (InvalidPassword) for a wrong one,
  // Cancel for the fourth wrong one in a row.
  TResult Continue(std::string_view typed, TDialogRefusal* message = nullptr);
  // "New identity" after the password dialog was confirmed: creates the identity; Ok.
  TResult NewIdentity(std::string_view name, std::string_view password);

 private:
  TDM& fDM;
  std::vector<std::string> fNames;
  int fSelected = -1;
  TLoginAttempts fAttempts;
};

}  // namespace mail
