#include "app/shell/aboutdlg.h"

#include <cstring>

#include "app/framework/baseapp.h"
#include "base/modversion.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/shellapi.h"

namespace {

constexpr COLORREF kGradientEnd = RGB(128, 128, 200);

void RegisterAboutTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CAboutDlg::kTemplateId))) return;
  constexpr auto item = kv::ui::MakeDialogItem;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Info";
  t.cx = 260, t.cy = 150;
  t.items = {item(CAboutDlg::kPicturePlaceId, "STATIC", "", SS_LEFT, 0, 0, 260, 60),
             item(CAboutDlg::kIconId, "STATIC", "", SS_LEFT, 10, 70, 20, 20),
             item(CAboutDlg::kTitleId, "STATIC", "", SS_LEFT, 40, 70, 210, 20),
             item(CAboutDlg::kCopyrightId, "STATIC", "", SS_LEFT, 40, 94, 210, 20),
             item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 105, 128, 50, 14)};
  kv::ui::RegisterDialogTemplate(nullptr, CAboutDlg::kTemplateId, std::move(t));
}

CString VersionString(const char* key) {
  CString value;
  GetModuleVersionString(nullptr, key, value);
  return value;
}

bool IsTrackBar(HWND control) {
  char name[64] = {};
  GetClassNameA(control, name, sizeof name);
  return std::strcmp(name, "msctls_trackbar32") == 0;
}

}  // namespace

CAboutDlg::CAboutDlg(CWnd* parent, bool gradient)
    : CDialog((RegisterAboutTemplate(), kTemplateId), parent), m_bGradient(gradient) {}

CAboutDlg::~CAboutDlg() {
  if (m_hPicture) DeleteObject(m_hPicture);
  if (m_hIcon) kv::ui::DestroyIcon(m_hIcon);
}

CString CAboutDlg::TitleText() {
  CString text;
  for (const char* key : {"ProductName", "ProductVersion", "Comments"}) {
    const CString part = VersionString(key);
    if (part.IsEmpty()) continue;
    if (!text.IsEmpty()) text += " ";
    text += part;
  }
  return text;
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetDlgItemTextA(m_hWnd, kTitleId, TitleText());
  if (HWND title = ::GetDlgItem(m_hWnd, kTitleId); title && g_fontBold.GetSafeHandle())
    ::SendMessageA(title, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontBold.GetSafeHandle()), FALSE);
  ::SetDlgItemTextA(m_hWnd, kCopyrightId, VersionString("LegalCopyright"));
  if (HWND place = ::GetDlgItem(m_hWnd, kPicturePlaceId)) ::ShowWindow(place, SW_HIDE);
  m_hPicture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(kPictureBitmap));
  m_hIcon = kv::ui::LoadIconResource(nullptr, MAKEINTRESOURCEA(kProgramIcon), 32, 32);
  return TRUE;
}

RECT CAboutDlg::PlaceOf(int id) const {
  RECT r{};
  if (HWND control = ::GetDlgItem(m_hWnd, id)) {
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

void CAboutDlg::EraseBackground(HDC dc) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (!m_bGradient) {
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1));
    return;
  }
  const int split = PlaceOf(kPicturePlaceId).bottom;
  RECT top{client.left, client.top, client.right, split};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &top, white);
  DeleteObject(white);
  // White at the placeholder's bottom edge to the end colour at the bottom.
  const int rows = client.bottom - split;
  for (int y = 0; y < rows; ++y) {
    const int t = rows > 1 ? y * 1000 / (rows - 1) : 1000;
    const auto mix = [t](int end) { return 255 + (end - 255) * t / 1000; };
    HBRUSH b = CreateSolidBrush(RGB(mix(GetRValue(kGradientEnd)), mix(GetGValue(kGradientEnd)), mix(GetBValue(kGradientEnd))));
    RECT line{client.left, split + y, client.right, split + y + 1};
    FillRect(dc, &line, b);
    DeleteObject(b);
  }
}

void CAboutDlg::Paint(HDC dc) {
  if (m_hPicture) {
    const RECT place = PlaceOf(kPicturePlaceId);
    BITMAP info{};
    GetObjectA(m_hPicture, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, m_hPicture);
    BitBlt(dc, place.left, place.top, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  }
  const RECT icon = PlaceOf(kIconId);
  DrawIcon(dc, icon.left, icon.top, m_hIcon);
}

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wParam));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(m_hWnd, &ps);
      Paint(dc);
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto control = reinterpret_cast<HWND>(lParam);
      if (m_bGradient && ::GetDlgCtrlID(control) != kIconId && !IsTrackBar(control)) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      break;
    }
    default: break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
