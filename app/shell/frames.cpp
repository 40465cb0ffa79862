#include "app/shell/frames.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/basedoc.h"
#include "base/ui/drawhelpers.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/app.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"

namespace {

CMDIFrameWnd* MainMDIFrame() { return dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); }

// A padlock in the four button colours (0 black, 1 grey, 2 light grey, 3 white) as a packed
// 8-bit DIB of size x size; the open one has its shackle lifted off the left post.
std::vector<std::uint8_t> LockDib(int size, bool locked) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(size * size), 2);
  auto set = [&](int x, int y, std::uint8_t c) {
    if (x >= 0 && y >= 0 && x < size && y < size) pixels[static_cast<size_t>((size - 1 - y) * size + x)] = c;
  };
  const int s = size / 16;
  const int bodyTop = 7 * s, bodyBottom = 14 * s, bodyLeft = 3 * s, bodyRight = 12 * s;
  for (int y = bodyTop; y <= bodyBottom; ++y) {
    for (int x = bodyLeft; x <= bodyRight; ++x) {
      const bool edge = y == bodyTop || y == bodyBottom || x == bodyLeft || x == bodyRight;
      set(x, y, edge ? 0 : (y == bodyTop + 1 ? 3 : 1));
    }
  }
  const int lift = locked ? 0 : 2 * s;
  const int left = 5 * s, right = 10 * s, top = 2 * s - lift;
  for (int x = left; x <= right; ++x) set(x, top, 0);
  for (int y = top; y < bodyTop - (locked ? 0 : 0); ++y) {
    if (locked || y < bodyTop - 2 * s) set(left, y, 0);
    set(right, y, 0);
  }
  for (int y = 10 * s; y <= 11 * s; ++y) set(7 * s + s / 2, y, 0);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = size;
  header.biHeight = size;
  header.biPlanes = 1;
  header.biBitCount = 8;
  header.biClrUsed = 4;
  const int stride = (size + 3) & ~3;
  std::vector<std::uint8_t> dib(sizeof header + 4 * 4 + static_cast<size_t>(stride * size), 0);
  std::memcpy(dib.data(), &header, sizeof header);
  const std::uint8_t colours[4][4] = {{0, 0, 0, 0}, {0x80, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0}, {0xFF, 0xFF, 0xFF, 0}};
  std::memcpy(dib.data() + sizeof header, colours, sizeof colours);
  std::uint8_t* rows = dib.data() + sizeof header + sizeof colours;
  for (int y = 0; y < size; ++y) std::memcpy(rows + y * stride, pixels.data() + y * size, static_cast<size_t>(size));
  return dib;
}

void RegisterLockPictures() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::RegisterBitmapResource(nullptr, IDB_LOCK_SMALL_LOCKED, LockDib(16, true));
    kv::ui::RegisterBitmapResource(nullptr, IDB_LOCK_SMALL_UNLOCKED, LockDib(16, false));
    kv::ui::RegisterBitmapResource(nullptr, IDB_LOCK_LARGE_LOCKED, LockDib(32, true));
    kv::ui::RegisterBitmapResource(nullptr, IDB_LOCK_LARGE_UNLOCKED, LockDib(32, false));
  });
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

BOOL PostFloatRequest(HWND frame, const RECT& rect) {
  // Without a window the message would go to the thread, where nobody frees the rectangle.
  if (frame == nullptr || !::IsWindow(frame)) return FALSE;
  auto* owned = new RECT(rect);
  if (::PostMessageA(frame, WM_FLOAT_FRAME, 0, reinterpret_cast<LPARAM>(owned))) return TRUE;
  delete owned;
  return FALSE;
}

HBITMAP LoadLockPicture(bool locked) {
  RegisterLockPictures();
  const bool small = ::GetSystemMetrics(SM_CXSIZE) - 2 < 17;
  const UINT id = small ? (locked ? IDB_LOCK_SMALL_LOCKED : IDB_LOCK_SMALL_UNLOCKED)
                        : (locked ? IDB_LOCK_LARGE_LOCKED : IDB_LOCK_LARGE_UNLOCKED);
  return LoadSysColorBitmap(AfxGetResourceHandle(), id);
}

void SwitchFrame(CFrameWnd* frame, CBaseAppViewFactory* factory, const RECT& rect, const GUID& kind) {
  if (frame == nullptr || factory == nullptr) return;
  SwitchFrameTo(frame, factory->GetFrameClass(&kind), factory->GetViewClass(), rect);
}

CFrameWnd* SwitchFrameTo(CFrameWnd* frame, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass, const RECT& rect) {
  if (frame == nullptr || frameClass == nullptr) return nullptr;
  CView* view = frame->GetActiveView();
  CDocument* document = view != nullptr ? view->GetDocument() : nullptr;
  if (document == nullptr) return nullptr;
  auto* base = dynamic_cast<CBaseDocument*>(document);
  CBaseDocTemplate* docTemplate = base != nullptr ? base->GetDocTemplate() : nullptr;
  if (docTemplate == nullptr) return nullptr;
  // The view being moved may be the document's last; its document stays open meanwhile.
  const BOOL autoDelete = document->m_bAutoDelete;
  document->m_bAutoDelete = FALSE;
  frame->DestroyWindow();
  const CRuntimeClass* oldFrame = nullptr;
  const CRuntimeClass* oldView = nullptr;
  docTemplate->ExchangeCreateParams(frameClass, viewClass, &oldFrame, &oldView);
  CFrameWnd* created = docTemplate->CreateNewFrame(document, nullptr);
  if (created != nullptr) {
    docTemplate->InitialUpdateFrame(created, document, TRUE);
    ::SetWindowPos(created->GetSafeHwnd(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER);
  }
  docTemplate->ExchangeCreateParams(oldFrame, oldView, nullptr, nullptr);
  document->m_bAutoDelete = autoDelete;
  return created;
}

CFrameWnd* SwitchFrameKeepingData(CFrameWnd* frame, CBaseAppView* view, const GUID& kind, const RECT& rect, const GUID& classId) {
  if (frame == nullptr || view == nullptr || view->GetFactory() == nullptr) return nullptr;
  return SwitchFrameKeepingData(frame, view, view->GetFactory()->GetFrameClass(&kind), rect, classId);
}

CFrameWnd* SwitchFrameKeepingData(CFrameWnd* frame, CBaseAppView* view, const CRuntimeClass* frameClass, const RECT& rect,
                                  const GUID& classId) {
  if (frame == nullptr || view == nullptr || view->GetFactory() == nullptr) return nullptr;
  CMemFile data(1024);
  if (!view->SaveViewData(&data, FALSE)) return nullptr;
  const auto size = static_cast<DWORD>(data.GetLength());
  CBaseAppViewFactory* factory = view->GetFactory();
  CFrameWnd* created = SwitchFrameTo(frame, frameClass, factory->GetViewClass(), rect);
  auto* next = dynamic_cast<CBaseAppView*>(created);
  if (next == nullptr) return created;
  data.SeekToBegin();
  next->RestoreViewData(&data, &classId, size, FALSE);
  created->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
  return created;
}

RECT MapFrameRectToMDIClient(const RECT& screenRect) {
  const LONG width = screenRect.right - screenRect.left, height = screenRect.bottom - screenRect.top;
  CMDIFrameWnd* main = MainMDIFrame();
  HWND client = main != nullptr ? main->m_hWndMDIClient : nullptr;
  if (client != nullptr) {
    RECT area{};
    ::GetClientRect(client, &area);
    POINT origin{0, 0};
    ::ClientToScreen(client, &origin);
    ::OffsetRect(&area, origin.x, origin.y);
    const RECT aroundTopLeft{screenRect.left - 3, screenRect.top - 3, screenRect.left + 3, screenRect.top + 3};
    const RECT aroundTopRight{screenRect.right - 3, screenRect.top - 3, screenRect.right + 3, screenRect.top + 3};
    if (Inside(aroundTopLeft, area) || Inside(aroundTopRight, area)) {
      RECT mapped = screenRect;
      ::OffsetRect(&mapped, -origin.x, -origin.y);
      return mapped;
    }
  }
  return RECT{10, 10, 10 + width, 10 + height};
}

// ---- CLockViewButton ----

int CLockViewButton::Width() { return ::GetSystemMetrics(SM_CXSIZE) - 2; }
int CLockViewButton::Height() { return ::GetSystemMetrics(SM_CYSIZE) - 4; }

void CLockViewButton::GetRect(RECT* out) {
  *out = RECT{};
  if (m_pOwner == nullptr || m_pOwner->GetSafeHwnd() == nullptr) return;
  RECT window{};
  ::GetWindowRect(m_pOwner->GetSafeHwnd(), &window);
  const int height = Height();
  out->top = window.top + static_cast<int>((::GetSystemMetrics(SM_CYCAPTION) - height) * 0.5 +
                                           ::GetSystemMetrics(SM_CYFRAME));
  out->bottom = out->top + height;
  out->right = window.right - (::GetSystemMetrics(SM_CXSIZE) * m_nIndex + ::GetSystemMetrics(SM_CYFRAME));
  out->left = out->right - Width();
}

void CLockViewButton::Draw(bool lockedPicture) {
  if (m_pOwner == nullptr || m_pOwner->GetSafeHwnd() == nullptr) return;
  HBITMAP picture = LoadLockPicture(lockedPicture);
  if (picture == nullptr) return;
  HWND hwnd = m_pOwner->GetSafeHwnd();
  RECT window{}, button{};
  ::GetWindowRect(hwnd, &window);
  GetRect(&button);
  if (HDC dc = ::GetWindowDC(hwnd)) {
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ previous = ::SelectObject(memory, picture);
    ::BitBlt(dc, button.left - window.left, button.top - window.top, Width(), Height(), memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::ReleaseDC(hwnd, dc);
  }
  ::DeleteObject(picture);
}

// ---- CLockViewMenu ----

CLockViewMenu::~CLockViewMenu() {
  if (m_hPicture != nullptr) ::DeleteObject(m_hPicture);
  DestroyMenu();
}

BOOL CLockViewMenu::Load(UINT menuId) {
  if (m_hMenu != nullptr) return TRUE;
  const BOOL loaded = menuId != 0 && LoadMenu(menuId);
  if (!loaded && !CreateMenu()) return FALSE;
  AppendMenu(MF_STRING | MF_RIGHTJUSTIFY, ID_LOCK_MENUITEM, "");
  SetLockPicture(false);
  return loaded;
}

void CLockViewMenu::SetLockPicture(bool locked) {
  if (m_hMenu == nullptr) return;
  HBITMAP picture = LoadLockPicture(locked);
  ::ModifyMenuA(m_hMenu, ID_LOCK_MENUITEM, MF_BYCOMMAND | MF_BITMAP | MF_RIGHTJUSTIFY, ID_LOCK_MENUITEM,
                reinterpret_cast<LPCSTR>(picture));
  if (m_hPicture != nullptr) ::DeleteObject(m_hPicture);
  m_hPicture = picture;
}

// ---- CLockingChildFrame ----

IMPLEMENT_DYNAMIC(CLockingChildFrame, CChildFrame)

CLockingChildFrame::CLockingChildFrame(BOOL canFloat, UINT menuId)
    : CChildFrame(canFloat), m_button(this), m_nMenuId(menuId) {}

bool CLockingChildFrame::PointerInButton(LPARAM clientPoint) {
  POINT p{GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
  ::ClientToScreen(m_hWnd, &p);
  RECT r{};
  m_button.GetRect(&r);
  return ::PtInRect(&r, p) != FALSE;
}

void CLockingChildFrame::OnFrameActivated() { UpdateFrameMenuForLock(); }

void CLockingChildFrame::UpdateFrameMenuForLock() {
  CMDIFrameWnd* main = GetMDIFrame();
  if (main == nullptr || main->GetSafeHwnd() == nullptr) return;
  HWND mainWnd = main->GetSafeHwnd();
  HMENU shown = ::GetMenu(mainWnd);
  const bool barShown = shown != nullptr && main->m_hWndMDIClient != nullptr && ::IsWindowVisible(main->m_hWndMDIClient);
  const bool active = main->MDIGetActive() == this;
  if (barShown && active && IsZoomed() && CanLock()) {
    m_lockMenu.Load(m_nMenuId);
    m_lockMenu.SetLockPicture(m_nLocked > 0);
    if (shown != m_lockMenu.GetSafeHmenu()) {
      m_hMenuBefore = shown;
      ::SetMenu(mainWnd, m_lockMenu.GetSafeHmenu());
    }
  } else if (shown != nullptr && shown == m_lockMenu.GetSafeHmenu()) {
    ::SetMenu(mainWnd, m_hMenuBefore);
  }
  ::DrawMenuBar(mainWnd);
}

BOOL CLockingChildFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (nID == ID_LOCK_MENUITEM) {
    if (nCode == CN_UPDATE_COMMAND_UI && pExtra != nullptr) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) {
        SetLocked(m_nLocked > 0 ? 0 : 1);
        m_lockMenu.SetLockPicture(m_nLocked > 0);
        if (CMDIFrameWnd* main = GetMDIFrame()) ::DrawMenuBar(main->GetSafeHwnd());
      }
      return TRUE;
    }
  }
  return CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CLockingChildFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST: {
      const LRESULT hit = CChildFrame::WindowProc(message, wParam, lParam);
      if (hit != HTCAPTION) return hit;
      RECT r{};
      m_button.GetRect(&r);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      return ::PtInRect(&r, p) ? HT_LOCKBUTTON : hit;
    }
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
      if (CanLock() && !IsZoomed()) m_button.Draw(m_nLocked > 0);
      return result;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:  // a quick second click is a press too
      if (wParam != HT_LOCKBUTTON) break;
      if (CanLock()) {
        SetCapture();
        m_bTracking = TRUE;
        m_button.Draw(true);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (!m_bTracking) break;
      m_button.Draw(PointerInButton(lParam));
      return 0;
    case WM_LBUTTONUP:
      if (!m_bTracking) break;
      m_bTracking = FALSE;
      if (PointerInButton(lParam)) SetLocked(m_nLocked > 0 ? 0 : 1);
      ::ReleaseCapture();
      return 0;
    case WM_NCLBUTTONUP: {
      // A release that reaches us as a non-client one (screen point) ends the press as well.
      if (!m_bTracking) break;
      m_bTracking = FALSE;
      RECT r{};
      m_button.GetRect(&r);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (::PtInRect(&r, p)) SetLocked(m_nLocked > 0 ? 0 : 1);
      ::ReleaseCapture();
      return 0;
    }
    case WM_CAPTURECHANGED:
      m_bTracking = FALSE;
      break;
    case WM_SIZE: {
      const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
      CMDIFrameWnd* main = GetMDIFrame();
      if (main != nullptr && main->MDIGetActive() == this &&
          (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED || wParam == SIZE_MINIMIZED)) {
        UpdateFrameMenuForLock();
      }
      return result;
    }
    case WM_MDIACTIVATE: {
      const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
      // Leaving: the main window gets its own menu back.
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) UpdateFrameMenuForLock();
      return result;
    }
    case WM_DESTROY:
      if (CMDIFrameWnd* main = GetMDIFrame()) {
        if (::GetMenu(main->GetSafeHwnd()) == m_lockMenu.GetSafeHmenu() && m_lockMenu.GetSafeHmenu() != nullptr) {
          ::SetMenu(main->GetSafeHwnd(), m_hMenuBefore);
        }
      }
      break;
    default:
      break;
  }
  return CChildFrame::WindowProc(message, wParam, lParam);
}
