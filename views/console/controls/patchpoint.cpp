#include "views/console/controls/patchpoint.h"

#include <algorithm>
#include <cstring>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/hwswitch.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "app/controls/modalloop.h"
#include "app/shell/coolmenu.h"
#include "core/seq.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "midi/transportedit.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consolestrings.h"

using kv::console::ConsoleString;
using kv::console::FxChainState;
using CFxChainActionSide = kv::console::CFxChainAction::Side;

namespace {

constexpr UINT kCodeOpenProps = 0x203;
constexpr UINT kCodeLeave = 0x100;

// A wait cursor while the chain changes.
class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_old(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~CWaitCursorScope() { ::SetCursor(m_old); }

 private:
  HCURSOR m_old;
};

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

void CopyName(char (&name)[128], const std::string& text) {
  std::memset(name, 0, sizeof name);
  std::strncpy(name, text.c_str(), sizeof name - 1);
}

// The display name of a listed plug-in: its name, and its description when it has one that
// differs (no blank after the name of a plug-in without one).
CString PlugInDisplayName(const CPlugIn& plugIn) {
  std::string text = plugIn.GetName();
  if (!plugIn.GetDescription().empty() && plugIn.GetDescription() != plugIn.GetName()) text += " " + plugIn.GetDescription();
  return CString(text.c_str());
}

}  // namespace

// ---- drop target ----------------------------------------------------------------------------

DROPEFFECT CPatchPointDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  m_bAcceptable = m_pOwner->AcceptsDrag(data);
  return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CPatchPointDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD keyState, CPoint) {
  if (!m_bAcceptable) return DROPEFFECT_NONE;
  return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CPatchPointDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  m_bAcceptable = FALSE;
  return m_pOwner->HandleDrop(POINT{point.x, point.y}, data, effect);
}

// ---- the bin --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPatchPointCtrl, CWnd)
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

CPatchPointCtrl::CPatchPointCtrl(CKorvantaDoc* document, CView* sendingView)
    : m_dropTarget(this), m_pSendingView(sendingView), m_pDocument(document), m_downButton(0), m_upButton(0) {
  m_current = m_items.end();
  m_top = m_items.end();
  m_held = m_items.end();
  AcquireConsoleBitmaps();
  kv::console::FxInfoFormat();
}

CPatchPointCtrl::~CPatchPointCtrl() {
  if (m_nHandle != 0) kv::console::RemoveChainHandle(m_nHandle);
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  m_items.clear();
  ReleaseConsoleBitmaps();
}

BOOL CPatchPointCtrl::Create(const RECT& rect, CWnd* parent, UINT id) {
  LPCSTR cls = kv::ctl::RegisterControlClass(kClassName, CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
  if (cls == nullptr) return FALSE;
  return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

int CPatchPointCtrl::OnCreate(LPCREATESTRUCT) {
  m_dropTarget.Register(this);
  if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
    m_toolTip.CToolTipCtrl::AddTool(this, LPSTR_TEXTCALLBACK, nullptr, 0);
    m_toolTip.SetMaxTipWidth(32767);
    m_toolTip.SetDelayTime(TTDT_AUTOPOP, 32767);
    m_toolTip.SetDelayTime(TTDT_INITIAL, 200);
    m_toolTip.SetDelayTime(TTDT_RESHOW, 200);
    m_bToolTips = TRUE;
  }
  Layout();
  return 0;
}

void CPatchPointCtrl::OnDestroy() {
  m_dropTarget.Revoke();
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.DestroyWindow();
  m_bToolTips = FALSE;
  m_nRowTools = 0;
  CWnd::OnDestroy();
}

void CPatchPointCtrl::SetEffectChain(IFxChain* chain, int kind, BOOL force) {
  if (chain == nullptr || (chain == m_pChain && !force)) return;
  m_pChain = chain;
  if (m_nHandle == 0) {
    m_nHandle = kv::console::AddChainHandle(chain);
    if (m_locate) kv::console::SetChainLocator(m_nHandle, m_locate);
  } else {
    kv::console::SetChainHandle(m_nHandle, chain);
  }
  m_dropTarget.m_nKind = kind;
  if (kind != m_nKind) m_pContextMenu.reset();
  m_nKind = kind;
  Rebuild();
}

void CPatchPointCtrl::SetChainLocator(kv::console::ChainLocator locate) {
  m_locate = std::move(locate);
  if (m_nHandle != 0) kv::console::SetChainLocator(m_nHandle, m_locate);
}

kv::console::ChainLocator CPatchPointCtrl::GetChainLocator() const {
  if (m_locate) return m_locate;
  return kv::console::LocatorFromHandle(m_nHandle);
}

CPatchPointCtrl::Rows::iterator CPatchPointCtrl::RowAt(int index) {
  if (index < 0 || index >= GetRowCount()) return m_items.end();
  return std::next(m_items.begin(), index);
}

CPatchPointCtrl::Rows::const_iterator CPatchPointCtrl::RowAt(int index) const {
  if (index < 0 || index >= GetRowCount()) return m_items.end();
  return std::next(m_items.begin(), index);
}

int CPatchPointCtrl::IndexOf(Rows::const_iterator it) const {
  if (it == m_items.end()) return -1;
  return static_cast<int>(std::distance(m_items.cbegin(), it));
}

const CPatchPointCtrl::CEffect* CPatchPointCtrl::GetRow(int index) const {
  auto it = RowAt(index);
  return it != m_items.end() ? &*it : nullptr;
}

int CPatchPointCtrl::GetTopIndex() const { return IndexOf(m_top); }

int CPatchPointCtrl::GetSelectedIndex() const { return IndexOf(m_current); }

void CPatchPointCtrl::GetEffectNames(CString& out) const {
  out.Empty();
  for (const CEffect& row : m_items) {
    if (!row.displayName) continue;
    if (!out.IsEmpty()) out += ",";
    out += *row.displayName;
  }
}

void CPatchPointCtrl::SetSelectedTextColor(COLORREF colour) {
  if (colour == m_crSelectedText) return;
  m_crSelectedText = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrl::SetBackColor(COLORREF colour) {
  if (colour == m_crBack) return;
  m_crBack = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CPatchPointCtrl::SetTextColor(COLORREF colour) {
  if (colour == m_crText) return;
  m_crText = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrl::SetItemFont(CFont* font) {
  m_pFont = font;
  if (font == nullptr || GetSafeHwnd() == nullptr) return;
  CClientDC dc(this);
  CFont* old = dc.SelectObject(font);
  TEXTMETRICA metrics{};
  if (dc.GetTextMetrics(&metrics)) m_nItemHeight = metrics.tmHeight + metrics.tmExternalLeading + 1;
  dc.SelectObject(old);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), TRUE);
  Layout();
}

void CPatchPointCtrl::SelectTopItem() {
  m_current = m_top;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

BOOL CPatchPointCtrl::OpenSelectedEffectProperties(int kind) {
  const int index = GetSelectedIndex();
  if (index < 0 || m_pChain == nullptr) return FALSE;
  IUnknown* effect = nullptr;
  if (!m_pChain->GetEffect(index, &effect) || effect == nullptr) return FALSE;
  FxInsertInfo info;
  if (!m_pChain->GetEffectInfo(index, &info)) {
    effect->Release();
    return FALSE;
  }
  // The view takes over the reference to the effect, also when it opens nothing.
  return CEffectPropsViewFactory::GetInstance().ShowEffectProps(m_pDocument, effect, info, kind) != nullptr ? TRUE : FALSE;
}

CString CPatchPointCtrl::DisplayNameFor(IFxChain* chain, int index, FxInfo* record) const {
  CPlugInManager* manager = CPlugInManager::FindManagerForPlugIn(chain, index);
  CPlugIn* plugIn = manager != nullptr ? manager->FindPlugInByCLSID(record->clsid) : nullptr;
  if (plugIn == nullptr) return CString();
  return PlugInDisplayName(*plugIn);
}

void CPatchPointCtrl::Rebuild() {
  ++m_nGeneration;
  m_items.clear();
  m_current = m_top = m_held = m_items.end();
  m_bKeyboardMove = FALSE;
  m_pHover = nullptr;
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    FxInfo record;
    if (!m_pChain->GetEffectInfo(i, &record)) continue;
    CEffect row;
    row.description = record;
    CPlugInManager* manager = CPlugInManager::FindManagerForPlugIn(m_pChain, i);
    if (CPlugIn* plugIn = manager != nullptr ? manager->FindPlugInByCLSID(record.clsid) : nullptr) {
      row.displayName = std::make_unique<CString>(PlugInDisplayName(*plugIn));
      // A plug-in without a description keeps the chain's name: a row is never left unlabelled.
      if (!plugIn->GetDescription().empty()) CopyName(row.description.name, plugIn->GetDescription());
    }
    m_items.push_back(std::move(row));
  }
  m_top = m_items.begin();
  Layout();
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CPatchPointCtrl::Layout() {
  if (GetSafeHwnd() == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  const int pitch = m_nItemHeight + 1;
  if (pitch * GetRowCount() <= client.bottom - client.top) {
    if (m_downButton.GetSafeHwnd() != nullptr) m_downButton.DestroyWindow();
    if (m_upButton.GetSafeHwnd() != nullptr) m_upButton.DestroyWindow();
    m_top = m_items.begin();
  } else if (m_upButton.GetSafeHwnd() == nullptr) {
    constexpr int kW = 9, kH = 8;
    const int e = ::GetSystemMetrics(SM_CXEDGE);
    const LONG L = client.left, T = client.top, R = client.right, B = client.bottom;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    m_downButton.m_bCommandUI = FALSE;
    m_upButton.m_bCommandUI = FALSE;
    m_downButton.Create(nullptr, style, RECT{R - kW - e - L - 1, (B - T) - kH - e - 1, R - L - 1, (B - T) - 1}, this,
                        kDownButton, 393);
    m_upButton.Create(nullptr, style, RECT{R - kW - e - L - 1, 1, R - L - 1, kH + e + 1}, this, kUpButton, 402);
  }
  if (m_bToolTips) {
    for (int i = 0; i < m_nRowTools; ++i) m_toolTip.DelTool(this, kDownButton + static_cast<UINT>(i));
    m_nRowTools = 0;
    if (m_items.empty()) {
      const CString tip = ConsoleString(kv::console::kIdsBinEmptyTip);
      m_toolTip.CToolTipCtrl::AddTool(this, tip.GetString(), &client, kDownButton);
      m_nRowTools = 1;
    }
  }
  LONG y = client.top;
  for (auto it = m_top; it != m_items.end(); ++it) {
    it->rect = RECT{client.left, y, client.right, y + m_nItemHeight + 1};
    y = it->rect.bottom;
    if (m_bToolTips) {
      const CString text = it->displayName ? *it->displayName : CString(it->description.name);
      m_toolTip.CToolTipCtrl::AddTool(this, text.GetString(), &it->rect, kDownButton + static_cast<UINT>(m_nRowTools++));
    }
  }
}

CString CPatchPointCtrl::GetToolTextForTesting(UINT id) {
  if (!m_bToolTips) return CString();
  char buffer[256] = {};
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.hwnd = m_hWnd;
  info.uId = id;
  info.lpszText = buffer;
  m_toolTip.SendMessage(TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&info));
  return CString(buffer);
}

int CPatchPointCtrl::HitTest(POINT point) const {
  int index = IndexOf(m_top);
  if (index < 0) return -1;
  for (auto it = Rows::const_iterator(m_top); it != m_items.end(); ++it, ++index) {
    if (::PtInRect(&it->rect, point)) return index;
  }
  return -1;
}

RECT CPatchPointCtrl::BypassBox(int row) const {
  auto it = RowAt(row);
  if (it == m_items.end()) return RECT{0, 0, 0, 0};
  RECT r = it->rect;
  r.right -= 1;
  const LONG h = r.bottom - r.top;
  const RECT text{r.left + 1, r.top + 1, r.right - h, r.bottom - 1};
  return RECT{text.right + 1, text.top, r.right - 1, text.bottom};
}

BOOL CPatchPointCtrl::IsBypassed(int row) const {
  if (m_pChain == nullptr || RowAt(row) == m_items.end()) return FALSE;
  BOOL bypassed = FALSE;
  if (FAILED(m_pChain->GetEffectBypass(row, &bypassed))) return FALSE;
  return bypassed;
}

bool CPatchPointCtrl::Recording() const { return g_bRecording != FALSE; }
bool CPatchPointCtrl::Playing() const { return g_bPlaying != FALSE || g_bRecording != FALSE; }

CSeq* CPatchPointCtrl::Seq() const { return m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr; }

void CPatchPointCtrl::Changed(bool announce7) {
  if (m_pDocument == nullptr) return;
  m_pDocument->SetModifiedFlag(TRUE);
  m_pDocument->NotifyViews(m_pSendingView, 22, static_cast<LONG>(-1));
  if (announce7) m_pDocument->NotifyViews(nullptr, 7, static_cast<LONG>(-1));
}

void CPatchPointCtrl::PushUndo(const char* name, const FxChainState& before, IFxChain* other,
                               const kv::console::ChainLocator& otherLocate, const FxChainState* otherBefore) {
  if (m_pDocument == nullptr || m_pChain == nullptr) return;
  std::vector<CFxChainActionSide> sides;
  CFxChainActionSide mine{GetChainLocator(), before, {}};
  if (!kv::console::ReadChainState(m_pChain, &mine.after)) return;
  sides.push_back(std::move(mine));
  if (other != nullptr && other != m_pChain && otherBefore != nullptr) {
    CFxChainActionSide theirs{otherLocate, *otherBefore, {}};
    if (!theirs.locate || !kv::console::ReadChainState(other, &theirs.after)) return;
    sides.push_back(std::move(theirs));
  }
  m_pDocument->GetUndoHistory().Add(new kv::console::CFxChainAction(m_pDocument, name, std::move(sides)));
}

void CPatchPointCtrl::ToggleBypass(int row) {
  if (m_pChain == nullptr || RowAt(row) == m_items.end()) return;
  FxChainState before;
  const bool recorded = kv::console::ReadChainState(m_pChain, &before) != FALSE;
  if (FAILED(m_pChain->SetEffectBypass(row, !IsBypassed(row)))) return;
  if (recorded) PushUndo("Bypass", before);
  if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrl::InsertPlugInByCommand(UINT command, CPlugInManager* manager) {
  CPlugIn* plugIn = manager != nullptr ? manager->GetPlugInFromCommand(command) : nullptr;
  if (plugIn == nullptr) return;
  FxInfo record;
  record.clsid = plugIn->GetClsid();
  CString text;
  if (m_pContextMenu == nullptr || !CCoolMenuManager::GetMenuItemText(m_pContextMenu->GetSafeHmenu(), command, FALSE, text) || text.IsEmpty()) {
    text = plugIn->GetItemText().c_str();
  }
  CopyName(record.name, text.GetString());
  const CString display = PlugInDisplayName(*plugIn);
  InsertEffectAt(record, m_menuPoint, display.GetString());
  Notify(kCodeOpenProps, false);
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

BOOL CPatchPointCtrl::InsertEffectAt(const FxInfo& record, POINT point, const char* displayName) {
  return InsertRecord(record, point, displayName, true);
}

BOOL CPatchPointCtrl::InsertRecord(const FxInfo& record, POINT point, const char* displayName, bool undo) {
  if (m_pChain == nullptr) return FALSE;
  CTransportEditGuard guard(Seq());
  CWaitCursorScope wait;
  FxChainState before;
  const bool recorded = kv::console::ReadChainState(m_pChain, &before) != FALSE;
  CEffect row;
  row.description = record;
  if (displayName != nullptr) row.displayName = std::make_unique<CString>(displayName);
  const int found = HitTest(point);
  if (!Playing()) SetActiveHardwareDoc(m_pDocument);
  FxInfo info = record;
  const int at = found >= 0 ? found : GetRowCount();
  const HRESULT hr = m_pChain->Insert(at, &info);
  if (hr == S_OK) {
    row.description = info;
    const bool wasTop = found >= 0 && RowAt(found) == m_top;
    auto it = m_items.insert(found >= 0 ? RowAt(found) : m_items.end(), std::move(row));
    m_current = it;
    if (wasTop || m_top == m_items.end()) m_top = found >= 0 ? it : m_items.begin();
    if (recorded && undo) PushUndo("Effekt einfügen", before);
    Changed(true);
    Layout();
    return TRUE;
  }
  if (m_nKind == 0) ReportAudError();
  CString message;
  if (hr == E_ACCESSDENIED) {
    message = ConsoleString(m_nKind == 1 ? kv::console::kIdsTooManyMidiFx : kv::console::kIdsTooManyAudioFx);
  } else {
    message.Format(ConsoleString(kv::console::kIdsInsertFailed).GetString(), displayName != nullptr ? displayName : "");
  }
  if (CBaseApp* app = GetBaseApp()) app->ShowWarning(message.GetString(), 0);
  return FALSE;
}

BOOL CPatchPointCtrl::MoveEffectHere(const FxInfo& record, POINT point, IFxChain* source, int sourceIndex,
                                     const char* displayName, const kv::console::ChainLocator& sourceLocate) {
  if (m_pChain == nullptr || source == nullptr) return FALSE;
  CTransportEditGuard guard(Seq());
  CWaitCursorScope wait;
  FxChainState before;
  FxChainState sourceBefore;
  const bool recorded =
      kv::console::ReadChainState(m_pChain, &before) && kv::console::ReadChainState(source, &sourceBefore);
  CEffect row;
  row.description = record;
  if (displayName != nullptr) row.displayName = std::make_unique<CString>(displayName);
  const int found = HitTest(point);
  if (!Playing()) SetActiveHardwareDoc(m_pDocument);
  const int at = found >= 0 ? found : GetRowCount();
  const int shown = GetSelectedIndex();
  if (!source->Move(sourceIndex, m_pChain, at)) {
    ReportAudError();
    Layout();
    return FALSE;
  }
  const bool wasTop = found >= 0 && RowAt(found) == m_top;
  const auto selected = m_current;
  auto it = m_items.insert(found >= 0 ? RowAt(found) : m_items.end(), std::move(row));
  if (wasTop || m_top == m_items.end()) m_top = found >= 0 ? it : m_items.begin();
  // Within one chain the selection stays on the entry it showed.
  m_current = source == m_pChain && shown >= 0 ? selected : it;
  if (recorded) PushUndo("Effekt verschieben", before, source, sourceLocate, &sourceBefore);
  if (m_pDocument != nullptr) {
    m_pDocument->SetModifiedFlag(TRUE);
    m_pDocument->NotifyViews(m_pSendingView, 22, static_cast<LONG>(-1));
  }
  Layout();
  return TRUE;
}

void CPatchPointCtrl::MoveEffectWithin(int from, int to) {
  if (from == to || m_pChain == nullptr) return;
  auto fromRow = RowAt(from);
  auto toRow = RowAt(to);
  if (fromRow == m_items.end() || toRow == m_items.end()) return;
  CTransportEditGuard guard(Seq());
  FxChainState before;
  const bool recorded = kv::console::ReadChainState(m_pChain, &before) != FALSE;
  if (m_pChain->Move(from, m_pChain, to)) {
    const int target = from < to ? to - 1 : to;
    CEffect moved = std::move(*fromRow);
    m_pHover = nullptr;
    m_items.erase(fromRow);
    auto it = m_items.insert(RowAt(target) != m_items.end() ? RowAt(target) : m_items.end(), std::move(moved));
    m_current = m_top = it;
    RECT client{};
    if (GetSafeHwnd() != nullptr) GetClientRect(&client);
    const int fit = (client.bottom - client.top - 4) / (m_nItemHeight + 1);
    while (m_top != m_items.begin() && static_cast<int>(std::distance(m_top, m_items.end())) < fit) --m_top;
    if (recorded) PushUndo("Effekt verschieben", before);
  } else {
    ReportAudError();
  }
  m_held = m_items.end();
  if (m_pDocument != nullptr) {
    m_pDocument->SetModifiedFlag(TRUE);
    m_pDocument->NotifyViews(m_pSendingView, 22, static_cast<LONG>(-1));
  }
  Layout();
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrl::DeleteEffect(int index) {
  auto row = RowAt(index);
  if (row == m_items.end() || m_pChain == nullptr) return;
  CTransportEditGuard guard(Seq());
  CWaitCursorScope wait;
  auto next = std::next(row);
  auto previous = row != m_items.begin() ? std::prev(row) : m_items.end();
  const auto newCurrent = next != m_items.end() ? next : previous;
  const bool wasTop = row == m_top;
  if (!Playing()) SetActiveHardwareDoc(m_pDocument);
  IUnknown* effect = nullptr;
  if (!m_pChain->GetEffect(index, &effect)) return;
  FxChainState before;
  const bool recorded = kv::console::ReadChainState(m_pChain, &before) != FALSE;
  if (!m_pChain->Remove(index)) {
    ReportAudError();
  } else {
    m_current = newCurrent;
    if (wasTop) m_top = next != m_items.end() ? next : previous;
    if (m_held == row) m_held = m_items.end();
    if (m_pHover == &*row) m_pHover = nullptr;
    m_items.erase(row);
    kv::plugins::CloseEffectProps(effect);
    if (recorded) PushUndo("Effekt löschen", before);
  }
  if (effect != nullptr) effect->Release();
  Changed(true);
  Layout();
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

BOOL CPatchPointCtrl::FillDragData(int index, unsigned char out[kv::console::kFxDragSize]) const {
  auto row = RowAt(index);
  if (row == m_items.end() || m_nHandle == 0) return FALSE;
  kv::console::FxDrag drag;
  drag.index = index;
  drag.handle = m_nHandle;
  drag.info = row->description;
  kv::console::EncodeFxDrag(drag, out);
  return TRUE;
}


BOOL CPatchPointCtrl::AcceptsDrag(COleDataObject* data) const {
  std::vector<unsigned char> bytes;
  if (!kv::console::ReadFxInfoBlock(data, &bytes)) return FALSE;
  kv::console::FxDrag drag;
  IFxChain* source = nullptr;
  if (!kv::console::ResolveFxDrag(bytes.data(), bytes.size(), &drag, &source)) return FALSE;
  const IID* hosted = m_nKind == 0 ? &IID_IBaseFilter : m_nKind == 1 ? &IID_IMvxEventFilter : nullptr;
  if (hosted == nullptr) return FALSE;
  IUnknown* effect = nullptr;
  if (!source->GetEffect(drag.index, &effect) || effect == nullptr) return FALSE;
  IUnknown* face = nullptr;
  const bool offers = SUCCEEDED(effect->QueryInterface(*hosted, reinterpret_cast<void**>(&face))) && face != nullptr;
  if (face != nullptr) face->Release();
  effect->Release();
  return offers ? TRUE : FALSE;
}

BOOL CPatchPointCtrl::HandleDrop(POINT point, COleDataObject* data, DROPEFFECT effect) {
  m_bDropRefused = FALSE;
  std::vector<unsigned char> bytes;
  if (!kv::console::ReadFxInfoBlock(data, &bytes)) return FALSE;
  if (!::IsRectEmpty(&m_dragRect) && GetSafeHwnd() != nullptr) {
    POINT screen = point;
    ClientToScreen(&screen);
    if (::PtInRect(&m_dragRect, screen)) {
      m_bDropRefused = TRUE;
      return FALSE;
    }
  }
  kv::console::FxDrag drag;
  IFxChain* source = nullptr;
  if (!kv::console::ResolveFxDrag(bytes.data(), bytes.size(), &drag, &source)) {
    m_bDropRefused = TRUE;
    return FALSE;
  }
  FxInfo record = drag.info;
  const CString display = DisplayNameFor(source, drag.index, &record);
  const char* name = display.IsEmpty() ? nullptr : display.GetString();
  if ((effect & DROPEFFECT_COPY) != 0) {
    CoCreateGuid(&record.instance);
    // The copy and its settings are one undo step.
    FxChainState before;
    const bool recorded = m_pChain != nullptr && kv::console::ReadChainState(m_pChain, &before);
    if (!InsertRecord(record, point, name, false)) {
      m_bDropRefused = TRUE;
      return FALSE;
    }
    const int inserted = GetSelectedIndex();
    const int from = drag.index + (source == m_pChain && inserted <= drag.index ? 1 : 0);
    IUnknown* original = nullptr;
    IUnknown* copy = nullptr;
    if (source->GetEffect(from, &original) && original != nullptr && m_pChain->GetEffect(inserted, &copy) && copy != nullptr) {
      IPersistStream* out = nullptr;
      IPersistStream* in = nullptr;
      if (SUCCEEDED(original->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&out))) && out != nullptr &&
          SUCCEEDED(copy->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&in))) && in != nullptr) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
        IStream* writer = nullptr;
        IStream* reader = nullptr;
        if (block != nullptr && SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, &writer)) && SUCCEEDED(out->Save(writer, TRUE)) &&
            SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, &reader))) {
          in->Load(reader);
          if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
        }
        if (reader != nullptr) reader->Release();
        if (writer != nullptr) writer->Release();
        if (block != nullptr) GlobalFree(block);
      }
      if (in != nullptr) in->Release();
      if (out != nullptr) out->Release();
    }
    if (copy != nullptr) copy->Release();
    if (original != nullptr) original->Release();
    if (recorded) PushUndo("Effekt kopieren", before);
    Notify(kCodeOpenProps, false);
    return TRUE;
  }
  const kv::console::ChainLocator sourceLocate = kv::console::LocatorFromHandle(drag.handle);
  if (!MoveEffectHere(record, point, source, drag.index, name, sourceLocate)) {
    m_bDropRefused = TRUE;
    return FALSE;
  }
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
  return TRUE;
}

void CPatchPointCtrl::Notify(UINT code, bool post) {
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

CMenu* CPatchPointCtrl::PrepareContextMenu(POINT point) {
  if (m_pContextMenu == nullptr) {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu()) return nullptr;
    menu->AppendMenu(MF_STRING, kDeleteCommand, ConsoleString(kv::console::kIdsBinDelete).GetString());
    menu->AppendMenu(MF_SEPARATOR);
    auto addRoot = [&menu](CPlugInManager* manager) {
      if (manager == nullptr) return;
      menu->AppendMenu(MF_STRING, 0, kv::plugins::MenuText(manager->GetMenuRootStringId()).c_str());
      manager->InsertPlugInMenu(menu.get(), TRUE);
    };
    if (m_nKind == 1) {
      addRoot(CMidiPlugInManager::GetInstance());
    } else {
      addRoot(CAudioPlugInManager::GetInstance());
      addRoot(CSynthPlugInManager::GetInstance());
    }
    m_pContextMenu = std::move(menu);
  }
  m_menuPoint = point;
  m_pContextMenu->EnableMenuItem(kDeleteCommand, MF_BYCOMMAND | (HitTest(point) >= 0 ? MF_ENABLED : MF_GRAYED));
  const UINT count = m_pContextMenu->GetMenuItemCount();
  if (count > 0 && m_pContextMenu->GetMenuItemID(static_cast<int>(count) - 1) == 0) {
    m_pContextMenu->RemoveMenu(count - 1, MF_BYPOSITION);
  }
  return m_pContextMenu.get();
}

void CPatchPointCtrl::ShowContextMenu(int x, int y) {
  if (Recording()) {
    ::MessageBeep(0);
    return;
  }
  CMenu* menu = PrepareContextMenu(POINT{x, y});
  if (menu == nullptr) {
    ::MessageBeep(0);
    return;
  }
  POINT screen{x, y};
  ClientToScreen(&screen);
  menu->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

BOOL CPatchPointCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (lParam != 0 && (id == kDownButton || id == kUpButton)) {
    if (id == kDownButton) SelectNext();
    else SelectPrevious();
    return TRUE;
  }
  if (id == kDeleteCommand) {
    const int row = HitTest(m_menuPoint);
    if (row >= 0) DeleteEffect(row);
    SetFocus();
    return TRUE;
  }
  if (id >= 56320 && id <= 56575) {
    InsertPlugInByCommand(id, CSynthPlugInManager::GetInstance());
    return TRUE;
  }
  if (id >= 56576 && id <= 56831) {
    InsertPlugInByCommand(id, CMidiPlugInManager::GetInstance());
    return TRUE;
  }
  if (id >= 56832 && id <= 57087) {
    InsertPlugInByCommand(id, CAudioPlugInManager::GetInstance());
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CPatchPointCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header != nullptr && header->code == TTN_NEEDTEXTA) {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    const char* name = m_pHover != nullptr ? m_pHover->description.name : "";
    std::strncpy(info->szText, name, 79);
    info->szText[79] = 0;
    info->lpszText = info->szText;
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

BOOL CPatchPointCtrl::PreTranslateMessage(MSG* msg) {
  if (m_bToolTips && msg->hwnd == m_hWnd) {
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

void CPatchPointCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  constexpr int kW = 9, kH = 8;
  const int e = ::GetSystemMetrics(SM_CXEDGE);
  if (m_upButton.GetSafeHwnd() != nullptr) m_upButton.SetWindowPos(nullptr, cx - kW - e - 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (m_downButton.GetSafeHwnd() != nullptr) {
    m_downButton.SetWindowPos(nullptr, cx - kW - e - 1, cy - kH - e - 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  Layout();
}

void CPatchPointCtrl::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  dc.FillSolidRect(&client, 0);
  if (ConsoleBitmaps* shared = GetConsoleBitmaps(); shared != nullptr && shared->menuGlint.GetSafeHandle() != nullptr) {
    DrawTransparentBitmap(&dc, static_cast<HBITMAP>(shared->menuGlint.GetSafeHandle()), client.left + 1, client.top + 2,
                          static_cast<int>(0x80000000), static_cast<int>(0x80000000));
  }
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  const RECT frame{client.left, client.top, client.right - 1, client.bottom - 1};
  CPen* oldPen = dc.SelectObject(&shadow);
  dc.MoveTo(frame.left, frame.bottom);
  dc.LineTo(frame.left, frame.top);
  dc.LineTo(frame.right, frame.top);
  dc.SelectObject(&highlight);
  dc.LineTo(frame.right, frame.bottom);
  dc.LineTo(frame.left, frame.bottom);
  CFont* oldFont = m_pFont != nullptr ? dc.SelectObject(m_pFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  CPen dotted(PS_DOT, 1, 0xFFFFFF);
  int index = IndexOf(m_top);
  for (auto it = m_top; it != m_items.end(); ++it, ++index) {
    RECT r = it->rect;
    r.right -= 1;
    if (it == m_current) {
      dc.SelectObject(&dotted);
      dc.MoveTo(r.left, r.bottom - 1);
      dc.LineTo(r.left, r.top);
      dc.LineTo(r.right, r.top);
      dc.LineTo(r.right, r.bottom - 1);
      dc.LineTo(r.left, r.bottom - 1);
    }
    dc.SetTextColor(m_bKeyboardMove && it == m_held ? m_crSelectedText : m_crText);
    RECT text{r.left + 1, r.top + 1, r.right, r.bottom - 1};
    if (m_nKind == 0) {
      text.right = it->rect.right - (it->rect.bottom - it->rect.top);
      RECT box = BypassBox(index);
      dc.FillSolidRect(&box, IsBypassed(index) ? RGB(255, 255, 0) : RGB(0, 255, 0));
      dc.DrawEdge(&box, EDGE_BUMP, BF_RECT);
    }
    CString label = it->description.name;
    IUnknown* object = nullptr;
    if (m_pChain != nullptr && m_pChain->GetEffect(index, &object) && object != nullptr) {
      CSeq* seq = Seq();
      const int port = seq != nullptr ? seq->GetSoftSynthPort(object) : -1;
      if (port >= 0) label.Format("%d-%s", port + 1, it->description.name);
      object->Release();
    }
    const std::string fitted = FitTextToWidth(&dc, label.GetString(), (text.right - text.left) - 2);
    const int width = dc.GetTextExtent(fitted).cx;
    dc.TextOut(text.left + (text.right - text.left) / 2 - width / 2, text.top, fitted);
  }
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  dc.SelectObject(oldPen);
}

std::string FitTextToWidth(CDC* dc, const std::string& text, int maximum) {
  auto fits = [dc, maximum](const std::string& s) { return dc->GetTextExtent(s).cx <= maximum; };
  if (fits(text)) return text;
  size_t n = text.size();
  while (n > 0 && !fits(text.substr(0, n))) n /= 2;
  while (n < text.size() && fits(text.substr(0, n + 1))) ++n;
  return text.substr(0, n);
}

void CPatchPointCtrl::OnLButtonDown(UINT flags, CPoint point) {
  SetFocus();
  const POINT p{point.x, point.y};
  const int hit = HitTest(p);
  m_current = hit >= 0 ? RowAt(hit) : m_items.begin();
  if (hit >= 0) {
    const RECT box = BypassBox(hit);
    if (::PtInRect(&box, p)) ToggleBypass(hit);
  }
  Invalidate(FALSE);
  if (hit < 0 || Recording()) return;
  unsigned char bytes[kv::console::kFxDragSize];
  if (!FillDragData(hit, bytes)) return;
  m_dataSource.Empty();
  m_dataSource.CacheData(kv::console::FxInfoFormat(), bytes, sizeof bytes);
  auto dragged = RowAt(hit);
  m_dragRect = dragged->rect;
  ClientToScreen(&m_dragRect);
  m_bDropRefused = FALSE;
  const DROPEFFECT allowed = (flags & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  const unsigned generation = m_nGeneration;
  const DROPEFFECT result = m_dataSource.DoDragDrop(allowed, &m_dragRect);
  // The dragged effect went to another place: its row goes, unless a rebuild during the drag
  // already shows the chain as it is.
  if ((result & DROPEFFECT_MOVE) != 0 && !m_bDropRefused && m_pChain != nullptr && generation == m_nGeneration &&
      static_cast<int>(m_items.size()) > m_pChain->GetCount()) {
    auto row = dragged;
    if (row == m_top) m_top = std::next(row) != m_items.end() ? std::next(row) : (row != m_items.begin() ? std::prev(row) : m_items.end());
    if (m_held == row) m_held = m_items.end();
    if (m_pHover == &*row) m_pHover = nullptr;
    m_items.erase(row);
    m_current = m_items.end();
    Layout();
  }
  ::SetRectEmpty(&m_dragRect);
  m_dataSource.Empty();
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CPatchPointCtrl::OnLButtonDblClk(UINT, CPoint point) {
  SetFocus();
  const POINT p{point.x, point.y};
  const int hit = HitTest(p);
  m_current = hit >= 0 ? RowAt(hit) : m_items.end();
  if (hit >= 0) {
    const RECT box = BypassBox(hit);
    if (::PtInRect(&box, p)) return;
  }
  Notify(kCodeOpenProps, false);
}

void CPatchPointCtrl::OnRButtonDown(UINT, CPoint point) { ShowContextMenu(point.x, point.y); }

void CPatchPointCtrl::OnMouseMove(UINT, CPoint point) {
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  if (!m_bToolTips || !COurToolTipCtrl::GetToolTipsEnabled()) return;
  const int hit = HitTest(POINT{point.x, point.y});
  const CEffect* row = hit >= 0 ? GetRow(hit) : nullptr;
  if ((row != m_pHover || row == nullptr) && !m_items.empty()) {
    m_toolTip.Activate(FALSE);
    m_pHover = row;
  }
  if (m_pHover != nullptr) m_toolTip.Activate(TRUE);
}

void CPatchPointCtrl::SelectNext() {
  if (m_current != m_items.end() && KeyDown(VK_CONTROL) && !m_bKeyboardMove) {
    m_bKeyboardMove = TRUE;
    m_held = m_current;
  }
  const bool none = m_current == m_items.end();
  auto next = none ? m_items.begin() : std::next(m_current);
  if (next != m_items.end()) {
    m_current = next;
    RECT client{};
    GetClientRect(&client);
    if ((none || next->rect.bottom > client.bottom) && m_top != m_items.end() && std::next(m_top) != m_items.end()) ++m_top;
  }
  Layout();
  Invalidate(FALSE);
}

void CPatchPointCtrl::SelectPrevious() {
  if (m_current != m_items.end() && KeyDown(VK_CONTROL) && !m_bKeyboardMove) {
    m_bKeyboardMove = TRUE;
    m_held = m_current;
  }
  const bool none = m_current == m_items.end();
  const bool wasTop = m_current == m_top;
  if (!none && m_current != m_items.begin()) {
    m_current = std::prev(m_current);
    if (wasTop && m_top != m_items.begin()) --m_top;
  } else if (none && !m_items.empty()) {
    m_current = m_items.begin();
  }
  Layout();
  Invalidate(FALSE);
}

void CPatchPointCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (key) {
    case VK_DOWN:
      SelectNext();
      return;
    case VK_UP:
      SelectPrevious();
      return;
    case VK_RETURN:
      Notify(kCodeOpenProps, false);
      return;
    case VK_TAB:
    case VK_ESCAPE:
      Notify(kCodeLeave, true);
      return;
    case VK_INSERT: {
      RECT client{};
      GetClientRect(&client);
      ShowContextMenu(0, client.bottom);
      return;
    }
    case VK_DELETE:
      if (m_current == m_items.end()) return;
      if (Recording()) {
        ::MessageBeep(0);
        return;
      }
      DeleteEffect(GetSelectedIndex());
      return;
    case VK_APPS: {
      if (KeyDown(VK_CONTROL)) {
        Notify(kCodeLeave, true);
        return;
      }
      RECT r{};
      if (m_current != m_items.end()) r = m_current->rect;
      else GetClientRect(&r);
      ShowContextMenu((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return;
    }
    default: {
      CWnd* owner = GetOwner() != nullptr ? GetOwner() : GetParent();
      if (owner != nullptr) owner->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
      return;
    }
  }
}

void CPatchPointCtrl::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL && m_bKeyboardMove) {
    m_bKeyboardMove = FALSE;
    MoveEffectWithin(IndexOf(m_held), GetSelectedIndex());
  }
}

void CPatchPointCtrl::OnSetFocus(CWnd*) { SelectTopItem(); }

void CPatchPointCtrl::OnKillFocus(CWnd*) {
  m_current = m_items.end();
  Invalidate(FALSE);
}
