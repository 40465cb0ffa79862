#include "edit/plugins/mixingpage.h"

#include <cstdio>
#include <string>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/document/docfile.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/com/olestr.h"
#include "platform/ui/app.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

UINT RegisterMixingTemplate() {
  using P = CMixingPropPage;
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      P::kTemplateId, "Mischen", 200, 100,
      {MakeDialogItem(P::kMonoId, "BUTTON", "Vorort-Verarbeitung, &Mono-Ergebnis", kRadio | WS_GROUP, 8, 8, 180, 10),
       MakeDialogItem(P::kStereoId, "BUTTON", "Vorort-Verarbeitung, &Stereo-Ergebnis", kRadio, 8, 22, 180, 10),
       MakeDialogItem(P::kSubmixId, "BUTTON", "Submi&x f\u00fcr Send erzeugen", kRadio, 8, 36, 180, 10),
       MakeDialogItem(P::kReturnLabelId, "STATIC", "&Return auf Spur:", SS_LEFT | WS_GROUP, 20, 52, 64, 8),
       MakeDialogItem(P::kReturnTrackId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 86, 50, 100, 80),
       MakeDialogItem(P::kKeepId, "BUTTON", "&Originaldaten erhalten", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 68, 160, 10)});
  return P::kTemplateId;
}

INT_PTR CALLBACK MeasureProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

}  // namespace

CMixingPropPage::CMixingPropPage(MixingTabProps* props, CKorvantaDoc* document)
    : CGenPropertyPage(RegisterMixingTemplate()), m_pProps(props), m_pDocument(document) {
  AddProperty(kMonoId, &m_pProps->mode);
  AddProperty(kKeepId, &m_pProps->keepOriginal);
}

CMixingPropPage::~CMixingPropPage() {
  if (m_hWnd != nullptr) DestroyWindow();
}

HRESULT CMixingPropPage::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IPropertyPage) || IsEqualGUID(iid, IID_IUnknown)) {
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMixingPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  info->cb = 28;
  info->size = SIZE{100, 100};
  info->pszTitle = nullptr;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  CWnd* main = AfxGetMainWnd();
  HWND probe = ::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kTemplateId), main != nullptr ? main->m_hWnd : nullptr,
                                    &MeasureProc, 0);
  if (probe == nullptr) return S_OK;
  RECT r{0, 0, 0, 0};
  ::GetWindowRect(probe, &r);
  info->size = SIZE{r.right - r.left, r.bottom - r.top};
  char caption[128] = {};
  ::GetWindowTextA(probe, caption, sizeof caption);
  ::DestroyWindow(probe);
  info->pszTitle = kv::TaskStrDupUtf8(caption);
  return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CMixingPropPage::GrooveClipSelected() const {
  CDocSelection* holder = m_pDocument != nullptr ? m_pDocument->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return false;
  for (int s = 0; s < selection->GetEvtSelCount(); ++s) {
    CStream* stream = selection->GetSelectedStream(s);
    const CEvtSel* events = selection->FindEvtSel(stream);
    if (events == nullptr || events->IsEmpty()) continue;
    if (stream->IsGrooveClip() || stream->IsLoopEnabled()) return true;
  }
  return false;
}

void CMixingPropPage::FillReturnTracks() {
  m_comboTracks.clear();
  SendDlgItemMessage(kReturnTrackId, CB_RESETCONTENT);
  if (m_pDocument == nullptr) return;
  auto add = [&](int number, const char* name, int index) {
    char text[300];
    std::snprintf(text, sizeof text, "%d: %s", number, name);
    SendDlgItemMessage(kReturnTrackId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    m_comboTracks.push_back(index);
  };
  const std::map<int, CTrack*>& tracks = m_pDocument->GetTrackMap();
  const int count = static_cast<int>(tracks.size());
  for (int i = 0; i < count; ++i) {
    const auto found = tracks.find(i);
    CTrack* track = found != tracks.end() ? found->second : nullptr;
    if (track == nullptr || track->GetPort() >= 0 || track->IsHidden()) continue;
    add(i + 1, track->GetName(), i);
  }
  if (m_pDocument->CanAddAudioTrack()) add(count + 1, kv::doc::Text(kIdsNewTrack, "<neu>").GetString(), count);
  int chosen = -1;
  for (std::size_t p = 0; p < m_comboTracks.size(); ++p) {
    if (m_comboTracks[p] == m_pProps->returnTrack.m_value) chosen = static_cast<int>(p);
  }
  if (chosen < 0 && !m_comboTracks.empty()) {
    chosen = static_cast<int>(m_comboTracks.size()) - 1;
    m_pProps->returnTrack.m_value = m_comboTracks.back();
  }
  SendDlgItemMessage(kReturnTrackId, CB_SETCURSEL, static_cast<WPARAM>(chosen));
}

void CMixingPropPage::UpdateEnabling() {
  const bool submix = IsDlgButtonChecked(kSubmixId) == BST_CHECKED;
  for (int id : {kReturnTrackId, kReturnLabelId, kKeepId}) {
    if (HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, submix ? TRUE : FALSE);
  }
  if (!submix) CheckDlgButton(kKeepId, BST_UNCHECKED);
}

HRESULT CMixingPropPage::Activate(HWND parent, const RECT* rect, BOOL) {
  if (rect == nullptr) return E_POINTER;
  if (m_hWnd == nullptr && !Create(kTemplateId, CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
  ModifyStyle(WS_CAPTION, WS_CHILD);
  ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  if (HWND submix = ::GetDlgItem(m_hWnd, kSubmixId)) ::EnableWindow(submix, GrooveClipSelected() ? FALSE : TRUE);
  FillReturnTracks();
  UpdateEnabling();
  Move(rect);
  Show(SW_SHOWNORMAL);
  return S_OK;
}

HRESULT CMixingPropPage::Deactivate() {
  if (m_hWnd == nullptr) return E_UNEXPECTED;
  ModifyStyleEx(WS_EX_CONTROLPARENT, 0);
  DestroyWindow();
  return S_OK;
}

HRESULT CMixingPropPage::Show(UINT command) {
  if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW) return E_INVALIDARG;
  if (m_hWnd == nullptr) return E_UNEXPECTED;
  ShowWindow(static_cast<int>(command));
  RedrawWindow();
  return S_OK;
}

HRESULT CMixingPropPage::Move(const RECT* rect) {
  if (rect == nullptr) return E_POINTER;
  if (m_hWnd != nullptr) MoveWindow(rect);
  return S_OK;
}

HRESULT CMixingPropPage::Apply() {
  if (m_hWnd == nullptr) return E_UNEXPECTED;
  const int position = static_cast<int>(SendDlgItemMessage(kReturnTrackId, CB_GETCURSEL));
  m_pProps->returnTrack.m_value =
      position >= 0 && position < static_cast<int>(m_comboTracks.size()) ? m_comboTracks[static_cast<std::size_t>(position)] : -1;
  UpdateData(TRUE);
  return S_OK;
}

BOOL CMixingPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if ((id == kMonoId || id == kStereoId || id == kSubmixId) && HIWORD(wParam) == BN_CLICKED) UpdateEnabling();
  return CGenPropertyPage::OnCommand(wParam, lParam);
}
