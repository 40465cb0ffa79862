#include "views/console/quadex/patchpointex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/controls/consolebitmaps.h"
#include "app/controls/modalloop.h"
#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "edit/audio/audiocmds.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consolestrings.h"
#include "views/console/controls/fxdrag.h"
#include "views/console/controls/patchpoint.h"
#include "views/console/quadex/quadexview.h"

namespace kv::quadex {

namespace {

LPWSTR CopyText(LPCWSTR text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = OleStrLen(text);
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (out != nullptr) std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
  return out;
}

std::u16string Owned(LPCWSTR text) {
  return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text), OleStrLen(text)) : std::u16string();
}

}  // namespace

PatchEffectInfo* CopyPatchEffectInfo(const PatchEffectInfo& from) {
  auto* copy = static_cast<PatchEffectInfo*>(::CoTaskMemAlloc(sizeof(PatchEffectInfo)));
  if (copy == nullptr) return nullptr;
  copy->id = from.id;
  copy->fixed = from.fixed;
  copy->qualifier = CopyText(from.qualifier);
  copy->name = CopyText(from.name);
  if ((from.qualifier != nullptr && copy->qualifier == nullptr) || (from.name != nullptr && copy->name == nullptr)) {
    FreePatchEffectInfo(copy);
    return nullptr;
  }
  return copy;
}

void FreePatchEffectInfo(PatchEffectInfo* info) {
  if (info == nullptr) return;
  ::CoTaskMemFree(info->qualifier);
  ::CoTaskMemFree(info->name);
  ::CoTaskMemFree(info);
}

std::string PatchText(LPCWSTR text) {
  if (text == nullptr) return std::string();
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), OleStrLen(text)));
}

void EncodePatchDrag(const PatchDrag& drag, unsigned char out[kPatchDragSize]) {
  std::memset(out, 0, kPatchDragSize);
  kv::console::PutLE32(out, static_cast<std::uint32_t>(drag.index));
  kv::console::PutLE32(out + 4, drag.token);
  kv::console::PutGuidLE(out + 8, drag.id);
  // 24 and 28 (the texts) stay zero: they are read from the source chain.
  kv::console::PutLE32(out + 32, drag.fixed);
}

BOOL DecodePatchDrag(const void* bytes, std::size_t size, PatchDrag* out) {
  if (bytes == nullptr || out == nullptr || size != kPatchDragSize) return FALSE;
  const auto* p = static_cast<const unsigned char*>(bytes);
  out->index = static_cast<std::int32_t>(kv::console::GetLE32(p));
  out->token = kv::console::GetLE32(p + 4);
  out->id = kv::console::GetGuidLE(p + 8);
  out->fixed = kv::console::GetLE32(p + 32);
  return TRUE;
}

BOOL ResolvePatchDrag(const void* bytes, std::size_t size, PatchDrag* out, IQuaxPatchSource** source) {
  PatchDrag drag;
  if (!DecodePatchDrag(bytes, size, &drag)) return FALSE;
  auto* found =
      static_cast<IQuaxPatchSource*>(kv::console::ObjectFromDragToken(drag.token, kv::console::DragTokenKind::kHardwareChain));
  int count = 0;
  if (found == nullptr || FAILED(found->GetEffectCount(&count)) || drag.index < 0 || drag.index >= count) return FALSE;
  if (out != nullptr) *out = drag;
  if (source != nullptr) *source = found;
  return TRUE;
}

HRESULT MovePatchEffect(IQuaxPatchSource* source, int from, IQuaxPatchSource* target, int to,
                        const PatchEffectInfo& record) {
  if (source == nullptr || target == nullptr) return E_POINTER;
  const bool same = source == target;
  if (same && from == to) return S_OK;
  // Within one chain the insert lands before the entry that is to follow the effect.
  const int insertAt = same && to > from ? to + 1 : to;
  HRESULT hr = target->InsertEffect(insertAt, &record);
  if (FAILED(hr)) return hr;
  const int removeAt = same && insertAt <= from ? from + 1 : from;
  hr = source->RemoveEffect(removeAt, 1);
  if (FAILED(hr)) {
    target->RemoveEffect(insertAt, 1);
    return hr;
  }
  return S_OK;
}

CQuaxEffectAction::CQuaxEffectAction(CKorvantaDoc* doc, const PatchEffectInfo& record, IQuaxPatchSource* source,
                                     int from, IQuaxPatchSource* target, int to)
    : m_pDoc(doc),
      m_bDelete(false),
      m_id(record.id),
      m_qualifier(Owned(record.qualifier)),
      m_name(Owned(record.name)),
      m_bQualifier(record.qualifier != nullptr),
      m_bName(record.name != nullptr),
      m_fixed(record.fixed),
      m_pSource(source),
      m_pTarget(target),
      m_nFrom(from),
      m_nTo(to) {
  m_pSource->AddRef();
  m_pTarget->AddRef();
  m_state = kDone;
}

CQuaxEffectAction::CQuaxEffectAction(CKorvantaDoc* doc, const PatchEffectInfo& record, IQuaxPatchSource* chain,
                                     int index)
    : CQuaxEffectAction(doc, record, chain, index, chain, index) {
  m_bDelete = true;
}

CQuaxEffectAction::~CQuaxEffectAction() {
  m_pSource->Release();
  m_pTarget->Release();
}

std::string CQuaxEffectAction::GetName() { return m_bDelete ? "Effekt löschen" : "Effekt verschieben"; }

PatchEffectInfo CQuaxEffectAction::Record() {
  return PatchEffectInfo{m_id, m_bQualifier ? reinterpret_cast<LPWSTR>(m_qualifier.data()) : nullptr,
                         m_bName ? reinterpret_cast<LPWSTR>(m_name.data()) : nullptr, m_fixed};
}

BOOL CQuaxEffectAction::Undo() {
  const PatchEffectInfo record = Record();
  return Done(m_bDelete ? m_pSource->InsertEffect(m_nFrom, &record) : MovePatchEffect(m_pTarget, m_nTo, m_pSource, m_nFrom, record),
              kUndone);
}

BOOL CQuaxEffectAction::Redo() {
  const PatchEffectInfo record = Record();
  DWORD value = 0;
  HRESULT hr = S_OK;
  if (m_bDelete) {
    hr = m_pSource->CanRemoveEffect(m_nFrom, &value);
    if (SUCCEEDED(hr)) hr = m_pSource->RemoveEffect(m_nFrom, 1);
  } else {
    hr = MovePatchEffect(m_pSource, m_nFrom, m_pTarget, m_nTo, record);
  }
  return Done(hr, kDone);
}

BOOL CQuaxEffectAction::Done(HRESULT hr, State state) {
  if (m_pDoc != nullptr) {
    m_pDoc->SetModifiedFlag(TRUE);
    CQuadexConsoleView::RefreshAllHardwareViews(m_pDoc);
  }
  if (FAILED(hr)) return FALSE;
  m_state = state;
  return TRUE;
}

}  // namespace kv::quadex

using kv::quadex::kPatchDragSize;
using kv::quadex::PatchDrag;

namespace {

constexpr UINT kCodeOpenProps = 0x203;
constexpr UINT kCodeLeave = 0x100;

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_old(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~CWaitCursorScope() { ::SetCursor(m_old); }

 private:
  HCURSOR m_old;
};

// Shared by every patch point: the list font (the last one given wins) and the frame's pens,
// which live while a patch point does.
CFont* g_listFont = nullptr;
CPen* g_highlightPen = nullptr;
CPen* g_shadowPen = nullptr;
int g_livingPatchPoints = 0;

void MakePens() {
  if (g_highlightPen != nullptr) return;
  auto highlight = std::make_unique<CPen>();
  auto shadow = std::make_unique<CPen>();
  if (!highlight->CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT)) ||
      !shadow->CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW))) {
    return;
  }
  g_highlightPen = highlight.release();
  g_shadowPen = shadow.release();
}

void FreePens() {
  delete g_highlightPen;
  delete g_shadowPen;
  g_highlightPen = g_shadowPen = nullptr;
}

int MeasureLineHeight(CWnd* wnd, CFont* font) {
  CClientDC dc(wnd);
  CFont* old = font != nullptr && font->GetSafeHandle() != nullptr ? dc.SelectObject(font) : nullptr;
  TEXTMETRICA metrics{};
  const int height = dc.GetTextMetrics(&metrics) ? metrics.tmHeight + metrics.tmExternalLeading + 1 : 14;
  if (old != nullptr) dc.SelectObject(old);
  return height;
}

}  // namespace

// ---- drop target ----------------------------------------------------------------------------

CPatchPointDropTargetEx::CPatchPointDropTargetEx(CPatchPointCtrlEx* owner) : m_pOwner(owner) {
  kv::console::FxInfoFormat();
}

DROPEFFECT CPatchPointDropTargetEx::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  m_bAccept = m_pOwner->AcceptsDrag(data);
  return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CPatchPointDropTargetEx::OnDragOver(CWnd*, COleDataObject*, DWORD keyState, CPoint) {
  if (!m_bAccept) return DROPEFFECT_NONE;
  return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CPatchPointDropTargetEx::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint point) {
  m_bAccept = FALSE;
  m_pOwner->SetDropRefused(FALSE);
  m_pOwner->HandleDrop(POINT{point.x, point.y}, data);
  return m_pOwner->WasDropRefused() ? FALSE : TRUE;
}

// ---- the control ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPatchPointCtrlEx, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CPatchPointCtrlEx::CPatchPointCtrlEx() : m_dropTarget(this), m_downButton(0), m_upButton(0) {
  m_selection = m_firstVisible = m_moveOrigin = m_effects.end();
  if (g_livingPatchPoints++ == 0 || g_highlightPen == nullptr) MakePens();
  AcquireConsoleBitmaps();
}

CPatchPointCtrlEx::~CPatchPointCtrlEx() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  ClearList();
  if (m_nToken != 0) kv::console::RemoveDragToken(m_nToken);
  if (m_pSource != nullptr) m_pSource->Release();
  m_pSource = nullptr;
  ReleaseConsoleBitmaps();
  if (--g_livingPatchPoints == 0) FreePens();
}

BOOL CPatchPointCtrlEx::Create(const RECT& rect, CWnd* parent, UINT id) {
  LPCSTR cls = kv::ctl::RegisterControlClass(kClassName, CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
  if (cls == nullptr) return FALSE;
  return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

int CPatchPointCtrlEx::OnCreate(LPCREATESTRUCT) {
  m_dropTarget.Register(this);
  RECT client{};
  GetClientRect(&client);
  constexpr int kW = 9, kH = 8;
  const int e = ::GetSystemMetrics(SM_CXEDGE);
  const LONG W = client.right, H = client.bottom;
  const DWORD style = WS_CHILD | WS_BORDER;
  m_downButton.m_bCommandUI = FALSE;
  m_upButton.m_bCommandUI = FALSE;
  if (!m_downButton.Create(nullptr, style, RECT{W - kW - e - 1, H - kH - e - 1, W - 1, H - 1}, this, kDownButton, 393) ||
      !m_upButton.Create(nullptr, style, RECT{W - kW - e - 1, 1, W - 1, kH + e + 1}, this, kUpButton, 402)) {
    return -1;
  }
  if (!m_bToolTipReady && m_toolTip.Create(this, TTS_ALWAYSTIP)) {
    m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACK, nullptr, 0);
    m_toolTip.SetMaxTipWidth(0x7FFF);
    m_toolTip.SetDelayTime(TTDT_AUTOPOP, 0x7FFF);
    m_toolTip.SetDelayTime(TTDT_INITIAL, 200);
    m_toolTip.SetDelayTime(TTDT_RESHOW, 200);
    m_bToolTipReady = TRUE;
  }
  m_nLineHeight = MeasureLineHeight(this, nullptr);
  LayoutRows();
  return 0;
}

void CPatchPointCtrlEx::OnDestroy() {
  m_dropTarget.Revoke();
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.DestroyWindow();
  m_bToolTipReady = FALSE;
  m_nRowTools = 0;
  CWnd::OnDestroy();
}

void CPatchPointCtrlEx::Repaint(BOOL erase) {
  if (GetSafeHwnd() != nullptr) Invalidate(erase);
}

void CPatchPointCtrlEx::SetMoveColor(COLORREF colour) {
  if (colour == m_crMove) return;
  m_crMove = colour;
  Repaint(FALSE);
}

void CPatchPointCtrlEx::SetTextColor(COLORREF colour) {
  if (colour == m_crText) return;
  m_crText = colour;
  Repaint(FALSE);
}

void CPatchPointCtrlEx::SetBackgroundColor(COLORREF colour) {
  if (colour == m_crBackground) return;
  m_crBackground = colour;
  Repaint(TRUE);
}

void CPatchPointCtrlEx::SetListFont(CFont* font) {
  g_listFont = font;
  if (GetSafeHwnd() != nullptr) m_nLineHeight = MeasureLineHeight(this, font);
}

void CPatchPointCtrlEx::SetPatchSource(IQuaxPatchSource* source, DWORD kind, BOOL force) {
  if (source == nullptr || (source == m_pSource && !force)) return;
  source->AddRef();
  if (m_pSource != nullptr) m_pSource->Release();
  m_pSource = source;
  m_dwKind = kind;
  m_dropTarget.m_dwKind = kind;
  if (m_nToken != 0) kv::console::RemoveDragToken(m_nToken);
  m_nToken = kv::console::AddDragToken(kv::console::DragTokenKind::kHardwareChain, source);
  RefreshList();
}

IQuaxPatchSource* CPatchPointCtrlEx::GetPatchSource() {
  if (m_pSource != nullptr) m_pSource->AddRef();
  return m_pSource;
}

CPatchPointCtrlEx::Entries::iterator CPatchPointCtrlEx::At(int index) {
  if (index < 0 || index >= GetRowCount()) return m_effects.end();
  return std::next(m_effects.begin(), index);
}

CPatchPointCtrlEx::Entries::const_iterator CPatchPointCtrlEx::At(int index) const {
  if (index < 0 || index >= GetRowCount()) return m_effects.end();
  return std::next(m_effects.begin(), index);
}

int CPatchPointCtrlEx::IndexOf(Entries::const_iterator it) const {
  if (it == m_effects.end()) return -1;
  return static_cast<int>(std::distance(m_effects.cbegin(), it));
}

const CPatchPointCtrlEx::CEffect* CPatchPointCtrlEx::GetRow(int index) const {
  auto it = At(index);
  return it != m_effects.end() ? &*it : nullptr;
}

int CPatchPointCtrlEx::GetSelectedIndex() const { return IndexOf(m_selection); }
int CPatchPointCtrlEx::GetFirstVisibleIndex() const { return IndexOf(m_firstVisible); }
int CPatchPointCtrlEx::GetMoveOriginIndex() const { return m_bMoveMode ? IndexOf(m_moveOrigin) : -1; }

CString CPatchPointCtrlEx::GetRowLabel(int index) const {
  const CEffect* row = GetRow(index);
  if (row == nullptr) return CString();
  const std::string name = kv::quadex::PatchText(row->record->name);
  return CString(((row->record->fixed != 0 ? "<" : "") + name).c_str());
}

BOOL CPatchPointCtrlEx::AreArrowsVisible() const {
  return m_upButton.GetSafeHwnd() != nullptr && (::GetWindowLongA(m_upButton.GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void CPatchPointCtrlEx::ClearList() {
  ++m_nGeneration;
  m_pHovered = nullptr;
  m_effects.clear();
  m_selection = m_firstVisible = m_moveOrigin = m_effects.end();
  m_bMoveMode = FALSE;
}

void CPatchPointCtrlEx::RefreshList() {
  ClearList();
  int count = 0;
  if (m_pSource == nullptr || FAILED(m_pSource->GetEffectCount(&count))) return;
  for (int i = 0; i < count; ++i) {
    PatchEffectInfo* record = nullptr;
    if (FAILED(m_pSource->GetEffectInfo(i, &record)) || record == nullptr) continue;
    PatchEffectInfo* copy = kv::quadex::CopyPatchEffectInfo(*record);
    if (copy != nullptr) {
      CEffect& entry = m_effects.emplace_back();
      entry.record = copy;
      entry.text = std::make_unique<CString>(
          (kv::quadex::PatchText(record->qualifier) + " " + kv::quadex::PatchText(record->name)).c_str());
    }
    kv::quadex::FreePatchEffectInfo(record);
  }
  m_firstVisible = m_effects.begin();
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::UpdateScrollButtons() {
  RECT client{};
  GetClientRect(&client);
  const bool overflow = (m_nLineHeight + 1) * GetRowCount() > client.bottom - client.top;
  for (CChkBit* button : {&m_downButton, &m_upButton}) {
    if (button->GetSafeHwnd() != nullptr) button->ShowWindow(overflow ? SW_SHOW : SW_HIDE);
  }
  if (!overflow) m_firstVisible = m_effects.begin();
}

void CPatchPointCtrlEx::LayoutRows() {
  if (GetSafeHwnd() == nullptr) return;
  UpdateScrollButtons();
  RECT client{};
  GetClientRect(&client);
  const RECT area{client.left + 1, client.top + 2, client.right - 1, client.bottom - 2};
  if (m_bToolTipReady) {
    for (int i = 0; i < m_nRowTools; ++i) m_toolTip.DelTool(this, kDownButton + static_cast<UINT>(i));
    m_nRowTools = 0;
    if (m_effects.empty()) {
      const CString tip = kv::console::ConsoleString(kv::console::kIdsBinEmptyTip);
      m_toolTip.CToolTipCtrl::AddTool(this, tip.GetString(), &client, kDownButton);
      m_nRowTools = 1;
    }
  }
  const int pitch = m_nLineHeight + 1;
  int k = 0;
  for (auto it = m_firstVisible; it != m_effects.end(); ++it, ++k) {
    it->rc = RECT{area.left, area.top + k * pitch, area.right, area.top + (k + 1) * pitch};
    if (m_bToolTipReady) {
      const CString text = it->text ? *it->text : CString(kv::quadex::PatchText(it->record->name).c_str());
      m_toolTip.CToolTipCtrl::AddTool(this, text.GetString(), &it->rc, kDownButton + static_cast<UINT>(m_nRowTools++));
    }
  }
}

CString CPatchPointCtrlEx::GetToolTextForTesting(UINT id) {
  if (!m_bToolTipReady) return CString();
  char buffer[256] = {};
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.hwnd = m_hWnd;
  info.uId = id;
  info.lpszText = buffer;
  m_toolTip.SendMessage(TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&info));
  return CString(buffer);
}

int CPatchPointCtrlEx::HitTest(POINT point) const {
  int index = IndexOf(m_firstVisible);
  if (index < 0) return -1;
  for (auto it = Entries::const_iterator(m_firstVisible); it != m_effects.end(); ++it, ++index) {
    if (::PtInRect(&it->rc, point)) return index;
  }
  return -1;
}

void CPatchPointCtrlEx::Notify(UINT code, bool post) {
  if (GetSafeHwnd() == nullptr) return;
  const WPARAM wParam = MAKEWPARAM(GetDlgCtrlID(), code);
  const auto lParam = reinterpret_cast<LPARAM>(m_hWnd);
  if (post) {
    CWnd* owner = GetOwner() != nullptr ? GetOwner() : GetParent();
    if (owner != nullptr) owner->PostMessage(WM_COMMAND, wParam, lParam);
  } else if (CWnd* parent = GetParent()) {
    parent->SendMessage(WM_COMMAND, wParam, lParam);
  }
}

void CPatchPointCtrlEx::Forget(Entries::iterator it) {
  if (it == m_effects.end()) return;
  if (m_firstVisible == it) {
    auto next = std::next(it);
    m_firstVisible = next != m_effects.end() ? next : (it != m_effects.begin() ? std::prev(it) : m_effects.end());
  }
  if (m_selection == it) m_selection = m_effects.end();
  if (m_moveOrigin == it) m_moveOrigin = m_effects.end(), m_bMoveMode = FALSE;
  if (m_pHovered == &*it) m_pHovered = nullptr;
  m_effects.erase(it);
}

void CPatchPointCtrlEx::Modified() {
  if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
}

// ---- painting -------------------------------------------------------------------------------

void CPatchPointCtrlEx::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  dc.FillSolidRect(&client, RGB(0, 0, 0));
  if (ConsoleBitmaps* shared = GetConsoleBitmaps(); shared != nullptr && shared->menuGlint.GetSafeHandle() != nullptr) {
    DrawTransparentBitmap(&dc, static_cast<HBITMAP>(shared->menuGlint.GetSafeHandle()), client.left + 1, client.top + 2,
                          static_cast<int>(0x80000000), static_cast<int>(0x80000000));
  }
  CPen* oldPen = nullptr;
  if (g_shadowPen != nullptr && g_highlightPen != nullptr) {
    const RECT r{client.left, client.top, client.right - 1, client.bottom - 1};
    oldPen = dc.SelectObject(g_shadowPen);
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.SelectObject(g_highlightPen);
    dc.LineTo(r.right, r.bottom);
    dc.LineTo(r.left, r.bottom);
  }
  CFont* oldFont = g_listFont != nullptr && g_listFont->GetSafeHandle() != nullptr ? dc.SelectObject(g_listFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc.GetTextColor();
  CPen dotted(PS_DOT, 1, 0xFFFFFF);
  for (auto it = m_firstVisible; it != m_effects.end(); ++it) {
    RECT r = it->rc;
    r.right -= 1;
    if (it == m_selection) {
      CPen* before = dc.SelectObject(&dotted);
      if (oldPen == nullptr) oldPen = before;
      dc.MoveTo(r.left, r.bottom - 1);
      dc.LineTo(r.left, r.top);
      dc.LineTo(r.right, r.top);
      dc.LineTo(r.right, r.bottom - 1);
      dc.LineTo(r.left, r.bottom - 1);
    }
    const RECT t{r.left + 1, r.top + 1, r.right, r.bottom - 1};
    dc.SetTextColor(m_bMoveMode && it == m_moveOrigin ? m_crMove : m_crText);
    std::string text = FitTextToWidth(&dc, kv::quadex::PatchText(it->record->name), (t.right - t.left) - 2);
    if (it->record->fixed != 0) text = "<" + text;
    const int width = dc.GetTextExtent(text).cx;
    dc.TextOut(t.left + (t.right - t.left) / 2 - width / 2, t.top, text);
  }
  dc.SetTextColor(oldText);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  if (oldPen != nullptr) dc.SelectObject(oldPen);
}

// ---- mouse, tips ----------------------------------------------------------------------------

BOOL CPatchPointCtrlEx::FillDragBlock(int index, unsigned char out[kPatchDragSize]) const {
  auto it = At(index);
  if (it == m_effects.end() || m_nToken == 0) return FALSE;
  PatchDrag drag;
  drag.index = index;
  drag.token = m_nToken;
  drag.id = it->record->id;
  drag.fixed = it->record->fixed;
  kv::quadex::EncodePatchDrag(drag, out);
  return TRUE;
}

void CPatchPointCtrlEx::OnLButtonDown(UINT, CPoint point) {
  SetFocus();
  const int hit = HitTest(POINT{point.x, point.y});
  m_selection = hit >= 0 ? At(hit) : m_effects.begin();
  Repaint(FALSE);
  if (hit < 0) return;
  unsigned char block[kPatchDragSize];
  if (!FillDragBlock(hit, block)) return;
  m_dataSource.Empty();
  m_dataSource.CacheData(kv::console::FxInfoFormat(), block, sizeof block);
  auto dragged = At(hit);
  m_dragRect = dragged->rc;
  ClientToScreen(&m_dragRect);
  m_bDropRefused = FALSE;
  const unsigned generation = m_nGeneration;
  const DROPEFFECT result = m_dataSource.DoDragDrop(DROPEFFECT_MOVE, &m_dragRect);
  // The receiver has moved the effect out of this chain; a list rebuilt meanwhile already
  // shows that.
  if ((result & DROPEFFECT_MOVE) != 0 && !m_bDropRefused && generation == m_nGeneration) {
    Forget(dragged);
    m_selection = m_effects.end();
    LayoutRows();
  }
  ::SetRectEmpty(&m_dragRect);
  m_dataSource.Empty();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::OnLButtonDblClk(UINT, CPoint point) {
  SetFocus();
  const int hit = HitTest(POINT{point.x, point.y});
  m_selection = At(hit);
  Repaint(FALSE);
  if (hit >= 0) Notify(kCodeOpenProps, false);
}

void CPatchPointCtrlEx::OnMouseMove(UINT, CPoint point) {
  if (!m_bToolTipReady || !COurToolTipCtrl::GetToolTipsEnabled()) return;
  const CEffect* hit = GetRow(HitTest(POINT{point.x, point.y}));
  if ((hit == nullptr || hit != m_pHovered) && !m_effects.empty()) {
    m_toolTip.Activate(FALSE);
    m_pHovered = hit;
  }
  if (m_pHovered != nullptr) m_toolTip.Activate(TRUE);
}

BOOL CPatchPointCtrlEx::PreTranslateMessage(MSG* msg) {
  if (m_toolTip.GetSafeHwnd() != nullptr && msg->hwnd == m_hWnd) {
    switch (msg->message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        m_toolTip.RelayEvent(msg);
        break;
      default:
        break;
    }
  }
  return CWnd::PreTranslateMessage(msg);
}

BOOL CPatchPointCtrlEx::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header != nullptr && header->code == TTN_NEEDTEXTA) {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    const std::string name = m_pHovered != nullptr ? kv::quadex::PatchText(m_pHovered->record->name) : std::string();
    std::strncpy(info->szText, name.c_str(), 79);
    info->szText[79] = 0;
    info->lpszText = info->szText;
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

// ---- drops ----------------------------------------------------------------------------------

BOOL CPatchPointCtrlEx::AcceptsDrag(COleDataObject* data) const {
  std::vector<unsigned char> bytes;
  if (!kv::console::ReadFxInfoBlock(data, &bytes)) return FALSE;
  PatchDrag drag;
  IQuaxPatchSource* source = nullptr;
  if (!kv::quadex::ResolvePatchDrag(bytes.data(), bytes.size(), &drag, &source)) return FALSE;
  IUnknown* effect = nullptr;
  if (FAILED(source->GetEffect(drag.index, &effect)) || effect == nullptr) return FALSE;
  BOOL accept = FALSE;
  if (m_dwKind == 2) {
    ISpecifyPropertyPages* pages = nullptr;
    if (SUCCEEDED(effect->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) && pages != nullptr) {
      accept = TRUE;
      pages->Release();
    }
  }
  effect->Release();
  return accept;
}

BOOL CPatchPointCtrlEx::HandleDrop(POINT point, COleDataObject* data) {
  std::vector<unsigned char> bytes;
  // Every refusal leaves the source's list as it is: its effect has not moved.
  m_bDropRefused = TRUE;
  if (!kv::console::ReadFxInfoBlock(data, &bytes)) return FALSE;
  if (!::IsRectEmpty(&m_dragRect) && GetSafeHwnd() != nullptr) {
    POINT screen = point;
    ClientToScreen(&screen);
    if (::PtInRect(&m_dragRect, screen)) return FALSE;
  }
  PatchDrag drag;
  IQuaxPatchSource* source = nullptr;
  if (m_pSource == nullptr || !kv::quadex::ResolvePatchDrag(bytes.data(), bytes.size(), &drag, &source)) return FALSE;
  // The texts come from the chain itself, and only while it still holds the dragged effect there.
  PatchEffectInfo* record = nullptr;
  if (FAILED(source->GetEffectInfo(drag.index, &record)) || record == nullptr) return FALSE;
  if (record->id != drag.id) {
    kv::quadex::FreePatchEffectInfo(record);
    return FALSE;
  }
  CWaitCursorScope wait;
  const int hit = HitTest(point);
  const int at = hit >= 0 ? hit : GetRowCount();
  const bool same = source == m_pSource;
  // Dropped right below itself: it stays where it is.
  if (same && (at == drag.index || at == drag.index + 1)) {
    kv::quadex::FreePatchEffectInfo(record);
    return FALSE;
  }
  const int to = same && at > drag.index ? at - 1 : at;
  const HRESULT hr = kv::quadex::MovePatchEffect(source, drag.index, m_pSource, to, *record);
  if (FAILED(hr)) {
    ReportAudError();
    kv::quadex::FreePatchEffectInfo(record);
    LayoutRows();
    Repaint(FALSE);
    return FALSE;
  }
  if (m_pDocument != nullptr) {
    m_pDocument->GetUndoHistory().Add(
        new kv::quadex::CQuaxEffectAction(m_pDocument, *record, source, drag.index, m_pSource, to));
  }
  auto before = At(hit);
  const bool wasFirst = before != m_effects.end() && before == m_firstVisible;
  auto entry = m_effects.emplace(before);
  entry->text = std::make_unique<CString>(
      (kv::quadex::PatchText(record->qualifier) + kv::quadex::PatchText(record->name)).c_str());
  entry->record = record;
  if (wasFirst) m_firstVisible = entry;
  else if (m_firstVisible == m_effects.end()) m_firstVisible = m_effects.begin();
  m_bDropRefused = FALSE;
  Modified();
  LayoutRows();
  Repaint(FALSE);
  return TRUE;
}

// ---- editing --------------------------------------------------------------------------------

void CPatchPointCtrlEx::DeleteEffect(int index) {
  CWaitCursorScope wait;
  auto it = At(index);
  if (it == m_effects.end() || m_pSource == nullptr) {
    LayoutRows();
    return;
  }
  DWORD value = 0;
  if (FAILED(m_pSource->CanRemoveEffect(index, &value))) return;
  auto next = std::next(it);
  auto previous = it != m_effects.begin() ? std::prev(it) : m_effects.end();
  if (FAILED(m_pSource->RemoveEffect(index, 1))) {
    ReportAudError();
  } else {
    if (m_pDocument != nullptr) {
      m_pDocument->GetUndoHistory().Add(new kv::quadex::CQuaxEffectAction(m_pDocument, *it->record, m_pSource, index));
    }
    Forget(it);
    m_selection = next != m_effects.end() ? next : previous;
  }
  Modified();
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::MoveEffect(int from, int to) {
  auto moved = At(from);
  if (from == to || moved == m_effects.end() || At(to) == m_effects.end() || m_pSource == nullptr) return;
  CWaitCursorScope wait;
  const int first = GetFirstVisibleIndex();
  if (FAILED(kv::quadex::MovePatchEffect(m_pSource, from, m_pSource, to, *moved->record))) {
    ReportAudError();
    Repaint(TRUE);
    return;
  }
  if (m_pDocument != nullptr) {
    m_pDocument->GetUndoHistory().Add(
        new kv::quadex::CQuaxEffectAction(m_pDocument, *moved->record, m_pSource, from, m_pSource, to));
  }
  // The entry goes where the chain now has it; the first row stays at its place unless the
  // moved entry would be above it.
  auto place = At(to > from ? to + 1 : to);
  m_effects.splice(place, m_effects, moved);
  m_selection = moved;
  m_firstVisible = At(std::min(first, to));
  Modified();
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::SelectNext() {
  if (m_selection != m_effects.end()) {
    if (KeyDown(VK_CONTROL) && !m_bMoveMode) {
      m_bMoveMode = TRUE;
      m_moveOrigin = m_selection;
    }
    auto next = std::next(m_selection);
    if (next != m_effects.end()) {
      m_selection = next;
      RECT client{};
      GetClientRect(&client);
      if (next->rc.bottom > client.bottom && m_firstVisible != m_effects.end() && std::next(m_firstVisible) != m_effects.end()) {
        ++m_firstVisible;
      }
    }
  } else if (m_firstVisible != m_effects.end() && std::next(m_firstVisible) != m_effects.end()) {
    ++m_firstVisible;
  }
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::SelectPrevious() {
  if (m_selection != m_effects.end()) {
    if (KeyDown(VK_CONTROL) && !m_bMoveMode) {
      m_bMoveMode = TRUE;
      m_moveOrigin = m_selection;
    }
    if (m_selection != m_effects.begin()) {
      if (m_selection == m_firstVisible) --m_firstVisible;
      --m_selection;
    }
  } else if (m_firstVisible != m_effects.end() && m_firstVisible != m_effects.begin()) {
    --m_firstVisible;
  }
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::SelectFirstVisible() {
  m_selection = m_firstVisible;
  Repaint(TRUE);
}

void CPatchPointCtrlEx::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (key) {
    case VK_TAB:
    case VK_ESCAPE:
      Notify(kCodeLeave, true);
      return;
    case VK_RETURN:
      Notify(kCodeOpenProps, false);
      return;
    case VK_DOWN:
      SelectNext();
      return;
    case VK_UP:
      SelectPrevious();
      return;
    case VK_DELETE:
      if (m_selection == m_effects.end()) return;
      if (m_selection->record->fixed != 0) {
        ::MessageBeep(0xFFFFFFFF);
        return;
      }
      DeleteEffect(GetSelectedIndex());
      return;
    case VK_APPS:
      if (KeyDown(VK_CONTROL)) Notify(kCodeLeave, true);
      return;
    default: {
      CWnd* owner = GetOwner() != nullptr ? GetOwner() : GetParent();
      if (owner != nullptr) owner->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
      return;
    }
  }
}

void CPatchPointCtrlEx::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL && m_bMoveMode) {
    m_bMoveMode = FALSE;
    MoveEffect(IndexOf(m_moveOrigin), GetSelectedIndex());
  }
}

BOOL CPatchPointCtrlEx::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (lParam != 0 && (id == kDownButton || id == kUpButton)) {
    if (id == kDownButton) SelectNext();
    else SelectPrevious();
    return TRUE;
  }
  if (id == kDeleteCommand) {
    const int row = HitTest(m_contextPoint);
    if (row >= 0) DeleteEffect(row);
    SetFocus();
    return TRUE;
  }
  // The plug-in menus' commands reach the patch point and do nothing here.
  if (id >= 56576 && id <= 57087) return TRUE;
  return CWnd::OnCommand(wParam, lParam);
}

void CPatchPointCtrlEx::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  constexpr int kW = 9, kH = 8;
  const int e = ::GetSystemMetrics(SM_CXEDGE);
  const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  if (m_upButton.GetSafeHwnd() != nullptr) m_upButton.SetWindowPos(nullptr, cx - kW - e - 1, 1, 0, 0, flags);
  if (m_downButton.GetSafeHwnd() != nullptr) m_downButton.SetWindowPos(nullptr, cx - kW - e - 1, cy - kH - e - 1, 0, 0, flags);
  LayoutRows();
  Repaint(TRUE);
}

void CPatchPointCtrlEx::OnSetFocus(CWnd*) { SelectFirstVisible(); }

void CPatchPointCtrlEx::OnKillFocus(CWnd*) {
  m_selection = m_effects.end();
  Repaint(TRUE);
}
