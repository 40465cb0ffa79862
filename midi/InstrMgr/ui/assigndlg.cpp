#include "midi/InstrMgr/ui/assigndlg.h"

#include <cstdio>
#include <new>
#include <string>

#include "base/ui/pairline.h"
#include "midi/InstrMgr/TreeViewNode/editorres.h"
#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/instrmap.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/InstrMgr/ui/instrtreedlg.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kHelpButton = 57670;
constexpr auto Item = kv::ui::MakeDialogItem;

void RegisterTemplate() {
  static const bool done = [] {
    kv::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.caption = "Instrumente zuordnen";
    t.cx = 340, t.cy = 200;
    t.items = {
        Item(static_cast<UINT>(-1), "STATIC", "&Ausgang/Kanal:", SS_LEFT, 7, 7, 130, 8),
        Item(IDC_ASSIGN_CHANNELS, "LISTBOX", "", LBS_NOTIFY | LBS_EXTENDEDSEL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 130, 140),
        Item(static_cast<UINT>(-1), "STATIC", "Verwendet &Instrument:", SS_LEFT, 160, 7, 110, 8),
        Item(IDC_ASSIGN_INSTRUMENTS, "LISTBOX", "", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 160, 18, 110, 140),
        Item(static_cast<UINT>(-1), "STATIC",
             "Wählen Sie einen oder mehrere Ausgänge/Kanäle aus, und klicken Sie auf ein Instrument.", SS_LEFT, 7, 162, 263, 16),
        Item(IDC_ASSIGN_SAVE, "BUTTON", "Änderungen für nächste &Sitzung speichern", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 182, 263, 10),
        Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 280, 18, 53, 14),
        Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 280, 35, 53, 14),
        Item(IDC_ASSIGN_DEFINE, "BUTTON", "De&fine...", BS_PUSHBUTTON | WS_TABSTOP, 280, 60, 53, 14),
        Item(kHelpButton, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 280, 77, 53, 14),
    };
    kv::ui::RegisterDialogTemplate(nullptr, IDD_ASSIGN_INSTRUMENTS, std::move(t));
    return true;
  }();
  (void)done;
}

std::string ListText(HWND list, int index) {
  const auto length = static_cast<int>(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
  if (length < 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool StillThere(CInstrument* instrument, DWORD serial) {
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  if (all == nullptr || instrument == nullptr) return false;
  for (int i = 0; i < all->GetCount(); ++i)
    if (all->GetItem(i) == instrument) return instrument->GetSerial() == serial;
  return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CAssignInstrumentsDlg, CDialog)
  ON_CONTROL(LBN_SELCHANGE, IDC_ASSIGN_CHANNELS, OnChannelsChanged)
  ON_CONTROL(LBN_SELCHANGE, IDC_ASSIGN_INSTRUMENTS, OnInstrumentChosen)
  ON_CONTROL(LBN_DBLCLK, IDC_ASSIGN_INSTRUMENTS, OnInstrumentDoubleClick)
  ON_CONTROL(BN_CLICKED, IDC_ASSIGN_DEFINE, OnDefine)
  ON_WM_PAINT()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

int& CAssignInstrumentsDlg::SaveFlag() {
  static int save = 1;
  return save;
}

CAssignInstrumentsDlg::CAssignInstrumentsDlg(int port, int channel, CWnd* parent)
    : CDialog(IDD_ASSIGN_INSTRUMENTS, parent), m_nPort(port), m_nChannel(channel), m_bSave(SaveFlag()) {
  kv::midi::RegisterInstrumentEditorResources();
  RegisterTemplate();
}

CAssignInstrumentsDlg::~CAssignInstrumentsDlg() = default;

INT_PTR CAssignInstrumentsDlg::Show(int port, int channel, CWnd* parent) {
  CAssignInstrumentsDlg dialog(port < 0 ? 0 : port, channel < 0 ? 0 : channel, parent);
  return dialog.DoModal();
}

void CAssignInstrumentsDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_ASSIGN_SAVE, m_bSave); }

BOOL CAssignInstrumentsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND channels = ::GetDlgItem(m_hWnd, IDC_ASSIGN_CHANNELS);
  IInstrMgrHostApp* host = GetInstrMgrHostApp();
  const int ports = host != nullptr ? host->GetPortCount() : 0;
  for (int port = 0; port < ports; ++port) {
    for (int channel = 0; channel < 16; ++channel) {
      LPCSTR name = host->GetPortName(port);
      char line[300] = {};
      std::snprintf(line, sizeof line, "%d: %s / %d", port + 1, name != nullptr ? name : "", channel + 1);
      ::SendMessageA(channels, LB_INSERTSTRING, static_cast<WPARAM>(port * 16 + channel), reinterpret_cast<LPARAM>(line));
      CInstrument* instrument = GetAssignedInstrument(port, channel);
      m_kept.push_back({port, channel, instrument, instrument != nullptr ? instrument->GetSerial() : 0});
    }
  }
  // Keys beyond the listed ports are kept as well, so Cancel puts back every assignment.
  if (const CDict<DWORD, CInstrument*>* assigned = GetInstrumentAssignments()) {
    for (int i = 0; i < assigned->GetCount(); ++i) {
      const DWORD key = assigned->GetKeyAt(i);
      const int port = static_cast<int>(key >> 8), channel = static_cast<int>(key & 0xFF);
      if (port < ports) continue;
      CInstrument* instrument = assigned->GetItem(i);
      m_kept.push_back({port, channel, instrument, instrument != nullptr ? instrument->GetSerial() : 0});
    }
  }
  FillInstruments();
  const int initial = m_nPort * 16 + m_nChannel;
  if (initial < ports * 16) {
    ::SendMessageA(channels, LB_SETSEL, TRUE, initial);
    ::SendMessageA(channels, LB_SETCARETINDEX, static_cast<WPARAM>(initial), FALSE);
  }
  m_pPairLine = std::make_unique<CListBoxPairLine>(PS_SOLID, 2, ::GetSysColor(COLOR_BTNTEXT), ::GetSysColor(COLOR_BTNFACE));
  m_pPairLine->Attach(this, GetDlgItem(IDC_ASSIGN_CHANNELS), GetDlgItem(IDC_ASSIGN_INSTRUMENTS));
  ShowCommonInstrument();
  HWND define = ::GetDlgItem(m_hWnd, IDC_ASSIGN_DEFINE);
  const bool allowed = IsInstrumentEditorAllowed() != FALSE;
  ::EnableWindow(define, ports > 0 && allowed ? TRUE : FALSE);
  if (!allowed) {
    // Help takes Define's place.
    RECT r{};
    ::GetWindowRect(define, &r);
    POINT at{r.left, r.top};
    ::ScreenToClient(m_hWnd, &at);
    ::ShowWindow(define, SW_HIDE);
    ::SetWindowPos(::GetDlgItem(m_hWnd, kHelpButton), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  return TRUE;
}

void CAssignInstrumentsDlg::FillInstruments() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_ASSIGN_INSTRUMENTS);
  ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  if (KVArray<CInstrument*>* all = CInstrument::GetAll()) {
    for (int i = 0; i < all->GetCount(); ++i) ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(all->GetItem(i)->GetName()));
  }
  ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void CAssignInstrumentsDlg::ShowCommonInstrument() {
  HWND channels = ::GetDlgItem(m_hWnd, IDC_ASSIGN_CHANNELS);
  HWND instruments = ::GetDlgItem(m_hWnd, IDC_ASSIGN_INSTRUMENTS);
  const auto count = static_cast<int>(::SendMessageA(channels, LB_GETSELCOUNT, 0, 0));
  CInstrument* common = nullptr;
  bool same = count > 0;
  if (count > 0) {
    std::vector<int> selected(static_cast<std::size_t>(count));
    const auto got = static_cast<int>(::SendMessageA(channels, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data())));
    for (int i = 0; i < got && same; ++i) {
      CInstrument* instrument = GetAssignedInstrument(selected[i] / 16, selected[i] % 16);
      if (i == 0) common = instrument;
      else if (instrument != common) same = false;
    }
  }
  int index = -1;
  if (same && common != nullptr)
    index = static_cast<int>(::SendMessageA(instruments, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(common->GetName())));
  ::SendMessageA(instruments, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (m_pPairLine != nullptr) ::InvalidateRect(m_hWnd, &m_pPairLine->Area(), TRUE);
}

void CAssignInstrumentsDlg::OnChannelsChanged() { ShowCommonInstrument(); }

void CAssignInstrumentsDlg::OnInstrumentChosen() {
  CEditorWaitCursor wait;
  HWND channels = ::GetDlgItem(m_hWnd, IDC_ASSIGN_CHANNELS);
  HWND instruments = ::GetDlgItem(m_hWnd, IDC_ASSIGN_INSTRUMENTS);
  const auto chosen = static_cast<int>(::SendMessageA(instruments, LB_GETCURSEL, 0, 0));
  CInstrument* instrument = nullptr;
  if (chosen < 0 || CInstrument::GetAll() == nullptr || !FindInstrument(*CInstrument::GetAll(), ListText(instruments, chosen).c_str(), instrument)) return;
  const auto count = static_cast<int>(::SendMessageA(channels, LB_GETSELCOUNT, 0, 0));
  std::vector<int> selected;
  try {
    selected.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  } catch (const std::bad_alloc&) {
    if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->MessageBox(kv::midi::EditorString(kv::midi::ids::kNoMemory));
    return;
  }
  const auto got = count > 0 ? static_cast<int>(::SendMessageA(channels, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data()))) : 0;
  for (int i = 0; i < got; ++i) AssignInstrument(selected[i] / 16, selected[i] % 16, instrument);
  ShowCommonInstrument();
}

void CAssignInstrumentsDlg::OnInstrumentDoubleClick() { PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK))); }

void CAssignInstrumentsDlg::OnDefine() {
  HWND instruments = ::GetDlgItem(m_hWnd, IDC_ASSIGN_INSTRUMENTS);
  const auto chosen = static_cast<int>(::SendMessageA(instruments, LB_GETCURSEL, 0, 0));
  CInstrument* instrument = nullptr;
  if (chosen >= 0 && CInstrument::GetAll() != nullptr) FindInstrument(*CInstrument::GetAll(), ListText(instruments, chosen).c_str(), instrument);
  {
    CInstrumentTreeDlg editor(instrument, this);
    editor.DoModal();
  }
  FillInstruments();
  // The editor's changes are in force already and cannot be taken back.
  ::SetDlgItemTextA(m_hWnd, IDCANCEL, kv::midi::EditorString(kv::midi::ids::kClose));
  ShowCommonInstrument();
  ::SetFocus(::GetDlgItem(m_hWnd, IDC_ASSIGN_CHANNELS));
}

void CAssignInstrumentsDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_pPairLine != nullptr) m_pPairLine->Draw(&dc, GetDlgItem(IDC_ASSIGN_CHANNELS), GetDlgItem(IDC_ASSIGN_INSTRUMENTS));
}

void CAssignInstrumentsDlg::OnDestroy() {
  SaveFlag() = m_bSave;
  m_pPairLine.reset();
  CDialog::OnDestroy();
}

void CAssignInstrumentsDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  SaveFlag() = m_bSave;
  if (m_bSave) WriteInstrumentMap(kv::midi::GetInstrumentMapPath());
  if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->InstrumentsChanged();
  EndDialog(IDOK);
}

void CAssignInstrumentsDlg::OnCancel() {
  // Every assignment as the dialog found it; an instrument deleted meanwhile gives "<default>".
  for (const Kept& k : m_kept) {
    CInstrument* instrument = StillThere(k.instrument, k.serial) ? k.instrument : CInstrument::GetDefault();
    if (GetAssignedInstrument(k.port, k.channel) != instrument) AssignInstrument(k.port, k.channel, instrument);
  }
  EndDialog(IDCANCEL);
}
