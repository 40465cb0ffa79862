#include "views/console/quadex/quadexdlgs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/controls/consolebitmaps.h"
#include "app/dialogs/smalldlgs.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"

namespace {

void DefaultTell(CWnd* owner, const CString& text) {
  ::MessageBoxA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, text.GetString(), "", MB_OK | MB_ICONEXCLAMATION);
}
CQuadexClockSourcesDlg::TellFn g_tell = &DefaultTell;

void DefaultTellCaption(CWnd* owner, const CString& text, const CString& caption) {
  ::MessageBoxA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, text.GetString(), caption.GetString(), MB_OK);
}
CQuaxBusOutputDlg::TellFn g_tellPatch = &DefaultTellCaption;

void RegisterOutputTemplate() {
  RegisterDialogTemplateOnce(
      CQuaxBusOutputDlg::kTemplateId, "Ausgangszuordnung", 186, 130,
      {MakeDialogItem(0xFFFF, "STATIC", "&Wählen Sie ein Signal:", SS_LEFT, 7, 7, 110, 8),
       MakeDialogItem(CQuaxBusOutputDlg::kSignalId, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
                      7, 18, 110, 80),
       MakeDialogItem(0xFFFF, "STATIC", "&Verfügbare Ausgänge:", SS_LEFT, 7, 36, 110, 8),
       MakeDialogItem(CQuaxBusOutputDlg::kOutputsId, "LISTBOX", "",
                      LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 47, 110, 76),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 18, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 36, 50, 14)});
}

void RegisterClockTemplates() {
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      CQuadexClockSourcesDlg::kTemplateId, "Clock-Quelle(n) wählen", 186, 110,
      {MakeDialogItem(0xFFFF, "STATIC", "Verfügbare &Clocks:", SS_LEFT, 7, 7, 110, 8),
       MakeDialogItem(CQuadexClockSourcesDlg::kListId, "LISTBOX", "",
                      LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 110, 85),
       MakeDialogItem(IDOK, "BUTTON", "Fertig", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 18, 50, 14),
       MakeDialogItem(CQuadexClockSourcesDlg::kVarispeedId, "BUTTON", "&Varispeed...", kButton, 129, 36, 50, 14)});
  RegisterDialogTemplateOnce(
      CQuadexVarispeedDlg::kTemplateId, "Clock Varispeed", 150, 150,
      {MakeDialogItem(0xFFFF, "STATIC", "Abtastrate:", SS_LEFT, 7, 7, 45, 8),
       MakeDialogItem(CQuadexVarispeedDlg::kRateId, "STATIC", "", SS_LEFT, 55, 7, 60, 8),
       MakeDialogItem(0xFFFF, "STATIC", "Varispeed:", SS_LEFT, 7, 19, 45, 8),
       MakeDialogItem(CQuadexVarispeedDlg::kSpeedId, "STATIC", "", SS_LEFT, 55, 19, 60, 8),
       MakeDialogItem(CQuadexVarispeedDlg::kPlaceholderId, "STATIC", "", SS_LEFT, 7, 32, 22, 110),
       MakeDialogItem(IDOK, "BUTTON", "Fertig", BS_DEFPUSHBUTTON | WS_TABSTOP, 93, 129, 50, 14)});
}

CString NameOf(IUnknown* object) {
  CString name;
  IQuaxNamed* named = nullptr;
  if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_IQuaxNamed, reinterpret_cast<void**>(&named))) &&
      named != nullptr) {
    if (!FormatObjectName(name, named)) name.Empty();
    named->Release();
  }
  return name;
}

bool HasVarispeed(IQuaxClockSource* source) {
  float minimum = 0.0f, maximum = 0.0f;
  return SUCCEEDED(source->GetVarispeedRange(&minimum, &maximum));
}

}  // namespace

// ---- clock sources ----

CQuadexClockSourcesDlg::CQuadexClockSourcesDlg(IQuaxEnumClockSources* sources, CWnd* parent)
    : CGenDialog((RegisterClockTemplates(), kTemplateId), parent), m_pSources(sources) {
  if (m_pSources != nullptr) m_pSources->AddRef();
}

CQuadexClockSourcesDlg::~CQuadexClockSourcesDlg() {
  ReleaseRows();
  if (m_pSources != nullptr) m_pSources->Release();
}

void CQuadexClockSourcesDlg::SetTellForTesting(TellFn tell) { g_tell = tell != nullptr ? tell : &DefaultTell; }

CQuadexClockSourcesDlg::Row* CQuadexClockSourcesDlg::RowAt(int index) {
  void* data = m_list.GetItemDataPtr(index);
  return data != reinterpret_cast<void*>(-1) ? static_cast<Row*>(data) : nullptr;
}

BOOL CQuadexClockSourcesDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_list.SubclassDlgItem(kListId, this);
  if (m_pSources != nullptr) {
    m_pSources->Reset();
    IQuaxClockSource* source = nullptr;
    while (m_pSources->Next(1, &source, nullptr) == S_OK && source != nullptr) {
      const CString name = NameOf(source);
      if (name.IsEmpty()) {
        source->Release();
        continue;
      }
      const int row = m_list.AddString(name.GetString());
      m_list.SetItemDataPtr(row, new Row{source, FALSE});
      source = nullptr;
    }
  }
  for (int i = 0; i < m_list.GetCount(); ++i) {
    Row* row = RowAt(i);
    BOOL active = FALSE;
    if (row != nullptr && SUCCEEDED(row->source->IsActive(&active)) && active) {
      row->active = TRUE;
      m_list.SetSel(i, TRUE);
    }
  }
  UpdateVarispeedButton();
  return TRUE;
}

void CQuadexClockSourcesDlg::OnSelectionChange() {
  for (int i = 0; i < m_list.GetCount(); ++i) {
    Row* row = RowAt(i);
    if (row == nullptr) continue;
    const BOOL selected = m_list.GetSel(i) > 0;
    if (!selected && row->active) {
      row->source->SetActive(FALSE);
    } else if (selected && !row->active) {
      HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
      const HRESULT hr = row->source->SetActive(TRUE);
      ::SetCursor(old);
      if (FAILED(hr)) {
        g_tell(this,
               "Es war nicht möglich, die aktuelle Clock-Quelle entsprechend Ihrer letzten Auswahl einzustellen. Der "
               "Eingang ist evtl. nicht richtig konfiguriert.");
        m_list.SetSel(i, FALSE);
      }
    }
  }
  ReadHardware();
  UpdateVarispeedButton();
}

void CQuadexClockSourcesDlg::ReadHardware() {
  for (int i = 0; i < m_list.GetCount(); ++i) {
    Row* row = RowAt(i);
    BOOL active = FALSE;
    if (row == nullptr || FAILED(row->source->IsActive(&active))) continue;
    if (!active && row->active) {
      if (m_list.GetSel(i) > 0) m_list.SetSel(i, FALSE);
      row->active = FALSE;
    } else if (active && !row->active) {
      if (m_list.GetSel(i) <= 0) m_list.SetSel(i, TRUE);
      row->active = TRUE;
    }
  }
}

void CQuadexClockSourcesDlg::UpdateVarispeedButton() {
  BOOL enable = FALSE;
  for (int i = 0; i < m_list.GetCount() && !enable; ++i) {
    Row* row = RowAt(i);
    if (row != nullptr && m_list.GetSel(i) > 0 && HasVarispeed(row->source)) enable = TRUE;
  }
  if (CWnd* button = GetDlgItem(kVarispeedId)) button->EnableWindow(enable);
}

void CQuadexClockSourcesDlg::OnVarispeed() {
  for (int i = 0; i < m_list.GetCount(); ++i) {
    Row* row = RowAt(i);
    BOOL active = FALSE;
    if (row == nullptr || FAILED(row->source->IsActive(&active)) || !active || !HasVarispeed(row->source)) continue;
    CQuadexVarispeedDlg dialog(row->source, this);
    dialog.DoModal();
    return;
  }
}

BOOL CQuadexClockSourcesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_SELCHANGE) {
    OnSelectionChange();
    return TRUE;
  }
  if (LOWORD(wParam) == kVarispeedId && HIWORD(wParam) == BN_CLICKED) {
    OnVarispeed();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CQuadexClockSourcesDlg::ReleaseRows() {
  if (m_list.GetSafeHwnd() == nullptr) return;
  for (int i = 0; i < m_list.GetCount(); ++i) {
    if (Row* row = RowAt(i)) {
      row->source->Release();
      delete row;
    }
    m_list.SetItemDataPtr(i, nullptr);
  }
  m_list.ResetContent();
}

void CQuadexClockSourcesDlg::OnOK() {
  ReleaseRows();
  if (m_pSources != nullptr) m_pSources->Release();
  m_pSources = nullptr;
  CGenDialog::OnOK();
}

// ---- varispeed ----

BEGIN_MESSAGE_MAP(CQuadexVarispeedDlg, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQuadexVarispeedDlg::CQuadexVarispeedDlg(IQuaxClockSource* source, CWnd* parent)
    : CDialog((RegisterClockTemplates(), kTemplateId), parent), m_pSource(source) {
  if (m_pSource != nullptr) m_pSource->AddRef();
}

CQuadexVarispeedDlg::~CQuadexVarispeedDlg() {
  if (m_fader.GetSafeHwnd() != nullptr) m_fader.DestroyWindow();
  delete m_pBacking;
  if (m_pSource != nullptr) m_pSource->Release();
}

BOOL CQuadexVarispeedDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  RECT place{7, 32, 40, 223};
  if (CWnd* placeholder = GetDlgItem(kPlaceholderId)) {
    placeholder->GetWindowRect(&place);
    ScreenToClient(&place);
    placeholder->DestroyWindow();
  }
  m_pBacking = new CBitmap;
  m_pBacking->Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
  m_fader.m_pBackground = m_pBacking;
  m_fader.Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                 RECT{place.left, place.top, place.left + 33, place.top + 191}, this, kFaderId);
  if (ConsoleBitmaps* shared = GetConsoleBitmaps()) m_fader.m_pScaleFont = &shared->labelFont;
  float minimum = 0.0f, maximum = 0.0f;
  if (m_pSource != nullptr && SUCCEEDED(m_pSource->GetVarispeedRange(&minimum, &maximum))) {
    m_fader.SetRange(minimum, maximum, m_fader.GetValue(), minimum, maximum);
    m_fader.SetDefault(1.0f);
    float speed = 1.0f;
    if (SUCCEEDED(m_pSource->GetVarispeed(&speed))) m_fader.SetValue(speed, FALSE);
    // Both end labels lie inside the range: rounded inwards from the single-precision ends.
    CString high, low;
    high.Format("%d", static_cast<int>(std::floor(maximum * 100.0f)));
    low.Format("%d", static_cast<int>(std::ceil(minimum * 100.0f)));
    m_fader.SetSize(3);
    m_fader.SetMarking(0, high, maximum, 0);
    m_fader.SetMarking(1, "100", 1.0f, 0);
    m_fader.SetMarking(2, low, minimum, 0);
    m_fader.m_strCaption = "%";
  }
  ShowSpeed();
  SetTimer(kRateTimer, 1000, nullptr);
  return TRUE;
}

void CQuadexVarispeedDlg::ShowSpeed() {
  float speed = 0.0f;
  if (m_pSource == nullptr || FAILED(m_pSource->GetVarispeed(&speed))) return;
  CString text;
  text.Format("%.2f%%", speed * 100.0f);
  SetDlgItemText(kSpeedId, text.GetString());
}

BOOL CQuadexVarispeedDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) != kFaderId) return CDialog::OnCommand(wParam, lParam);
  if (HIWORD(wParam) == kv::ctl::kNotifyChanged && m_pSource != nullptr &&
      SUCCEEDED(m_pSource->SetVarispeed(m_fader.GetValue())))
    ShowSpeed();
  return TRUE;
}

void CQuadexVarispeedDlg::PollRate() {
  DWORD rate = 0;
  if (m_pSource == nullptr || FAILED(m_pSource->GetSampleRate(&rate)) || rate == m_dwShownRate) return;
  m_dwShownRate = rate;
  CString text;
  text.Format("%.3f KHz", static_cast<double>(static_cast<float>(rate) * 0.001f));
  SetDlgItemText(kRateId, text.GetString());
}

void CQuadexVarispeedDlg::OnTimer(UINT_PTR id) {
  if (id == kRateTimer) PollRate();
}

void CQuadexVarispeedDlg::OnDestroy() {
  KillTimer(kRateTimer);
  CDialog::OnDestroy();
}

// ---- output patching ----

CQuaxBusOutputDlg::CQuaxBusOutputDlg(IQuaxEnum* outputs, CWnd* parent)
    : CGenDialog((RegisterOutputTemplate(), kTemplateId), parent), m_pOutputs(outputs) {
  if (m_pOutputs != nullptr) m_pOutputs->AddRef();
}

CQuaxBusOutputDlg::~CQuaxBusOutputDlg() { ReleaseAll(); }

void CQuaxBusOutputDlg::SetTellForTesting(TellFn tell) { g_tellPatch = tell != nullptr ? tell : &DefaultTellCaption; }

BOOL CQuaxBusOutputDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_signals.SubclassDlgItem(kSignalId, this);
  m_outputs.SubclassDlgItem(kOutputsId, this);
  FillSignals();
  if (m_signals.GetCount() > 0) m_signals.SetCurSel(0);
  FillOutputs();
  return TRUE;
}

IUnknown* CQuaxBusOutputDlg::SelectedSignal() {
  const int index = m_signals.GetCurSel();
  if (index < 0) return nullptr;
  void* data = m_signals.GetItemDataPtr(index);
  return data != reinterpret_cast<void*>(-1) ? static_cast<IUnknown*>(data) : nullptr;
}

void CQuaxBusOutputDlg::FillSignals() {
  if (m_pOutputs == nullptr) return;
  m_pOutputs->Reset();
  std::vector<IUnknown*> groups;
  IUnknown* object = nullptr;
  while (m_pOutputs->Next(1, &object, nullptr) == S_OK && object != nullptr) {
    IQuaxIO* io = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IQuaxIO, reinterpret_cast<void**>(&io))) && io != nullptr) {
      if (m_opened.count(object) == 0) {
        IUnknown* carried = nullptr;
        if (FAILED(io->GetInput(&carried))) carried = nullptr;
        object->AddRef();
        m_opened[object] = carried;
      }
      IQuaxEnum* carries = nullptr;
      if (SUCCEEDED(io->EnumInputs(&carries)) && carries != nullptr) {
        IUnknown* group = nullptr;
        while (carries->Next(1, &group, nullptr) == S_OK && group != nullptr) {
          if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
          else group->Release();
          group = nullptr;
        }
        carries->Release();
      }
      io->Release();
    }
    object->Release();
    object = nullptr;
  }
  for (IUnknown* group : groups) {
    const CString name = NameOf(group);
    if (name.IsEmpty()) {
      group->Release();
      continue;
    }
    m_signals.SetItemDataPtr(m_signals.AddString(name.GetString()), group);
  }
}

void CQuaxBusOutputDlg::FillOutputs() {
  IUnknown* signal = SelectedSignal();
  if (m_pOutputs == nullptr || signal == nullptr) return;
  m_pOutputs->Reset();
  IUnknown* object = nullptr;
  while (m_pOutputs->Next(1, &object, nullptr) == S_OK && object != nullptr) {
    IQuaxIO* io = nullptr;
    const CString name = NameOf(object);
    bool kept = false;
    if (!name.IsEmpty() && SUCCEEDED(object->QueryInterface(IID_IQuaxIO, reinterpret_cast<void**>(&io))) && io != nullptr) {
      if (io->CanPatch(signal) == S_OK) {
        const int row = m_outputs.AddString(name.GetString());
        m_outputs.SetItemDataPtr(row, object);
        kept = true;
        IUnknown* carried = nullptr;
        if (SUCCEEDED(io->GetInput(&carried)) && carried != nullptr) {
          if (carried == signal) m_outputs.SetSel(row, TRUE);
          carried->Release();
        }
      }
      io->Release();
    }
    if (!kept) object->Release();
    object = nullptr;
  }
}

void CQuaxBusOutputDlg::OnSignalChange() {
  ReleaseOutputs();
  FillOutputs();
}

void CQuaxBusOutputDlg::OnOutputChange() {
  IUnknown* signal = SelectedSignal();
  if (signal == nullptr) return;
  for (int i = 0; i < m_outputs.GetCount(); ++i) {
    if (m_outputs.GetSel(i) <= 0) continue;
    auto* object = static_cast<IUnknown*>(m_outputs.GetItemDataPtr(i));
    IQuaxIO* io = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IQuaxIO, reinterpret_cast<void**>(&io))) || io == nullptr)
      continue;
    const HRESULT hr = io->SetInput(signal);
    io->Release();
    if (FAILED(hr)) {
      m_outputs.SetSel(i, FALSE);
      g_tellPatch(this, "Unable to patch to this output.", "Patch Failed");
    }
  }
}

BOOL CQuaxBusOutputDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kSignalId && HIWORD(wParam) == CBN_SELCHANGE) {
    OnSignalChange();
    return TRUE;
  }
  if (LOWORD(wParam) == kOutputsId && HIWORD(wParam) == LBN_SELCHANGE) {
    OnOutputChange();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CQuaxBusOutputDlg::ReleaseOutputs() {
  if (m_outputs.GetSafeHwnd() == nullptr) return;
  for (int i = 0; i < m_outputs.GetCount(); ++i)
    if (auto* object = static_cast<IUnknown*>(m_outputs.GetItemDataPtr(i)); object != nullptr && object != reinterpret_cast<IUnknown*>(-1))
      object->Release();
  m_outputs.ResetContent();
}

void CQuaxBusOutputDlg::ReleaseAll() {
  ReleaseOutputs();
  if (m_signals.GetSafeHwnd() != nullptr) {
    for (int i = 0; i < m_signals.GetCount(); ++i)
      if (auto* group = static_cast<IUnknown*>(m_signals.GetItemDataPtr(i)); group != nullptr && group != reinterpret_cast<IUnknown*>(-1))
        group->Release();
    m_signals.ResetContent();
  }
  for (auto& [object, carried] : m_opened) {
    if (carried != nullptr) carried->Release();
    object->Release();
  }
  m_opened.clear();
  if (m_pOutputs != nullptr) m_pOutputs->Release();
  m_pOutputs = nullptr;
}

void CQuaxBusOutputDlg::OnOK() {
  ReleaseAll();
  CGenDialog::OnOK();
}

void CQuaxBusOutputDlg::OnCancel() {
  for (auto& [object, carried] : m_opened) {
    IQuaxIO* io = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IQuaxIO, reinterpret_cast<void**>(&io))) && io != nullptr) {
      io->SetInput(carried);
      io->Release();
    }
  }
  ReleaseAll();
  CGenDialog::OnCancel();
}
