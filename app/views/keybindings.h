// The user's key bindings: 144 fixed key combinations, each bound to one of the bindable
// commands, a named window layout, a named panel layout or a script; and the probe that asks the
// command-update routing whether a command is enabled.
//
// User-interface thread only. Nothing fills or stores the slots yet: they start empty.
#pragma once

#include <functional>

#include "platform/ui/afxctl.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/resource.h"

class CBaseDocument;

class CCanDoCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on = TRUE) override {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(LPCSTR) override {}
  // Runs the main window's update routing for the command; commands without a handler are off.
  BOOL CanDo(UINT commandId);

  BOOL m_bEnabled = FALSE;
};

class CKeyBindings {
 public:
  static constexpr int kSlotCount = 144;
  static constexpr int kCommandCount = 271;
  static constexpr DWORD kEmptySlot = 0x0000FFFF;
  // Low words of the other binding kinds; the high word is a global atom with the name.
  static constexpr WORD kScript = 0xFFFF;
  static constexpr WORD kWindowLayout = 0xFFFE;
  static constexpr WORD kPanelLayout = 0xFFFD;
  static constexpr UINT kRunScriptCommand = 32874;
  static constexpr UINT kKeyboardUtilityCommand = 32972;

  CKeyBindings();
  virtual ~CKeyBindings() = default;

  // The first index of the command; 0 when it has none.
  static int IndexOfCommand(UINT commandId);
  // -1 outside the table or where it holds no command.
  static int CommandOfIndex(int index);
  // The key and modifiers of a slot as an accelerator entry (letters and digits as characters).
  static ACCEL KeyOfSlot(int slot);

  // The first slot bound to the command, as a key; FALSE when none.
  BOOL GetKeyForCommand(UINT commandId, ACCEL* out) const;
  // The command bound to the key; FALSE when none (out may be null).
  BOOL LookupKey(const ACCEL& key, UINT* commandId) const;
  // Runs a binding unless one is running (then it beeps).
  void ExecuteBinding(DWORD value);
  // 0 not a binding, 1 recognised but not done, 2 done.
  int Execute(DWORD value);
  // Headings, the dialog buttons and every bindable command of the main menu bar.
  void FillBindingList(CComboBox* combo, DWORD current);
  // The selected item's value; the atoms the items carry are released.
  void ReadBindingList(CComboBox* combo, DWORD* out);
  // Loads a layout of the user's folder by name for the active document; a name that could
  // leave the folder loads nothing.
  static BOOL LoadLayoutByName(const char* name);
  static BOOL LoadPanelByName(const char* name);
  static BOOL CanDo(UINT commandId);
  // Presses a button of the dialog the main window owns; FALSE without one.
  static BOOL PressDialogButton(UINT controlId);

  DWORD GetSlot(int slot) const { return slot >= 0 && slot < kSlotCount ? m_slots[slot] : kEmptySlot; }
  void SetSlot(int slot, DWORD value) {
    if (slot >= 0 && slot < kSlotCount) m_slots[slot] = value;
  }
  BOOL IsBusy() const { return m_bBusy; }

  // Runs a script file on a document (the script language installs it).
  using ScriptRunner = std::function<void(CBaseDocument* document, const char* path)>;
  static void SetScriptRunner(ScriptRunner runner);

 private:
  BOOL m_bBusy = FALSE;
  DWORD m_slots[kSlotCount];
};

// The program's one instance (made with the application object).
CKeyBindings& GetKeyBindings();
