#include "midi/InstrMgr/ui/numberdlg.h"

#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"

namespace {

constexpr auto Item = kv::ui::MakeDialogItem;

void RegisterNumberDialog(UINT id, const char* caption, const char* label, UINT editId) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = caption;
  t.cx = 150, t.cy = 62;
  t.items = {
      Item(static_cast<UINT>(-1), "STATIC", label, SS_LEFT, 7, 9, 50, 8),
      Item(editId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 7, 40, 14),
      Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 37, 38, 50, 14),
      Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 93, 38, 50, 14),
  };
  kv::ui::RegisterDialogTemplate(nullptr, id, std::move(t));
}

}  // namespace

CNumberDlg::CNumberDlg(UINT templateId, UINT editId, int low, int high, int preset, CWnd* parent)
    : CDialog(templateId, parent), m_nEditId(editId), m_nLow(low), m_nHigh(high), m_nNumber(preset) {
  static const bool registered = [] {
    RegisterNumberDialog(IDD_BANK_NUMBER, "Banknummer", "&Bank:", IDC_BANK_NUMBER);
    RegisterNumberDialog(IDD_PATCH_NUMBER, "Patch-Nummer", "&Patch:", IDC_PATCH_NUMBER);
    return true;
  }();
  (void)registered;
}

void CNumberDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, static_cast<int>(m_nEditId), m_nNumber);
  DDV_MinMaxInt(dx, m_nNumber, m_nLow, m_nHigh);
}

CBankNumberDlg::CBankNumberDlg(int preset, CWnd* parent) : CNumberDlg(IDD_BANK_NUMBER, IDC_BANK_NUMBER, -1, 16383, preset, parent) {}

CPatchNumberDlg::CPatchNumberDlg(int preset, CWnd* parent) : CNumberDlg(IDD_PATCH_NUMBER, IDC_PATCH_NUMBER, -1, 127, preset, parent) {}
