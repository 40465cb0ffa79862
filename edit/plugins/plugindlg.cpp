#include "edit/plugins/plugindlg.h"

#include <algorithm>
#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/propertypages.h"
#include "midi/transportedit.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kIdHelpButton = 57670;
constexpr int kMaxTabTitle = 127;
constexpr int kMaxKeptCaption = 63;

UINT RegisterHostTemplate() {
  RegisterDialogTemplateOnce(
      CPlugInDlg::kTemplateId, "Property Page Host", 264, 150,
      {MakeDialogItem(kIdPresetLabel, "STATIC", "Einstellung:", SS_LEFT, 4, 6, 40, 8),
       MakeDialogItem(kIdPresetCombo, "COMBOBOX", "", CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 46,
                      4, 120, 100),
       MakeDialogItem(kIdPresetSave, "BUTTON", "Speichern", BS_OWNERDRAW | WS_TABSTOP, 168, 4, 12, 12),
       MakeDialogItem(kIdPresetDelete, "BUTTON", "L\u00f6schen", BS_OWNERDRAW | WS_TABSTOP, 182, 4, 12, 12),
       MakeDialogItem(kIdPageTabs, WC_TABCONTROL, "", WS_TABSTOP, 4, 20, 200, 120),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 210, 4, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 210, 22, 50, 14),
       MakeDialogItem(kIdAudition, "BUTTON", "H\u00f6ren", BS_PUSHBUTTON | WS_TABSTOP, 210, 40, 50, 14),
       MakeDialogItem(kIdHelpButton, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 210, 58, 50, 14)});
  return CPlugInDlg::kTemplateId;
}

RECT ChildRect(HWND parent, HWND child) {
  RECT r{0, 0, 0, 0};
  if (child == nullptr) return r;
  ::GetWindowRect(child, &r);
  ::ScreenToClient(parent, reinterpret_cast<POINT*>(&r.left));
  ::ScreenToClient(parent, reinterpret_cast<POINT*>(&r.right));
  return r;
}

}  // namespace

CPlugInDlg::CPlugInDlg(CKorvantaDoc* document, const CLSID& clsid, IUnknown* object, LPCSTR title, CCommand* command,
                       CWnd* parent)
    : CGenDialog(RegisterHostTemplate(), parent),
      m_pDocument(document),
      m_clsid(clsid),
      m_pObject(object),
      m_pCommand(command),
      m_strTitle(title != nullptr ? title : "") {
  if (m_pObject != nullptr) m_pObject->AddRef();
}

CPlugInDlg::~CPlugInDlg() {
  m_pPresets.reset();
  FreePages();
  if (m_pObject != nullptr) m_pObject->Release();
}

IPropertyPage* CPlugInDlg::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].page : nullptr;
}

BOOL CPlugInDlg::SetUpPages() {
  FreePages();
  if (m_pObject == nullptr) return FALSE;
  m_pObject->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_pPersist));
  ISpecifyPropertyPages* specify = nullptr;
  CAUUID list{0, nullptr};
  const bool listed = SUCCEEDED(m_pObject->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) &&
                      specify != nullptr && SUCCEEDED(specify->GetPages(&list));
  if (specify != nullptr) specify->Release();
  const bool ok = listed && kv::plugins::CreatePropertyPages(list, this, m_pObject, &m_pages);
  if (list.pElems != nullptr) CoTaskMemFree(list.pElems);
  if (!ok) {
    FreePages();
    return FALSE;
  }
  if (m_bMixing) {
    // The mixing choices come last, as a page of the host's own.
    m_pMixingPage = std::make_unique<CMixingPropPage>(&m_mixing, m_pDocument);
    Page entry;
    entry.page = m_pMixingPage.get();
    entry.page->AddRef();
    entry.page->SetPageSite(this);
    IUnknown* objects[] = {m_pObject};
    entry.page->SetObjects(1, objects);
    entry.page->GetPageInfo(&entry.info);
    m_pages.push_back(entry);
    if (m_pDocument != nullptr) {
      m_mixing.returnTrack.m_value = FirstFreeReturnTrack(m_pDocument->GetSeq(), m_mixing.returnTrack.m_value);
    }
  }
  return TRUE;
}

int CPlugInDlg::FirstFreeReturnTrack(CSeq* seq, int current) {
  if (seq == nullptr) return current;
  for (int index = 0; index < 2047; ++index) {
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr || track->GetStreams()->GetCount() == 0) return index;
    bool clips = false;
    for (int s = 0; s < track->GetStreams()->GetCount() && !clips; ++s) {
      const int content = track->GetStreams()->GetItem(s)->GetContentType();
      clips = content == CStream::kContentAudio || content == CStream::kContentMidi;
    }
    if (!clips) return index;
  }
  return current;
}

void CPlugInDlg::FreePages() {
  kv::plugins::ReleasePropertyPages(&m_pages);
  if (m_pPersist != nullptr) m_pPersist->Release();
  m_pPersist = nullptr;
}

INT_PTR CPlugInDlg::DoModal() {
  if (!SetUpPages()) return IDCANCEL;
  const INT_PTR result = CGenDialog::DoModal();
  m_pPresets.reset();
  return result;
}

void CPlugInDlg::Layout() {
  RECT units{0, 0, 4, 4};
  MapDialogRect(&units);
  const int gx = units.right;
  const int gy = units.bottom;
  HWND self = m_hWnd;
  CTabCtrl* tabs = &m_tabs;

  // The page area holds the widest and the highest page.
  SIZE area{0, 0};
  for (const Page& entry : m_pages) {
    area.cx = std::max(area.cx, entry.info.size.cx);
    area.cy = std::max(area.cy, entry.info.size.cy);
  }
  if (GetPageCount() > 1) {
    for (int i = 0; i < GetPageCount(); ++i) {
      const PROPPAGEINFO& info = m_pages[static_cast<size_t>(i)].info;
      std::string title = info.pszTitle != nullptr ? kv::Utf16ToUtf8(std::u16string_view(info.pszTitle, kv::OleStrLen(info.pszTitle))) : "";
      if (title.size() > kMaxTabTitle) title.resize(kMaxTabTitle);
      tabs->InsertItem(i, title.c_str());
    }
  }

  int left = gx;
  int top = gy;
  int minRight = 0;
  if (m_pPersist != nullptr) {
    const RECT combo = ChildRect(self, ::GetDlgItem(self, kIdPresetCombo));
    const RECT edit = ChildRect(self, ::GetDlgItem(self, kIdPresetSave));
    top = std::max(combo.top + (edit.bottom - edit.top), edit.bottom) + gy;
    minRight = ChildRect(self, ::GetDlgItem(self, kIdPresetDelete)).right;
  } else {
    for (int id : {kIdPresetLabel, kIdPresetCombo, kIdPresetSave, kIdPresetDelete}) {
      if (CWnd* control = GetDlgItem(id)) {
        control->ShowWindow(SW_HIDE);
        control->EnableWindow(FALSE);
      }
    }
  }
  // The tab control's window around a display area of the page size.
  RECT display{left, top, left + area.cx, top + area.cy};
  RECT outer = display;
  tabs->AdjustRect(TRUE, &outer);
  OffsetRect(&outer, left - outer.left, top - outer.top);
  if (outer.right < minRight) outer.right = minRight;
  tabs->MoveWindow(&outer);
  RECT client{0, 0, outer.right - outer.left, outer.bottom - outer.top};
  tabs->AdjustRect(FALSE, &client);
  OffsetRect(&client, outer.left, outer.top);
  m_pageRect = client;

  const RECT ok = ChildRect(self, ::GetDlgItem(self, IDOK));
  const int x = outer.right + gx;
  for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), kIdAudition, static_cast<int>(kIdHelpButton)}) {
    HWND button = ::GetDlgItem(self, id);
    if (button == nullptr) continue;
    const RECT r = ChildRect(self, button);
    ::MoveWindow(button, x, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  RECT window;
  GetWindowRect(&window);
  RECT now;
  GetClientRect(&now);
  const int frameX = (window.right - window.left) - now.right;
  const int frameY = (window.bottom - window.top) - now.bottom;
  const int okHeight = ok.bottom - ok.top;
  const int width = x + (ok.right - ok.left) + gx;
  const int height = std::max(static_cast<int>(outer.bottom), 10 * okHeight) + gy;
  SetWindowPos(nullptr, 0, 0, width + frameX, height + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
}

BOOL CPlugInDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_bAuditioning = FALSE;
  SetWindowText(m_strTitle.GetString());
  char caption[kMaxKeptCaption + 1] = {};
  ::GetDlgItemTextA(m_hWnd, kIdAudition, caption, sizeof caption);
  m_strAuditionCaption = caption;
  m_tabs.Attach(::GetDlgItem(m_hWnd, kIdPageTabs));

  Layout();
  if (m_pPersist != nullptr && m_tips.Create(this)) {
    m_tips.AddToolWnd(GetDlgItem(kIdPresetSave), PresetText(kIdsPresetSave).GetString());
    m_tips.AddToolWnd(GetDlgItem(kIdPresetDelete), PresetText(kIdsPresetDelete).GetString());
  }

  ITransportControl& transport = kv::transport::Control();
  if (transport.IsPlaying() || transport.IsRecording() || m_pCommand == nullptr || !m_pCommand->CanAudition()) {
    if (CWnd* button = GetDlgItem(kIdAudition)) {
      button->ShowWindow(SW_HIDE);
      button->EnableWindow(FALSE);
    }
  }

  m_nCurrent = 0;
  if (m_pPersist != nullptr) {
    m_pPresets = std::make_unique<CPresetManager>(::GetDlgItem(m_hWnd, kIdPresetCombo), m_clsid, this, m_pPersist, m_pObject);
    m_pPresets->AttachRecall();
    m_pPresets->Fill(TRUE);
    const PresetRecallInfo* recall = m_pPresets->GetRecall();
    if (recall != nullptr && recall->pageIndex >= 0 && recall->pageIndex < GetPageCount()) m_nCurrent = recall->pageIndex;
  }
  m_tabs.SetCurSel(m_nCurrent);
  if (IPropertyPage* page = Current()) {
    page->Activate(m_hWnd, &m_pageRect, TRUE);
    if (m_pPresets != nullptr) m_pPresets->SetPageIndex(m_nCurrent);
    page->Show(SW_SHOW);
  }
  return TRUE;
}

void CPlugInDlg::OnTabChange() {
  CTabCtrl* tabs = &m_tabs;
  const int next = tabs->GetCurSel();
  if (next == m_nCurrent || next < 0 || next >= GetPageCount()) return;
  IPropertyPage* current = Current();
  const bool leavingMixing = current != nullptr && m_pMixingPage != nullptr && current == m_pMixingPage.get();
  if (current != nullptr && ((leavingMixing && current->Apply() != S_OK) || current->Deactivate() != S_OK)) {
    tabs->SetCurSel(m_nCurrent);
    return;
  }
  IPropertyPage* page = GetPage(next);
  page->Activate(m_hWnd, &m_pageRect, TRUE);
  page->Show(SW_SHOW);
  m_nCurrent = next;
  if (m_pPresets != nullptr) m_pPresets->SetPageIndex(next);
}

void CPlugInDlg::OnOK() {
  IPropertyPage* page = Current();
  if (page == nullptr || page->Apply() != S_OK) return;
  page->Deactivate();
  // Without its window the mixing page keeps what it took when it was current or left.
  if (m_pMixingPage != nullptr) m_pMixingPage->Apply();
  EndDialog(IDOK);
}

void CPlugInDlg::OnCancel() {
  if (IPropertyPage* page = Current()) page->Deactivate();
  EndDialog(IDCANCEL);
}

void CPlugInDlg::OnHelp() {
  if (IPropertyPage* page = Current()) page->Help(u".\\");
}

void CPlugInDlg::SetAuditioning(BOOL on) {
  SetAuditionControls(this, on, m_strAuditionCaption, false);
  m_bAuditioning = on;
}

void CPlugInDlg::EnableAuditionButton() {
  if (HWND button = ::GetDlgItem(m_hWnd, kIdAudition)) {
    ::EnableWindow(button, TRUE);
    ::SetFocus(button);
  }
}

void CPlugInDlg::OnAudition() {
  ITransportControl& transport = kv::transport::Control();
  if (transport.IsPlaying()) {
    transport.Stop();
    SetAuditioning(FALSE);
    return;
  }
  IPropertyPage* page = Current();
  if (m_pCommand == nullptr || page == nullptr || page->Apply() != S_OK) return;
  if (m_pMixingPage != nullptr) m_pMixingPage->Apply();
  SetAuditioning(TRUE);
  if (!m_pCommand->Audition(this, nullptr, m_pDocument)) SetAuditioning(FALSE);
}

void CPlugInDlg::AdviseNewPreset() {
  // The page reads the object again and shows the loaded values.
  if (IPropertyPage* page = Current()) {
    IUnknown* objects[] = {m_pObject};
    page->SetObjects(1, objects);
  }
}

HRESULT CPlugInDlg::QueryInterface(REFIID iid, void** ppv) { return kv::plugins::SiteQueryInterface(this, iid, ppv); }

HRESULT CPlugInDlg::OnStatusChange(DWORD flags) {
  // A value changed by hand: the next opening shows no preset.
  if ((flags & PROPPAGESTATUS_DIRTY) != 0 && m_pPresets != nullptr && !m_pPresets->IsLoading() &&
      m_pPresets->GetRecall() != nullptr) {
    m_pPresets->GetRecall()->presetPosition = -1;
  }
  return S_OK;
}

HRESULT CPlugInDlg::GetLocaleID(DWORD* locale) { return kv::plugins::SiteLocale(locale, E_INVALIDARG); }

HRESULT CPlugInDlg::GetPageContainer(IUnknown** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOTIMPL;
}

HRESULT CPlugInDlg::TranslateAccelerator(MSG*) { return S_FALSE; }

BOOL CPlugInDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  switch (id) {
    case kIdAudition:
      if (code == BN_CLICKED) OnAudition();
      return TRUE;
    case kIdPresetSave:
      if (code == BN_CLICKED && m_pPresets != nullptr && Current() != nullptr && Current()->Apply() == S_OK) m_pPresets->Save();
      return TRUE;
    case kIdPresetDelete:
      if (code == BN_CLICKED && m_pPresets != nullptr) m_pPresets->Delete();
      return TRUE;
    case kIdPresetCombo:
      if (code == CBN_SELCHANGE && m_pPresets != nullptr) m_pPresets->ApplySelection();
      return TRUE;
    case kIdHelpButton:
    case IDHELP:
      OnHelp();
      return TRUE;
    default:
      return CGenDialog::OnCommand(wParam, lParam);
  }
}

BOOL CPlugInDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && header->idFrom == static_cast<UINT_PTR>(kIdPageTabs) && header->code == TCN_SELCHANGE) {
    OnTabChange();
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CGenDialog::OnNotify(wParam, lParam, result);
}

LRESULT CPlugInDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item != nullptr && (item->CtlID == static_cast<UINT>(kIdPresetSave) || item->CtlID == static_cast<UINT>(kIdPresetDelete))) {
      DrawPresetButton(item);
      return TRUE;
    }
  }
  if (message == WM_DESTROY && m_tabs.GetSafeHwnd() != nullptr) m_tabs.Detach();
  return CGenDialog::WindowProc(message, wParam, lParam);
}
