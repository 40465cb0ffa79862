#include "views/auxviews/lyrics/lyricsframe.h"

#include <cstring>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/bars/barres.h"
#include "app/framework/basedoc.h"
#include "core/track.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/auxviews/lyrics/lyricsview.h"

void RegisterLyricsResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const BYTE control = FVIRTKEY | FCONTROL;
  kv::ui::RegisterAcceleratorTable(nullptr, kLyricsAccelerators,
                                   {ACCEL{control, 'A', 33333}, ACCEL{control, 'B', 33331}, ACCEL{control, 'P', 33330}});
  const std::vector<UINT> buttons = {33333, 33331, 33330};
  const std::vector<kv::bars::Glyph> glyphs = kv::bars::CommandGlyphs(buttons);
  kv::bars::RegisterToolBar(kLyricsToolBar, buttons, glyphs);
  kv::bars::RegisterBitmap(kLyricsToolBar, glyphs);
  kv::bars::RegisterTrackStepMenu();
}

namespace {

// The placement as 44 bytes: length, flags, show command, two points and the normal rectangle.
void PackPlacement(const WINDOWPLACEMENT& wp, BYTE out[44]) {
  const std::int32_t values[11] = {44,
                                   static_cast<std::int32_t>(wp.flags),
                                   static_cast<std::int32_t>(wp.showCmd),
                                   wp.ptMinPosition.x,
                                   wp.ptMinPosition.y,
                                   wp.ptMaxPosition.x,
                                   wp.ptMaxPosition.y,
                                   wp.rcNormalPosition.left,
                                   wp.rcNormalPosition.top,
                                   wp.rcNormalPosition.right,
                                   wp.rcNormalPosition.bottom};
  std::memcpy(out, values, 44);
}

WINDOWPLACEMENT UnpackPlacement(const BYTE in[44]) {
  std::int32_t v[11];
  std::memcpy(v, in, 44);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  wp.flags = static_cast<UINT>(v[1]);
  wp.showCmd = static_cast<UINT>(v[2]);
  wp.ptMinPosition = POINT{v[3], v[4]};
  wp.ptMaxPosition = POINT{v[5], v[6]};
  wp.rcNormalPosition = RECT{v[7], v[8], v[9], v[10]};
  return wp;
}

}  // namespace

CBaseAppViewFactory* CLyricsViewFrame::GetFactory() { return &GetLyricsViewFactory(); }

CLyricsView* CLyricsViewFrame::GetLyricsView() {
  return m_pHost->m_hWnd != nullptr ? dynamic_cast<CLyricsView*>(m_pHost->GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

BOOL CLyricsViewFrame::CreateClient(CCreateContext* context) {
  if (context == nullptr) return FALSE;
  CWnd* pane = m_pHost->CreateView(context, AFX_IDW_PANE_FIRST);
  auto* view = dynamic_cast<CLyricsView*>(pane);
  if (view == nullptr) return FALSE;
  m_pHost->SetActiveView(view, FALSE);
  RegisterLyricsResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kLyricsAccelerators));
  if (!m_toolBar.CreateEx(m_pHost, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kLyricsToolBar) || !m_toolBar.LoadBitmap(kLyricsToolBar)) {
    return FALSE;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  m_toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  if (const int track = m_toolBar.CommandToIndex(33330); track >= 0)
    m_toolBar.SetButtonStyle(track, m_toolBar.GetButtonStyle(track) | TBSTYLE_DROPDOWN);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

void CLyricsViewFrame::GetTitle(CString& title) {
  CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = document != nullptr ? document->GetTitle() : CString();
  title += " - Gesangstext";
  CLyricsView* view = GetLyricsView();
  if (CTrack* track = view != nullptr ? view->GetTrack() : nullptr) {
    CString part;
    part.Format(" - Spur %d %s", view->GetTrackId() + 1, track->GetName());
    title += part;
  }
}

BOOL CLyricsViewFrame::GetTracks(int, CSet<CTrack*>& tracks) {
  CLyricsView* view = GetLyricsView();
  if (view == nullptr || view->GetTrack() == nullptr) return FALSE;
  tracks.Add(view->GetTrack());
  return TRUE;
}

BOOL CLyricsViewFrame::SaveViewData(CFile* file, BOOL) {
  CLyricsView* view = GetLyricsView();
  if (view == nullptr) return FALSE;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  m_pHost->GetWindowPlacement(&wp);
  BYTE placement[44];
  PackPlacement(wp, placement);
  return view->SaveViewData(file, placement);
}

BOOL CLyricsViewFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  CLyricsView* view = GetLyricsView();
  BYTE placement[44] = {};
  if (view == nullptr || !view->RestoreViewData(file, size, FALSE, placement)) return FALSE;
  const WINDOWPLACEMENT wp = UnpackPlacement(placement);
  if (wp.rcNormalPosition.right > wp.rcNormalPosition.left && wp.rcNormalPosition.bottom > wp.rcNormalPosition.top) {
    m_pHost->SetWindowPlacement(&wp);
  }
  m_pHost->OnUpdateFrameTitle(TRUE);
  return TRUE;
}

BOOL CLyricsViewFrame::TranslateKeys(MSG* msg) {
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
  CLyricsView* view = GetLyricsView();
  if (msg->message == WM_KEYDOWN && msg->wParam == 0xBF && !shift && !ctrl && view != nullptr &&
      msg->hwnd == view->GetEdit().m_hWnd) {
    view->GetEdit().ReplaceSel("/", TRUE);
    return TRUE;
  }
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_pHost->m_hWnd, m_hAccel, msg) != 0) return TRUE;
  if (msg->message == WM_KEYDOWN && ctrl && view != nullptr && (msg->wParam == 'F' || msg->wParam == 'H')) {
    const int button = msg->wParam == 'F' ? CLyricsView::kFontId : CLyricsView::kHyphenateId;
    view->PostMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  }
  return FALSE;
}

void CLyricsViewFrame::ToolDropDown(NMHDR* header, LRESULT* result) {
  auto* bar = reinterpret_cast<NMTOOLBAR*>(header);
  *result = 0;
  if (bar->iItem == 33330) kv::bars::ShowTrackStepMenu(&m_toolBar, bar->rcButton, m_pHost);
}

void CLyricsViewFrame::OnHostDestroy() {
  if (GetLyricsView() != nullptr) SaveViewDataToRegistry();
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
}

void CLyricsViewFrame::SwitchHost(const GUID& kind, const RECT& rect) {
  if (GetLyricsView() != nullptr) SwitchFrameKeepingData(m_pHost, this, kind, rect, CLSID_LyricsView);
}

IMPLEMENT_DYNCREATE(CLyricsViewMDIFrame, CLockingChildFrame)
BEGIN_MESSAGE_MAP(CLyricsViewMDIFrame, CLockingChildFrame)
ON_WM_DESTROY()
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolDropDown)
END_MESSAGE_MAP()

// The system menu offers floating.
CLyricsViewMDIFrame::CLyricsViewMDIFrame() : CLockingChildFrame(TRUE, 0), CLyricsViewFrame(this) { SetFrame(this); }

BOOL CLyricsViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CLyricsViewMDIFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CLockingChildFrame::PreTranslateMessage(msg);
}

void CLyricsViewMDIFrame::OnFloatRequest(const RECT& rect) { SwitchHost(GUID_FloatingFrame, rect); }

void CLyricsViewMDIFrame::OnToolDropDown(NMHDR* header, LRESULT* result) { ToolDropDown(header, result); }

void CLyricsViewMDIFrame::OnDestroy() {
  OnHostDestroy();
  CLockingChildFrame::OnDestroy();
}

IMPLEMENT_DYNCREATE(CLyricsViewFloatingFrame, CFloatingFrame)
BEGIN_MESSAGE_MAP(CLyricsViewFloatingFrame, CFloatingFrame)
ON_WM_DESTROY()
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolDropDown)
END_MESSAGE_MAP()

CLyricsViewFloatingFrame::CLyricsViewFloatingFrame() : CFloatingFrame(&GetLyricsViewFactory()), CLyricsViewFrame(this) {
  SetFrame(this);
}

BOOL CLyricsViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CLyricsViewFloatingFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CFloatingFrame::PreTranslateMessage(msg);
}

void CLyricsViewFloatingFrame::OnToolDropDown(NMHDR* header, LRESULT* result) { ToolDropDown(header, result); }

void CLyricsViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchHost(GUID_MDIChildFrame, MapFrameRectToMDIClient(rect));
}

void CLyricsViewFloatingFrame::OnDestroy() {
  OnHostDestroy();
  CFloatingFrame::OnDestroy();
}

CLyricsViewFactory::CLyricsViewFactory()
    : CFixedViewFactory({CLSID_LyricsView, GUID_ViewCategoryB, 412, 18175, kLyricsAccelerators, FALSE,
                         RUNTIME_CLASS(CLyricsViewMDIFrame), RUNTIME_CLASS(CLyricsView)}) {}

const CRuntimeClass* CLyricsViewFactory::GetFrameClass(const GUID* kind) {
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CLyricsViewFloatingFrame);
  return CFixedViewFactory::GetFrameClass(kind);
}

CLyricsViewFactory& GetLyricsViewFactory() {
  static CLyricsViewFactory factory;
  return factory;
}
