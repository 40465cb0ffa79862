#include "views/trackview/controls/tvcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/shell/screencolor.h"
#include "audio/base/auddocument.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/seq.h"
#include "midi/deferrednotify.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/file.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"

namespace {

// The four parameter kinds whose group follows the project's offset mode: gain and pan, of the
// track and of its input.
const GUID* const kOffsetModeKinds[] = {&GUID_ParamGain, &GUID_ParamPan, &GUID_ParamInputGain, &GUID_ParamInputPan};

constexpr PUNCH_TYPE kPunchNow = static_cast<PUNCH_TYPE>(1);

// ---- the shared drawing resources ----

struct SharedResources {
  CPen redPen, blackPen, wideRedPen;
  std::unique_ptr<CFont> font;
  CImageList images;
  int charHeight = 0, aveCharWidth = 0, eightCharWidth = 0;
};

int g_instances = 0;
SharedResources* g_shared = nullptr;
COLORREF g_face = 0, g_highlight = 0, g_shadow = 0, g_editFrame = 0;

// The six small images, 9 x 9 each side by side, as a packed 24-bit DIB: black and grey drop
// arrows, left arrows and right arrows on white (the transparent colour).
std::vector<std::uint8_t> ImageStrip() {
  constexpr int kCount = 6, w = CTVControl::kImageWidth * kCount, h = CTVControl::kImageWidth;
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> dib(40 + static_cast<std::size_t>(stride) * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(w));
  put32(8, static_cast<std::uint32_t>(h));
  dib[12] = 1;
  dib[14] = 24;
  auto pixel = [&](int x, int y, COLORREF c) {
    const std::size_t at = 40 + static_cast<std::size_t>(h - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
    dib[at] = GetBValue(c);
    dib[at + 1] = GetGValue(c);
    dib[at + 2] = GetRValue(c);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixel(x, y, RGB(255, 255, 255));
  }
  for (int image = 0; image < kCount; ++image) {
    const COLORREF c = image % 2 == 0 ? RGB(0, 0, 0) : RGB(128, 128, 128);
    const int x0 = image * CTVControl::kImageWidth;
    for (int i = 0; i < 4; ++i) {
      for (int j = i; j < 7 - i; ++j) {
        if (image < 2) pixel(x0 + 1 + j, 3 + i, c);           // down
        else if (image < 4) pixel(x0 + 5 - i, 1 + j, c);      // left
        else pixel(x0 + 3 + i, 1 + j, c);                     // right
      }
    }
  }
  return dib;
}

void RegisterResources() {
  if (kv::FindStringResource(nullptr, CTVControl::kIdsFontFace) == std::nullopt) {
    static const StringTableEntry kStrings[] = {{CTVControl::kIdsFontFace, "Arial"}};
    kv::RegisterStringTable(nullptr, kStrings);
  }
  if (kv::ui::FindBitmapResource(nullptr, MAKEINTRESOURCEA(CTVControl::kImageBitmap)) == nullptr) {
    kv::ui::RegisterBitmapResource(nullptr, CTVControl::kImageBitmap, ImageStrip());
  }
}

void CreateShared() {
  RegisterResources();
  g_shared = new SharedResources;
  g_shared->redPen.CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  g_shared->blackPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  g_shared->wideRedPen.CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  const CString face = LoadStringRing(nullptr, CTVControl::kIdsFontFace);
  g_shared->font = std::make_unique<CFont>();
  if (!g_shared->font->CreatePointFont(85, face)) g_shared->font.reset();
  g_shared->images.Create(CTVControl::kImageBitmap, CTVControl::kImageWidth, 1, RGB(255, 255, 255));
  HDC screen = ::GetDC(nullptr);
  if (screen != nullptr) {
    HGDIOBJ old = g_shared->font != nullptr ? ::SelectObject(screen, g_shared->font->GetSafeHandle()) : nullptr;
    TEXTMETRICA metrics{};
    if (::GetTextMetricsA(screen, &metrics)) {
      g_shared->charHeight = metrics.tmHeight;
      g_shared->aveCharWidth = metrics.tmAveCharWidth;
      g_shared->eightCharWidth = 8 * metrics.tmAveCharWidth;
    }
    if (old != nullptr) ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
  }
}

// The audio document of the site's project, or null.
CAudDocument* AudDocumentOf(CTVControlSite* site) {
  CKorvantaDoc* document = site != nullptr ? site->GetDocument() : nullptr;
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

bool IsStepKey(UINT key) {
  return key == VK_ADD || key == VK_SUBTRACT || key == VK_OEM_PLUS || key == VK_OEM_MINUS || key == VK_OEM_4 ||
         key == VK_OEM_6;
}

bool CtrlHeld() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// The window text of the strip window's parent.
void ShowStatus(CTVControl* control) {
  CTVControlSite* site = control->GetSite();
  CWnd* strip = site != nullptr ? site->GetStripWindow() : nullptr;
  CWnd* parent = strip != nullptr && strip->GetSafeHwnd() != nullptr ? strip->GetParent() : nullptr;
  if (parent == nullptr) return;
  CString text;
  control->GetStatusText(text);
  parent->SetWindowText(text);
}

}  // namespace

// ---- CTVControlFactory ----

CTVControl* CTVControlFactory::CreateControl(const GUID*, CTVControlSite*, int) { return nullptr; }
void CTVControlFactory::DeleteControl(CTVControl*) {}

// ---- construction ----

CTVControl::CTVControl(CTVControlSite* site) : m_nId(site != nullptr ? site->TakeNextId() : 0), m_pSite(site) {
  if (g_instances++ == 0) {
    CreateShared();
    UpdateColors();
  }
  if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) notify->Add(this);
}

CTVControl::~CTVControl() {
  if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) notify->Remove(this);
  if (m_pConnection != nullptr) {
    m_pConnection->UnadviseGroup(TRUE);
    // A connection kept alive elsewhere must not reach this control any more.
    m_pConnection->SetWidget(nullptr);
    m_pConnection->Release();
    m_pConnection = nullptr;
  }
  if (--g_instances == 0) {
    delete g_shared;
    g_shared = nullptr;
  }
}

CPen* CTVControl::GetRedPen() { return g_shared != nullptr ? &g_shared->redPen : nullptr; }
CPen* CTVControl::GetBlackPen() { return g_shared != nullptr ? &g_shared->blackPen : nullptr; }
CPen* CTVControl::GetWideRedPen() { return g_shared != nullptr ? &g_shared->wideRedPen : nullptr; }
CFont* CTVControl::GetControlFont() { return g_shared != nullptr ? g_shared->font.get() : nullptr; }
CImageList* CTVControl::GetImageList() { return g_shared != nullptr ? &g_shared->images : nullptr; }
int CTVControl::GetCharHeight() { return g_shared != nullptr ? g_shared->charHeight : 0; }
int CTVControl::GetAveCharWidth() { return g_shared != nullptr ? g_shared->aveCharWidth : 0; }
int CTVControl::GetEightCharWidth() { return g_shared != nullptr ? g_shared->eightCharWidth : 0; }
void CTVControl::SetFontMetricsForTesting(int charHeight, int aveCharWidth) {
  if (g_shared == nullptr) return;
  g_shared->charHeight = charHeight;
  g_shared->aveCharWidth = aveCharWidth;
  g_shared->eightCharWidth = 8 * aveCharWidth;
}
COLORREF CTVControl::GetFaceColor() { return g_face; }
COLORREF CTVControl::GetHighlightColor() { return g_highlight; }
COLORREF CTVControl::GetShadowColor() { return g_shadow; }
COLORREF CTVControl::GetEditFrameColor() { return g_editFrame; }

void CTVControl::UpdateColors() {
  g_face = ::GetSysColor(COLOR_BTNFACE);
  g_highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  g_shadow = ::GetSysColor(COLOR_BTNSHADOW);
  g_editFrame = GetScreenColor(45);
}

void CTVControl::Repaint() {
  if (m_pSite == nullptr) return;
  if (IsUserInterfaceThread()) {
    m_pSite->InvalidateControl(this);
  } else if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) {
    notify->Notify(this);
  }
}

void CTVControl::ShowStatusText() { ShowStatus(this); }

BOOL CTVControl::InRightBand(const POINT* point, int width) const {
  return point != nullptr && point->x >= m_rect.right - width - 2 && point->x < m_rect.right &&
                 point->y >= m_rect.top && point->y < m_rect.bottom
             ? TRUE
             : FALSE;
}

double CTVControl::Clamp(double value) const {
  if (value < m_dMin) return m_dMin;
  if (value >= m_dMax) return m_dMax;
  return value;
}

// ---- CWidgetAdvise ----

HRESULT CTVControl::GetRange(float* minimum, float* maximum) {
  CHeapLockHolder hold(m_lock);
  if (minimum != nullptr) *minimum = static_cast<float>(m_dMin);
  if (maximum != nullptr) *maximum = static_cast<float>(m_dMax);
  return S_OK;
}

HRESULT CTVControl::SetValue(float value) {
  if (IsUserInterfaceThread()) {
    SetValue(static_cast<double>(value), 2);
    return S_OK;
  }
  {
    CHeapLockHolder hold(m_lock);
    const double clamped = Clamp(value);
    if (clamped != m_dValue) m_bDirty = TRUE;
    m_dValue = clamped;
  }
  Repaint();
  return S_OK;
}

HRESULT CTVControl::GetValue(float* value) {
  if (value == nullptr) return E_POINTER;
  CHeapLockHolder hold(m_lock);
  *value = static_cast<float>(m_dValue);
  return S_OK;
}

HRESULT CTVControl::OnEnableRecord(BOOL enabled) {
  if (IsConnected()) SetRecordEnabled(enabled, 2, TRUE);
  return S_OK;
}

HRESULT CTVControl::SetGangColor(void* gangData) {
  {
    CHeapLockHolder hold(m_lock);
    if (gangData != nullptr) {
      m_bGanged = TRUE;
      std::memcpy(&m_crGang, gangData, sizeof(m_crGang));
    } else {
      m_bGanged = FALSE;
    }
    m_bDirty = TRUE;
  }
  SIZE size;
  GetSize(&size);
  SetSize(&size, TRUE);
  return S_OK;
}

BOOL CTVControl::IsContinuous() { return m_bTwoState ? FALSE : TRUE; }

HRESULT CTVControl::OnEnableGroup(BOOL enabled) {
  {
    CHeapLockHolder hold(m_lock);
    const BOOL disabled = enabled ? FALSE : TRUE;
    if (disabled != m_bDisabled) m_bDirty = TRUE;
    m_bDisabled = disabled;
  }
  Repaint();
  return S_OK;
}

HRESULT CTVControl::OnDeferredNotify() {
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return S_OK;
}

HRESULT CTVControl::OnUnadvise(IParamConnection*) { return S_OK; }
HRESULT CTVControl::OnAdvise(IParamConnection*) { return S_OK; }

HRESULT CTVControl::OnPunch(BOOL punchIn) {
  BOOL record = FALSE;
  {
    CHeapLockHolder hold(m_lock);
    m_bPunchedIn = punchIn;
    m_bDirty = TRUE;
    record = m_bRecordEnabled;
  }
  if (record) Repaint();
  return S_OK;
}

HRESULT CTVControl::OnModeChange(BOOL mode) {
  {
    CHeapLockHolder hold(m_lock);
    m_nMode = mode;
    m_bDirty = TRUE;
  }
  Repaint();
  return S_OK;
}

// ---- the control's own operations ----

void CTVControl::SetFocus(BOOL focused, BOOL redraw) {
  if (focused != m_bFocused) m_bDirty = TRUE;
  m_bFocused = focused;
  if (redraw) Repaint();
  if (m_bDirty && m_bFocused) ShowStatus(this);
}

int CTVControl::SetRecordEnabled(BOOL enabled, int source, BOOL redraw) {
  BOOL punched = FALSE;
  {
    CHeapLockHolder hold(m_lock);
    if (enabled != m_bRecordEnabled) m_bDirty = TRUE;
    m_bRecordEnabled = enabled;
    punched = m_bPunchedIn;
  }
  if (source == 0) {
    if (m_pConnection == nullptr || punched) return 1;
    const HRESULT hr = m_pConnection->EnableRecord(enabled);
    if (m_pSite != nullptr) m_pSite->SetDocumentModified();
    return hr;
  }
  if (redraw) Repaint();
  return 0;
}

BOOL CTVControl::IsRecordEnabled() {
  CHeapLockHolder hold(m_lock);
  return m_bRecordEnabled;
}

BOOL CTVControl::IsConnected() {
  if (m_pConnection == nullptr) return FALSE;
  GUID type = GUID_NULL;
  m_pConnection->GetConnectionType(&type);
  return type == CONNTYPE_NORECORD ? FALSE : TRUE;
}

void CTVControl::SetSize(const SIZE* size, BOOL redraw) {
  if (size == nullptr) return;
  {
    CHeapLockHolder hold(m_lock);
    const LONG right = m_rect.left + size->cx, bottom = m_rect.top + size->cy;
    if (right != m_rect.right || bottom != m_rect.bottom) m_bDirty = TRUE;
    m_rect.right = right;
    m_rect.bottom = bottom;
  }
  if (redraw) Repaint();
}

void CTVControl::SetPosition(const POINT* point, BOOL redraw) {
  if (point == nullptr) return;
  {
    CHeapLockHolder hold(m_lock);
    if (point->x != m_rect.left || point->y != m_rect.top) m_bDirty = TRUE;
    const LONG cx = m_rect.right - m_rect.left, cy = m_rect.bottom - m_rect.top;
    m_rect = RECT{point->x, point->y, point->x + cx, point->y + cy};
  }
  if (redraw) Repaint();
  UpdateToolRect();
}

void CTVControl::GetHintText(CString& text) { text = m_strLabel; }
BOOL CTVControl::GetParenthesizeWhenDisabled() { return m_bParenthesize; }
void CTVControl::SetParenthesizeWhenDisabled(BOOL on) { m_bParenthesize = on; }

HRESULT CTVControl::DisableGroup(BOOL disable) {
  if (disable && m_bGanged) LeaveGang();
  if (m_pConnection == nullptr) return S_OK;
  return m_pConnection->SetGroupEnabled(disable ? FALSE : TRUE);
}

BOOL CTVControl::IsDisabled() {
  CHeapLockHolder hold(m_lock);
  return m_bDisabled;
}

CWidgetParamConnection* CTVControl::GetConnection() { return m_pConnection; }

HRESULT CTVControl::QueryConnection(IParamConnection** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  m_pConnection->AddRef();
  *out = m_pConnection;
  return S_OK;
}

int CTVControl::UpdateFromConnection() {
  if (m_pConnection == nullptr) return 0;
  if (!m_pConnection->HasEnvelope()) return 1;
  if (m_nMode != 0 || !m_bVisible || !IsConnected() || IsDisabled()) return 0;
  m_pConnection->UpdateWidget();
  return 0;
}

HRESULT CTVControl::EndTouch() {
  HRESULT hr = 1;
  if (m_pConnection != nullptr && m_bPunchedIn) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (m_pConnection->GetConnectionGroup(&group) == S_OK && group) {
      hr = group->PunchOut(m_pConnection, 0, kPunchNow);
      if (hr == S_OK) {
        {
          CHeapLockHolder hold(m_lock);
          m_bPunchedIn = FALSE;
          m_bDirty = TRUE;
        }
        Repaint();
      }
    }
  }
  if (m_pSite != nullptr && m_pSite->GetDocument() != nullptr) m_pSite->GetDocument()->SetModifiedFlag(TRUE);
  ShowStatus(this);
  return hr;
}

HRESULT CTVControl::BeginTouch() {
  if (m_pConnection == nullptr || m_bPunchedIn) return 1;
  kv::ComPtr<IParamConnectionGroup> group;
  if (m_pConnection->GetConnectionGroup(&group) != S_OK || !group) return 1;
  const HRESULT hr = group->PunchIn(m_pConnection, 0, kPunchNow);
  if (hr == S_OK) {
    {
      CHeapLockHolder hold(m_lock);
      m_bPunchedIn = TRUE;
      m_bDirty = TRUE;
    }
    Repaint();
  }
  return hr;
}

BOOL CTVControl::IsHeaderControl() { return m_dwHeader != 0 ? TRUE : FALSE; }
void CTVControl::SetHeaderControl(DWORD header) { m_dwHeader = header; }
BOOL CTVControl::IsTracking() { return m_bTracking; }

BOOL CTVControl::HitTest(const POINT* point) {
  if (point == nullptr || !m_bVisible) return FALSE;
  return point->x >= m_rect.left && point->x < m_rect.right && point->y >= m_rect.top && point->y < m_rect.bottom
             ? TRUE
             : FALSE;
}

HRESULT CTVControl::OnLButtonDown(UINT flags, const POINT* point) {
  const HRESULT hr = BeginTouch();
  if ((flags & MK_CONTROL) != 0 && m_pConnection != nullptr) m_pConnection->SuspendGang();
  if (point != nullptr) m_ptPress = m_ptLast = *point;
  m_bTracking = TRUE;
  return hr;
}

HRESULT CTVControl::OnLButtonUp(UINT, const POINT*) {
  HRESULT hr = EndTouch();
  if (m_pConnection != nullptr) hr = m_pConnection->RejoinGang();
  m_bTracking = FALSE;
  return hr;
}

void CTVControl::OnRButtonDown(UINT, const POINT* point) {
  if (point != nullptr) m_ptPress = m_ptLast = *point;
}

void CTVControl::OnRButtonUp(UINT, const POINT*) {}

void CTVControl::OnLButtonDblClk(UINT, const POINT* point) {
  if (point != nullptr) m_ptPress = m_ptLast = *point;
  m_bTracking = TRUE;
}

void CTVControl::OnMouseMove(UINT, const POINT* point) {
  if (point != nullptr) m_ptLast = *point;
}

int CTVControl::OnKeyDown(UINT virtualKey, UINT, UINT) {
  if (!IsStepKey(virtualKey)) return 0;
  if (CtrlHeld() && m_pConnection != nullptr) m_pConnection->SuspendGang();
  return 1;
}

int CTVControl::OnKeyUp(UINT virtualKey, UINT, UINT) {
  if (!IsStepKey(virtualKey)) return 0;
  if (CtrlHeld() && m_pConnection != nullptr) m_pConnection->RejoinGang();
  return 1;
}

BOOL CTVControl::OnDropData(const POINT*, COleDataObject*, DROPEFFECT) { return FALSE; }
BOOL CTVControl::CanAcceptData(const POINT*, COleDataObject*) { return FALSE; }
BOOL CTVControl::CanDropAt(const POINT*, COleDataObject*) { return FALSE; }

void CTVControl::GetLabel(CString& label) { label = m_strLabel; }
void CTVControl::SetLabel(LPCSTR label) { m_strLabel = label != nullptr ? label : ""; }

double CTVControl::SetValue(double value, int source) {
  double stored = 0.0;
  {
    CHeapLockHolder hold(m_lock);
    stored = Clamp(value);
    if (stored != m_dValue) m_bDirty = TRUE;
  }
  const bool fromUser = source != 2 && m_pConnection != nullptr;
  if (fromUser && IsDisabled()) m_pConnection->SetGroupEnabled(TRUE);
  {
    CHeapLockHolder hold(m_lock);
    m_dValue = stored;
  }
  if (fromUser) {
    const BOOL wasPunchedIn = m_bPunchedIn;
    if (!wasPunchedIn) BeginTouch();
    NotifyConnection(stored);
    if (!wasPunchedIn) EndTouch();
  }
  Repaint();
  return stored;
}

double CTVControl::GetValue() {
  CHeapLockHolder hold(m_lock);
  return m_dValue;
}

void CTVControl::SetDefaultValue(double value) { (m_nMode == 0 ? m_dDefault : m_dDefaultOther) = value; }
double CTVControl::GetDefaultValue() { return m_nMode == 0 ? m_dDefault : m_dDefaultOther; }

HRESULT CTVControl::SetRange(double minimum, double maximum) {
  // A range of no width would make every notification a division by zero.
  if (!(minimum < maximum)) return E_INVALIDARG;
  CHeapLockHolder hold(m_lock);
  m_dMin = minimum;
  m_dMax = maximum;
  return S_OK;
}

void CTVControl::GetDisplayRange(double* low, double* high) {
  if (low != nullptr) *low = m_dDisplayLow;
  if (high != nullptr) *high = m_dDisplayHigh;
}

void CTVControl::LoadState(CFile* file) {
  if (file == nullptr) return;
  const ULONGLONG start = file->GetPosition();
  ControlStateRecord record{};
  UINT got = 0;
  try {
    got = file->Read(&record, sizeof(record));
  } catch (const CFileException&) {
    got = 0;
  }
  // Coordinates inside a strip window are 16-bit on the display; a rectangle beyond them, or
  // turned inside out, is damage and the control keeps its place.
  const auto inRange = [](std::int32_t v) { return v >= -kMaxStoredCoordinate && v <= kMaxStoredCoordinate; };
  const bool sound = inRange(record.left) && inRange(record.top) && inRange(record.right) && inRange(record.bottom) &&
                     record.right >= record.left && record.bottom >= record.top;
  if (got != sizeof(record) || record.tag != GUID_TVControlState || !sound) {
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    return;
  }
  const SIZE size{record.right - record.left, record.bottom - record.top};
  const POINT corner{record.left, record.top};
  SetSize(&size, FALSE);
  SetPosition(&corner, FALSE);
  SetHeaderControl(record.header);
}

void CTVControl::SaveState(CFile* file) {
  if (file == nullptr) return;
  ControlStateRecord record{};
  record.tag = GUID_TVControlState;
  record.version = 1;
  record.left = m_rect.left;
  record.top = m_rect.top;
  record.right = m_rect.right;
  record.bottom = m_rect.bottom;
  record.header = m_dwHeader;
  file->Write(&record, sizeof(record));
}

double CTVControl::GetStep() { return (m_dMax - m_dMin) / 127.0; }
double CTVControl::GetLargeStep() { return (m_dMax - m_dMin) / 32.0; }
void CTVControl::EndTracking() { m_bTracking = FALSE; }

double CTVControl::DisplayToNormal(double display) {
  const double low = m_nMode == 0 ? m_dDisplayLow : m_dDisplayLowOther;
  const double high = m_nMode == 0 ? m_dDisplayHigh : m_dDisplayHighOther;
  return (display - low) / (high - low);
}

double CTVControl::NormalToDisplay(double normal) {
  const double low = m_nMode == 0 ? m_dDisplayLow : m_dDisplayLowOther;
  const double high = m_nMode == 0 ? m_dDisplayHigh : m_dDisplayHighOther;
  return low + (high - low) * normal;
}

void CTVControl::GetStatusText(CString& text) {
  GetHintText(text);
  text += "@";
  text += std::to_string((m_pSite != nullptr ? m_pSite->GetStripIndex() : 0) + 1).c_str();
}

void CTVControl::DrawFocusFrame(CDC* dc) {
  if (!m_bFocused || dc == nullptr) return;
  const RECT r{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.bottom - 1};
  const POINT points[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  CPen* old = dc->SelectObject(GetBlackPen());
  dc->Polyline(points, 5);
  dc->SelectObject(old);
}

void CTVControl::DrawRecordFrame(CDC* dc) {
  if (!m_bRecordEnabled || dc == nullptr) return;
  const RECT r{m_rect.left + 1, m_rect.top + 1, m_rect.right - 2, m_rect.bottom - 2};
  const POINT points[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  CPen* old = dc->SelectObject(m_bPunchedIn ? GetWideRedPen() : GetRedPen());
  dc->Polyline(points, 5);
  dc->SelectObject(old);
}

COLORREF CTVControl::GetLabelColor() { return RGB(255, 255, 255); }
COLORREF CTVControl::GetValueTextColor() { return RGB(0, 0, 0); }

// ---- connections ----

HRESULT CTVControl::Connect(LPCSTR name, double neutral, double initialOffset, const GUID* connectionType,
                            const GUID* containerId, DWORD containerNumber, const GUID* parameterType,
                            LPCSTR parameterName, DWORD parameterNumber) {
  if (m_pConnection != nullptr) return S_OK;
  CAudDocument* audio = AudDocumentOf(m_pSite);
  if (audio == nullptr) return E_ACCESSDENIED;
  SetParameterAttributes(parameterType, parameterNumber);
  KVComPtr<IAutomationDoc> automation = audio->GetAutomationDocument();
  CWidgetParamConnection* connection = nullptr;
  HRESULT hr = CreateWidgetParamConnection(name, neutral, connectionType, containerId,
                                           static_cast<INT>(containerNumber), &GUID_NULL, &GUID_TVControlCategory,
                                           &GUID_NULL, parameterType, parameterName, parameterNumber, this,
                                           automation.Get(), &connection);
  if (FAILED(hr)) return hr;
  m_pConnection = connection;
  if (connectionType != nullptr && *connectionType != CONNTYPE_DISABLED) {
    hr = m_pConnection->BindToConnectionGroup();
  }
  kv::ComPtr<IParamConnectionGroup> group;
  if (SUCCEEDED(hr)) hr = m_pConnection->GetConnectionGroup(&group);
  LONG mode = 0;
  if (SUCCEEDED(hr) && group) {
    hr = group->SetInitialOffset(initialOffset);
    if (SUCCEEDED(hr)) hr = group->GetNotifyMode(&mode);
    bool followsProject = false;
    for (const GUID* kind : kOffsetModeKinds) followsProject = followsProject || *kind == m_guidParamType;
    if (SUCCEEDED(hr) && followsProject) {
      kv::ComPtr<IParamConnectionGroups> groups;
      hr = automation != nullptr ? automation->QueryInterface(IID_IParamConnectionGroups, groups.AsOut())
                                 : E_NOINTERFACE;
      ULONG offsetModes = 0;
      if (SUCCEEDED(hr)) hr = groups->GetOffsetModeCount(&offsetModes);
      const LONG wanted = offsetModes != 0 ? 1 : 0;
      if (SUCCEEDED(hr) && wanted != mode) hr = group->SetNotifyMode(wanted);
    }
    if (SUCCEEDED(hr) && mode != 0) {
      double current = 0.0;
      hr = group->GetCurrentValue(&current);
      if (SUCCEEDED(hr)) {
        CHeapLockHolder hold(m_lock);
        m_dValue = current;
      }
    }
  }
  return hr;
}

void CTVControl::SetParameterAttributes(const GUID* parameterType, DWORD parameterNumber) {
  m_guidParamType = parameterType != nullptr ? *parameterType : GUID_NULL;
  m_dwParamNumber = parameterNumber;
}

BOOL CTVControl::IsParameterType(const GUID* type) const {
  if (m_guidParamType == GUID_NULL || type == nullptr) return FALSE;
  return m_guidParamType == *type ? TRUE : FALSE;
}

HRESULT CTVControl::NotifyConnection(double value) {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  double low = 0.0, high = 1.0;
  {
    CHeapLockHolder hold(m_lock);
    low = m_dMin;
    high = m_dMax;
  }
  return m_pConnection->NotifyValue((value - low) / std::fabs(high - low), FALSE);
}

HRESULT CTVControl::SetMappedMinimumToValue() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  double low = 0.0, high = 0.0;
  const HRESULT hr = m_pConnection->GetMappedRange(&low, &high);
  if (FAILED(hr)) return hr;
  return m_pConnection->SetMappedRange(GetValue(), high);
}

HRESULT CTVControl::SetMappedMaximumToValue() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  double low = 0.0, high = 0.0;
  const HRESULT hr = m_pConnection->GetMappedRange(&low, &high);
  if (FAILED(hr)) return hr;
  return m_pConnection->SetMappedRange(low, GetValue());
}

HRESULT CTVControl::JoinGang(int index) {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  if (m_bParenthesize && IsDisabled()) m_pConnection->SetGroupEnabled(TRUE);
  CAudDocument* audio = AudDocumentOf(m_pSite);
  if (audio == nullptr) return E_ACCESSDENIED;
  KVComPtr<IAutomationDoc> automation = audio->GetAutomationDocument();
  kv::ComPtr<IParamGangs> gangs;
  if (automation == nullptr || FAILED(automation->QueryInterface(IID_IParamGangs, gangs.AsOut())) || !gangs) {
    return E_FAIL;
  }
  return m_pConnection->JoinGangAt(gangs.Get(), index);
}

HRESULT CTVControl::LeaveGang() { return m_pConnection != nullptr ? m_pConnection->ExitGang() : E_NOINTERFACE; }

void CTVControl::SetVisible(BOOL visible, BOOL refresh) {
  if (visible && refresh) UpdateFromConnection();
  m_bVisible = visible;
}

void CTVControl::GetSize(SIZE* size) const {
  if (size == nullptr) return;
  CHeapLockHolder hold(m_lock);
  size->cx = m_rect.right - m_rect.left;
  size->cy = m_rect.bottom - m_rect.top;
}

void CTVControl::UpdateToolRect() {
  if (m_pSite == nullptr) return;
  CToolTipCtrl* tips = m_pSite->GetToolTipCtrl();
  CWnd* strip = m_pSite->GetStripWindow();
  if (tips == nullptr || tips->GetSafeHwnd() == nullptr || strip == nullptr) return;
  const RECT empty{0, 0, 0, 0};
  tips->SetToolRect(strip, static_cast<UINT_PTR>(m_nId), m_bVisible ? &m_rect : &empty);
}

// ---- CTVLinkedGhostControl ----

CTVLinkedGhostControl::CTVLinkedGhostControl(CTVControlSite* site, CTVControl* linked)
    : CTVControl(site), m_pLinked(linked) {}

double CTVLinkedGhostControl::SetValue(double value, int source) {
  const double stored = Clamp(value);
  {
    CHeapLockHolder hold(m_lock);
    if (stored != m_dValue && m_pLinked != nullptr) m_pLinked->SetDirty(TRUE);
    m_dValue = stored;
  }
  if (source != 2 && m_pConnection != nullptr) {
    const BOOL wasPunchedIn = m_bPunchedIn;
    if (!wasPunchedIn) BeginTouch();
    NotifyConnection(stored);
    if (!wasPunchedIn) EndTouch();
  }
  if (m_pSite != nullptr && m_pLinked != nullptr) {
    if (IsUserInterfaceThread()) {
      m_pSite->InvalidateControl(m_pLinked);
    } else if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) {
      notify->Notify(m_pLinked);
    }
  }
  return stored;
}

HRESULT CTVLinkedGhostControl::OnAdvise(IParamConnection* other) {
  GUID type = GUID_NULL;
  if (other == nullptr || m_pConnection == nullptr || FAILED(other->GetConnectionType(&type)) ||
      type != CONNTYPE_ENVELOPE) {
    return S_OK;
  }
  kv::ComPtr<IParamConnectionEnvelope> envelope;
  if (FAILED(other->QueryInterface(IID_IParamConnectionEnvelope, envelope.AsOut())) || !envelope) return S_OK;
  double neutral = 0.0;
  m_pConnection->GetNeutralValue(&neutral);
  LONGLONG now = 0;
  CKorvantaDoc* document = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  if (CSeq* seq = document != nullptr ? document->GetSeq() : nullptr) now = seq->GetNowTime().GetRefTime();
  double value = 0.0;
  SetValue(envelope->GetValueAt(&now, &value) == S_OK ? value : neutral, 0);
  return S_OK;
}

HRESULT CTVLinkedGhostControl::OnUnadvise(IParamConnection* other) {
  GUID type = GUID_NULL;
  if (other == nullptr || m_pConnection == nullptr || FAILED(other->GetConnectionType(&type)) ||
      type != CONNTYPE_ENVELOPE) {
    return S_OK;
  }
  double neutral = 0.0;
  m_pConnection->GetNeutralValue(&neutral);
  SetValue(neutral, 0);
  return S_OK;
}

// ---- CTVControlSite ----

CTVControlSite::CTVControlSite(CKorvantaDoc* document, void* context) : m_pDocument(document), m_pContext(context) {}

CTVControlSite::~CTVControlSite() = default;

void CTVControlSite::GetControlsBounds(RECT* out) {
  if (out == nullptr) return;
  *out = RECT{0, 0, 0, 0};
  bool any = false;
  for (CTVControl* c : m_controls) {
    const RECT& r = c->GetRect();
    if (!any) {
      *out = r;
      any = true;
      continue;
    }
    out->left = std::min(out->left, r.left);
    out->top = std::min(out->top, r.top);
    out->right = std::max(out->right, r.right);
    out->bottom = std::max(out->bottom, r.bottom);
  }
}

void CTVControlSite::UpdateControlsFromModel() {
  for (CTVControl* c : m_controls) c->UpdateFromModel();
}

CTVControl* CTVControlSite::GetFocusControl() { return m_pFocus; }
void CTVControlSite::SetFocusControl(CTVControl* control) { m_pFocus = control; }

CTVControl* CTVControlSite::GetNextControl(CTVControl* control) {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    if (m_controls[i] == control) return m_controls[(i + 1) % m_controls.size()];
  }
  return nullptr;
}

CTVControl* CTVControlSite::GetPrevControl(CTVControl* control) {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    if (m_controls[i] == control) return m_controls[(i + m_controls.size() - 1) % m_controls.size()];
  }
  return nullptr;
}

void CTVControlSite::AddControl(CTVControl* control) {
  if (control != nullptr) m_controls.push_back(control);
}

void CTVControlSite::DeleteAllControls() {
  std::vector<CTVControl*> controls;
  controls.swap(m_controls);
  m_pFocus = nullptr;
  for (CTVControl* c : controls) delete c;
}

void CTVControlSite::RemoveControl(CTVControl* control) {
  std::erase(m_controls, control);
  if (m_pFocus == control) m_pFocus = nullptr;
}

// ---- CTVDropTarget ----

DROPEFFECT CTVDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  m_bDropAllowed = m_pTarget != nullptr ? m_pTarget->CanAcceptData(&point, data) : FALSE;
  return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CTVDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) {
  if (m_bDropAllowed && m_pTarget != nullptr && m_pTarget->CanDropAt(&point, data)) {
    return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  }
  return DROPEFFECT_NONE;
}

BOOL CTVDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  return m_pTarget != nullptr ? m_pTarget->OnDropData(&point, data, effect) : FALSE;
}

// ---- named GUIDs ----

namespace {
INamedGuids*& NamedGuids() {
  static INamedGuids* names = nullptr;
  return names;
}
}  // namespace

CString GetNamedGuidName(const GUID* guid) {
  if (guid == nullptr) return CString();
  INamedGuids*& names = NamedGuids();
  if (names == nullptr &&
      FAILED(CoCreateInstance(CLSID_NamedGuids, nullptr, 7, IID_INamedGuids, reinterpret_cast<void**>(&names)))) {
    names = nullptr;
    return CString();
  }
  if (names == nullptr) return CString();
  GUID id = *guid;
  kv::ComPtr<INamedGuid> named;
  if (FAILED(names->Find(&id, &named)) || !named) return CString();
  LPWSTR text = nullptr;
  if (FAILED(named->GetName(&text)) || text == nullptr) return CString();
  const std::string utf8 = kv::Utf16ToUtf8(text);
  CoTaskMemFree(text);
  return CString(utf8.c_str());
}

void ReleaseNamedGuids() {
  INamedGuids*& names = NamedGuids();
  if (names != nullptr) names->Release();
  names = nullptr;
}

FieldKey ClassifyFieldKey(UINT key) {
  switch (key) {
    case VK_RETURN:
    case VK_F2: return FieldKey::kOpen;
    case VK_ADD:
    case VK_OEM_PLUS: return FieldKey::kUp;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return FieldKey::kDown;
    case VK_OEM_6: return FieldKey::kLargeUp;
    case VK_OEM_4: return FieldKey::kLargeDown;
    default: return FieldKey::kNone;
  }
}
