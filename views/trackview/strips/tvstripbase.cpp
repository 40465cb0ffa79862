// The effect property view first: its page site declares a name the window layer defines as a macro.
#include "edit/audio/fxprops/effectpropsview.h"
#include "views/trackview/strips/tvstripbase.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/controls/autodc.h"
#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/colormenu.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/property.h"
#include "app/shell/prunemenu.h"
#include "app/shell/transportflags.h"
#include "audio/base/auddocument.h"
#include "audio/mix/ivumeter.h"
#include "automation/automation.h"
#include "core/seq.h"
#include "audio/mix/fxinsert.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "platform/mfc/file.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/trackview/trackviewres.h"
#include "views/trackview/tvbaseview.h"

namespace {

// Shared by all strips: made by the first, released by the last.
struct StripClassData {
  int instances = 0;
  int monoWidth = 0;
  int monoHeight = 0;
  HBITMAP header = nullptr;
  int headerWidth = 0;
};
StripClassData g_class;

BOOL RealButtonsDown() {
  return ((::GetAsyncKeyState(VK_LBUTTON) | ::GetAsyncKeyState(VK_RBUTTON)) & 0x8000) != 0 ? TRUE : FALSE;
}
BOOL (*g_buttonProbe)() = nullptr;
BOOL ButtonsDown() { return g_buttonProbe != nullptr ? g_buttonProbe() : RealButtonsDown(); }

void FillClassData(BOOL lowColour) {
  if (HBITMAP mono = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(757))) {
    BITMAP info{};
    ::GetObjectA(mono, sizeof(info), &info);
    g_class.monoWidth = info.bmWidth;
    g_class.monoHeight = info.bmHeight;
    ::DeleteObject(mono);
  }
  g_class.header = static_cast<HBITMAP>(
      ::LoadImageA(nullptr, MAKEINTRESOURCEA(lowColour ? 782 : 723), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (g_class.header != nullptr) {
    BITMAP info{};
    ::GetObjectA(g_class.header, sizeof(info), &info);
    g_class.headerWidth = info.bmWidth;
  }
}

}  // namespace

void CTVStripBase::SetButtonProbeForTesting(BOOL (*probe)()) { g_buttonProbe = probe; }

BEGIN_MESSAGE_MAP(CTVStripBase, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_CAPTURECHANGED()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_COMMAND(33520, OnHideStrip)
END_MESSAGE_MAP()

// ---- construction ----

CTVStripBase::CTVStripBase(CTVBaseView* pane, void* context, CKorvantaDoc* document)
    : CTVControlSite(document, context), m_pPane(pane), m_minimize(this), m_maximize(this), m_layout(this) {
  RegisterTrackViewResources();
  AcquireConsoleBitmaps();
  m_bLowColour = ::GetDeviceCaps(nullptr, NUMCOLORS) > 0 && ::GetDeviceCaps(nullptr, NUMCOLORS) <= 256 ? TRUE : FALSE;
  m_nNameWidth = GetDefaultNameWidth();
  ConsoleBitmaps* shared = GetConsoleBitmaps();
  m_pMeter = new CHorizontalMeterCtrl(shared != nullptr ? &shared->labelFont : nullptr, this);
  if (g_class.instances++ == 0) FillClassData(m_bLowColour);
  const SIZE button{CTVSizeButton::kWidth, CTVSizeButton::kHeight};
  m_minimize.SetSize(&button, FALSE);
  m_minimize.SetControlGuid(GUID_TVMinimizeButton);
  m_maximize.SetSize(&button, FALSE);
  m_maximize.SetControlGuid(GUID_TVMaximizeButton);
  AddControl(&m_minimize);
  AddControl(&m_maximize);
  m_minimize.SetRestoreState(TRUE);
  m_pDropTarget = new CTVDropTarget();
}

CTVStripBase::~CTVStripBase() {
  DeleteAllControls();
  if (--g_class.instances == 0 && g_class.header != nullptr) {
    ::DeleteObject(g_class.header);
    g_class.header = nullptr;
  }
  ReleaseMeterSource();
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->DestroyWindow();
  delete m_pMeter;
  m_pMeter = nullptr;
  if (m_pDropTarget != nullptr) m_pDropTarget->Revoke();
  delete m_pDropTarget;
  m_pDropTarget = nullptr;
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  ReleaseConsoleBitmaps();
}

BOOL CTVStripBase::PreCreateWindow(CREATESTRUCT& cs) {
  CWnd::PreCreateWindow(cs);
  return TRUE;
}

BOOL CTVStripBase::CreateStrip(LPCSTR name, const RECT& rect, UINT id, BOOL visible) {
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS);
  return CreateEx(0, cls, name, WS_CHILD | (visible ? WS_VISIBLE : 0) | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect, m_pPane, id);
}

BOOL CTVStripBase::PreTranslateMessage(MSG* msg) {
  if (msg != nullptr && msg->message == WM_MOUSEMOVE && msg->hwnd == m_hWnd) CreateToolTip();
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

// Made when the pointer first comes over the strip: a tip window per strip made with the strip
// makes building the strips of a long project slow.
void CTVStripBase::CreateToolTip() {
  if (m_toolTip.GetSafeHwnd() != nullptr || GetSafeHwnd() == nullptr || !m_toolTip.Create(this, TTS_ALWAYSTIP)) return;
  const RECT empty{0, 0, 0, 0};
  m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACKA, &empty, 1);
  m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACKA, &empty, static_cast<UINT_PTR>(m_minimize.GetId()));
  m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACKA, &empty, static_cast<UINT_PTR>(m_maximize.GetId()));
  // The controls made before the tip window get their tools now.
  for (CTVControl* control : GetControls())
    if (control != &m_minimize && control != &m_maximize)
      m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACKA, &empty, static_cast<UINT_PTR>(control->GetId()));
  m_minimize.UpdateToolRect();
  m_maximize.UpdateToolRect();
  for (CTVControl* control : GetControls()) control->UpdateToolRect();
}

int CTVStripBase::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (m_pDropTarget != nullptr) m_pDropTarget->Register(this);
  return 0;
}

// ---- meter host ----

void CTVStripBase::OnMeterRangeChanged() {
  if (m_pMeter != nullptr) m_nMeterRange = m_pMeter->GetRangeDb();
}

IVUMeter* CTVStripBase::GetVUMeter() {
  if (m_pMeterSource != nullptr) m_pMeterSource->AddRef();
  return m_pMeterSource;
}

void CTVStripBase::SetMeterSource(IVUMeter* source) {
  ReleaseMeterSource();
  m_pMeterSource = source;
  if (m_pMeterSource != nullptr) m_pMeterSource->Enable(m_dwMeterEnable);
}

// ---- sizes ----

void CTVStripBase::SetSize(const SIZE* size, int mode) {
  if (size == nullptr) return;
  m_size = *size;
  if (m_size.cy <= kHeaderHeight) {
    m_size.cy = kHeaderHeight;
    if (mode != kSizeMaximized) mode = kSizeMinimized;
  }
  m_nSizeMode = mode;
  m_minimize.SetRestoreState(mode == kSizeMinimized);
  m_maximize.SetRestoreState(mode == kSizeMaximized);
  if (mode == kSizeUser) m_restore = *size;
  m_bAutoGrown = mode == kSizeAutoGrown ? TRUE : FALSE;
}

void CTVStripBase::Minimize() {
  m_nSizeMode = kSizeMinimized;
  if (m_pPane != nullptr) m_pPane->ApplyStripSize(this);
}

void CTVStripBase::Maximize() {
  m_nSizeMode = kSizeMaximized;
  if (m_pPane != nullptr) m_pPane->ApplyStripSize(this);
}

void CTVStripBase::Restore() {
  m_nSizeMode = kSizeRestored;
  if (m_pPane != nullptr) m_pPane->ApplyStripSize(this);
}

const SIZE* CTVStripBase::GetRestoreSize() {
  if (m_restore.cy == 0) {
    m_restore.cx = 0;
    for (CTVControl* control : m_controls) m_restore.cy = std::max<LONG>(m_restore.cy, control->GetRect().bottom);
  }
  return &m_restore;
}

void CTVStripBase::SetRestoreSize(const SIZE* size) { m_restore = size != nullptr ? *size : m_size; }

void CTVStripBase::SetShown(BOOL shown, BOOL relayout) {
  m_bShown = shown ? TRUE : FALSE;
  if (relayout && m_pPane != nullptr) m_pPane->OnStripShownChanged(this);
}

int CTVStripBase::GetDetailLevel() const { return m_pPane != nullptr ? m_pPane->GetDetailLevel() : 1; }

// ---- focus ----

void CTVStripBase::SetFocusControlEx(CTVControl* control, BOOL ensureVisible) {
  SetFocusControl(control);
  if (control == nullptr) return;
  UpdateControlFocus(TRUE);
  if (!ensureVisible || control->IsHeaderControl()) return;
  const int room = GetMeterHeight() + 2;
  const RECT& r = control->GetRect();
  const int centre = (r.top + r.bottom) / 2;
  if (centre <= m_rcStrip.bottom - room && centre >= m_rcHeader.bottom) return;
  SIZE grown{m_size.cx, r.bottom + room};
  if (!m_bAutoGrown) {
    m_bAutoGrown = TRUE;
    m_restore = m_size;
  }
  SetSize(&grown, kSizeAutoGrown);
  if (r.bottom > m_rcStrip.bottom) {
    grown.cy += kHeaderHeight;
    SetSize(&grown, kSizeAutoGrown);
  }
  if (m_pPane != nullptr) m_pPane->ApplyStripSize(this);
}

void CTVStripBase::Activate(BOOL active) {
  if (!active) {
    UpdateControlFocus(FALSE);
    if (m_bAutoGrown) {
      m_bAutoGrown = FALSE;
      if (!ButtonsDown()) {
        m_nSizeMode = kSizeUser;
        const SIZE restore = m_restore;
        SetSizeUser(&restore);
        if (m_pPane != nullptr) m_pPane->ApplyStripSize(this);
      }
    }
    return;
  }
  if (GetFocusControl() == nullptr)
    SetFocusControlEx(GetNameControl(), FALSE);
  else
    UpdateControlFocus(TRUE);
}

void CTVStripBase::UpdateControlFocus(BOOL focused) {
  CTVControl* focus = GetFocusControl();
  if (focus != nullptr) focus->SetFocus(focused, TRUE);
  for (CTVControl* control : m_controls)
    if (control != focus && control->IsFocused()) control->SetFocus(FALSE, TRUE);
}

void CTVStripBase::FocusFirstControl() {
  const auto& order = m_layout.GetLayoutList();
  if (!order.empty()) SetFocusControlEx(order.front(), TRUE);
}

void CTVStripBase::FocusLastControl() {
  const auto& order = m_layout.GetLayoutList();
  if (!order.empty()) SetFocusControlEx(order.back(), TRUE);
}

void CTVStripBase::FocusNextControl() {
  CTVControl* focus = GetFocusControl();
  if (focus == nullptr) {
    FocusFirstControl();
    return;
  }
  const auto& order = m_layout.GetLayoutList();
  if (!order.empty() && order.back() == focus) {
    if (m_pPane != nullptr) m_pPane->FocusNextStrip(this);
    return;
  }
  if (order.empty()) {
    SetFocusControlEx(nullptr, FALSE);
    return;
  }
  auto it = std::find(order.begin(), order.end(), focus);
  SetFocusControlEx(it == order.end() ? order.front() : *(it + 1), TRUE);
}

void CTVStripBase::FocusPrevControl() {
  CTVControl* focus = GetFocusControl();
  if (focus == nullptr) {
    FocusFirstControl();
    return;
  }
  const auto& order = m_layout.GetLayoutList();
  if (!order.empty() && order.front() == focus) {
    if (m_pPane != nullptr) m_pPane->FocusPrevStrip(this);
    return;
  }
  if (order.empty()) {
    SetFocusControlEx(nullptr, FALSE);
    return;
  }
  auto it = std::find(order.begin(), order.end(), focus);
  SetFocusControlEx(it == order.end() ? order.front() : *(it - 1), TRUE);
}

BOOL CTVStripBase::FocusControlById(const GUID* parameterType, const GUID* controlGuid, int parameterNumber) {
  CTVControl* found = nullptr;
  for (CTVControl* control : m_controls) {
    if (controlGuid != nullptr && *controlGuid != GUID_NULL) {
      if (control->GetControlGuid() == *controlGuid) found = control;
    } else if (control->IsParameterType(parameterType) &&
               static_cast<int>(control->GetParameterNumber()) == parameterNumber) {
      found = control;
    }
    if (found != nullptr) break;
  }
  if (found == nullptr) return FALSE;
  SetFocusControlEx(found, TRUE);
  return TRUE;
}

CTVControl* CTVStripBase::FocusControlAtPoint(int x, int y) {
  const POINT p{x, y};
  CTVControl* hit = nullptr;
  for (CTVControl* control : m_controls)
    if (control->HitTest(&p)) {
      hit = control;
      break;
    }
  SetFocusControlEx(hit, FALSE);
  return hit;
}

BOOL CTVStripBase::OnStripKeyDown(UINT key, UINT repeat, UINT flags) {
  CTVControl* focus = GetFocusControl();
  if (focus != nullptr && focus->OnKeyDown(key, repeat, flags)) return TRUE;
  switch (key) {
    case VK_LEFT:
      FocusPrevControl();
      return TRUE;
    case VK_RIGHT:
      FocusNextControl();
      return TRUE;
    case VK_UP:
    case VK_DOWN:
      if (focus != nullptr && m_pPane != nullptr) {
        const GUID type = focus->GetParameterType();
        const GUID guid = focus->GetControlGuid();
        const int number = static_cast<int>(focus->GetParameterNumber());
        if (key == VK_UP)
          m_pPane->FocusStripAbove(this, &type, &guid, number);
        else
          m_pPane->FocusStripBelow(this, &type, &guid, number);
      } else {
        FocusFirstControl();
      }
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CTVStripBase::OnStripKeyUp(UINT key, UINT repeat, UINT flags) {
  CTVControl* focus = GetFocusControl();
  return focus != nullptr && focus->OnKeyUp(key, repeat, flags) ? TRUE : FALSE;
}

void CTVStripBase::RemoveControl(CTVControl* control) {
  if (control == GetFocusControl()) SetFocusControlEx(nullptr, FALSE);
  if (control == m_pHot) m_pHot = nullptr;
  CTVControlSite::RemoveControl(control);
}

void CTVStripBase::DeleteAllControls() {
  RemoveControl(&m_minimize);
  RemoveControl(&m_maximize);
  m_pHot = nullptr;
  m_layout.Clear();
  CTVControlSite::DeleteAllControls();
}

// ---- rectangles and layout ----

void CTVStripBase::SetStripRect(int cx, int cy) {
  m_rcStrip = RECT{0, 0, cx, cy};
  m_rcHeader = RECT{0, 0, cx, std::min(cy, kHeaderHeight)};
}

void CTVStripBase::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  SetStripRect(cx, cy);
  LayoutControls();
}

void CTVStripBase::UpdateUsedRect() {
  m_rcUsed = m_rcHeader;
  for (CTVControl* control : m_controls)
    if (control->IsVisible()) m_rcUsed.bottom = std::max(m_rcUsed.bottom, control->GetRect().bottom);
}

void CTVStripBase::GetMeterRect(RECT* out) {
  if (out == nullptr) return;
  *out = RECT{0, 0, 0, 0};
  if (!m_bMeterShown || m_nKind == kStripMidiTrack) return;
  const int h = m_nMeterHeight;
  const int bottom = m_rcStrip.bottom;
  out->left = m_rcStrip.left + 2;
  out->right = m_rcStrip.right - 2;
  if (bottom >= m_rcUsed.bottom + h + 4) {
    out->top = m_rcUsed.bottom + 2;
    out->bottom = out->top + h;
  } else if ((bottom - m_rcStrip.top) - kHeaderHeight >= h + 1) {
    out->bottom = bottom - 2;
    out->top = out->bottom - h;
  } else {
    out->top = out->bottom = bottom;
  }
}

void CTVStripBase::LayoutControls() {
  UpdateUsedRect();
  CTVControl* focus = GetFocusControl();
  if (m_pPane != nullptr && m_pPane->IsActiveStrip(this) && !m_layout.GetLayoutList().empty() && focus != nullptr &&
      !m_layout.IsPlaced(focus))
    SetFocusControlEx(m_layout.GetLayoutList().front(), FALSE);
  OnLayoutDone();
}

StripHitCode CTVStripBase::HitTest(int x, int y) {
  if (y < m_rcStrip.top + kEdgeBand) return kHitTopEdge;
  if (y > m_rcStrip.bottom - kEdgeBand && y <= m_rcStrip.bottom) return kHitBottomEdge;
  const POINT p{x, y};
  auto* name = dynamic_cast<CTVNameControl*>(GetNameControl());
  if (name != nullptr && name->HitTestSizer(&p)) return kHitNameSizer;
  if (name != nullptr && name->HitTest(&p) && !name->IsSizing()) return kHitNameText;
  if (y <= m_rcStrip.top + kHeaderHeight && y <= m_rcStrip.bottom - kEdgeBand) {
    if (x <= kNumberAreaRight) return m_bNumberArea ? kHitNumberArea : kHitNone;
    return m_bDragHandle ? kHitDragArea : kHitNone;
  }
  return kHitNone;
}

// ---- names ----

int CTVStripBase::GetMinNameWidth() { return 3 * CTVControl::GetAveCharWidth(); }
int CTVStripBase::GetDefaultNameWidth() { return 14 * CTVControl::GetAveCharWidth(); }

int CTVStripBase::GetMaxNameWidth() {
  CTVControl* name = GetNameControl();
  return m_minimize.GetRect().left - (name != nullptr ? name->GetRect().left : 0);
}

void CTVStripBase::SetNameWidth(int width) {
  if (width == -1) width = GetDefaultNameWidth();
  m_nNameWidth = width;
  if (auto* name = dynamic_cast<CTVNameControl*>(GetNameControl())) {
    SIZE size{};
    name->GetSize(&size);
    size.cx = width;
    name->SetControlSize(size, FALSE);
  }
  LayoutControls();
  InvalidateStrip();
}

CString* CTVStripBase::GetStripName(CString* out) {
  if (out != nullptr) out->Empty();
  return out;
}

void CTVStripBase::GetNameText(CString& text) {
  text.Empty();
  if (auto* name = dynamic_cast<CTVNameControl*>(GetNameControl())) name->GetText(text);
}

// ---- site ----

void CTVStripBase::InvalidateStrip() {
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CTVStripBase::ClientToScreen(POINT* point) {
  if (point != nullptr && GetSafeHwnd() != nullptr) ::ClientToScreen(m_hWnd, point);
}

void CTVStripBase::ScreenToClient(POINT* point) {
  if (point != nullptr && GetSafeHwnd() != nullptr) ::ScreenToClient(m_hWnd, point);
}

void CTVStripBase::InvalidateControl(CTVControl* control) {
  if (control == nullptr || !control->IsDirty() || GetSafeHwnd() == nullptr) return;
  RECT r = control->GetRect();
  ::InflateRect(&r, 2, 2);
  InvalidateRect(&r, TRUE);
}

void CTVStripBase::NotifyViews(int hint, int value) {
  CKorvantaDoc* document = m_pPane != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pPane->GetDocument()) : nullptr;
  if (document == nullptr) document = m_pDocument;
  if (document != nullptr) document->NotifyViews(m_pPane, hint, static_cast<LONG>(value));
}

void CTVStripBase::SetDocumentModified() {
  CKorvantaDoc* document = m_pPane != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pPane->GetDocument()) : nullptr;
  if (document == nullptr) document = m_pDocument;
  if (document != nullptr) document->SetModifiedFlag(TRUE);
}

BOOL CTVStripBase::EditPropertyInPlace(CProperty* property, const RECT* rect, BOOL* changed) {
  if (property == nullptr || rect == nullptr) return FALSE;
  CCellPropEditCtrl editor(m_pDocument, property);
  CFont* font = &g_fontNormal;
  if (g_textCharset == 128 && property->IsText()) font = &g_fontAnsi;
  const BOOL result = editor.EditInPlace(this, *rect, 0x800080, 0, 1, font, 1);
  if (changed != nullptr) *changed = result;
  if (m_pPane != nullptr && m_pPane->GetSafeHwnd() != nullptr) m_pPane->SetFocus();
  UpdateControlFocus(TRUE);
  return result;
}

// ---- updates ----

void CTVStripBase::OnUpdate(int hint) {
  if (hint != 24) return;
  for (CTVControl* control : m_controls) control->UpdateColors();
  InvalidateStrip();
}

void CTVStripBase::OnNowChanged(const long* now) {
  const long value = now != nullptr ? *now : -1;
  if (value != m_nNow)
    for (CTVControl* control : m_controls) control->UpdateFromConnection();
  m_nNow = value;
}

HRESULT CTVStripBase::SetAllRecordEnabled(BOOL enabled) {
  HRESULT last = S_OK;
  for (CTVControl* control : m_controls) {
    const HRESULT hr = control->SetRecordEnabled(enabled, 0, TRUE);
    if (FAILED(hr)) return hr;
    last = hr;
  }
  return last;
}

void CTVStripBase::SetDropHighlight(BOOL on) {
  on = on ? TRUE : FALSE;
  if (on == m_bDropHighlight) return;
  m_bDropHighlight = on;
  if (GetSafeHwnd() != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

void CTVStripBase::DrawBackground(CDC* dc) {
  if (dc == nullptr) return;
  RECT below = m_rcStrip;
  below.top += kHeaderHeight;
  if (below.top < below.bottom && dc->RectVisible(&below)) dc->FillSolidRect(&below, kBackground);
}

void CTVStripBase::DrawDropHighlight(CDC* dc, const RECT* rect) {
  if (dc == nullptr || rect == nullptr) return;
  CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
  CGdiObject* oldPen = dc->SelectStockObject(BLACK_PEN);
  dc->Rectangle(rect);
  RECT inner = *rect;
  ::InflateRect(&inner, -1, -1);
  dc->Rectangle(&inner);
  if (oldPen != nullptr) dc->SelectObject(oldPen);
  if (oldBrush != nullptr) dc->SelectObject(oldBrush);
}

// ---- meter ----

BOOL CTVStripBase::CreateMeterWindow(int width) {
  if (m_pMeter == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  const RECT r{0, 0, width, m_nMeterHeight};
  if (!m_pMeter->Create(nullptr, "meter", WS_CHILD, r, this, 0)) return FALSE;
  m_pMeter->SetRangeDb(m_nMeterRange);
  m_pMeter->m_dwDisplayFlags = m_dwMeterOptions;
  m_pMeter->Invalidate(FALSE);
  m_pMeter->m_hPalette = static_cast<HPALETTE>(g_palette.GetSafeHandle());
  const COLORREF frame = CTVControl::GetEditFrameColor();
  m_pMeter->SetFrameColors(frame, frame);
  if (!m_bLowColour)
    m_pMeter->SetBarColors(RGB(96, 123, 96), RGB(80, 240, 90), RGB(120, 102, 101), RGB(255, 102, 102));
  return TRUE;
}

void CTVStripBase::SetMeterShown(BOOL shown, BOOL relayout) {
  shown = shown ? TRUE : FALSE;
  if (shown != m_bMeterShown) {
    m_bMeterShown = shown;
    if (relayout) {
      LayoutControls();
      InvalidateStrip();
    }
  }
  if (!shown)
    ReleaseMeterSource();
  else
    ConnectMeter();
}

void CTVStripBase::SetMeterLocation(DWORD value) {
  m_dwMeterLocation = value;
  ReleaseMeterSource();
  ConnectMeter();
}

void CTVStripBase::SetMeterEnable(DWORD value) {
  m_dwMeterEnable = value;
  if (m_pMeterSource != nullptr) m_pMeterSource->Enable(value);
}

void CTVStripBase::SetMeterOptions(DWORD options) {
  m_dwMeterOptions = options;
  m_nMeterHeight = (options & 1) != 0 ? 12 : 8;
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) {
    m_pMeter->m_dwDisplayFlags = options;
    m_pMeter->Invalidate(FALSE);
    LayoutControls();
    InvalidateStrip();
  }
}

void CTVStripBase::SetMeterRange(int db) {
  m_nMeterRange = db;
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->SetRangeDb(db);
}

void CTVStripBase::ReleaseMeterSource() {
  if (m_pMeterSource == nullptr) return;
  m_pMeterSource->Enable(0);
  m_pMeterSource->Release();
  m_pMeterSource = nullptr;
}

void CTVStripBase::UpdateMeter() {
  if (!m_bMeterShown || m_pMeterSource == nullptr || m_pMeter == nullptr) return;
  // The engine clears a meter's modes when it resets the meter's point (its stream starts anew,
  // its other readers go): the strip asks for its own again, or the meter stays dark.
  DWORD modes = 0;
  if (m_dwMeterEnable != 0 && SUCCEEDED(m_pMeterSource->IsEnabled(&modes)) && modes == 0)
    m_pMeterSource->Enable(m_dwMeterEnable);
  m_pMeter->Update();
}

void CTVStripBase::ResetMeter() {
  if (m_pMeter != nullptr) m_pMeter->Reset(FALSE);
}

// ---- state block ----

namespace {
constexpr std::uint32_t kFieldsV1 = 4 + 8 + 4 + 4;
constexpr std::uint32_t kFieldsV2 = kFieldsV1 + 16;
constexpr std::uint32_t kFieldsV3 = kFieldsV2 + 4;
// A window's extent on the display is a 16-bit quantity: a taller stored strip is damage.
constexpr std::int32_t kMaxStoredHeight = 32767;

template <typename T>
T Take(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return value;
}
}  // namespace

BOOL CTVStripBase::SaveState(CFile* file) {
  if (file == nullptr) return FALSE;
  const GUID tag = GUID_TVStripState;
  const std::int32_t version = kStateVersion;
  file->Write(&tag, sizeof(tag));
  file->Write(&version, sizeof(version));
  const ULONGLONG lengthAt = file->GetPosition();
  std::uint32_t length = 0;
  file->Write(&length, sizeof(length));
  const ULONGLONG start = file->GetPosition();
  const std::int32_t shown = m_bShown, height = m_size.cy, mode = m_nSizeMode;
  const double factor = m_dFactor;
  const std::uint32_t options = m_dwMeterOptions, location = m_dwMeterLocation, enable = m_dwMeterEnable;
  const std::int32_t range = m_nMeterRange, meterShown = m_bMeterShown;
  file->Write(&shown, 4);
  file->Write(&factor, 8);
  file->Write(&height, 4);
  file->Write(&mode, 4);
  file->Write(&options, 4);
  file->Write(&location, 4);
  file->Write(&range, 4);
  file->Write(&enable, 4);
  file->Write(&meterShown, 4);
  const ULONGLONG end = file->GetPosition();
  length = static_cast<std::uint32_t>(end - start);
  file->Seek(static_cast<LONGLONG>(lengthAt), CFile::begin);
  file->Write(&length, sizeof(length));
  file->Seek(static_cast<LONGLONG>(end), CFile::begin);
  return TRUE;
}

BOOL CTVStripBase::LoadState(CFile* file) {
  if (file == nullptr) return FALSE;
  const ULONGLONG at = file->GetPosition();
  auto refuse = [&] {
    file->Seek(static_cast<LONGLONG>(at), CFile::begin);
    return FALSE;
  };
  GUID tag{};
  if (file->Read(&tag, sizeof(tag)) != sizeof(tag) || tag != GUID_TVStripState) return refuse();
  std::int32_t version = 0;
  std::uint32_t length = 0;
  if (file->Read(&version, 4) != 4 || file->Read(&length, 4) != 4) return refuse();
  const std::uint32_t needed = version >= 3 ? kFieldsV3 : version == 2 ? kFieldsV2 : kFieldsV1;
  if (version < 1 || length < needed) return refuse();
  // The block is read whole before anything is applied; a length beyond the bytes left is
  // refused, reading in pieces so that a damaged length allocates only what is there.
  std::vector<std::uint8_t> bytes;
  std::uint32_t left = length;
  while (left > 0) {
    const UINT chunk = std::min<std::uint32_t>(left, 4096);
    const std::size_t old = bytes.size();
    bytes.resize(old + chunk);
    const UINT got = file->Read(bytes.data() + old, chunk);
    if (got != chunk) return refuse();
    left -= chunk;
  }
  std::size_t p = 0;
  const auto shown = Take<std::int32_t>(bytes, p);
  const auto factor = Take<double>(bytes, p);
  const auto height = Take<std::int32_t>(bytes, p);
  const auto mode = Take<std::int32_t>(bytes, p);
  // A block with a size mode no strip knows, or a height no window can have, keeps the layout
  // the strip has.
  if (mode < kSizeMaximized || mode > kSizeAutoGrown || height < 0 || height > kMaxStoredHeight) return refuse();
  m_bShown = shown != 0 ? TRUE : FALSE;
  m_dFactor = factor;
  const SIZE size{m_size.cx, height};
  SetSizeUser(&size);
  m_nSizeMode = mode;
  if (version > 1) {
    const auto options = Take<std::uint32_t>(bytes, p);
    const auto location = Take<std::uint32_t>(bytes, p);
    const auto range = Take<std::int32_t>(bytes, p);
    auto enable = Take<std::uint32_t>(bytes, p);
    // The measurement keeps its two bits (peak, RMS, both) and the keep-peak flag; others go.
    enable &= 7;
    SetMeterRange(range);
    SetMeterOptions(options);
    SetMeterEnable(enable);
    SetMeterLocation(location);
  }
  if (version > 2) m_bMeterShown = Take<std::int32_t>(bytes, p) != 0 ? TRUE : FALSE;
  return TRUE;
}

// ---- tool tips ----

BOOL CTVStripBase::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header != nullptr && header->code == TTN_NEEDTEXTA) {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    CString text;
    for (CTVControl* control : m_controls)
      if (static_cast<UINT_PTR>(control->GetId()) == header->idFrom) {
        control->GetHintText(text);
        break;
      }
    const int n = std::min(text.GetLength(), 79);
    std::memcpy(info->szText, text.GetString(), static_cast<std::size_t>(n));
    info->szText[n] = '\0';
    info->lpszText = info->szText;
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

// ---- mouse ----

BOOL CTVStripBase::OnEraseBkgnd(CDC*) { return TRUE; }
BOOL CTVStripBase::OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }

void CTVStripBase::OnLButtonDown(UINT flags, CPoint point) {
  SetCapture();
  if (m_pPane != nullptr) m_pPane->SetActiveStrip(this);
  const StripHitCode code = HitTest(point.x, point.y);
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  if (code == kHitTopEdge || code == kHitBottomEdge) {
    if (m_pPane != nullptr) m_pPane->BeginStripResize(this, screen, code == kHitTopEdge);
    Default();
    return;
  }
  FocusControlAtPoint(point.x, point.y);
  if (code == kHitDragArea && GetFocusControl() == nullptr && m_pPane != nullptr)
    m_pPane->BeginStripDrag(this, screen);
  if (code == kHitNumberArea) {
    if (m_pPane != nullptr) m_pPane->BeginTrackSelectDrag(this, screen);
    Default();
    return;
  }
  const POINT p{point.x, point.y};
  if (CTVControl* focus = GetFocusControl())
    focus->OnLButtonDown(flags, &p);
  else
    SetFocusControlEx(GetNameControl(), FALSE);
  m_ptPress = p;
  Default();
}

void CTVStripBase::OnLButtonDblClk(UINT flags, CPoint point) {
  SetCapture();
  if (m_pPane != nullptr) m_pPane->SetActiveStrip(this);
  const StripHitCode code = HitTest(point.x, point.y);
  if (code == kHitTopEdge || code == kHitBottomEdge) {
    if (m_pPane != nullptr) m_pPane->ToggleStripMinimized(this, code == kHitTopEdge);
  } else if (CTVControl* hit = FocusControlAtPoint(point.x, point.y)) {
    const POINT p{point.x, point.y};
    hit->OnLButtonDblClk(flags, &p);
  }
  Default();
}

void CTVStripBase::OnMouseMove(UINT flags, CPoint point) {
  Default();
  const POINT p{point.x, point.y};
  CTVControl* focus = GetFocusControl();
  CTVControl* nameControl = GetNameControl();
  if (focus != nullptr && focus->IsTracking()) {
    focus->OnMouseMove(flags, &p);
    if (focus != nameControl) return;
  }
  auto* name = dynamic_cast<CTVNameControl*>(nameControl);
  const StripHitCode code = HitTest(point.x, point.y);
  if (code == kHitNameSizer || (name != nullptr && name->IsSizing())) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_SIZEWE));
    if (name != nullptr && name->IsSizing()) {
      const int low = GetMinNameWidth(), high = GetMaxNameWidth();
      const int wanted = (name->GetRect().right - name->GetRect().left) + (point.x - m_ptPress.x);
      const int width = std::clamp(wanted, low, std::max(low, high));
      if (width == wanted) m_ptPress = p;
      SetNameWidth(width);
    }
    return;
  }
  if (code == kHitNameText) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_IBEAM));
    return;
  }
  if (code == kHitTopEdge || code == kHitBottomEdge) {
    if (m_pPane == nullptr || !m_pPane->TrackEdgeHover(this, point.x, point.y, code == kHitTopEdge))
      ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    return;
  }
  CTVControl* under = nullptr;
  for (CTVControl* control : m_controls)
    if (control->HitTest(&p)) {
      under = control;
      break;
    }
  if (code == kHitDragArea && under == nullptr && CanDragStrip()) {
    if (m_pPane != nullptr) m_pPane->TrackStripDrag();
    return;
  }
  if (code == kHitNumberArea && CanDragSelect()) {
    if (m_pPane != nullptr) m_pPane->TrackTrackSelectDrag();
    return;
  }
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  if (under == m_pHot) return;
  if (m_pHot != nullptr) {
    m_pHot->OnMouseLeave();
  } else if (under != nullptr && GetSafeHwnd() != nullptr) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  m_pHot = under;
  if (m_pHot != nullptr) m_pHot->OnMouseEnter();
}

void CTVStripBase::OnMouseLeave() {
  if (m_pHot != nullptr) m_pHot->OnMouseLeave();
  m_pHot = nullptr;
}

void CTVStripBase::OnCaptureChanged(CWnd* wnd) {
  CTVControl* focus = GetFocusControl();
  if (focus != nullptr && focus->IsTracking()) focus->EndTracking();
  CWnd::OnCaptureChanged(wnd);
}

void CTVStripBase::OnLButtonUp(UINT flags, CPoint point) {
  auto* name = dynamic_cast<CTVNameControl*>(GetNameControl());
  if (name != nullptr && name->IsSizing() && m_pPane != nullptr)
    m_pPane->ApplyNameWidth(name->GetRect().right - name->GetRect().left);
  const POINT p{point.x, point.y};
  if (CTVControl* focus = GetFocusControl()) focus->OnLButtonUp(flags, &p);
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  m_ptPress = POINT{-1, -1};
  Default();
}

void CTVStripBase::OnRButtonDown(UINT flags, CPoint point) {
  if (::GetCapture() == m_hWnd) return;
  if (m_pPane != nullptr) m_pPane->SetActiveStrip(this);
  CTVControl* hit = FocusControlAtPoint(point.x, point.y);
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  if (hit == nullptr) {
    CMenu menu;
    if (!menu.LoadMenu(kStripMenu)) return;
    CMenu* popup = menu.GetSubMenu(m_nKind <= kStripMidiTrack ? 0 : 1);
    if (popup == nullptr) return;
    PrepareStripMenu(popup, point.x, point.y);
    PruneMenu(popup->GetSafeHmenu());
    const UINT id = static_cast<UINT>(
        popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    if (id != 0) OnStripMenuCommand(id, point.x, point.y);
    return;
  }
  const POINT p{point.x, point.y};
  hit->OnRButtonDown(flags, &p);
  if (hit->GetConnection() != nullptr) {
    CMenu menu;
    if (menu.LoadMenu(kControlMenu)) {
      CMenu* popup = menu.GetSubMenu(1);
      CColorMenu gangs;
      if (popup != nullptr && gangs.CreatePopupMenu()) {
        PrepareControlMenu(popup, &gangs);
        PruneMenu(popup->GetSafeHmenu());
        const UINT id = static_cast<UINT>(
            popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
        if (id != 0) OnControlMenuCommand(id);
      }
    }
  }
  Default();
}

void CTVStripBase::OnRButtonUp(UINT flags, CPoint point) {
  const POINT p{point.x, point.y};
  if (CTVControl* focus = GetFocusControl())
    focus->OnRButtonUp(flags, &p);
  else
    Default();
}

// ---- menus ----

void CTVStripBase::PrepareStripMenu(CMenu* menu, int, int) {
  if (menu != nullptr) menu->CheckMenuItem(33458, MF_BYCOMMAND | (m_bMeterShown ? MF_CHECKED : MF_UNCHECKED));
}

BOOL CTVStripBase::OnStripMenuCommand(UINT id, int, int) {
  if (id == 33458) {
    SetMeterShown(!m_bMeterShown, TRUE);
    if (m_pPane != nullptr) m_pPane->UpdateMeterDefault();
  } else if (id == 33520) {
    OnHideStrip();
  } else if (m_pPane != nullptr && m_pPane->GetSafeHwnd() != nullptr) {
    // The track commands of the menu act on the pane's tracks (and through it on the project).
    m_pPane->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
  return TRUE;
}

// ---- drawing helpers of the strip kinds ----

void CTVStripBase::AddControlTip(CTVControl* control) {
  if (control == nullptr || m_toolTip.GetSafeHwnd() == nullptr) return;
  const RECT empty{0, 0, 0, 0};
  m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACKA, &empty, static_cast<UINT_PTR>(control->GetId()));
}

void CTVStripBase::AddEffectBin(CTVFXChainControl* bin) {
  AddControl(bin);
  bin->SetControlGuid(GUID_TVFxBinControl);
  AddControlTip(bin);
}

void CTVStripBase::PlaceNameField(CTVControl* name) {
  const POINT at{48, 0};
  name->SetPosition(&at, FALSE);
  AddControlTip(name);
}

BOOL CTVStripBase::ShowBinEffect(CTVFXChainControl* bin, int kind) {
  IFxChain* chain = bin != nullptr ? bin->GetChain() : nullptr;
  const int selected = bin != nullptr ? bin->GetSelectedEffect() : -1;
  if (selected == -1 || chain == nullptr) return TRUE;
  if (selected >= chain->GetCount()) return FALSE;
  IUnknown* effect = nullptr;
  if (!chain->GetEffect(selected, &effect) || effect == nullptr) return TRUE;
  FxInsertInfo info{};
  chain->GetEffectInfo(selected, &info);
  // The view takes over the reference to the effect.
  CEffectPropsViewFactory::GetInstance().ShowEffectProps(GetDocument(), effect, info, kind);
  return TRUE;
}

BOOL CTVStripBase::DrawIconAt(CDC* dc, HBITMAP icon, int x) {
  if (dc == nullptr || icon == nullptr || !m_bDragHandle) return FALSE;
  CDC mem;
  if (!mem.CreateCompatibleDC(dc)) return FALSE;
  HGDIOBJ old = mem.SelectObject(icon);
  dc->BitBlt(x, m_rcHeader.top + 2, 15, 15, &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
  return TRUE;
}

void CTVStripBase::DrawHeaderTiles(CDC* dc) {
  if (dc == nullptr || g_class.header == nullptr || g_class.headerWidth <= 0) return;
  CDC mem;
  if (!mem.CreateCompatibleDC(dc)) return;
  CAutoDCRestorer restore(&mem, 0x20);
  mem.SelectObject(g_class.header);
  const int width = m_rcHeader.right - m_rcHeader.left;
  for (int x = 0; x < width; x += g_class.headerWidth)
    dc->BitBlt(x, 0, g_class.headerWidth, kHeaderHeight, &mem, 0, 0, SRCCOPY);
}

void CTVStripBase::FlowBodyRow(POINT* cursor, const std::vector<CTVControl*>& controls, int limit, int gapX,
                                BOOL keepTogether) {
  std::vector<CTVControl*> present;
  for (CTVControl* c : controls)
    if (c != nullptr) present.push_back(c);
  m_layout.FlowControls(cursor, present, limit, gapX, kGapY, keepTogether, FALSE);
}
