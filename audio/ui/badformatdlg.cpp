#include "audio/ui/badformatdlg.h"

#include <utility>

#include "audio/base/audapi.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

CBadFormatDlg::CBadFormatDlg(std::vector<std::string> names)
    : CAudConfigDialog(kv::audio::AudModule(), kTemplateId, nullptr), m_names(std::move(names)) {
  static const bool registered = [] {
    kv::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.caption = "Audio-Treiber-Fehler";
    t.cx = 240;
    t.cy = 150;
    constexpr auto item = kv::ui::MakeDialogItem;
    t.items = {
        item(static_cast<UINT>(-1), "STATIC",
             "Der(die) folgende Treiber unterst\xC3\xBCtzen entweder das aktuelle Audioformat nicht oder werden von "
             "einer anderen Anwendung benutzt.\n\nGeben Sie an, ob Sie sie deaktivieren oder trotzdem verwenden "
             "m\xC3\xB6" "chten.",
             SS_LEFT, 7, 7, 226, 48),
        item(kListId, "LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP, 7, 60, 226, 60),
        item(1, "BUTTON", "&Deaktivieren", BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 128, 65, 14),
        item(2, "BUTTON", "&Trotzdem verwenden", BS_PUSHBUTTON | WS_TABSTOP, 125, 128, 75, 14)};
    kv::ui::RegisterDialogTemplate(kv::audio::AudModule(), kTemplateId, std::move(t));
    return true;
  }();
  (void)registered;
}

BOOL CBadFormatDlg::OnInitDialog() {
  for (const std::string& name : m_names) {
    SendDlgItemMessageA(GetSafeHwnd(), kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  return TRUE;
}

void CBadFormatDlg::OnCommand(int id, HWND, UINT) {
  if (id == 1 || id == 2) EndDialog(id);
}
