#include "app/framework/baseapp.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ui/drawhelpers.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"

IMPLEMENT_DYNCREATE(CBaseApp, CWinApp)

CFont& g_fontNormal = *new CFont;
CFont& g_fontAnsi = *new CFont;
CFont& g_fontBold = *new CFont;
CFont& g_fontItalic = *new CFont;
CFont& g_fontSmall = *new CFont;
CPalette& g_palette = *new CPalette;
int g_nLineHeight = 0;
int g_nAvgCharWidth = 0;
BYTE g_textCharset = 128;

void CBaseApp::SetIniFile(LPCSTR fileName, LPCSTR section) {
  std::string path = kv::ConfigRoot();
  if (!path.empty() && path.back() != '/') path += '/';
  path += fileName != nullptr ? fileName : "";
  m_strIniPath = path.c_str();
  m_strSection = section != nullptr ? section : "";
}

int CBaseApp::GetIniKeys(LPCSTR section, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(
      ::GetPrivateProfileStringA(Section(section), nullptr, "", buffer, static_cast<DWORD>(size), m_strIniPath));
}

int CBaseApp::GetIniInt(LPCSTR key, int defaultValue, LPCSTR section) {
  return static_cast<int>(::GetPrivateProfileIntA(Section(section), key, defaultValue, m_strIniPath));
}

void CBaseApp::GetIniString(CString& out, LPCSTR key, LPCSTR defaultValue, LPCSTR section) {
  std::vector<char> buffer(4096, '\0');
  ::GetPrivateProfileStringA(Section(section), key, defaultValue != nullptr ? defaultValue : "", buffer.data(),
                             static_cast<DWORD>(buffer.size()), m_strIniPath);
  out = buffer.data();
}

BOOL CBaseApp::WriteIniString(LPCSTR key, LPCSTR value, LPCSTR section) {
  return ::WritePrivateProfileStringA(Section(section), key, value, m_strIniPath);
}

CBaseApp* GetBaseApp() { return dynamic_cast<CBaseApp*>(AfxGetApp()); }

namespace {

// A string-table text, or the given one when the table lacks it.
std::string TableText(UINT id, const char* fallback) {
  char buffer[64] = {};
  if (::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer) > 0) return buffer;
  return fallback;
}

void Remake(CFont& font, const LOGFONTA& logFont) {
  font.DeleteObject();
  font.CreateFontIndirect(&logFont);
}

void CopyFace(LOGFONTA& logFont, const std::string& face) {
  std::fill(std::begin(logFont.lfFaceName), std::end(logFont.lfFaceName), '\0');
  face.copy(logFont.lfFaceName, sizeof logFont.lfFaceName - 1);
}

}  // namespace

void CreateAppFonts(int pointSize, BYTE charset, int boldWeight) {
  CDC dc;
  dc.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  const int dpi = dc.GetDeviceCaps(LOGPIXELSY);

  LOGFONTA logFont{};
  logFont.lfHeight = -::MulDiv(pointSize, dpi, 72);
  logFont.lfWeight = 400;
  logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  CopyFace(logFont, TableText(26728, "MS Sans Serif"));

  logFont.lfCharSet = charset;
  Remake(g_fontNormal, logFont);
  logFont.lfCharSet = 0;
  Remake(g_fontAnsi, logFont);
  logFont.lfCharSet = charset;
  logFont.lfWeight = boldWeight;
  Remake(g_fontBold, logFont);
  logFont.lfWeight = 400;
  logFont.lfItalic = 1;
  Remake(g_fontItalic, logFont);

  logFont.lfHeight = -::MulDiv(::MulDiv(pointSize, 9, 10), dpi, 72);
  logFont.lfWeight = 0;
  logFont.lfItalic = 0;
  logFont.lfPitchAndFamily = 0;
  CopyFace(logFont, TableText(26774, "Arial"));
  Remake(g_fontSmall, logFont);

  CFont* old = dc.SelectObject(&g_fontBold);
  TEXTMETRICA metrics{};
  dc.GetTextMetrics(&metrics);
  dc.SelectObject(old);
  g_nAvgCharWidth = metrics.tmAveCharWidth;
  g_nLineHeight = std::max(8, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
}

void CreateAppPalette() {
  g_palette.DeleteObject();
  CDC dc;
  dc.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  g_palette.CreateHalftonePalette(&dc);
  SetGradientPalette(static_cast<HPALETTE>(g_palette.GetSafeHandle()));
}

void SetTextCharset(BYTE charset) { g_textCharset = charset; }

LPCSTR RegisterNamedWndClass(LPCSTR className, UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
  HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSA wc{};
  if (::GetClassInfoA(instance, className, &wc)) return className;
  wc = WNDCLASSA{};
  wc.style = style;
  wc.lpfnWndProc = ::DefWindowProcA;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  if (!::RegisterClassA(&wc)) throw CResourceException();
  return className;
}
