#include "views/eventlist/eventdialogs.h"

#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "views/eventlist/eventview.h"

namespace {

struct KindRow {
  int code;
  int radio;
  const char* radioText;
  int check;
  const char* checkText;
};

// In EType order: MIDI 0..7, Spezial 8..14, Notation 15..17.
constexpr KindRow kRows[18] = {
    {0x90, 1125, "&Note", 1760, "&Note"},
    {0xA0, 1126, "&Key Aftertouch", 1778, "&Key Aftertouch"},
    {0xB0, 1127, "&Controller", 1761, "&Controller"},
    {0xC0, 1128, "Patc&h-Wechsel", 1762, "P&atch-Wechsel"},
    {0xD0, 1129, "Channel &Aftertouch", 1763, "Channel A&ftertouch"},
    {0xE0, 1193, "Pitch &Wheel", 1764, "Pitch &Wheel"},
    {0x60, 1194, "&RPN", 1779, "&RPN"},
    {0x70, 1195, "NR&PN", 1765, "NR&PN"},
    {0xF0, 1202, "&Sysex-Bank", 1766, "&Sysex-Bank"},
    {8, 1203, "S&ysex-Daten", 1767, "S&ysex-Daten"},
    {1, 1204, "&Text", 1768, "Te&xt"},
    {2, 1205, "&Gesangstext", 1769, "&Gesangstext"},
    {3, 1206, "&MCI-Befehl", 1770, "&MCI-Befehl"},
    {4, 1207, "A&udio", 1771, "A&udio"},
    {10, 1208, "&Verlauf", 1775, "&Verlauf"},
    {5, 1209, "Vortrags&zeichen", 1772, "Vortrags&zeichen"},
    {6, 1210, "&Dynamikgabel", 1773, "&Dynamikgabel"},
    {7, 1211, "Akk&ord", 1774, "Akk&ord"},
};
constexpr int kHelpId = 57670;

// Column of a kind in the dialogs: MIDI left, Spezial middle, Notation right.
int GroupOf(int type) { return type < 8 ? 0 : type < 15 ? 1 : 2; }
int RowInGroup(int type) { return type < 8 ? type : type < 15 ? type - 8 : type - 15; }

void RegisterKindTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items;
  static const char* const kGroups[] = {"MIDI", "Spezial", "Notation"};
  for (int t = 0; t < 18; ++t) {
    const int g = GroupOf(t);
    const DWORD style = BS_AUTORADIOBUTTON | (t == 0 ? WS_GROUP | WS_TABSTOP : 0);
    items.push_back(MakeDialogItem(kRows[t].radio, "BUTTON", kRows[t].radioText, style, 13 + 100 * g,
                                   19 + 11 * RowInGroup(t), 82, 10));
  }
  items.push_back(MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 217, 62, 70, 14));
  items.push_back(MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 217, 80, 70, 14));
  items.push_back(MakeDialogItem(kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 217, 98, 70, 14));
  // The frames come last: they lie under the buttons they surround.
  for (int g = 0; g < 3; ++g) {
    items.push_back(MakeDialogItem(0xFFFF, "BUTTON", kGroups[g], BS_GROUPBOX, 7 + 100 * g, 7, 92, g == 0 ? 102 : g == 1 ? 91 : 47));
  }
  RegisterDialogTemplateOnce(CEventKindDlg::kTemplateId, "Event-Art", 304, 122, items);
}

void RegisterManagerTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items;
  static const char* const kGroups[] = {"MIDI", "Spezial", "Notation"};
  static const int kAll[] = {CEventListManagerDlg::kAllMidiId, CEventListManagerDlg::kAllSpecialId,
                             CEventListManagerDlg::kAllNotationId};
  for (int t = 0; t < 18; ++t) {
    const int g = GroupOf(t);
    items.push_back(MakeDialogItem(kRows[t].check, "BUTTON", kRows[t].checkText, BS_AUTOCHECKBOX | WS_TABSTOP,
                                   13 + 100 * g, 19 + 11 * RowInGroup(t), 82, 10));
  }
  for (int g = 0; g < 3; ++g) {
    items.push_back(MakeDialogItem(kAll[g], "BUTTON", "Alle/Keine", BS_PUSHBUTTON | WS_TABSTOP, 13 + 100 * g, 110, 50, 14));
  }
  items.push_back(MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 98, 122, 50, 14));
  items.push_back(MakeDialogItem(kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 157, 122, 50, 14));
  for (int g = 0; g < 3; ++g) items.push_back(MakeDialogItem(0xFFFF, "BUTTON", kGroups[g], BS_GROUPBOX, 7 + 100 * g, 7, 92, 122 - 10));
  RegisterDialogTemplateOnce(CEventListManagerDlg::kTemplateId, "Event-Manger", 305, 143, items);
}

}  // namespace

int EventKindCodeOf(int type) { return type >= 0 && type < 18 ? kRows[type].code : 0x90; }

int EventKindTypeOf(int code) {
  // Searched in the table's order of kind codes; each code appears once.
  for (int t = 0; t < 18; ++t) {
    if (kRows[t].code == code) return t;
  }
  return -1;
}

// ---- kind dialog -----------------------------------------------------------------------------

CEventKindDlg::CEventKindDlg(BOOL allowAudio, CWnd* parent)
    : CGenDialog((RegisterKindTemplate(), kTemplateId), parent), m_bAllowAudio(allowAudio) {
  AddProperty(kFirstRadioId, &m_kind);
}

int CEventKindDlg::RadioId(int type) { return type >= 0 && type < 18 ? kRows[type].radio : 0; }

void CEventKindDlg::SetKind(int code) {
  const int type = EventKindTypeOf(code);
  m_kind.Set(static_cast<EType>(type < 0 ? 0 : type));
}

int CEventKindDlg::GetKind() const { return EventKindCodeOf(static_cast<int>(m_kind.Get())); }

BOOL CEventKindDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  const int current = static_cast<int>(m_kind.Get());
  // The kind of an audio or shape event cannot be changed; no other event becomes a shape, and
  // only an audio track's events become audio.
  const bool locked = current == kAudio || current == kShape;
  for (int t = 0; t < 18; ++t) {
    BOOL enable = locked ? FALSE : TRUE;
    if (t == kShape || (t == kAudio && !m_bAllowAudio)) enable = FALSE;
    if (CWnd* radio = GetDlgItem(RadioId(t))) radio->EnableWindow(enable);
  }
  return TRUE;
}

// ---- manager dialog --------------------------------------------------------------------------

CEventListManagerDlg::CEventListManagerDlg(CEventView* view, CWnd* parent)
    : CGenDialog((RegisterManagerTemplate(), kTemplateId), parent), m_pView(view) {}

int CEventListManagerDlg::CheckId(int type) { return type >= 0 && type < 18 ? kRows[type].check : 0; }

BOOL CEventListManagerDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (int t = 0; t < 18; ++t) {
    m_checks[t].SubclassDlgItem(static_cast<UINT>(CheckId(t)), this);
    const bool shown = m_pView == nullptr || m_pView->GetCursor().IsKindShown(kRows[t].code);
    m_checks[t].SetCheck(shown ? BST_CHECKED : BST_UNCHECKED);
  }
  return TRUE;
}

void CEventListManagerDlg::ToggleGroup(int first, int count) {
  const bool show = m_checks[first].GetCheck() != BST_CHECKED;
  for (int t = first; t < first + count; ++t) {
    if (m_pView != nullptr) m_pView->SetKindShown(kRows[t].code, show, t == first + count - 1);
    m_checks[t].SetCheck(show ? BST_CHECKED : BST_UNCHECKED);
  }
}

BOOL CEventListManagerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case kAllMidiId: ToggleGroup(0, 8); return TRUE;
      case kAllSpecialId: ToggleGroup(8, 7); return TRUE;
      case kAllNotationId: ToggleGroup(15, 3); return TRUE;
      default: break;
    }
    for (int t = 0; t < 18; ++t) {
      if (id == CheckId(t)) {
        if (m_pView != nullptr) m_pView->ToggleKind(kRows[t].code, true);
        return TRUE;
      }
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
