#include "edit/audio/fxprops/effectpropsview.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "base/kvcomptr.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/paramgroups.h"
#include "edit/plugins/propertypages.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/reg_util.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaparams.h"
#include "platform/ui/app.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kIdsPresets = 17268;
constexpr UINT kIdsSave = 17187;
constexpr UINT kIdsDelete = 17188;
constexpr UINT kIdsReset = 18092;
constexpr UINT kIdsTrack = 17237;
constexpr UINT kIdsArmed = 17349;
constexpr UINT kIdsName = 18185;
constexpr int kButton = 20;

KV_GUID(kTrackContainer, 0xB7BDD963, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kAuxContainer, 0xB7BDD964, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kMainContainer, 0xB7BDD965, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsPresets, "Einstellungen:"}, {kIdsSave, "Speichern"},   {kIdsDelete, "Löschen"},
        {kIdsReset, "Rücksetzen und Abbrechen"}, {kIdsTrack, "Spur %d"}, {kIdsArmed, " [Bereit] - "},
        {kIdsName, "Effekt-Eigenschaften"}, {17189, "Vorhandene Einstellung überschreiben?"}};
    for (const StringTableEntry& entry : kStrings) {
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
  });
}

std::string Text(UINT id) {
  RegisterStrings();
  return kv::FindStringResource(nullptr, id).value_or("");
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return false;
  KVComPtr<IUnknown> x, y;
  IUnknown* raw = nullptr;
  if (SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&raw)))) x.Attach(raw);
  raw = nullptr;
  if (SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&raw)))) y.Attach(raw);
  return x.Get() != nullptr && x.Get() == y.Get();
}

// The folder of the page server's registered library, cut at its last separator.
std::u16string HelpFolder(const CLSID& page) {
  std::string path;
  if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(page) + "\\InprocServer32", nullptr, &path) !=
      ERROR_SUCCESS) {
    return {};
  }
  const std::size_t cut = path.find_last_of("\\/");
  return kv::Utf8ToUtf16(cut == std::string::npos ? std::string() : path.substr(0, cut));
}

const GUID& ContainerOf(int kind) {
  return kind == kInsertAux ? kAuxContainer : kind == kInsertMain ? kMainContainer : kTrackContainer;
}

// The tracks' inserts through their strips; buses are the audio engine's.
class TrackChains final : public IEffectChains {
 public:
  IFxChain* FindChain(CKorvantaDoc* document, int kind, int number) override {
    CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
    if (seq == nullptr || kind != kInsertTrack) return nullptr;
    CTrack* track = seq->GetTrack(number);
    if (track == nullptr) return nullptr;
    IFxInsert* insert = nullptr;
    IFxChain* chain = nullptr;
    if (!track->GetStrip().GetFxInsert(&insert, &chain, 0, nullptr)) return nullptr;
    if (insert != nullptr) insert->Release();
    return chain;
  }
  std::vector<int> ChainNumbers(CKorvantaDoc* document, int kind) override {
    std::vector<int> out;
    CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
    if (seq == nullptr || kind != kInsertTrack) return out;
    auto* tracks = seq->GetChildren();
    for (int i = 0; i < tracks->GetCount(); ++i) out.push_back(tracks->GetItem(i)->GetId());
    return out;
  }
  std::string Location(CKorvantaDoc* document, int kind, int number) override {
    CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
    CTrack* track = seq != nullptr && kind == kInsertTrack ? seq->GetTrack(number) : nullptr;
    if (track == nullptr) return {};
    const char* name = track->GetName();
    CString text;
    if (name != nullptr && *name != 0) {
      text.Format("%d: %s", number + 1, name);
    } else {
      text.Format(Text(kIdsTrack).c_str(), number + 1);
    }
    return text.GetString();
  }
};

TrackChains g_trackChains;
IEffectChains* g_chains = nullptr;

}  // namespace

void InstallEffectChains(IEffectChains* chains) { g_chains = chains; }
IEffectChains& EffectChains() { return g_chains != nullptr ? *g_chains : g_trackChains; }

POINT& EffectPropsLastPosition::Get() {
  static POINT position{-1, -1};
  return position;
}
void EffectPropsLastPosition::Reset() { Get() = POINT{-1, -1}; }

BOOL QueryAutomationState(IParamConnectionGroups* groups, const GUID& containerKind, int number, IFxChain* chain,
                          int insert) {
  if (groups == nullptr || chain == nullptr) return FALSE;
  IUnknown* raw = nullptr;
  if (!chain->GetEffect(insert, &raw) || raw == nullptr) return FALSE;
  KVComPtr<IUnknown> effect;
  effect.Attach(raw);
  FxInsertInfo info{};
  if (!chain->GetEffectInfo(insert, &info)) return FALSE;
  IMediaParamInfo* params = nullptr;
  if (FAILED(effect->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&params))) || params == nullptr) {
    return FALSE;
  }
  DWORD count = 0;
  params->GetParamCount(&count);
  BOOL armed = FALSE;
  for (DWORD p = 0; p < count && !armed; ++p) {
    if (IParamConnectionGroup* group = kv::plugins::FindParamGroup(groups, containerKind, number, info, p)) {
      armed = group->IsRecordEnabled() == S_OK ? TRUE : FALSE;
      group->Release();
    }
  }
  params->Release();
  return armed;
}

// ---- factory ------------------------------------------------------------------------------------

CEffectPropsViewFactory& CEffectPropsViewFactory::GetInstance() {
  static CEffectPropsViewFactory factory;
  return factory;
}

const CRuntimeClass* CEffectPropsViewFactory::GetFrameClass(const GUID* frameKind) {
  if (frameKind != nullptr && *frameKind == GUID_MDIChildFrame) return RUNTIME_CLASS(CEffectPropsViewDockedFrame);
  return RUNTIME_CLASS(CEffectPropsViewFloatingFrame);
}
const CRuntimeClass* CEffectPropsViewFactory::GetViewClass() { return RUNTIME_CLASS(CEffectPropsView); }

BOOL CEffectPropsViewFactory::MatchesClassID(const GUID* classId, DWORD size) {
  return classId != nullptr && *classId == CLSID_EffectPropsView && size == sizeof(EffectPropsViewRecord) ? TRUE : FALSE;
}

CEffectPropsView* CEffectPropsViewFactory::FindView(IUnknown* effect) {
  CEffectPropsView* view = nullptr;
  return effect != nullptr && m_map.Lookup(effect, &view) ? view : nullptr;
}

CFrameWnd* CEffectPropsViewFactory::ShowEffectProps(CBaseDocument* document, IUnknown* effect, const FxInsertInfo& info,
                                                    int kind) {
  if (effect == nullptr) return nullptr;
  if (CEffectPropsView* open = FindView(effect)) {
    effect->Release();
    CFrameWnd* frame = open->GetParentFrame();
    if (frame != nullptr) {
      frame->ShowWindow(SW_RESTORE);
      frame->ActivateFrame();
      ::SetActiveWindow(frame->m_hWnd);
    }
    return frame;
  }
  CFrameWnd* frame = nullptr;
  if (document != nullptr && document->GetDocTemplate() != nullptr) {
    CBaseAppView* made = CreateView(document, nullptr);
    frame = dynamic_cast<CEffectPropsViewFloatingFrame*>(made);
  } else {
    auto* floating = new CEffectPropsViewFloatingFrame();
    CCreateContext context;
    context.m_pNewViewClass = const_cast<CRuntimeClass*>(GetViewClass());
    // A frame that failed to load has deleted itself.
    if (floating->LoadFrame(0, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, AfxGetMainWnd(), &context)) frame = floating;
  }
  auto* part = dynamic_cast<CEffectPropsFrame*>(frame);
  CEffectPropsView* view = part != nullptr ? part->m_pView : nullptr;
  if (view == nullptr && frame != nullptr) view = dynamic_cast<CEffectPropsView*>(frame->GetActiveView());
  if (view != nullptr) {
    part->m_pView = view;
    if (auto* project = dynamic_cast<CKorvantaDoc*>(document)) view->SetProjectDocument(project);
  }
  const BOOL ok = view != nullptr && view->Initialize(effect, info, kind);
  effect->Release();
  if (!ok) {
    if (frame != nullptr) frame->DestroyWindow();
    return nullptr;
  }
  frame->ShowWindow(SW_SHOW);
  return frame;
}

void CEffectPropsViewFactory::CloseEffectProps(IUnknown* effect) {
  CEffectPropsView* view = FindView(effect);
  if (view == nullptr) return;
  if (CFrameWnd* frame = view->GetParentFrame()) frame->PostMessage(WM_CLOSE);
}

void InstallEffectPropsServices() {
  kv::plugins::InstallEffectPropsCloser([](IUnknown* effect) { CEffectPropsViewFactory::GetInstance().CloseEffectProps(effect); });
}

// ---- frames ---------------------------------------------------------------------------------------

void CEffectPropsFrame::GetTitle(CString& title) {
  if (m_pView != nullptr) title = m_pView->BuildTitle().c_str();
}

BOOL CEffectPropsFrame::SaveViewData(CFile* file, BOOL) { return m_pView != nullptr ? m_pView->SaveViewData(file) : FALSE; }

BOOL CEffectPropsFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  return m_pView != nullptr ? m_pView->RestoreViewData(file, classId, size) : FALSE;
}

IMPLEMENT_DYNCREATE(CEffectPropsViewFloatingFrame, CFloatingFrame)

CEffectPropsViewFloatingFrame::CEffectPropsViewFloatingFrame() : CFloatingFrame(&CEffectPropsViewFactory::GetInstance()) {}

BOOL CEffectPropsViewFloatingFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFloatingFrame::PreCreateWindow(cs)) return FALSE;
  cs.dwExStyle &= ~(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
  if (cs.lpszName == nullptr || *cs.lpszName == 0) {
    static const std::string name = Text(kIdsName);
    cs.lpszName = name.c_str();
  }
  return TRUE;
}

void CEffectPropsViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  MoveEffectPropsView(this, this, TRUE, MapFrameRectToMDIClient(rect));
}

IMPLEMENT_DYNCREATE(CEffectPropsViewDockedFrame, CChildFrame)

BOOL CEffectPropsViewDockedFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
  cs.dwExStyle &= ~(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
  return TRUE;
}

void CEffectPropsViewDockedFrame::OnFloatRequest(const RECT& rect) { MoveEffectPropsView(this, this, FALSE, rect); }

CFrameWnd* MoveEffectPropsView(CFrameWnd* from, CEffectPropsFrame* fromPart, BOOL docked, const RECT& rect) {
  CEffectPropsView* view = fromPart != nullptr ? fromPart->m_pView : nullptr;
  if (from == nullptr || view == nullptr || view->m_hWnd == nullptr) return nullptr;
  CFrameWnd* fresh = nullptr;
  CEffectPropsFrame* part = nullptr;
  BOOL made = FALSE;
  if (docked) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (main == nullptr) return nullptr;
    auto* frame = new CEffectPropsViewDockedFrame();
    made = frame->LoadFrame(0, WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, main, nullptr);
    fresh = frame;
    part = frame;
  } else {
    auto* frame = new CEffectPropsViewFloatingFrame();
    made = frame->LoadFrame(0, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, AfxGetMainWnd(), nullptr);
    fresh = frame;
    part = frame;
  }
  // A frame that failed to load has deleted itself.
  if (!made) return nullptr;
  RECT now{};
  view->GetWindowRect(&now);
  from->SetActiveView(nullptr, FALSE);
  fromPart->m_pView = nullptr;
  view->SetParent(fresh);
  part->m_pView = view;
  fresh->SetActiveView(view, FALSE);
  RECT frameNow{};
  from->GetWindowRect(&frameNow);
  fresh->SetWindowPos(nullptr, rect.left, rect.top, frameNow.right - frameNow.left, frameNow.bottom - frameNow.top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
  fresh->RecalcLayout();
  fresh->ShowWindow(SW_SHOW);
  view->UpdateTitle();
  from->DestroyWindow();
  return fresh;
}

// ---- view ---------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CEffectPropsView, CView)

CEffectPropsView::CEffectPropsView() { RegisterStrings(); }

CEffectPropsView::~CEffectPropsView() {
  if (m_bResetOnClose) RestoreInitialState();
  if (m_pInitialState != nullptr) m_pInitialState->Release();
  m_pPresets.reset();
  FreePages();
  CEffectPropsViewFactory& factory = CEffectPropsViewFactory::GetInstance();
  CEffectPropsView* entry = nullptr;
  if (m_pEffect != nullptr && factory.m_map.Lookup(m_pEffect, &entry) && entry == this) factory.m_map.RemoveKey(m_pEffect);
  if (m_pCounter != nullptr) m_pCounter->Release();
  if (m_pEffect != nullptr) m_pEffect->Release();
}

IPropertyPage* CEffectPropsView::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].page : nullptr;
}

CFrameWnd* CEffectPropsView::Frame() { return GetParentFrame(); }

BOOL CEffectPropsView::CreatePages() {
  ISpecifyPropertyPages* specify = nullptr;
  const bool listed = SUCCEEDED(m_pEffect->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) &&
                      specify != nullptr && SUCCEEDED(specify->GetPages(&m_clsids));
  if (specify != nullptr) specify->Release();
  if (!listed || !kv::plugins::CreatePropertyPages(m_clsids, this, m_pEffect, &m_pages)) {
    FreePages();
    return FALSE;
  }
  for (ULONG i = 0; i < m_clsids.cElems; ++i) m_helpFolders.push_back(HelpFolder(m_clsids.pElems[i]));
  return TRUE;
}

void CEffectPropsView::FreePages() {
  kv::plugins::ReleasePropertyPages(&m_pages);
  m_helpFolders.clear();
  if (m_clsids.pElems != nullptr) CoTaskMemFree(m_clsids.pElems);
  m_clsids = CAUUID{0, nullptr};
  if (m_pPersist != nullptr) m_pPersist->Release();
  m_pPersist = nullptr;
}

BOOL CEffectPropsView::Initialize(IUnknown* effect, const FxInsertInfo& info, int kind) {
  if (effect == nullptr || m_pEffect != nullptr || m_hWnd == nullptr) return FALSE;
  if (m_pDocument == nullptr) m_pDocument = dynamic_cast<CKorvantaDoc*>(GetDocument());
  m_pEffect = effect;
  m_pEffect->AddRef();
  m_nKind = kind;
  m_info = info;
  CEffectPropsViewFactory::GetInstance().m_map.SetAt(m_pEffect, this);
  m_pEffect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_pPersist));
  if (!CreatePages()) return FALSE;

  HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  m_tabs.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, CRect(0, 0, 10, 10), this, kTabsId);
  m_tabs.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font));
  if (GetPageCount() > 1) {
    for (int i = 0; i < GetPageCount(); ++i) {
      const PROPPAGEINFO& page = m_pages[static_cast<size_t>(i)].info;
      const std::string title =
          page.pszTitle != nullptr ? kv::Utf16ToUtf8(std::u16string_view(page.pszTitle, kv::OleStrLen(page.pszTitle))) : "";
      m_tabs.InsertItem(i, title.c_str());
    }
  }
  if (m_pPersist != nullptr) {
    m_label.Create(Text(kIdsPresets).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(0, 0, 10, 10), this);
    m_presetCombo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL,
                         CRect(0, 0, 10, 200), this, kPresetComboId);
    m_save.Create(Text(kIdsSave).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(0, 0, kButton, kButton), this,
                  kSaveId);
    m_delete.Create(Text(kIdsDelete).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                    CRect(0, 0, kButton, kButton), this, kDeleteId);
    m_reset.Create(Text(kIdsReset).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(0, 0, kButton, kButton),
                   this, kResetId);
    for (CWnd* control : {static_cast<CWnd*>(&m_label), static_cast<CWnd*>(&m_presetCombo), static_cast<CWnd*>(&m_save),
                          static_cast<CWnd*>(&m_delete), static_cast<CWnd*>(&m_reset)}) {
      control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font));
    }
    m_pPresets = std::make_unique<CPresetComboHandler>(m_presetCombo.m_hWnd, m_info.clsid, this, m_pPersist, m_pEffect);
    if (m_tips.Create(this)) {
      m_tips.AddToolWnd(&m_save, Text(kIdsSave).c_str());
      m_tips.AddToolWnd(&m_delete, Text(kIdsDelete).c_str());
      m_tips.AddToolWnd(&m_reset, Text(kIdsReset).c_str());
    }
  }
  Layout();
  ActivatePage(0);
  Invalidate();
  UpdateTitle();
  if (SUCCEEDED(m_pEffect->QueryInterface(IID_IEffectChangeCounter, reinterpret_cast<void**>(&m_pCounter))) &&
      m_pCounter != nullptr) {
    m_pCounter->GetChangeCount(&m_nLastCount);
  }
  SaveInitialState();
  m_bInitialized = TRUE;
  return TRUE;
}

void CEffectPropsView::Layout() {
  const DialogFontMetrics& metrics = GetDialogFontMetrics();
  const int average = metrics.averageCharWidth;
  const int line = metrics.lineHeight;
  SIZE area{0, 0};
  for (const kv::plugins::PropertyPage& entry : m_pages) {
    area.cx = std::max(area.cx, entry.info.size.cx);
    area.cy = std::max(area.cy, entry.info.size.cy);
  }
  const int minimum = m_pPersist != nullptr
                          ? (static_cast<int>(kv::Utf8ToUtf16(Text(kIdsPresets)).size()) + 31) * average + 106
                          : 32 * average + 100;
  area.cx = std::max<LONG>(area.cx, minimum);
  const int top = m_pPersist != nullptr ? 2 * line : 0;
  RECT outer{0, top, area.cx, top + area.cy};
  m_tabs.AdjustRect(TRUE, &outer);
  ::OffsetRect(&outer, -outer.left, top - outer.top);
  m_tabs.MoveWindow(&outer);
  RECT display{0, 0, outer.right - outer.left, outer.bottom - outer.top};
  m_tabs.AdjustRect(FALSE, &display);
  ::OffsetRect(&display, outer.left, outer.top);
  m_display = display;
  m_wanted = SIZE{outer.right, outer.bottom};
  if (m_pPersist != nullptr) {
    const int labelWidth = (static_cast<int>(kv::Utf8ToUtf16(Text(kIdsPresets)).size()) + 1) * average;
    const int rowY = (2 * line - kButton) / 2;
    m_label.MoveWindow(0, rowY + 3, labelWidth, line);
    const int comboWidth = 30 * average;
    m_presetCombo.MoveWindow(labelWidth, rowY, comboWidth, 200);
    m_save.MoveWindow(labelWidth + comboWidth + 2, rowY, kButton, kButton);
    m_delete.MoveWindow(labelWidth + comboWidth + 4 + kButton, rowY, kButton, kButton);
    m_reset.MoveWindow(static_cast<int>(outer.right) - kButton, rowY, kButton, kButton);
  }
  CFrameWnd* frame = Frame();
  if (frame == nullptr || frame == static_cast<CWnd*>(this)) return;
  MoveWindow(0, 0, m_wanted.cx, m_wanted.cy);
  const int cx = m_wanted.cx + 2 * ::GetSystemMetrics(SM_CXFRAME);
  const int cy = m_wanted.cy + 2 * ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYCAPTION);
  POINT& last = EffectPropsLastPosition::Get();
  if (last.x == -1 && last.y == -1) {
    RECT client{0, 0, 0, 0};
    if (CWnd* main = AfxGetMainWnd()) {
      main->GetClientRect(&client);
      main->ClientToScreen(&client);
    }
    last = POINT{client.left, client.top};
  }
  frame->SetWindowPos(nullptr, last.x, last.y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CEffectPropsView::ActivatePage(int index) {
  IPropertyPage* page = GetPage(index);
  if (page == nullptr) return;
  if (SUCCEEDED(page->Activate(m_hWnd, &m_display, FALSE))) {
    // The page's window came after the tabs, which lie over its area: beneath it, the tabs would
    // take the clicks meant for the page's controls.
    ::SetWindowPos(m_tabs.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_nActive = index;
    page->Show(SW_SHOW);
    if (m_pPresets != nullptr) m_pPresets->SetPageIndex(index);
  }
  if (m_tabs.GetItemCount() > 0) m_tabs.SetCurSel(index);
}

void CEffectPropsView::OnTabChange() {
  const int index = m_tabs.GetCurSel();
  if (index == m_nActive || index < 0 || index >= GetPageCount()) return;
  IPropertyPage* current = GetPage(m_nActive);
  if (current != nullptr && current->Deactivate() != S_OK) {
    m_tabs.SetCurSel(m_nActive);
    return;
  }
  ActivatePage(index);
}

void CEffectPropsView::SaveInitialState() {
  if (m_pPersist == nullptr) return;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return;
  if (FAILED(m_pPersist->Save(stream, TRUE))) {
    stream->Release();
    return;
  }
  m_pInitialState = stream;
}

void CEffectPropsView::RestoreInitialState() {
  if (m_pInitialState == nullptr || m_pEffect == nullptr) return;
  IPersistStream* persist = m_pPersist;
  if (persist == nullptr) m_pEffect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  LARGE_INTEGER zero{};
  m_pInitialState->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (persist != nullptr) persist->Load(m_pInitialState);
  if (persist != nullptr && persist != m_pPersist) persist->Release();
  m_pInitialState->Release();
  m_pInitialState = nullptr;
}

BOOL CEffectPropsView::FindInsert(int* number, int* insert) {
  if (m_pEffect == nullptr || m_nKind == kInsertUnsaved) return FALSE;
  IEffectChains& chains = EffectChains();
  for (int n : chains.ChainNumbers(m_pDocument, m_nKind)) {
    IFxChain* chain = chains.FindChain(m_pDocument, m_nKind, n);
    if (chain == nullptr) continue;
    for (int i = 0; i < chain->GetCount(); ++i) {
      IUnknown* effect = nullptr;
      if (!chain->GetEffect(i, &effect) || effect == nullptr) continue;
      const bool same = SameObject(effect, m_pEffect);
      effect->Release();
      if (same) {
        *number = n;
        *insert = i;
        return TRUE;
      }
    }
  }
  return FALSE;
}

std::string CEffectPropsView::BuildTitle() {
  std::string title(m_info.name, strnlen(m_info.name, sizeof m_info.name));
  int number = -1, insert = -1;
  BOOL armed = FALSE;
  if (FindInsert(&number, &insert)) {
    CString numbered;
    numbered.Format("%d-%s", insert + 1, title.c_str());
    title = numbered.GetString();
    const std::string location = EffectChains().Location(m_pDocument, m_nKind, number);
    if (!location.empty()) title += " [" + location + "]";
    KVComPtr<IParamConnectionGroups> groups;
    groups.Attach(EffectChains().ParameterGroups(m_pDocument));
    armed = QueryAutomationState(groups.Get(), ContainerOf(m_nKind), number,
                                 EffectChains().FindChain(m_pDocument, m_nKind, number), insert);
  }
  title += armed ? Text(kIdsArmed) : std::string(" - ");
  if (m_pDocument != nullptr) title += m_pDocument->GetTitle().GetString();
  return title;
}

void CEffectPropsView::UpdateTitle() {
  CFrameWnd* frame = Frame();
  if (frame != nullptr && frame != static_cast<CWnd*>(this)) frame->SetWindowText(BuildTitle().c_str());
}

void CEffectPropsView::OnUpdate(CView*, LPARAM hint, CObject*) {
  if (hint == kHintTitle) UpdateTitle();
}

BOOL CEffectPropsView::SaveViewData(CFile* file) {
  if (m_nKind == kInsertUnsaved || file == nullptr) return TRUE;
  EffectPropsViewRecord record{};
  record.placement.length = sizeof record.placement;
  if (CFrameWnd* frame = Frame()) ::GetWindowPlacement(frame->m_hWnd, &record.placement);
  if (record.placement.showCmd == SW_SHOWMINIMIZED || record.placement.showCmd == SW_SHOWMAXIMIZED ||
      record.placement.showCmd == SW_MINIMIZE || record.placement.showCmd == SW_MAXIMIZE) {
    record.placement.showCmd = SW_SHOWNORMAL;
  }
  record.clsid = m_info.clsid;
  record.kind = m_nKind;
  int number = -1, insert = -1;
  FindInsert(&number, &insert);
  record.number = number;
  record.insert = insert;
  try {
    file->Write(&record, sizeof record);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL CEffectPropsView::RestoreViewData(CFile* file, const GUID* classId, DWORD size) {
  auto close = [this] {
    if (CFrameWnd* frame = Frame()) frame->PostMessage(WM_CLOSE);
    return FALSE;
  };
  if (file == nullptr || !CEffectPropsViewFactory::GetInstance().MatchesClassID(classId, size)) return close();
  EffectPropsViewRecord record{};
  UINT read = 0;
  try {
    read = file->Read(&record, sizeof record);
  } catch (...) {
    return close();
  }
  if (read != sizeof record || record.kind < kInsertTrack || record.kind > kInsertMain) return close();
  // A window the project's arrangement made knows only its document.
  if (m_pDocument == nullptr) m_pDocument = dynamic_cast<CKorvantaDoc*>(GetDocument());
  IFxChain* chain = EffectChains().FindChain(m_pDocument, record.kind, record.number);
  if (chain == nullptr || record.insert < 0 || record.insert >= chain->GetCount()) return close();
  FxInsertInfo info{};
  IUnknown* effect = nullptr;
  if (!chain->GetEffectInfo(record.insert, &info) || info.clsid != record.clsid || !chain->GetEffect(record.insert, &effect) ||
      effect == nullptr) {
    return close();
  }
  const BOOL ok = Initialize(effect, info, record.kind);
  effect->Release();
  if (!ok) return close();
  if (CFrameWnd* frame = Frame(); frame != nullptr && frame != static_cast<CWnd*>(this)) {
    // A placement off the screen is fitted into the main window.
    WINDOWPLACEMENT placement = record.placement;
    placement.length = sizeof placement;
    RECT area{0, 0, 0, 0};
    if (CWnd* main = AfxGetMainWnd()) {
      main->GetWindowRect(&area);
    } else {
      ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT& at = placement.rcNormalPosition;
    const int w = std::max<LONG>(at.right - at.left, 1), h = std::max<LONG>(at.bottom - at.top, 1);
    RECT meet{};
    if (!::IntersectRect(&meet, &at, &area)) {
      at = RECT{area.left, area.top, area.left + w, area.top + h};
    }
    ::SetWindowPlacement(frame->m_hWnd, &placement);
    frame->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// ---- the site and the preset sink -------------------------------------------------------------

HRESULT CEffectPropsView::QueryInterface(REFIID iid, void** ppv) {
  return kv::plugins::SiteQueryInterface(this, iid, ppv);
}

HRESULT CEffectPropsView::OnStatusChange(DWORD flags) {
  if ((flags & PROPPAGESTATUS_DIRTY) != 0 && m_hWnd != nullptr) PostMessage(kPageStatusMessage);
  return S_OK;
}

HRESULT CEffectPropsView::GetLocaleID(DWORD* locale) { return kv::plugins::SiteLocale(locale, E_POINTER); }

HRESULT CEffectPropsView::GetPageContainer(IUnknown** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOTIMPL;
}

HRESULT CEffectPropsView::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

void CEffectPropsView::AdviseNewPreset() {
  IPropertyPage* page = GetPage(m_nActive);
  if (page == nullptr) return;
  IUnknown* objects[] = {m_pEffect};
  page->SetObjects(1, objects);
}

void CEffectPropsView::OnPageStatusChange() {
  if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
  if (m_pPresets != nullptr && !m_pPresets->IsLoading()) m_pPresets->ForgetLastPreset();
  if (m_pCounter == nullptr) return;
  LONG count = m_nLastCount;
  if (FAILED(m_pCounter->GetChangeCount(&count)) || count == m_nLastCount) return;
  LONG track = -1;
  if (m_nKind == kInsertTrack) {
    int number = -1, insert = -1;
    if (!FindInsert(&number, &insert)) return;
    track = number;
  }
  m_nLastCount = count;
  if (m_pDocument != nullptr) m_pDocument->NotifyViews(nullptr, kHintEffectChanged, track);
}

// ---- messages -----------------------------------------------------------------------------------

void CEffectPropsView::OnDestroyView() {
  if (IPropertyPage* page = GetPage(m_nActive)) {
    if (!m_bResetOnClose) page->Apply();
    page->Deactivate();
  }
  if (CFrameWnd* frame = Frame(); frame != nullptr && frame != static_cast<CWnd*>(this) && !frame->IsIconic() &&
                                   !frame->IsZoomed()) {
    RECT r;
    frame->GetWindowRect(&r);
    EffectPropsLastPosition::Get() = POINT{r.left, r.top};
  }
  CEffectPropsViewFactory& factory = CEffectPropsViewFactory::GetInstance();
  CEffectPropsView* entry = nullptr;
  if (m_pEffect != nullptr && factory.m_map.Lookup(m_pEffect, &entry) && entry == this) factory.m_map.RemoveKey(m_pEffect);
}

LRESULT CEffectPropsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const LRESULT result = CView::WindowProc(message, wParam, lParam);
      if (auto* frame = dynamic_cast<CEffectPropsFrame*>(GetParentFrame())) frame->m_pView = this;
      return result;
    }
    case WM_DESTROY:
      OnDestroyView();
      break;
    case WM_SETFOCUS: {
      const LRESULT result = CView::WindowProc(message, wParam, lParam);
      if (IPropertyPage* page = GetPage(m_nActive)) page->Show(SW_SHOW);
      return result;
    }
    case WM_SHOWWINDOW:
      if (IPropertyPage* page = GetPage(m_nActive)) page->Show(wParam ? SW_SHOW : SW_HIDE);
      break;
    case WM_HELP:
      if (m_nActive >= 0 && m_nActive < GetPageCount()) {
        const std::u16string& folder = m_helpFolders[static_cast<size_t>(m_nActive)];
        if (m_pages[static_cast<size_t>(m_nActive)].page->Help(reinterpret_cast<LPCOLESTR>(folder.c_str())) != E_NOTIMPL) {
          return TRUE;
        }
      }
      break;
    case kPageStatusMessage:
      OnPageStatusChange();
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item == nullptr || (item->CtlID != kSaveId && item->CtlID != kDeleteId && item->CtlID != kResetId)) break;
      ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
      ::DrawEdge(item->hDC, const_cast<RECT*>(&item->rcItem), (item->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED,
                 BF_RECT);
      if (item->itemState & ODS_FOCUS) {
        RECT focus = item->rcItem;
        ::InflateRect(&focus, -1, -1);
        ::DrawFocusRect(item->hDC, &focus);
      }
      return TRUE;
    }
    default:
      break;
  }
  return CView::WindowProc(message, wParam, lParam);
}

BOOL CEffectPropsView::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return CView::PreTranslateMessage(msg);
  if ((msg->wParam == VK_TAB || msg->wParam == VK_F4) && ::GetKeyState(VK_CONTROL) < 0) return FALSE;
  if (IPropertyPage* page = GetPage(m_nActive); page != nullptr && page->TranslateAccelerator(msg) == S_OK) return TRUE;
  return ::IsDialogMessageA(m_hWnd, msg);
}

BOOL CEffectPropsView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  switch (id) {
    case kPresetComboId:
      if (code == CBN_SELCHANGE && m_pPresets != nullptr) {
        m_pPresets->LoadPreset();
        if (m_pDocument != nullptr) m_pDocument->SetModifiedFlag(TRUE);
      }
      return TRUE;
    case kSaveId:
      if (code == BN_CLICKED && m_pPresets != nullptr) {
        IPropertyPage* page = GetPage(m_nActive);
        if (page != nullptr && page->Apply() == S_OK) m_pPresets->SavePreset();
      }
      return TRUE;
    case kDeleteId:
      if (code == BN_CLICKED && m_pPresets != nullptr) m_pPresets->DeletePreset();
      return TRUE;
    case kResetId:
      if (code == BN_CLICKED) {
        m_bResetOnClose = TRUE;
        if (CFrameWnd* frame = Frame()) frame->PostMessage(WM_CLOSE);
      }
      return TRUE;
    default:
      return CView::OnCommand(wParam, lParam);
  }
}

BOOL CEffectPropsView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && header->idFrom == static_cast<UINT_PTR>(kTabsId) && header->code == TCN_SELCHANGE) {
    OnTabChange();
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CView::OnNotify(wParam, lParam, result);
}
