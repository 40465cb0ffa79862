// CAudConfigDialog: the base of the engine's own dialogs (the wave and disk profilers and the
// driver-error dialog): a thin object over a dialog template registered under the engine's
// module, with a help-key hook and helpers that read and write controls.
//
// While the dialog runs, F1 (without Ctrl and Shift) reaches OnHelpKey when DoModal was asked for
// the hook. Main thread only.
#pragma once

#include "platform/ui/dlgapi.h"
#include "platform/win/types.h"

// The command that the help key sends to the active engine dialog.
constexpr UINT ID_AUD_HELPKEY = 11024;

class CAudConfigDialog {
 public:
  CAudConfigDialog(HINSTANCE instance, int templateId, HWND parent);
  virtual ~CAudConfigDialog();
  CAudConfigDialog(const CAudConfigDialog&) = delete;
  CAudConfigDialog& operator=(const CAudConfigDialog&) = delete;

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnCommand(int /*id*/, HWND /*control*/, UINT /*code*/) {}
  virtual void OnHelpKey() {}
  // Every message the shared procedure does not handle itself; 0 when not handled.
  virtual INT_PTR DialogProc(HWND /*hwnd*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }

  // Runs the dialog modally; the EndDialog result, -1 when it could not be made. With the flag
  // the help key is watched while it runs.
  INT_PTR DoModal(BOOL helpHook);
  // The dialog without a modal loop; its window, null on failure.
  HWND Create();
  void EndDialog(INT_PTR result);
  HWND GetDlgItem(int id) const;
  HWND GetSafeHwnd() const { return m_hWnd; }

  void SetEditText(int id, const char* text);
  void GetEditText(int id, char* buffer, int size);
  void SetCheck(int id, BOOL check);
  BOOL GetCheck(int id);
  // Checks button first + index of the group first..last.
  void SetRadioGroup(int first, int last, int index);
  // The index of the first checked button, -1 for none.
  int GetRadioGroup(int first, int last);
  void SetEditInt(int id, int value);
  void SetEditLong(int id, LONG value);
  // Optional blanks, an optional sign and digits, nothing behind, within [minimum, maximum).
  // GetEditInt stores only a valid number; GetEditLong stores every well-formed one. A failure
  // calls OnBadData.
  BOOL GetEditInt(int id, int* value, int minimum, int maximum);
  BOOL GetEditLong(int id, LONG* value, LONG minimum, LONG maximum);
  // Beeps, focuses the control and selects its text; FALSE.
  BOOL OnBadData(int id);
  // Empties the control and adds the items of `list`, whose first character separates the items
  // that follow ("|16|24"). The list is split in place.
  void FillComboBox(int id, char* list);
  void FillListBox(int id, char* list);

  // The most recently initialised engine dialog.
  static HWND GetActiveDialog();

 private:
  static INT_PTR CALLBACK SharedDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void FillList(int id, char* list, UINT reset, UINT add);

  HINSTANCE m_hInstance;
  int m_nTemplate;
  HWND m_hWnd = nullptr;
  HWND m_hParent;
  bool m_bEnded = false;
  INT_PTR m_nResult = 0;
};
