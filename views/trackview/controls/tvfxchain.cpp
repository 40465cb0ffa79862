#include "views/trackview/controls/tvfxchain.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/shell/coolmenu.h"
#include "app/shell/hwswitch.h"
#include "app/shell/prunemenu.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/seq.h"
#include "edit/audio/audiocmds.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "midi/transportedit.h"
#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/media/mediaparams.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/menu.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/trackviewres.h"

namespace {

constexpr UINT kIdsLabel = 17094;
constexpr UINT kIdsEmptyHint = 17329;
constexpr UINT kIdsBypassed = 17392;
constexpr UINT kIdsDelete = 17362;
constexpr UINT kIdsTooManyAudio = 17334;
constexpr UINT kIdsTooManyMidi = 18097;
constexpr UINT kIdsInsertFailed = 18360;
constexpr int kHintChains = 22;
constexpr int kHintOutput = 7;

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

int g_instances = 0;
CPen* g_dottedPen = nullptr;

// The chains of the drags running now, by token.
std::map<std::uint32_t, IFxChain*>& Drags() {
  static std::map<std::uint32_t, IFxChain*> drags;
  return drags;
}
std::uint32_t g_nextToken = 0x5A17;

CSeq* SeqOf(CKorvantaDoc* document) { return document != nullptr ? document->GetSeq() : nullptr; }

// Where an effect ends up after Move(from, dest, to): before `to` in a chain's own order, at `to`
// (at most the end) in another one.
int MovedIndex(bool same, int from, int to, int destCount) {
  if (same) return to > from ? to - 1 : to;
  return std::min(to, destCount);
}
// The `to` that moves an effect at `at` back to `index` of `dest`.
int MoveTarget(bool same, int at, int index) { return same && index > at ? index + 1 : index; }

// The views hear of a chain edit: 22 and 7, also after an undo step.
void TellViews(CKorvantaDoc* document) {
  if (document == nullptr) return;
  document->SetModifiedFlag(TRUE);
  document->NotifyViews(nullptr, kHintChains, static_cast<LONG>(-1));
  document->NotifyViews(nullptr, kHintOutput, static_cast<LONG>(-1));
}

// ---- the undo steps of the bin ----

// An effect that exists in one state and not in the other: inserting, copying, removing.
class CFxPresenceUndo final : public CUndoAction {
 public:
  CFxPresenceUndo(CKorvantaDoc* document, IFxChain* chain, int index, const FxInsertInfo& info,
                  std::vector<BYTE> settings, bool inserted, std::string name)
      : m_pDoc(document), m_pChain(chain), m_nIndex(index), m_info(info), m_settings(std::move(settings)),
        m_bInserted(inserted), m_name(std::move(name)) {
    m_state = kDone;
  }
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Run(!m_bInserted, kUndone); }
  BOOL Redo() override { return Run(m_bInserted, kDone); }

 private:
  BOOL Run(bool present, State next) {
    CTransportEditGuard guard(SeqOf(m_pDoc));
    if (present) {
      FxInsertInfo info = m_info;
      if (FAILED(m_pChain->Insert(m_nIndex, &info))) return FALSE;
      kv::trackview::LoadEffectSettings(m_pChain, m_nIndex, m_settings);
      m_pChain->SetEffectBypass(m_nIndex, m_info.bypass != 0 ? TRUE : FALSE);
    } else {
      // Taken as they stand now, so that a redo brings them back.
      m_settings = kv::trackview::SaveEffectSettings(m_pChain, m_nIndex);
      m_pChain->GetEffectInfo(m_nIndex, &m_info);
      kv::ComPtr<IUnknown> effect;
      m_pChain->GetEffect(m_nIndex, reinterpret_cast<IUnknown**>(effect.AsOut()));
      if (!m_pChain->Remove(m_nIndex)) return FALSE;
      if (effect.Get() != nullptr) kv::plugins::CloseEffectProps(effect.Get());
    }
    TellViews(m_pDoc);
    m_state = next;
    return TRUE;
  }
  CKorvantaDoc* m_pDoc;
  IFxChain* m_pChain;
  int m_nIndex;
  FxInsertInfo m_info;
  std::vector<BYTE> m_settings;
  bool m_bInserted;
  std::string m_name;
};

class CFxMoveUndo final : public CUndoAction {
 public:
  CFxMoveUndo(CKorvantaDoc* document, IFxChain* source, int from, IFxChain* dest, int at)
      : m_pDoc(document), m_pSource(source), m_nFrom(from), m_pDest(dest), m_nAt(at) {
    m_state = kDone;
  }
  std::string GetName() override { return "Effekt verschieben"; }
  BOOL Undo() override { return Run(m_pDest, m_nAt, m_pSource, m_nFrom, kUndone); }
  BOOL Redo() override { return Run(m_pSource, m_nFrom, m_pDest, m_nAt, kDone); }

 private:
  BOOL Run(IFxChain* from, int index, IFxChain* to, int target, State next) {
    CTransportEditGuard guard(SeqOf(m_pDoc));
    if (!from->Move(index, to, MoveTarget(from == to, index, target))) return FALSE;
    TellViews(m_pDoc);
    m_state = next;
    return TRUE;
  }
  CKorvantaDoc* m_pDoc;
  IFxChain* m_pSource;
  int m_nFrom;
  IFxChain* m_pDest;
  int m_nAt;
};

class CFxBypassUndo final : public CUndoAction {
 public:
  CFxBypassUndo(CKorvantaDoc* document, IFxChain* chain, int index, BOOL after)
      : m_pDoc(document), m_pChain(chain), m_nIndex(index), m_bAfter(after) {
    m_state = kDone;
  }
  std::string GetName() override { return "Effekt-Bypass"; }
  BOOL Undo() override { return Run(!m_bAfter, kUndone); }
  BOOL Redo() override { return Run(m_bAfter, kDone); }

 private:
  BOOL Run(BOOL bypass, State next) {
    if (FAILED(m_pChain->SetEffectBypass(m_nIndex, bypass))) return FALSE;
    TellViews(m_pDoc);
    m_state = next;
    return TRUE;
  }
  CKorvantaDoc* m_pDoc;
  IFxChain* m_pChain;
  int m_nIndex;
  BOOL m_bAfter;
};

void File(CKorvantaDoc* document, CUndoAction* step) {
  if (document == nullptr || !document->GetUndoHistory().Add(step)) delete step;
}

BOOL InRect(const RECT& r, const POINT* p) {
  return p != nullptr && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom ? TRUE : FALSE;
}

}  // namespace

// ---- drag records ----

namespace kv::trackview {

CLIPFORMAT FxClipFormat() {
  static const CLIPFORMAT format = static_cast<CLIPFORMAT>(::RegisterClipboardFormatA("TVFXINFO"));
  return format;
}

CFxDragToken::CFxDragToken(IFxChain* chain) : m_token(++g_nextToken) {
  if (m_token == 0) m_token = ++g_nextToken;
  Drags()[m_token] = chain;
}

CFxDragToken::~CFxDragToken() { Drags().erase(m_token); }

BOOL ReadFxDragRecord(const void* data, std::size_t size, FxDragRecord* record, IFxChain** chain) {
  if (data == nullptr || size != sizeof(FxDragRecord) || record == nullptr) return FALSE;
  std::uint32_t token = 0;
  std::memcpy(&token, static_cast<const BYTE*>(data) + offsetof(FxDragRecord, token), sizeof(token));
  auto it = Drags().find(token);
  if (it == Drags().end()) return FALSE;
  std::memcpy(record, data, sizeof(FxDragRecord));
  record->info.name[sizeof(record->info.name) - 1] = 0;
  if (chain != nullptr) *chain = it->second;
  return TRUE;
}

BOOL ReadFxDragData(COleDataObject* data, FxDragRecord* record, IFxChain** chain) {
  if (data == nullptr || !data->IsDataAvailable(FxClipFormat())) return FALSE;
  HGLOBAL block = data->GetGlobalData(FxClipFormat());
  if (block == nullptr) return FALSE;
  const void* bytes = ::GlobalLock(block);
  const BOOL ok = ReadFxDragRecord(bytes, ::GlobalSize(block), record, chain);
  ::GlobalUnlock(block);
  ::GlobalFree(block);
  return ok;
}

std::vector<BYTE> SaveEffectSettings(IFxChain* chain, int index) {
  kv::ComPtr<IUnknown> effect;
  if (chain == nullptr || !chain->GetEffect(index, reinterpret_cast<IUnknown**>(effect.AsOut())) || !effect.Get()) {
    return {};
  }
  kv::ComPtr<IPersistStream> persist;
  if (FAILED(effect->QueryInterface(IID_IPersistStream, persist.AsOut())) || persist.Get() == nullptr) return {};
  kv::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.AsOut())))) return {};
  if (FAILED(persist->Save(stream.Get(), TRUE))) return {};
  HGLOBAL block = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.Get(), &block)) || block == nullptr) return {};
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_CUR, &end);
  const auto* bytes = static_cast<const BYTE*>(::GlobalLock(block));
  std::vector<BYTE> out(bytes, bytes + static_cast<std::size_t>(end.QuadPart));
  ::GlobalUnlock(block);
  return out;
}

BOOL LoadEffectSettings(IFxChain* chain, int index, const std::vector<BYTE>& settings) {
  if (settings.empty()) return FALSE;
  kv::ComPtr<IUnknown> effect;
  if (chain == nullptr || !chain->GetEffect(index, reinterpret_cast<IUnknown**>(effect.AsOut())) || !effect.Get()) {
    return FALSE;
  }
  kv::ComPtr<IPersistStream> persist;
  if (FAILED(effect->QueryInterface(IID_IPersistStream, persist.AsOut())) || persist.Get() == nullptr) return FALSE;
  HGLOBAL block = ::GlobalAlloc(GHND, settings.size());
  if (block == nullptr) return FALSE;
  std::memcpy(::GlobalLock(block), settings.data(), settings.size());
  ::GlobalUnlock(block);
  kv::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, reinterpret_cast<IStream**>(stream.AsOut())))) {
    ::GlobalFree(block);
    return FALSE;
  }
  return SUCCEEDED(persist->Load(stream.Get())) ? TRUE : FALSE;
}

}  // namespace kv::trackview

// ---- CTVFXChainControl ----

CTVFXChainControl::CTVFXChainControl(CTVControlSite* site, CKorvantaDoc* document, CView* notifyingView)
    : CTVControl(site), m_pDocument(document), m_pView(notifyingView) {
  RegisterTrackViewResources();
  m_strLabel = Res(kIdsLabel);
  if (g_instances++ == 0) {
    g_dottedPen = new CPen;
    g_dottedPen->CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  }
  kv::trackview::FxClipFormat();
}

CTVFXChainControl::~CTVFXChainControl() {
  if (m_pMenu != nullptr) {
    m_pMenu->DestroyMenu();
    delete m_pMenu;
  }
  if (--g_instances == 0) {
    delete g_dottedPen;
    g_dottedPen = nullptr;
  }
}

BOOL CTVFXChainControl::IsNotRecording() { return g_bRecording ? FALSE : TRUE; }

void CTVFXChainControl::SetChain(IFxChain* chain, int kind, BOOL force) {
  if (chain == nullptr || (chain == m_pChain && !force)) return;
  m_pChain = chain;
  const bool kindChanged = kind != m_nKind;
  m_nKind = kind;
  RefreshFromChain();
  if (kindChanged && m_pMenu != nullptr) {
    m_pMenu->DestroyMenu();
    delete m_pMenu;
    m_pMenu = nullptr;
  }
}

void CTVFXChainControl::RefreshFromChain() {
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  m_nSelected = std::min(m_nSelected, count - 1);
  m_nFirst = count > 0 ? 0 : -1;
  Layout();
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVFXChainControl::Layout() {
  const int a = GetAveCharWidth();
  const int labelWidth = 6 * a;
  m_rcLabel = RECT{m_rect.left + 1, m_rect.top, m_rect.left + labelWidth - 1, m_rect.bottom};
  m_rcArrows = RECT{m_rect.right - labelWidth, m_rect.top, m_rect.right, m_rect.bottom};
  const int w = (m_rect.right - m_rect.left) - 2 * labelWidth;
  const int cell = 3 + 16 * a;
  m_nVisible = cell > 0 && w > 0 ? w / cell : 0;
  m_nPitch = m_nVisible > 0 ? w / m_nVisible : w;
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  const BOOL left = m_nFirst > 0 ? TRUE : FALSE;
  const BOOL right = m_nFirst + m_nVisible < count ? TRUE : FALSE;
  if ((left != m_bCanLeft || right != m_bCanRight) && m_pSite != nullptr) m_pSite->InvalidateControl(this);
  m_bCanLeft = left;
  m_bCanRight = right;
}

RECT CTVFXChainControl::GetCellRect(int index) const {
  if (m_nFirst < 0 || index < m_nFirst || index >= m_nFirst + m_nVisible) return RECT{0, 0, 0, 0};
  const int labelWidth = 6 * GetAveCharWidth();
  const int left = m_rect.left + labelWidth + (index - m_nFirst) * (m_nPitch - 4);
  return RECT{left, m_rect.top + 1, left + m_nPitch - 4, m_rect.bottom - 1};
}

RECT CTVFXChainControl::GetBypassRect(int index) const {
  const RECT cell = GetCellRect(index);
  if (cell.right <= cell.left) return cell;
  const int side = cell.bottom - cell.top;
  return RECT{cell.left + 2, cell.top + 2, cell.left + side - 2, cell.bottom - 2};
}

void CTVFXChainControl::SetControlSize(int cx, int cy, BOOL redraw) {
  const SIZE size{cx, cy};
  SetSize(&size, redraw);
  Layout();
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  if (m_nFirst > count - m_nVisible) m_nFirst = count - m_nVisible;
  if (m_nFirst < 0) m_nFirst = count > 0 ? 0 : -1;
  Layout();
}

void CTVFXChainControl::SetPosition(const POINT* point, BOOL redraw) {
  CTVControl::SetPosition(point, redraw);
  Layout();
}

int CTVFXChainControl::EffectAt(const POINT* point) const {
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  for (int i = std::max(m_nFirst, 0); i < count && i < m_nFirst + m_nVisible; ++i)
    if (InRect(GetCellRect(i), point)) return i;
  return -1;
}

CString CTVFXChainControl::GetEffectName(IFxChain* chain, int index) const {
  FxInsertInfo info;
  if (chain == nullptr || !chain->GetEffectInfo(index, &info)) return CString();
  CPlugInManager* manager = CPlugInManager::FindManagerForPlugIn(chain, index);
  CPlugIn* plugIn = manager != nullptr ? manager->FindPlugInByCLSID(info.clsid) : nullptr;
  if (plugIn == nullptr) return CString();
  CString name = plugIn->GetFullName().c_str();
  if (plugIn->GetFullName() != plugIn->GetDescription()) name += (" " + plugIn->GetDescription()).c_str();
  return name;
}

void CTVFXChainControl::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible) return;
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  const COLORREF frame = GetScreenColor(45);
  const RECT box{m_rcLabel.right, m_rect.top, m_rect.right, m_rect.bottom};
  dc->Draw3dRect(&box, frame, frame);
  CFont* oldFont = GetControlFont() != nullptr ? dc->SelectObject(GetControlFont()) : nullptr;
  RECT label = m_rcLabel;
  dc->DrawText(m_strLabel, m_strLabel.GetLength(), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (CImageList* images = GetImageList(); images != nullptr && images->GetSafeHandle() != nullptr) {
    const int y = m_rcArrows.top + 2;
    ImageList_Draw(images->GetSafeHandle(), m_bCanLeft ? 2 : 3, dc->GetSafeHdc(), m_rcArrows.left, y, ILD_TRANSPARENT);
    ImageList_Draw(images->GetSafeHandle(), m_bCanRight ? 4 : 5, dc->GetSafeHdc(),
                   (m_rcArrows.left + m_rcArrows.right) / 2, y, ILD_TRANSPARENT);
  }
  auto dotted = [&](const RECT& r) {
    CPen* old = dc->SelectObject(g_dottedPen);
    dc->MoveTo(r.left, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->LineTo(r.left, r.top);
    dc->SelectObject(old);
  };
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  CSeq* seq = SeqOf(m_pDocument);
  for (int i = std::max(m_nFirst, 0); i < count && i < m_nFirst + m_nVisible; ++i) {
    FxInsertInfo info;
    if (!m_pChain->GetEffectInfo(i, &info)) break;
    CPlugInManager* manager = CPlugInManager::FindManagerForPlugIn(m_pChain, i);
    CPlugIn* plugIn = manager != nullptr ? manager->FindPlugInByCLSID(info.clsid) : nullptr;
    if (plugIn == nullptr) break;
    const RECT cell = GetCellRect(i);
    if (i == m_nSelected) dotted(cell);
    RECT text{cell.left, cell.top, cell.right, cell.bottom - 1};
    if (m_nKind == kAudio) {
      text.left += text.bottom - text.top;
      const RECT square = GetBypassRect(i);
      BOOL bypassed = FALSE;
      m_pChain->GetEffectBypass(i, &bypassed);
      if (!bypassed) dc->FillSolidRect(&square, RGB(0, 255, 0));
      dc->Draw3dRect(&square, frame, frame);
    }
    CString name = plugIn->GetDescription().c_str();
    kv::ComPtr<IUnknown> effect;
    if (seq != nullptr && m_pChain->GetEffect(i, reinterpret_cast<IUnknown**>(effect.AsOut())) && effect.Get()) {
      const int port = seq->GetSoftSynthPort(effect.Get());
      if (port >= 0) {
        CString numbered;
        numbered.Format("%d-", port + 1);
        name = numbered + name;
      }
    }
    dc->SetTextColor(RGB(255, 255, 255));
    dc->DrawText(name, name.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  if (m_nSelected < 0 && m_bFocused && count > 0) {
    dotted(RECT{m_rcLabel.left + 1, m_rcLabel.top + 1, m_rcLabel.right - 1, m_rcLabel.bottom - 1});
  }
  DrawFocusFrame(dc);
  if (oldFont != nullptr) dc->SelectObject(oldFont);
  dc->RestoreDC(saved);
  m_bDirty = FALSE;
}

void CTVFXChainControl::GetHintText(CString& text) {
  POINT point{0, 0};
  ::GetCursorPos(&point);
  if (m_pSite != nullptr && m_pSite->GetStripWindow() != nullptr) m_pSite->ScreenToClient(&point);
  const int index = EffectAt(&point);
  text = index >= 0 ? GetEffectName(m_pChain, index) : Res(kIdsEmptyHint);
  if (index >= 0 && text.IsEmpty()) text = Res(kIdsEmptyHint);
}

// ---- selection ----

BOOL CTVFXChainControl::SelectPrevious() {
  if (m_nSelected < 0) return FALSE;
  --m_nSelected;
  if (m_nSelected >= 0 && m_nSelected < m_nFirst) m_nFirst = m_nSelected;
  Layout();
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return TRUE;
}

BOOL CTVFXChainControl::SelectNext() {
  const int count = m_pChain != nullptr ? m_pChain->GetCount() : 0;
  if (m_nSelected >= count - 1) return FALSE;
  ++m_nSelected;
  if (m_nFirst < 0) m_nFirst = 0;
  if (m_nSelected < m_nFirst) m_nFirst = m_nSelected;
  if (m_nVisible > 0 && m_nSelected >= m_nFirst + m_nVisible) m_nFirst = m_nSelected - m_nVisible + 1;
  Layout();
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return TRUE;
}

void CTVFXChainControl::SetFocus(BOOL focused, BOOL redraw) {
  if (focused) m_nSelected = -1;
  CTVControl::SetFocus(focused, redraw);
}

void CTVFXChainControl::OpenProperties() {
  if (auto* strip = dynamic_cast<CTVStripBase*>(m_pSite)) strip->ShowEffectProperties();
}

void CTVFXChainControl::Broadcast() {
  if (m_pSite == nullptr) return;
  m_pSite->NotifyViews(kHintChains, -1);
  m_pSite->NotifyViews(kHintOutput, -1);
}

// ---- mouse and keys ----

HRESULT CTVFXChainControl::OnLButtonDown(UINT flags, const POINT* point) {
  const HRESULT hr = CTVControl::OnLButtonDown(flags, point);
  if (InRect(m_rcLabel, point)) {
    ShowEffectList(*point);
    return hr;
  }
  const int index = EffectAt(point);
  if (index < 0) return hr;
  m_nSelected = index;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  const bool onBypass = m_nKind == kAudio && InRect(GetBypassRect(index), point);
  if (!onBypass && IsNotRecording()) StartDrag(index, (flags & MK_CONTROL) != 0 ? TRUE : FALSE);
  return hr;
}

HRESULT CTVFXChainControl::OnLButtonUp(UINT flags, const POINT* point) {
  const int index = EffectAt(point);
  if (index >= 0 && m_nKind == kAudio && InRect(GetBypassRect(index), point)) {
    ToggleBypass(index);
  } else if (InRect(m_rcArrows, point)) {
    if (point->x < (m_rcArrows.left + m_rcArrows.right) / 2) {
      SelectPrevious();
    } else {
      SelectNext();
    }
  }
  const HRESULT hr = CTVControl::OnLButtonUp(flags, point);
  if (m_pChain != nullptr && m_pChain->GetCount() > 0 && m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return hr;
}

void CTVFXChainControl::ToggleBypass(int index) {
  BOOL bypassed = FALSE;
  if (m_pChain == nullptr || FAILED(m_pChain->GetEffectBypass(index, &bypassed))) return;
  if (FAILED(m_pChain->SetEffectBypass(index, !bypassed))) return;
  File(m_pDocument, new CFxBypassUndo(m_pDocument, m_pChain, index, !bypassed));
  if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVFXChainControl::OnRButtonDown(UINT flags, const POINT* point) {
  CTVControl::OnRButtonDown(flags, point);
  if (point != nullptr) ShowContextMenu(*point);
}

void CTVFXChainControl::OnLButtonDblClk(UINT flags, const POINT* point) {
  CTVControl::OnLButtonDblClk(flags, point);
  m_bTracking = FALSE;
  if (EffectAt(point) >= 0) OpenProperties();
}

int CTVFXChainControl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (key) {
    case VK_RETURN:
    case VK_F2:
      if (m_nSelected >= 0) {
        OpenProperties();
      } else {
        ShowEffectList(POINT{m_rcLabel.right, m_rcLabel.bottom});
      }
      return 1;
    case VK_LEFT:
      return SelectPrevious() ? 1 : CTVControl::OnKeyDown(key, repeat, flags);
    case VK_RIGHT:
      return SelectNext() ? 1 : CTVControl::OnKeyDown(key, repeat, flags);
    case VK_INSERT:
      ShowContextMenu(POINT{m_rect.left, m_rect.bottom});
      return 1;
    case VK_DELETE: {
      if (m_nSelected < 0) return 0;
      if (!IsNotRecording()) {
        ::MessageBeep(0xFFFFFFFF);
        return 0;
      }
      BOOL selection = TRUE, effect = TRUE;
      CBaseSelection* current = m_pDocument != nullptr ? m_pDocument->GetSelection() : nullptr;
      if (current != nullptr && !current->IsEventSelectionEmpty() && !AskQuickDelete(&selection, &effect)) return 1;
      if (effect) RemoveAt(m_nSelected);
      return selection ? 0 : 1;
    }
    case VK_APPS: {
      if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0) return 1;
      const RECT r = m_nSelected >= 0 ? GetCellRect(m_nSelected) : m_rect;
      ShowContextMenu(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return 1;
    }
    default:
      return CTVControl::OnKeyDown(key, repeat, flags);
  }
}

BOOL CTVFXChainControl::AskQuickDelete(BOOL* selection, BOOL* effect) {
  CQuickDeleteDlg dialog(m_pSite != nullptr ? m_pSite->GetStripWindow() : nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  *selection = dialog.m_selection.m_value != 0 ? TRUE : FALSE;
  *effect = dialog.m_effect.m_value != 0 ? TRUE : FALSE;
  return TRUE;
}

// ---- menus ----

UINT CTVFXChainControl::TrackMenu(CMenu* menu, POINT screen) {
  CWnd* owner = m_pSite != nullptr ? m_pSite->GetStripWindow() : nullptr;
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return 0;
  return static_cast<UINT>(menu->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, owner));
}

void CTVFXChainControl::ShowEffectList(POINT point) {
  if (m_pChain == nullptr) return;
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  for (int i = 0; i < m_pChain->GetCount(); ++i) {
    FxInsertInfo info;
    if (!m_pChain->GetEffectInfo(i, &info)) continue;
    CString text = info.name;
    BOOL bypassed = FALSE;
    m_pChain->GetEffectBypass(i, &bypassed);
    if (bypassed) text += Res(kIdsBypassed);
    menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(i + 1), text);
  }
  if (m_pSite != nullptr && m_pSite->GetStripWindow() != nullptr) m_pSite->ClientToScreen(&point);
  const UINT id = TrackMenu(&menu, point);
  if (id != 0) {
    m_nSelected = static_cast<int>(id) - 1;
    OpenProperties();
    if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  }
  menu.DestroyMenu();
}

CMenu* CTVFXChainControl::ContextMenu() {
  if (m_pMenu != nullptr) return m_pMenu;
  auto menu = std::make_unique<CMenu>();
  if (!menu->CreatePopupMenu()) return nullptr;
  menu->AppendMenu(MF_STRING, kCmdDelete, Res(kIdsDelete));
  menu->AppendMenu(MF_SEPARATOR);
  if (m_nKind == kAudio) {
    menu->AppendMenu(MF_STRING, kCmdArm, kv::plugins::MenuText(106).c_str());
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0, kv::plugins::MenuText(17224).c_str());
    menu->AppendMenu(MF_STRING, 0, kv::plugins::MenuText(18201).c_str());
    if (CPlugInManager* audio = CAudioPlugInManager::GetInstance()) audio->InsertPlugInMenu(menu.get(), TRUE);
    if (CPlugInManager* synth = CSynthPlugInManager::GetInstance()) synth->InsertPlugInMenu(menu.get(), TRUE);
  } else {
    menu->AppendMenu(MF_STRING, 0, kv::plugins::MenuText(17338).c_str());
    if (CPlugInManager* midi = CMidiPlugInManager::GetInstance()) midi->InsertPlugInMenu(menu.get(), TRUE);
  }
  m_pMenu = menu.release();
  return m_pMenu;
}

void CTVFXChainControl::ShowContextMenu(POINT point) {
  if (!IsNotRecording()) {
    ::MessageBeep(0xFFFFFFFF);
    return;
  }
  CMenu* menu = ContextMenu();
  if (menu == nullptr) return;
  m_ptContext = point;
  const int index = EffectAt(&point);
  menu->EnableMenuItem(kCmdDelete, MF_BYCOMMAND | (index < 0 ? MF_GRAYED : MF_ENABLED));
  if (m_nKind == kAudio) {
    BOOL params = FALSE;
    kv::ComPtr<IUnknown> effect;
    if (index >= 0 && m_pChain->GetEffect(index, reinterpret_cast<IUnknown**>(effect.AsOut())) && effect.Get()) {
      kv::ComPtr<IUnknown> info;
      params = SUCCEEDED(effect->QueryInterface(IID_IMediaParamInfo, info.AsOut())) && info.Get() != nullptr;
    }
    menu->EnableMenuItem(kCmdArm, MF_BYCOMMAND | (params ? MF_ENABLED : MF_GRAYED));
  }
  const int last = static_cast<int>(menu->GetMenuItemCount()) - 1;
  if (last >= 0 && menu->GetMenuItemID(last) == 0) menu->DeleteMenu(static_cast<UINT>(last), MF_BYPOSITION);
  PruneMenu(menu->GetSafeHmenu());
  POINT screen = point;
  if (m_pSite != nullptr && m_pSite->GetStripWindow() != nullptr) m_pSite->ClientToScreen(&screen);
  const UINT id = TrackMenu(menu, screen);
  if (id >= 56576 && id < 56831) {
    InsertFromMenu(id, CMidiPlugInManager::GetInstance(), menu);
  } else if (id >= 56832 && id < 57087) {
    InsertFromMenu(id, CAudioPlugInManager::GetInstance(), menu);
  } else if (id >= 56320 && id < 56575) {
    InsertFromMenu(id, CSynthPlugInManager::GetInstance(), menu);
  } else if (id == kCmdArm) {
    GUID container = GUID_NULL;
    if (m_pSite != nullptr) m_pSite->GetContainerGuid(&container);
    if (CPlugInManager* audio = CAudioPlugInManager::GetInstance(); audio != nullptr && m_pSite != nullptr) {
      audio->EditParamRecordArm(m_pDocument, container, m_pSite->GetStripIndex(), m_pChain, index);
    }
  } else if (id == kCmdDelete) {
    const int at = EffectAt(&m_ptContext);
    if (at >= 0) RemoveAt(at);
  }
}

void CTVFXChainControl::InsertFromMenu(UINT command, CPlugInManager* manager, CMenu* menu) {
  CPlugIn* plugIn = manager != nullptr ? manager->GetPlugInFromCommand(command) : nullptr;
  if (plugIn == nullptr) return;
  FxInsertInfo info;
  info.version = 2;
  info.clsid = plugIn->GetClsid();
  CString text;
  CCoolMenuManager::GetMenuItemText(menu->GetSafeHmenu(), command, FALSE, text);
  std::snprintf(info.name, sizeof(info.name), "%s", text.GetString());
  CString name = plugIn->GetFullName().c_str();
  if (plugIn->GetFullName() != plugIn->GetDescription()) name += (" " + plugIn->GetDescription()).c_str();
  if (InsertAtPoint(&info, &m_ptContext, name)) OpenProperties();
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

// ---- chain edits ----

BOOL CTVFXChainControl::InsertAtPoint(FxInsertInfo* info, const POINT* point, const CString& name) {
  if (m_pChain == nullptr || info == nullptr) return FALSE;
  CTransportEditGuard guard(SeqOf(m_pDocument));
  const int under = EffectAt(point);
  const int target = under >= 0 ? under : m_pChain->GetCount();
  m_nSelected = target;
  if (!kv::transport::Control().IsPlaying() && m_pDocument != nullptr) SetActiveHardwareDoc(m_pDocument);
  const HRESULT hr = m_pChain->Insert(target, info);
  if (SUCCEEDED(hr)) {
    if (m_nFirst < 0) m_nFirst = 0;
    if (m_nSelected < 0) m_nSelected = 0;
    FxInsertInfo stored = *info;
    m_pChain->GetEffectInfo(target, &stored);
    File(m_pDocument, new CFxPresenceUndo(m_pDocument, m_pChain, target, stored, {}, true, "Effekt einfügen"));
    if (m_pDocument != nullptr) {
      m_pDocument->SetModifiedFlag(TRUE);
      m_pDocument->NotifyViews(m_pView, kHintChains, static_cast<LONG>(-1));
    }
    if (m_pSite != nullptr) m_pSite->LayoutControls();
    if (m_pDocument != nullptr) m_pDocument->NotifyViews(nullptr, kHintOutput, static_cast<LONG>(-1));
    Layout();
    return TRUE;
  }
  if (m_nKind == kAudio) ReportAudError();
  m_nSelected = -1;
  CString text;
  if (hr == E_ACCESSDENIED) {
    text = Res(m_nKind == kMidi ? kIdsTooManyMidi : kIdsTooManyAudio);
  } else {
    text.Format(Res(kIdsInsertFailed), name.GetString());
  }
  if (CBaseApp* app = GetBaseApp()) app->ShowWarning(text, 0);
  return FALSE;
}

BOOL CTVFXChainControl::MoveToPoint(FxInsertInfo*, const POINT* point, IFxChain* source, int sourceIndex,
                                    const CString& name) {
  if (m_pChain == nullptr || source == nullptr) return FALSE;
  CTransportEditGuard guard(SeqOf(m_pDocument));
  if (!kv::transport::Control().IsPlaying() && m_pDocument != nullptr) SetActiveHardwareDoc(m_pDocument);
  const int under = EffectAt(point);
  const int count = m_pChain->GetCount();
  const int target = under >= 0 ? under : count;
  const bool same = source == m_pChain;
  BOOL moved = FALSE;
  if (source->Move(sourceIndex, m_pChain, target)) {
    moved = TRUE;
    const int at = MovedIndex(same, sourceIndex, target, count);
    if (m_nFirst < 0) m_nFirst = 0;
    if (same) m_nSelected = at;
    File(m_pDocument, new CFxMoveUndo(m_pDocument, source, sourceIndex, m_pChain, at));
    if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
    Broadcast();
  } else {
    if (m_nKind == kAudio) ReportAudError();
    CString text;
    text.Format(Res(kIdsInsertFailed), name.GetString());
    if (CBaseApp* app = GetBaseApp()) app->ShowWarning(text, 0);
  }
  Layout();
  return moved;
}

void CTVFXChainControl::RemoveAt(int index) {
  if (m_pChain == nullptr || index < 0 || index >= m_pChain->GetCount()) return;
  CTransportEditGuard guard(SeqOf(m_pDocument));
  if (!kv::transport::Control().IsPlaying() && m_pDocument != nullptr) SetActiveHardwareDoc(m_pDocument);
  kv::ComPtr<IUnknown> effect;
  m_pChain->GetEffect(index, reinterpret_cast<IUnknown**>(effect.AsOut()));
  FxInsertInfo info;
  m_pChain->GetEffectInfo(index, &info);
  std::vector<BYTE> settings = kv::trackview::SaveEffectSettings(m_pChain, index);
  if (!m_pChain->Remove(index)) {
    ReportAudError();
  } else {
    if (effect.Get() != nullptr) kv::plugins::CloseEffectProps(effect.Get());
    File(m_pDocument,
         new CFxPresenceUndo(m_pDocument, m_pChain, index, info, std::move(settings), false, "Effekt entfernen"));
    const int count = m_pChain->GetCount();
    m_nSelected = std::min(m_nSelected, count - 1);
    m_nFirst = std::min(m_nFirst, m_nSelected);
    if (m_nFirst < 0 && count > 0) m_nFirst = 0;
  }
  Broadcast();
  if (m_pSite != nullptr) m_pSite->LayoutControls();
  Layout();
  if (m_pSite != nullptr) {
    m_pSite->InvalidateStrip();
    m_pSite->SetDocumentModified();
  }
}

// ---- drag and drop ----

DROPEFFECT CTVFXChainControl::RunDragDrop(COleDataSource* source, DROPEFFECT allowed, const RECT* start) {
  return source->DoDragDrop(allowed, start);
}

void CTVFXChainControl::StartDrag(int index, BOOL copy) {
  FxDragRecord record{};
  if (m_pChain == nullptr || !m_pChain->GetEffectInfo(index, &record.info)) return;
  kv::trackview::CFxDragToken token(m_pChain);
  record.index = index;
  record.token = token.Token();
  HGLOBAL block = ::GlobalAlloc(GPTR, sizeof(record));
  if (block == nullptr) return;
  std::memcpy(::GlobalLock(block), &record, sizeof(record));
  ::GlobalUnlock(block);
  COleDataSource source;
  source.CacheGlobalData(kv::trackview::FxClipFormat(), block);
  m_rcDragSource = GetCellRect(index);
  m_bDroppedOnSelf = FALSE;
  RECT start = m_rcDragSource;
  if (m_pSite != nullptr && m_pSite->GetStripWindow() != nullptr) {
    POINT a{start.left, start.top}, b{start.right, start.bottom};
    m_pSite->ClientToScreen(&a);
    m_pSite->ClientToScreen(&b);
    start = RECT{a.x, a.y, b.x, b.y};
  }
  const DROPEFFECT result = RunDragDrop(&source, copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE, &start);
  if ((result & DROPEFFECT_MOVE) != 0 && !m_bDroppedOnSelf) {
    m_nSelected = -1;
    Broadcast();
    Layout();
  }
  m_rcDragSource = RECT{0, 0, 0, 0};
  source.Empty();
  m_bTracking = FALSE;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

BOOL CTVFXChainControl::CanAcceptData(const POINT*, COleDataObject* data) {
  FxDragRecord record{};
  IFxChain* source = nullptr;
  if (!kv::trackview::ReadFxDragData(data, &record, &source)) return FALSE;
  kv::ComPtr<IUnknown> effect;
  if (!source->GetEffect(record.index, reinterpret_cast<IUnknown**>(effect.AsOut())) || effect.Get() == nullptr) {
    return FALSE;
  }
  kv::ComPtr<IUnknown> kind;
  const IID& wanted = m_nKind == kMidi ? IID_IMvxEventFilter : IID_IBaseFilter;
  return SUCCEEDED(effect->QueryInterface(wanted, kind.AsOut())) && kind.Get() != nullptr ? TRUE : FALSE;
}

BOOL CTVFXChainControl::CanDropAt(const POINT* point, COleDataObject* data) {
  return InRect(m_rect, point) && CanAcceptData(point, data) ? TRUE : FALSE;
}

BOOL CTVFXChainControl::OnDropData(const POINT* point, COleDataObject* data, DROPEFFECT effect) {
  if (!InRect(m_rect, point) || data == nullptr || !data->IsDataAvailable(kv::trackview::FxClipFormat())) return FALSE;
  m_bDroppedOnSelf = FALSE;
  if (InRect(m_rcDragSource, point)) {
    m_bDroppedOnSelf = TRUE;
    return FALSE;
  }
  FxDragRecord record{};
  IFxChain* source = nullptr;
  if (!kv::trackview::ReadFxDragData(data, &record, &source) || !CanAcceptData(point, data)) return FALSE;
  const CString name = GetEffectName(source, record.index);
  if ((effect & DROPEFFECT_COPY) != 0) {
    // The settings are taken before the insert, which may shift the source within this chain.
    const std::vector<BYTE> settings = kv::trackview::SaveEffectSettings(source, record.index);
    CoCreateGuid(&record.info.instance);
    if (!InsertAtPoint(&record.info, point, name)) return FALSE;
    kv::trackview::LoadEffectSettings(m_pChain, m_nSelected, settings);
    if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
    OpenProperties();
    return TRUE;
  }
  if (!MoveToPoint(&record.info, point, source, record.index, name)) {
    m_bDroppedOnSelf = TRUE;
    return FALSE;
  }
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return TRUE;
}
