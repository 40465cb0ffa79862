#include "views/auxviews/lyrics/lyricsframe.h"

#include <cstring>

#include "core/track.h"
#include "platform/ui/resource.h"
#include "views/auxviews/lyrics/lyricsview.h"

namespace {

void RegisterLyricsResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const BYTE control = FVIRTKEY | FCONTROL;
  kv::ui::RegisterAcceleratorTable(nullptr, kLyricsAccelerators,
                                   {ACCEL{control, 'A', 33333}, ACCEL{control, 'B', 33331}, ACCEL{control, 'P', 33330}});
}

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

IMPLEMENT_DYNCREATE(CLyricsViewMDIFrame, CEmptyViewFrame)

BEGIN_MESSAGE_MAP(CLyricsViewMDIFrame, CEmptyViewFrame)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBaseAppViewFactory* CLyricsViewMDIFrame::GetFactory() { return &GetLyricsViewFactory(); }

CLyricsView* CLyricsViewMDIFrame::GetLyricsView() {
  return m_hWnd != nullptr ? dynamic_cast<CLyricsView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

BOOL CLyricsViewMDIFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CEmptyViewFrame::OnCreateClient(cs, context)) return FALSE;
  RegisterLyricsResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kLyricsAccelerators));
  return GetLyricsView() != nullptr;
}

void CLyricsViewMDIFrame::GetTitle(CString& title) {
  CEmptyViewFrame::GetTitle(title);
  title += " - Gesangstext";
  CLyricsView* view = GetLyricsView();
  if (CTrack* track = view != nullptr ? view->GetTrack() : nullptr) {
    CString part;
    part.Format(" - Spur %d %s", view->GetTrackId() + 1, track->GetName());
    title += part;
  }
}

BOOL CLyricsViewMDIFrame::GetTracks(int, CSet<CTrack*>& tracks) {
  CLyricsView* view = GetLyricsView();
  if (view == nullptr || view->GetTrack() == nullptr) return FALSE;
  tracks.Add(view->GetTrack());
  return TRUE;
}

BOOL CLyricsViewMDIFrame::SaveViewData(CFile* file, BOOL) {
  CLyricsView* view = GetLyricsView();
  if (view == nullptr) return FALSE;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(&wp);
  BYTE placement[44];
  PackPlacement(wp, placement);
  return view->SaveViewData(file, placement);
}

BOOL CLyricsViewMDIFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  CLyricsView* view = GetLyricsView();
  BYTE placement[44] = {};
  if (view == nullptr || !view->RestoreViewData(file, size, FALSE, placement)) return FALSE;
  const WINDOWPLACEMENT wp = UnpackPlacement(placement);
  if (wp.rcNormalPosition.right > wp.rcNormalPosition.left && wp.rcNormalPosition.bottom > wp.rcNormalPosition.top) {
    SetWindowPlacement(&wp);
  }
  OnUpdateFrameTitle(TRUE);
  return TRUE;
}

BOOL CLyricsViewMDIFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) return TRUE;
  return CEmptyViewFrame::PreTranslateMessage(msg);
}

void CLyricsViewMDIFrame::OnDestroy() {
  if (GetLyricsView() != nullptr) SaveViewDataToRegistry();
  CEmptyViewFrame::OnDestroy();
}

CLyricsViewFactory::CLyricsViewFactory()
    : CFixedViewFactory({CLSID_LyricsView, GUID_ViewCategoryB, 412, 18175, kLyricsAccelerators, FALSE,
                         RUNTIME_CLASS(CLyricsViewMDIFrame), RUNTIME_CLASS(CLyricsView)}) {}

CLyricsViewFactory& GetLyricsViewFactory() {
  static CLyricsViewFactory factory;
  return factory;
}
