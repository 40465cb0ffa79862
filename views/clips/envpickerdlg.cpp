#include "views/clips/envpickerdlg.h"

#include <utility>

#include "app/controls/colorswatch.h"
#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/screencolor.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "base/strres.h"
#include "core/seq.h"
#include "edit/dialogs/reassignparamdlg.h"
#include "platform/ui/app.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kIdsParameterReady = 1651;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

constexpr UINT kIdsEnvelopeExists = 1650;

// The two modes share one layout; the arm mode's colour button starts disabled.
void RegisterTemplate(UINT templateId, bool arm) {
  using D = CEnvelopePickerDlg;
  RegisterDialogTemplateOnce(
      templateId, "plugin name", 236, 150,
      {MakeDialogItem(D::kStatusId, "STATIC", "Status", SS_LEFT, 7, 7, 140, 9),
       MakeDialogItem(D::kListId, "LISTBOX", "",
                      LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                          WS_BORDER | WS_TABSTOP,
                      7, 18, 140, 106),
       MakeDialogItem(D::kSwatchId, "STATIC", "", SS_LEFT | WS_BORDER, 7, 129, 20, 14),
       MakeDialogItem(D::kColorId, "BUTTON", "&Farbe wählen...", kButton | (arm ? WS_DISABLED : 0), 31, 129, 70, 14),
       MakeDialogItem(D::kAllArmedId, "BUTTON", "&Alle aufnahmebereit", kButton, 153, 18, 76, 14),
       MakeDialogItem(D::kNoneArmedId, "BUTTON", "&Keiner aufnahmebereit", kButton, 153, 35, 76, 14),
       MakeDialogItem(D::kNoteId, "STATIC", "", SS_LEFT, 153, 56, 76, 30),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 153, 95, 76, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 153, 112, 76, 14),
       MakeDialogItem(D::kHelpButtonId, "BUTTON", "Hilfe", kButton, 153, 129, 76, 14)});
}

UINT RegisterTemplates(int mode) {
  static const StringTableEntry kTexts[] = {{kIdsParameterReady, "Parameter bereit"},
                                            {kIdsEnvelopeExists, "Hüllkurve existiert"}};
  if (!kv::FindStringResource(nullptr, kIdsParameterReady) || !kv::FindStringResource(nullptr, kIdsEnvelopeExists))
    kv::RegisterStringTable(nullptr, kTexts);
  RegisterTemplate(CEnvelopePickerDlg::kArmTemplateId, true);
  RegisterTemplate(CEnvelopePickerDlg::kEnvelopeTemplateId, false);
  return mode != 0 ? CEnvelopePickerDlg::kEnvelopeTemplateId : CEnvelopePickerDlg::kArmTemplateId;
}

}  // namespace

CEnvelopePickerDlg::CEnvelopePickerDlg(CWnd* parent, std::vector<_ParamStateAssoc>* rows, const std::string& caption)
    : CEnvelopePickerDlg(0, rows, caption, parent) {}

CEnvelopePickerDlg::CEnvelopePickerDlg(int mode, std::vector<_ParamStateAssoc>* rows, const std::string& caption,
                                       CWnd* parent)
    : CGenDialog(RegisterTemplates(mode), parent), m_nMode(mode != 0 ? 1 : 0), m_pRows(rows), m_strCaption(caption) {}

BOOL CEnvelopePickerDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetWindowText(m_strCaption.c_str());
  CColorSwatch::Attach(this, kSwatchId);
  const bool envelopes = m_nMode == kEnvelopeMode;
  for (int id : {kAllArmedId, kNoneArmedId}) {
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(envelopes ? SW_HIDE : SW_SHOW);
  }
  const auto status = kv::FindStringResource(nullptr, envelopes ? kIdsEnvelopeExists : kIdsParameterReady);
  SetDlgItemText(kStatusId, status ? status->c_str() : "");
  m_list.SubclassDlgItem(kListId, this);
  if (m_pRows != nullptr) {
    for (_ParamStateAssoc& record : *m_pRows) {
      const int row = m_list.AddString(record.label.c_str());
      m_list.SetCheck(row, (envelopes ? record.hasEnvelope : record.armed) ? 1 : 0);
      m_list.SetItemDataPtr(row, &record);
    }
  }
  return TRUE;
}

CEnvelopePickerDlg::_ParamStateAssoc* CEnvelopePickerDlg::RowOf(int row) const {
  return static_cast<_ParamStateAssoc*>(m_list.GetItemDataPtr(row));
}

std::vector<int> CEnvelopePickerDlg::SelectedRows() const {
  const int count = m_list.GetSelCount();
  std::vector<int> rows(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0) m_list.GetSelItems(count, rows.data());
  return rows;
}

void CEnvelopePickerDlg::OnOK() {
  for (int row = 0; row < m_list.GetCount(); ++row) {
    _ParamStateAssoc* record = RowOf(row);
    if (record == nullptr) continue;
    (m_nMode == kEnvelopeMode ? record->hasEnvelope : record->armed) = m_list.GetCheck(row) != 0 ? TRUE : FALSE;
  }
  CGenDialog::OnOK();
}

// The buttons set the check boxes only: the records take the checks on OK, so that Cancel leaves
// every flag as it was.
void CEnvelopePickerDlg::SetAllChecks(int check) {
  for (int row = 0; row < m_list.GetCount(); ++row) m_list.SetCheck(row, check);
}

void CEnvelopePickerDlg::OnSelectionChanged() {
  bool anyEnvelope = false;
  bool first = true;
  COLORREF color = 0;
  for (int row : SelectedRows()) {
    const _ParamStateAssoc* record = RowOf(row);
    if (record == nullptr) continue;
    if (record->hasEnvelope) anyEnvelope = true;
    const auto rowColor = static_cast<COLORREF>(record->color);
    if (first) {
      color = rowColor;
      first = false;
    } else if (rowColor != color) {
      color = ::GetSysColor(COLOR_BTNFACE);
    }
  }
  m_color = color;
  // In envelope mode every row can take a colour for the envelope it will have.
  if (CWnd* button = GetDlgItem(kColorId)) button->EnableWindow(anyEnvelope || m_nMode == kEnvelopeMode ? TRUE : FALSE);
  ShowColor();
}

void CEnvelopePickerDlg::ShowColor() {
  if (CColorSwatch* swatch = CColorSwatch::Of(this, kSwatchId)) {
    swatch->m_colour = m_color;
    swatch->Invalidate();
  }
}

void CEnvelopePickerDlg::ChooseRowColor() {
  // A cancelled colour dialog changes nothing, also not a mixed selection's colours.
  if (!PickColorWithCustoms(m_hWnd, &m_color)) return;
  ShowColor();
  for (int row : SelectedRows()) {
    if (_ParamStateAssoc* record = RowOf(row)) record->color = static_cast<int>(m_color);
  }
}

BOOL CEnvelopePickerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kListId && code == LBN_SELCHANGE) {
    OnSelectionChanged();
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case kAllArmedId: SetAllChecks(1); return TRUE;
      case kNoneArmedId: SetAllChecks(0); return TRUE;
      case kColorId: ChooseRowColor(); return TRUE;
      default: break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void RegisterEnvelopePicker() {
  // The envelope manager's plug-in picker and the registered plug-in names of its menus.
  CEnvelopeManager::InstallEnvelopePicker([](const std::string& caption, std::vector<CEnvelopeManager::PickerRow>& rows) {
    std::vector<CEnvelopePickerDlg::_ParamStateAssoc> records(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      records[i].parameterType = rows[i].parameterType;
      records[i].number = rows[i].parameterNumber;
      records[i].insert = rows[i].instance;
      records[i].label = rows[i].name;
      records[i].hasEnvelope = rows[i].hasEnvelope;
      records[i].color = static_cast<int>(rows[i].color);
    }
    CEnvelopePickerDlg dialog(CEnvelopePickerDlg::kEnvelopeMode, &records, caption, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return FALSE;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].hasEnvelope = records[i].hasEnvelope;
      rows[i].color = static_cast<COLORREF>(records[i].color);
    }
    return TRUE;
  });
  CEnvelopeManager::InstallPluginParamChooser(
      [](const std::string& from, const std::string& to, const std::vector<std::string>& names) {
        CReassignPluginParamDlg dialog(from, to, &names, AfxGetMainWnd());
        return dialog.DoModal() == IDOK ? dialog.m_nSelection : -1;
      });
  CEnvelopeManager::InstallPluginNameLookup([](const CLSID& clsid, std::string* name) {
    CPlugIn* plugIn = CAudioPlugInManager::GetInstance()->FindPlugInByCLSID(clsid);
    if (plugIn == nullptr) plugIn = CSynthPlugInManager::GetInstance()->FindPlugInByCLSID(clsid);
    if (plugIn == nullptr) return false;
    if (name != nullptr) *name = plugIn->GetName();
    return true;
  });
  kv::plugins::InstallEnvelopePicker([](const std::string& title, std::vector<kv::plugins::ParamStateAssoc>& params) {
    CEnvelopePickerDlg dialog(AfxGetMainWnd(), &params, title);
    return dialog.DoModal() == IDOK ? TRUE : FALSE;
  });
  // The groups of the project's automation document.
  kv::plugins::InstallParamGroups([](CKorvantaDoc* document) -> IParamConnectionGroups* {
    CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
    if (seq == nullptr || seq->m_pAudDoc == nullptr) return nullptr;
    KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
    IParamConnectionGroups* groups = nullptr;
    if (!automation || FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))))
      return nullptr;
    return groups;
  });
}
