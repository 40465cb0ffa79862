// Message dialogs, the input query and the file dialogs, over platform/ui's message boxes and
// common dialogs (so an installed kv::ui::DialogService answers them in tests).
#pragma once

#include <string>

#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Shows a task-modal message box and returns the modal result of the button pressed. A box whose
// program shows no window (it sits in the tray) still comes on top, so it can be answered.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
void ShowMessage(const std::string& msg);
// The plain message box with the application's title as caption when none is given; the MB_ flags
// and ID results of platform/ui.
int AppMessageBox(const std::string& text, const std::string& caption, UINT flags);
// Asks for a line of text in a small dialog; true (and `value` set) for OK.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

enum : unsigned {
  ofReadOnly = 1,
  ofOverwritePrompt = 2,
  ofHideReadOnly = 4,
  ofAllowMultiSelect = 8,
  ofPathMustExist = 16,
  ofFileMustExist = 32,
  ofNoChangeDir = 64,
};

class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;
  // "Description|*.ext;*.ext2|Other|*.*"
  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExt;  // without the dot
  std::string FileName;
  std::string InitialDir;
  std::string Title;
  unsigned Options = ofHideReadOnly;
  // The chosen files (one unless ofAllowMultiSelect).
  TStringList Files;
  // Shows the dialog; true when a file was chosen.
  virtual bool Execute();

 protected:
  virtual bool Save() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool Save() const override { return true; }
};

}  // namespace vcl
