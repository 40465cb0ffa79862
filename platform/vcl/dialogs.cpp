#include "platform/vcl/dialogs.h"

#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

namespace {

// The window a box belongs to: the active or main form when it shows, else none.
HWND VisibleOwner() {
  for (TCustomForm* f : {Screen()->ActiveForm(), Application()->MainForm()}) {
    if (f && f->Handle() && IsWindowVisible(f->Handle()) && !IsIconic(f->Handle())) return f->Handle();
  }
  return nullptr;
}

UINT ButtonsFlags(TMsgDlgButtons b) {
  if ((b & mbYesNoCancel) == mbYesNoCancel) return MB_YESNOCANCEL;
  if ((b & mbYesNo) == mbYesNo) return MB_YESNO;
  if ((b & (mbAbort | mbRetry | mbIgnore)) == (mbAbort | mbRetry | mbIgnore)) return MB_ABORTRETRYIGNORE;
  if ((b & (mbRetry | mbCancel)) == (mbRetry | mbCancel)) return MB_RETRYCANCEL;
  if ((b & mbOKCancel) == mbOKCancel) return MB_OKCANCEL;
  return MB_OK;
}

}  // namespace

int AppMessageBox(const std::string& text, const std::string& caption, UINT flags) {
  HWND owner = VisibleOwner();
  flags |= MB_TASKMODAL | MB_SETFOREGROUND;
  if (!owner) flags |= MB_TOPMOST;
  const std::string& title = caption.empty() ? Application()->Title() : caption;
  return MessageBoxA(owner, text.c_str(), title.c_str(), flags);
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  static const struct {
    UINT icon;
    const char* caption;
  } kTypes[] = {{MB_ICONWARNING, "Warnung"},
                {MB_ICONERROR, "Fehler"},
                {MB_ICONINFORMATION, "Information"},
                {MB_ICONQUESTION, "Bestätigen"},
                {0, ""}};
  const auto& t = kTypes[static_cast<int>(type)];
  // The message box's ids are the modal results of the same buttons.
  return AppMessageBox(msg, t.caption, ButtonsFlags(buttons) | t.icon);
}

void ShowMessage(const std::string& msg) { AppMessageBox(msg, "", MB_OK); }

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  TForm form(nullptr);
  form.BorderStyle = TFormBorderStyle::bsDialog;
  form.Position = TPosition::poScreenCenter;
  form.SetCaption(caption);
  form.SetBounds(0, 0, 320, 130);
  auto* label = new TLabel(&form);
  label->SetBounds(8, 8, 296, 16);
  label->SetCaption(prompt);
  label->SetParent(&form);
  auto* edit = new TEdit(&form);
  edit->SetBounds(8, 28, 296, 22);
  edit->SetText(value);
  edit->SetParent(&form);
  auto* ok = new TButton(&form);
  ok->SetCaption("OK");
  ok->Default = true;
  ok->ModalResult = mrOk;
  ok->SetBounds(148, 62, 75, 25);
  ok->SetParent(&form);
  auto* cancel = new TButton(&form);
  cancel->SetCaption("Abbrechen");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  cancel->SetBounds(229, 62, 75, 25);
  cancel->SetParent(&form);
  form.SetActiveControl(edit);
  if (form.ShowModal() != mrOk) return false;
  value = edit->Text();
  return true;
}

bool TOpenDialog::Execute() {
  // "a|b|c|d" becomes "a\0b\0c\0d\0\0".
  std::string filter = Filter;
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.append(2, '\0');
  std::vector<char> buffer(64 * 1024, '\0');
  FileName.copy(buffer.data(), std::min(FileName.size(), buffer.size() - 2));
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  if (auto* f = Application()->MainForm(); f && IsWindowVisible(f->Handle())) ofn.hwndOwner = f->Handle();
  ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
  ofn.Flags = OFN_EXPLORER;
  if (Options & ofOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (Options & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
  if (Options & ofAllowMultiSelect) ofn.Flags |= OFN_ALLOWMULTISELECT;
  if (Options & ofPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
  if (Options & ofFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
  if (Options & ofNoChangeDir) ofn.Flags |= OFN_NOCHANGEDIR;
  BOOL ok = Save() ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  if (!ok) return false;
  FilterIndex = static_cast<int>(ofn.nFilterIndex);
  Files.Clear();
  // Several files come as the folder, then the names, each ended by a zero.
  std::string first(buffer.data());
  const char* next = buffer.data() + first.size() + 1;
  if ((Options & ofAllowMultiSelect) && *next) {
    std::string dir = first;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    while (*next) {
      std::string name(next);
      Files.Add(dir + name);
      next += name.size() + 1;
    }
  } else {
    Files.Add(first);
  }
  FileName = Files[0];
  return true;
}

}  // namespace vcl
