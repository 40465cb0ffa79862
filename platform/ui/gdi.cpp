#include "platform/ui/gdi.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/recorder.h"

// ---- run-time classes ------------------------------------------------------------------------

namespace {
std::mutex& RegistryMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, const CRuntimeClass*>& Registry() {
  static std::map<std::string, const CRuntimeClass*> r;
  return r;
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(LPCSTR className) {
  if (!className) return nullptr;
  std::lock_guard<std::mutex> lock(RegistryMu());
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second;
}

kv::ui::detail::ClassRegistration::ClassRegistration(const CRuntimeClass* cls) {
  std::lock_guard<std::mutex> lock(RegistryMu());
  Registry()[cls->m_lpszClassName] = cls;
}

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

// ---- handle maps (per thread) ------------------------------------------------------------------

namespace {

// Set once a thread's maps are gone: objects that outlive them (caches freed at exit, after the
// thread's own storage) then have nothing to leave.
thread_local bool g_mapsGone = false;

struct GdiMaps {
  std::map<HGDIOBJ, CGdiObject*> permanent;
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> temporary;
  std::map<HDC, CDC*> permanentDc;
  std::map<HDC, std::unique_ptr<CDC>> temporaryDc;
  ~GdiMaps() {
    for (auto& t : temporary) t.second->m_hObject = nullptr;
    for (auto& t : temporaryDc) t.second->m_hDC = t.second->m_hAttribDC = nullptr;
    g_mapsGone = true;
  }
};

GdiMaps& Maps() {
  thread_local GdiMaps m;
  return m;
}

std::unique_ptr<CGdiObject> MakeWrapper(HGDIOBJ h) {
  switch (::GetObjectType(h)) {
    case OBJ_PEN: return std::make_unique<CPen>();
    case OBJ_BRUSH: return std::make_unique<CBrush>();
    case OBJ_FONT: return std::make_unique<CFont>();
    case OBJ_BITMAP: return std::make_unique<CBitmap>();
    case OBJ_REGION: return std::make_unique<CRgn>();
    case OBJ_PAL: return std::make_unique<CPalette>();
    default: return std::make_unique<CGdiObject>();
  }
}

}  // namespace

namespace kv::ui {
void DeleteTempGdiObjects() {
  GdiMaps& m = Maps();
  for (auto& t : m.temporary) t.second->m_hObject = nullptr;
  m.temporary.clear();
  for (auto& t : m.temporaryDc) t.second->m_hDC = t.second->m_hAttribDC = nullptr;
  m.temporaryDc.clear();
}
}  // namespace kv::ui

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  m_hObject = object;
  if (!g_mapsGone) Maps().permanent[object] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h && !g_mapsGone) {
    auto it = Maps().permanent.find(h);
    if (it != Maps().permanent.end() && it->second == this) Maps().permanent.erase(it);
  }
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) {
  HGDIOBJ h = ::GetStockObject(index);
  if (!h) return FALSE;
  m_hObject = h;  // stock objects are never deleted, so no map entry is needed
  return TRUE;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (!object) return nullptr;
  GdiMaps& m = Maps();
  auto p = m.permanent.find(object);
  if (p != m.permanent.end()) return p->second;
  auto t = m.temporary.find(object);
  if (t != m.temporary.end()) return t->second.get();
  auto w = MakeWrapper(object);
  w->m_hObject = object;
  CGdiObject* raw = w.get();
  m.temporary[object] = std::move(w);
  return raw;
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap ? Attach(::CreatePatternBrush(*bitmap)) : FALSE;
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR face, CDC* dc) {
  LOGFONTA lf{};
  lf.lfHeight = pointSize;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* font, CDC* dc) {
  if (!font) return FALSE;
  LOGFONTA lf = *font;
  HDC h = dc ? dc->m_hDC : nullptr;
  bool own = !h;
  if (own) h = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  int dpi = ::GetDeviceCaps(h, LOGPIXELSY);
  if (own) ::DeleteDC(h);
  // Tenths of a point to a (negative) character height in pixels.
  lf.lfHeight = -std::abs(::MulDiv(lf.lfHeight, dpi, 720));
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return dc ? Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height)) : FALSE;
}

BOOL CPalette::CreateHalftonePalette(CDC* dc) { return Attach(::CreateHalftonePalette(dc ? dc->m_hDC : nullptr)); }

// ---- CDC ---------------------------------------------------------------------------------------

CDC::~CDC() {
  if (m_hDC) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  m_hDC = m_hAttribDC = dc;
  Maps().permanentDc[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h) {
    auto it = Maps().permanentDc.find(h);
    if (it != Maps().permanentDc.end() && it->second == this) Maps().permanentDc.erase(it);
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  GdiMaps& m = Maps();
  auto p = m.permanentDc.find(dc);
  if (p != m.permanentDc.end()) return p->second;
  auto t = m.temporaryDc.find(dc);
  if (t != m.temporaryDc.end()) return t->second.get();
  auto w = std::make_unique<CDC>();
  w->m_hDC = w->m_hAttribDC = dc;
  CDC* raw = w.get();
  m.temporaryDc[dc] = std::move(w);
  return raw;
}

CPen* CDC::SelectObject(CPen* pen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
int CDC::SelectObject(CRgn* rgn) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(::SelectObject(m_hDC, rgn ? rgn->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object ? object->m_hObject : nullptr));
}
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  return CPalette::FromHandle(::SelectPalette(m_hDC, palette ? static_cast<HPALETTE>(*palette) : nullptr, forceBackground));
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
  if (rect) kv::ui::gdi::FillSolidRectInOneCall(m_hDC, *rect, colour);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  kv::ui::gdi::FillSolidRectInOneCall(m_hDC, CRect(x, y, x + cx, y + cy), colour);
}

void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight) {
  if (!rect) return;
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  kv::ui::gdi::BeginHelperRecord(m_hDC, "Draw3dRect", [&] {
    return kv::ui::gdi::FormatArgs({x, y, x + cx, y + cy}) + "," + kv::ui::gdi::FormatColour(topLeft) + "," +
           kv::ui::gdi::FormatColour(bottomRight);
  });
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
  kv::ui::gdi::EndHelperRecord(m_hDC);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count) { return ::TextOutA(m_hDC, x, y, text, count); }

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* widths) {
  return ::ExtTextOutA(m_hDC, x, y, options, rect, text, count, widths);
}

CSize CDC::TabbedTextOut(int x, int y, LPCSTR text, int count, int tabCount, const INT* tabStops, int tabOrigin) {
  return CSize(static_cast<DWORD>(::TabbedTextOutA(m_hDC, x, y, text, count, tabCount, tabStops, tabOrigin)));
}

int CDC::DrawText(LPCSTR text, int count, RECT* rect, UINT format) { return ::DrawTextA(m_hDC, text, count, rect, format); }

BOOL CDC::GrayString(CBrush* brush, GRAYSTRINGPROC output, LPARAM data, int count, int x, int y, int w, int h) {
  return ::GrayStringA(m_hDC, brush ? static_cast<HBRUSH>(*brush) : nullptr, output, data, count, x, y, w, h);
}

int CDC::Escape(int, int, LPCSTR, LPVOID) { return 0; }  // no printer escapes on this platform

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32A(m_hAttribDC ? m_hAttribDC : m_hDC, text, count, &s);
  return s;
}

// ---- recording DC --------------------------------------------------------------------------------

namespace kv::ui {

CRecordingDC::CRecordingDC(int width, int height) {
  CreateCompatibleDC(nullptr);
  HDC screen = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  bitmap_.Attach(::CreateCompatibleBitmap(screen, width, height));
  ::DeleteDC(screen);
  oldBitmap_ = ::SelectObject(m_hDC, bitmap_);
  SetDcRecorder(m_hDC, &recorder_);
}

CRecordingDC::~CRecordingDC() {
  SetDcRecorder(m_hDC, nullptr);
  if (oldBitmap_) ::SelectObject(m_hDC, oldBitmap_);
  DeleteDC();
}

}  // namespace kv::ui
