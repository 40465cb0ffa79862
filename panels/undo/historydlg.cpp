// The undo history dialog: the steps newest first, then "<Start>"; choosing a line and OK undoes
// or redoes up to it.
#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "panels/library/panelstrings.h"
#include "panels/undo/panelundo.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kHistoryList = 9032;
constexpr int kClearButton = 9129;

struct HistoryDialog {
  CPanelUndoHistory* history = nullptr;
  int current = 0;
  int target = 0;
  bool clear = false;
};

HistoryDialog& State() {
  static HistoryDialog state;
  return state;
}

// The "Undo" dialog.
const kv::ui::DialogTemplate& UndoTemplate() {
  static const kv::ui::DialogTemplate tpl = [] {
    kv::ui::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = "Rückgängig-Protokoll";
    t.fontFace = "MS Sans Serif";
    t.cx = 208, t.cy = 149;
    t.items = {
        kv::ui::MakeDialogItem(kHistoryList, "ListBox", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_DISABLENOSCROLL, 7, 7, 140, 135),
        kv::ui::MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 153, 7, 50, 14),
        kv::ui::MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 153, 24, 50, 14),
        kv::ui::MakeDialogItem(kClearButton, "Button", "&Löschen...", WS_TABSTOP, 153, 41, 50, 14),
        kv::ui::MakeDialogItem(kv::panels::kIdDlgHelp, "Button", "Hilfe", WS_TABSTOP, 153, 58, 50, 14),
    };
    return t;
  }();
  return tpl;
}

INT_PTR CALLBACK HistoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HistoryDialog& s = State();
  if (message == WM_INITDIALOG) {
    HWND list = ::GetDlgItem(dialog, kHistoryList);
    for (int i = s.history->GetCount() - 1; i >= 0; --i)
      ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.history->GetAction(i)->GetName().c_str()));
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kv::panels::PanelString(kIdsUndoStart).c_str()));
    s.current = s.target = s.history->GetCount() - s.history->GetPosition();
    ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(s.current), 0);
  } else if (message == WM_COMMAND && LOWORD(wParam) == kHistoryList) {
    HWND list = ::GetDlgItem(dialog, kHistoryList);
    if (HIWORD(wParam) == LBN_SELCHANGE) s.target = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
    if (HIWORD(wParam) == LBN_DBLCLK) ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  } else if (message == WM_COMMAND && LOWORD(wParam) == kClearButton) {
    ::MessageBeep(0);
    if (kv::panels::PanelMessageBoxOkCancel(dialog, MAKEINTRESOURCEA(kIdsUndoClearAsk), 0, 0) == IDOK) {
      s.clear = true;
      ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
  }
  return kv::panels::PanelDlgDefault(dialog, message, wParam, lParam);
}

}  // namespace

int CPanelUndoHistory::ShowHistoryDialog(CSeq* seq) {
  HistoryDialog& s = State();
  s = HistoryDialog{this, 0, 0, false};
  kv::panels::SDlgItem items[] = {{kHistoryList, kv::panels::kValUntouched, 0, 0, 0}};
  const int result = kv::panels::RunPanelDialogIndirect(seq, ::GetActiveWindow(), &UndoTemplate(), items, 1, &HistoryProc);
  if (result == 1) {
    if (s.clear) {
      Clear();
    } else {
      while (s.target < s.current && Redo()) --s.current;
      while (s.target > s.current && Undo()) ++s.current;
    }
  }
  s.history = nullptr;
  return result;
}
