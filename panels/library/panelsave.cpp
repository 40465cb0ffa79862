// Saving a panel as a panel file under a name in the host's panel folder, and the author
// password that guards saving and design mode. The password is never put into a field.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kNameField = 9006;
constexpr int kPasswordField = 9007;
constexpr int kHelpButton = 9162;
// Room for what can be typed; names and paths are not cut to it (the edits limit typing).
constexpr int kFieldBytes = 32768;
constexpr const char* kExtension = ".KorvantaConsolux";

void RegisterSaveTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    using kv::ui::MakeDialogItem;
    const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    kv::ui::DialogTemplate save;
    save.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    save.cx = 272, save.cy = 65;
    save.caption = "Consolux speichern";
    save.items = {
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static", "&Name:", SS_LEFT, 7, 9, 40, 8),
        MakeDialogItem(kNameField, "Edit", "", edit, 50, 7, 150, 12),
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static",
                       "Sie können ein Kennwort eingeben, um Anwender zu hindern, das Panel zu speichern oder zu verändern.",
                       SS_LEFT, 7, 24, 193, 18),
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static", "&Kennwort:", SS_LEFT, 7, 46, 40, 8),
        MakeDialogItem(kPasswordField, "Edit", "", edit | ES_PASSWORD, 50, 44, 150, 12),
        MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 215, 7, 50, 14),
        MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 215, 24, 50, 14),
        MakeDialogItem(kHelpButton, "Button", "Hilfe", WS_TABSTOP, 215, 41, 50, 14),
    };
    kv::ui::RegisterDialogTemplate(nullptr, "PANEL_SAVE", std::move(save));
    kv::ui::DialogTemplate ask;
    ask.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    ask.cx = 272, ask.cy = 73;
    ask.caption = "Consolux-Kennwort";
    ask.items = {
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static",
                       "Dieses Panel wurde vom Autor mit einem Kennwort geschützt. Sie müssen das Kennwort eingeben, um "
                       "das Panel zu speichern oder den Design-Modus aufzurufen.",
                       SS_LEFT, 7, 7, 200, 26),
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static", "&Kennwort:", SS_LEFT, 7, 38, 40, 8),
        MakeDialogItem(kNameField, "Edit", "", edit | ES_PASSWORD, 50, 36, 150, 12),
        MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 215, 7, 50, 14),
        MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 215, 24, 50, 14),
        MakeDialogItem(kHelpButton, "Button", "Hilfe", WS_TABSTOP, 215, 41, 50, 14),
        MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static",
                       "Wenn Ihnen das Kennwort bekannt ist, geben Sie es nun ein.", SS_LEFT, 7, 56, 200, 10),
    };
    kv::ui::RegisterDialogTemplate(nullptr, "PANEL_PASSWORD", std::move(ask));
  });
}

// The foreground window of the application: the host's active window's last active pop-up.
HWND DialogParent(IConsoluxHostApp* host) {
  HWND active = host ? host->GetActiveWindow() : ::GetActiveWindow();
  return active ? ::GetLastActivePopup(active) : nullptr;
}

kv::panels::SDlgItem TextField(int id, std::vector<char>* buffer) {
  return kv::panels::SDlgItem{id, kv::panels::kValText, reinterpret_cast<std::intptr_t>(buffer->data()), 0,
                              static_cast<std::int32_t>(buffer->size())};
}

// Clears a buffer that held a password before it goes.
void Wipe(std::vector<char>* buffer) {
  volatile char* p = buffer->data();
  for (std::size_t i = 0; i < buffer->size(); ++i) p[i] = 0;
}

int ShowNamed(HWND owner, UINT textId, const std::string& name, UINT style) {
  std::string text = kv::panels::PanelString(textId);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return kv::panels::CustomMessageBox(owner, text.c_str(), "Consolux", style, 0, 0);
}

}  // namespace

bool IsValidPanelName(std::string* name) {
  if (name == nullptr || name->empty()) return false;
  const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!name->empty() && blank(static_cast<unsigned char>(name->back()))) name->pop_back();
  std::size_t lead = 0;
  while (lead < name->size() && blank(static_cast<unsigned char>((*name)[lead]))) ++lead;
  name->erase(0, lead);
  return name->find_first_of("\"*+,./:;<=>?[\\]|") == std::string::npos;
}

BOOL CPanel::CheckPassword() {
  if (m_unlocked || m_password.empty()) return TRUE;
  RegisterSaveTemplates();
  std::vector<char> word(kFieldBytes, 0);
  for (;;) {
    std::fill(word.begin(), word.end(), 0);
    kv::panels::SDlgItem items[] = {TextField(kNameField, &word)};
    // Only OK counts: a dialog ended any other way is cancelled.
    if (kv::panels::RunPanelDialog(m_pSeq, DialogParent(m_pHost), "PANEL_PASSWORD", items, 1, nullptr) != IDOK) {
      Wipe(&word);
      return FALSE;
    }
    if (CheckPassword(word.data())) {
      Wipe(&word);
      m_unlocked = TRUE;
      return TRUE;
    }
    ::MessageBeep(0);
  }
}

BOOL CPanel::SaveToFolder(const char* folder, const char* name) {
  std::string work = name ? name : "";
  HWND owner = DialogParent(m_pHost);
  if (!IsValidPanelName(&work)) {
    ShowNamed(owner, kIdsBadPanelName, work, MB_ICONEXCLAMATION | MB_OK);
    return FALSE;
  }
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += path.find('\\') != std::string::npos ? '\\' : '/';
  path += work;
  path += kExtension;
  std::error_code error;
  if (std::filesystem::exists(path, error) &&
      ShowNamed(owner, kIdsReplaceLayout, path, MB_ICONEXCLAMATION | MB_OKCANCEL) != IDOK)
    return FALSE;
  if (SaveToFile(path.c_str())) return TRUE;
  ShowNamed(owner, kIdsCannotCreateFile, path, MB_ICONEXCLAMATION | MB_OK);
  return FALSE;
}

BOOL CPanel::SaveAs() {
  if (m_pHost == nullptr || !CheckPassword()) return FALSE;
  RegisterSaveTemplates();
  std::vector<char> name(std::max<std::size_t>(kFieldBytes, m_title.size() + 1), 0);
  std::copy(m_title.begin(), m_title.end(), name.begin());
  // The password field starts empty: left empty the password stays, blanks alone remove it.
  std::vector<char> word(kFieldBytes, 0);
  kv::panels::SDlgItem items[] = {TextField(kNameField, &name), TextField(kPasswordField, &word)};
  if (kv::panels::RunPanelDialog(m_pSeq, DialogParent(m_pHost), "PANEL_SAVE", items, 2, nullptr) != IDOK) {
    Wipe(&word);
    return FALSE;
  }
  if (name[0] == 0 || name[0] == ' ') {
    Wipe(&word);
    ::MessageBeep(0);
    return FALSE;
  }
  const std::string oldTitle = m_title;
  const std::string oldPassword = m_password;
  bool passwordChanged = false;
  if (word[0] != 0) {
    const char* text = word.data();
    while (*text == ' ') ++text;
    passwordChanged = *text == 0 ? HasPassword() : !HasPassword() || !CheckPassword(text);
    if (passwordChanged) SetPassword(text);
    // Who has just set the password knows it.
    if (HasPassword()) m_unlocked = TRUE;
  }
  Wipe(&word);
  SetTitle(name.data());
  if (SaveToFolder(m_pHost->GetPanelFolder(), name.data())) {
    if (oldTitle != name.data() || passwordChanged) m_pHost->SetProjectModified();
    ClearFileDirty();
    return TRUE;
  }
  SetTitle(oldTitle.c_str());
  m_password = oldPassword;
  return FALSE;
}
