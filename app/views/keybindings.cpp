#include "app/views/keybindings.h"

#include <string>

#include "app/framework/appsettings.h"
#include "app/framework/basedoc.h"
#include "app/undo/menutext.h"
#include "app/views/appviews.h"
#include "app/views/layoutsdlg.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/menuapi.h"

namespace {

constexpr int kCommands[CKeyBindings::kCommandCount] = {
    -1, 32947, 57601, 57603, 57604, -1, -1, 57609, 57607, 57606, 57665, 57664, 57616, 57617, 57618, 57619, 32797,
    32796, 32798, 32899, 32901, 32902, 32900, -1, -1, -1, 32848, 32849, 32850, 32851, 32844, 32845, 32905, 32906,
    32907, 32908, 32909, 32910, 32911, 32912, 32913, 57643, 57634, 57635, 57637, -1, 32865, 32867, 32868, 32835,
    32869, 32870, 32872, 32873, 32874, 32897, 32915, 32993, 32917, -1, 32922, 32920, 32921, 32918, 32919, 32924,
    32925, 32926, 32929, -1, 32931, 32932, 32927, 32928, 32801, 32803, 32875, -1, -1, -1, -1, -1, -1, -1, 57651,
    57652, 57650, -1, 57649, 32914, 32914, 32914, 32914, 32914, 33015, 32914, 32914, 33015, 32933, -1, 32966, 32967,
    32881, 32882, 32883, 32826, 32809, 32884, 32885, 32888, 32903, 32871, -1, 32822, 1, 6, 7, 2, 32891, 32892, 32893,
    32894, -1, 32898, 32866, 32842, 32923, 32876, 32886, -1, 32864, 32854, 32855, 32859, 32860, 32861, 32862, 32863,
    32857, 32858, 32955, -1, 32846, 32847, 32837, 32838, -1, 32802, 32809, 32935, 32777, 32895, 57644, 33015, 32877,
    32774, 32775, 32776, 32890, -1, 33015, 32972, 32843, 32982, 32800, 32852, 32934, 32856, 32823, 32824, 32799,
    33028, 32994, 57602, 32836, 33055, 32936, 32946, 33023, 32973, 33025, 32974, 33024, 33011, 32975, 32944, 32968,
    32945, 57667, 32983, 33016, 32939, 32984, 32904, 33134, 33135, 33322, 33245, 33323, -1, -1, 18008, 18009, 18010,
    18011, 18012, 18013, 33419, 33416, 33417, 33418, 32778, 32831, 32832, 32833, 33022, 33178, 32953, 32976, 33179,
    33155, 32791, 32788, 32789, 33214, 33215, 33515, 33516, 33556, 33555, 33558, 33559, 33560, 33492, 33445, 33446,
    33286, 33154, 32786, 33621, 33519, 33434, 33432, 33263, 33218, 33549, -1, 33572, 32785, 33520, 33457, 33458,
    33571, 33563, 33565, 33566, 33567, 33568, 32790, 32792, 33608, 33612, 33613, 33614, 33488, 33487, 33619, 33657,
    -1, -1, -1};

CKeyBindings::ScriptRunner& Runner() {
  static auto* runner = new CKeyBindings::ScriptRunner;
  return *runner;
}

std::string AtomName(WORD atom, int limit) {
  std::string name(static_cast<size_t>(limit) + 1, '\0');
  const UINT length = ::GlobalGetAtomNameA(atom, name.data(), limit + 1);
  name.resize(length);
  return name;
}

CString Text(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

// Depth first through the menu; commands outside the table are left out.
void AddMenuItems(CComboBox* combo, HMENU menu, const std::string& prefix, bool japanese) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char raw[33] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), raw, sizeof raw, MF_BYPOSITION);
    const std::string name = kv::undo::CleanMenuText(raw, japanese);
    if (HMENU sub = ::GetSubMenu(menu, i)) {
      AddMenuItems(combo, sub, prefix + name + " | ", japanese);
      continue;
    }
    const UINT id = ::GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const int index = CKeyBindings::IndexOfCommand(id);
    if (index == 0) continue;
    std::string text = prefix + name;
    if (id >= 57616 && id <= 57619) {
      static const char* const kRecent[] = {"Letzte Datei 1", "Letzte Datei 2", "Letzte Datei 3", "Letzte Datei 4"};
      text = prefix + Text(16554 + (id - 57616), kRecent[id - 57616]).GetString();
    }
    const int item = combo->AddString(text.c_str());
    if (item >= 0) combo->SetItemData(item, static_cast<DWORD_PTR>(index));
  }
}

BOOL LoadNamed(const char* name, int kind, BOOL keepOld) {
  CBaseDocument* document = GetActiveBaseDocument();
  if (document == nullptr || name == nullptr) return FALSE;
  CString checked(name);
  if (!IsValidLayoutName(checked)) return FALSE;
  return LoadWindowLayout(document, CWindowLayoutsDlg::LayoutPath(checked, kind), keepOld);
}

}  // namespace

BOOL CCanDoCmdUI::CanDo(UINT commandId) {
  m_nID = commandId;
  m_bEnableChanged = FALSE;
  m_bEnabled = FALSE;
  CWnd* main = AfxGetMainWnd();
  if (main == nullptr) return FALSE;
  DoUpdate(main, TRUE);
  return m_bEnabled;
}

CKeyBindings::CKeyBindings() {
  for (DWORD& slot : m_slots) slot = kEmptySlot;
}

CKeyBindings& GetKeyBindings() {
  static auto* bindings = new CKeyBindings;
  return *bindings;
}

void CKeyBindings::SetScriptRunner(ScriptRunner runner) { Runner() = std::move(runner); }

int CKeyBindings::IndexOfCommand(UINT commandId) {
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommands[i] == static_cast<int>(commandId)) return i;
  }
  return 0;
}

int CKeyBindings::CommandOfIndex(int index) { return index >= 0 && index < kCommandCount ? kCommands[index] : -1; }

ACCEL CKeyBindings::KeyOfSlot(int slot) {
  ACCEL key{};
  if (slot < 0 || slot >= kSlotCount) return key;
  if (slot < 26) {
    key.fVirt = FCONTROL, key.key = static_cast<WORD>('A' + slot);
  } else if (slot < 62) {
    static constexpr BYTE kModifiers[] = {0, FCONTROL, FSHIFT};
    key.fVirt = static_cast<BYTE>(FVIRTKEY | kModifiers[(slot - 26) % 3]);
    key.key = static_cast<WORD>(VK_F1 + (slot - 26) / 3);
  } else if (slot < 88) {
    key.fVirt = FCONTROL | FSHIFT, key.key = static_cast<WORD>('A' + slot - 62);
  } else if (slot < 114) {
    key.fVirt = FCONTROL | FALT, key.key = static_cast<WORD>('A' + slot - 88);
  } else if (slot < 124) {
    key.fVirt = FCONTROL, key.key = static_cast<WORD>('0' + slot - 114);
  } else if (slot < 134) {
    key.fVirt = FCONTROL | FSHIFT, key.key = static_cast<WORD>('0' + slot - 124);
  } else {
    key.fVirt = FCONTROL | FALT, key.key = static_cast<WORD>('0' + slot - 134);
  }
  return key;
}

BOOL CKeyBindings::GetKeyForCommand(UINT commandId, ACCEL* out) const {
  if (out != nullptr) *out = ACCEL{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (m_slots[slot] == kEmptySlot) continue;
    if (CommandOfIndex(LOWORD(m_slots[slot])) != static_cast<int>(commandId)) continue;
    if (out != nullptr) {
      const ACCEL key = KeyOfSlot(slot);
      out->fVirt = key.fVirt;
      out->key = key.key;
    }
    return TRUE;
  }
  return FALSE;
}

BOOL CKeyBindings::LookupKey(const ACCEL& key, UINT* commandId) const {
  if (commandId != nullptr) *commandId = 0;
  const bool ctrl = (key.fVirt & FCONTROL) != 0, shift = (key.fVirt & FSHIFT) != 0, alt = (key.fVirt & FALT) != 0;
  int slot = -1;
  WORD code = key.key;
  if ((key.fVirt & FVIRTKEY) && code >= VK_F1 && code <= VK_F1 + 11) {
    slot = 26 + 3 * (code - VK_F1) + (ctrl ? 1 : shift ? 2 : 0);
  } else {
    if (!(key.fVirt & FVIRTKEY) && code >= 'a' && code <= 'z') code = static_cast<WORD>(code - 'a' + 'A');
    if (code >= 'A' && code <= 'Z') {
      if (!ctrl) return FALSE;
      slot = (shift ? 62 : alt ? 88 : 0) + (code - 'A');
    } else if (code >= '0' && code <= '9') {
      if (!ctrl) return FALSE;
      slot = (shift ? 124 : alt ? 134 : 114) + (code - '0');
    }
  }
  if (slot < 0) return FALSE;
  const DWORD value = m_slots[slot];
  const WORD low = LOWORD(value);
  if (low == kScript || low == kWindowLayout || low == kPanelLayout) return FALSE;
  const int command = CommandOfIndex(low);
  if (command < 1) return FALSE;
  if (commandId != nullptr) *commandId = static_cast<UINT>(command);
  return TRUE;
}

void CKeyBindings::ExecuteBinding(DWORD value) {
  if (m_bBusy) {
    ::MessageBeep(0xFFFFFFFF);
    return;
  }
  m_bBusy = TRUE;
  Execute(value);
  m_bBusy = FALSE;
}

int CKeyBindings::Execute(DWORD value) {
  const WORD low = LOWORD(value), atom = HIWORD(value);
  const int command = CommandOfIndex(low);
  if (command < 1) {
    if (atom == 0) return 0;
    switch (low) {
      case kScript: {
        if (!CanDo(kRunScriptCommand)) return 1;
        const std::string path = AtomName(atom, 128);
        if (Runner()) Runner()(GetActiveBaseDocument(), path.c_str());
        return 2;
      }
      case kWindowLayout: {
        const std::string name = AtomName(atom, 256);
        if (GetActiveBaseDocument() == nullptr) return 1;
        return LoadLayoutByName(name.c_str()) ? 2 : 1;
      }
      case kPanelLayout:
        return LoadPanelByName(AtomName(atom, 256).c_str()) ? 2 : 1;
      default:
        return 0;
    }
  }
  if (command == IDOK || command == IDCANCEL || command == IDYES || command == IDNO) {
    return PressDialogButton(static_cast<UINT>(command)) ? 2 : 1;
  }
  if (!CanDo(static_cast<UINT>(command))) return 1;
  CWnd* main = AfxGetMainWnd();
  if (main == nullptr) return 1;
  main->PostMessage(WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 2;
}

void CKeyBindings::FillBindingList(CComboBox* combo, DWORD current) {
  if (combo == nullptr || combo->GetSafeHwnd() == nullptr) return;
  auto add = [&](const CString& text, DWORD value) {
    const int item = combo->AddString(text);
    if (item >= 0) combo->SetItemData(item, value);
  };
  add(Text(16559, "--- Standard-Schaltflächen ---"), 0xFFFF);
  add(Text(16560, "OK"), static_cast<DWORD>(IndexOfCommand(IDOK)));
  add(Text(16562, "Ja"), static_cast<DWORD>(IndexOfCommand(IDYES)));
  add(Text(16563, "Nein"), static_cast<DWORD>(IndexOfCommand(IDNO)));
  add(Text(16561, "Abbrechen"), static_cast<DWORD>(IndexOfCommand(IDCANCEL)));
  add(Text(16564, "--- Menübefehle ----"), 0xFFFF);
  CWnd* main = AfxGetMainWnd();
  CMenu* bar = main != nullptr ? main->GetMenu() : nullptr;
  if (bar != nullptr && bar->GetSafeHmenu() != nullptr) {
    AddMenuItems(combo, bar->GetSafeHmenu(), "", kv::app::Settings().IsJapanese());
  }
  for (int i = 0; i < combo->GetCount(); ++i) {
    if (combo->GetItemData(i) == current) {
      combo->SetCurSel(i);
      break;
    }
  }
}

void CKeyBindings::ReadBindingList(CComboBox* combo, DWORD* out) {
  if (combo == nullptr || combo->GetSafeHwnd() == nullptr) return;
  const int selected = combo->GetCurSel();
  if (out != nullptr && selected >= 0) *out = static_cast<DWORD>(combo->GetItemData(selected));
  for (int i = 0; i < combo->GetCount(); ++i) {
    const auto value = static_cast<DWORD>(combo->GetItemData(i));
    const WORD low = LOWORD(value), atom = HIWORD(value);
    if ((low == kScript || low == kWindowLayout) && atom != 0) ::GlobalDeleteAtom(atom);
  }
}

BOOL CKeyBindings::LoadLayoutByName(const char* name) { return LoadNamed(name, CWindowLayoutsDlg::kLayout, FALSE); }

BOOL CKeyBindings::LoadPanelByName(const char* name) { return LoadNamed(name, CWindowLayoutsDlg::kPanel, TRUE); }

BOOL CKeyBindings::CanDo(UINT commandId) {
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr && main->GetSafeHwnd() != nullptr && main->IsWindowEnabled()) {
    CCanDoCmdUI probe;
    if (probe.CanDo(commandId)) return TRUE;
  }
  return commandId == kKeyboardUtilityCommand ? TRUE : FALSE;
}

BOOL CKeyBindings::PressDialogButton(UINT controlId) {
  CWnd* main = AfxGetMainWnd();
  HWND active = ::GetActiveWindow();
  if (main == nullptr || active == nullptr || active == main->GetSafeHwnd()) return FALSE;
  const HWND mainWnd = main->GetSafeHwnd();
  if (::GetWindow(active, GW_OWNER) != mainWnd && ::GetParent(active) != mainWnd) return FALSE;
  if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(main); mdi != nullptr && active == mdi->m_hWndMDIClient) return FALSE;
  HWND control = ::GetDlgItem(active, static_cast<int>(controlId));
  if (control == nullptr) return FALSE;
  return ::PostMessageA(active, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}
