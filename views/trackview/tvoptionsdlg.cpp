#include "views/trackview/tvoptionsdlg.h"

#include "platform/ui/resource.h"

namespace {
constexpr const char* kViews[] = {"--Nichts--",  "Schleifen-Manager", "Event-Liste", "Gesangstextansicht",
                                  "Piano-Rolle", "Partituransicht",   "Consolux",    "Clip-Eigenschaften"};
}  // namespace

void RegisterTrackViewOptionsTemplate() {
  static const bool once = [] {
    using kv::ui::MakeDialogItem;
    kv::ui::DialogTemplate tpl;
    tpl.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    tpl.cx = 236;
    tpl.cy = 150;
    tpl.caption = "Spuransichtsoptionen";
    constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;
    constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    tpl.items = {
        MakeDialogItem(CTrackViewOptionsDlg::kVerticalRulesBox, "BUTTON", "&Senkrechte Linien zeigen", kBox, 7, 7, 150, 10),
        MakeDialogItem(CTrackViewOptionsDlg::kClipNamesBox, "BUTTON", "Clip-&Namen zeigen", kBox, 7, 20, 150, 10),
        MakeDialogItem(CTrackViewOptionsDlg::kClipContentsBox, "BUTTON", "Clip-&Inhalt zeigen", kBox, 7, 33, 150, 10),
        MakeDialogItem(CTrackViewOptionsDlg::kLeftClickBox, "BUTTON", "&Linksklick setzt Jetzt-Markierung", kBox, 7, 46, 150, 10),
        MakeDialogItem(CTrackViewOptionsDlg::kRightClickBox, "BUTTON", "&Rechtsklick setzt Jetzt-Markierung", kBox, 7, 59, 150, 10),
        MakeDialogItem(CTrackViewOptionsDlg::kWaveScaleBox, "BUTTON", "&Wellenform-Skala zeigen", kBox, 7, 72, 150, 10),
        MakeDialogItem(0xFFFF, "STATIC", "Doppelklick öffnet Ansicht:", SS_LEFT, 7, 89, 150, 9),
        MakeDialogItem(0xFFFF, "STATIC", "&MIDI-Clips:", SS_LEFT, 7, 103, 50, 9),
        MakeDialogItem(CTrackViewOptionsDlg::kMidiViewCombo, "COMBOBOX", "", kCombo, 60, 101, 100, 100),
        MakeDialogItem(0xFFFF, "STATIC", "&Audio-Clips:", SS_LEFT, 7, 119, 50, 9),
        MakeDialogItem(CTrackViewOptionsDlg::kAudioViewCombo, "COMBOBOX", "", kCombo, 60, 117, 100, 100),
        MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 179, 7, 50, 14),
        MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 179, 24, 50, 14),
        MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 179, 41, 50, 14),
    };
    kv::ui::RegisterDialogTemplate(nullptr, CTrackViewOptionsDlg::kTemplateId, std::move(tpl));
    return true;
  }();
  (void)once;
}

CTrackViewOptionsDlg::CTrackViewOptionsDlg(CWnd* parent) : CGenDialog(kTemplateId, parent) {
  RegisterTrackViewOptionsTemplate();
  AddProperty(kVerticalRulesBox, &m_bVerticalRules);
  AddProperty(kClipNamesBox, &m_bClipNames);
  AddProperty(kClipContentsBox, &m_bClipContents);
  AddProperty(kLeftClickBox, &m_bLeftClickSetsNow);
  AddProperty(kRightClickBox, &m_bRightClickSetsNow);
  AddProperty(kWaveScaleBox, &m_bWaveScale);
}

BOOL CTrackViewOptionsDlg::OnInitDialog() {
  for (UINT id : {static_cast<UINT>(kMidiViewCombo), static_cast<UINT>(kAudioViewCombo)}) {
    if (CWnd* combo = GetDlgItem(static_cast<int>(id))) {
      for (const char* text : kViews) combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  }
  return CGenDialog::OnInitDialog();
}

void CTrackViewOptionsDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, kAudioViewCombo, m_nAudioView);
  DDX_CBIndex(dx, kMidiViewCombo, m_nMidiView);
}
