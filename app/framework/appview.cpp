#include "app/framework/appview.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/framework/appframe.h"
#include "app/framework/basedoc.h"
#include "app/framework/recordio.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "platform/com/guid.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/app.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/mdi.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* kViewDataKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data";
constexpr const char* kWindowBag = "WindowInstanceData";

CSet<CBaseAppView*>& AppViews() {
  static auto* views = new CSet<CBaseAppView*>(16, 0, FALSE);
  return *views;
}

CBaseAppView* g_focusView = nullptr;

CMDIFrameWnd* MainMDIFrame() { return dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); }

HWND MDIClient() {
  CMDIFrameWnd* main = MainMDIFrame();
  return main != nullptr ? main->m_hWndMDIClient : nullptr;
}

bool IsLive(CBaseAppView* view) { return AppViews().Contains(view) != 0; }

bool IsFrameKind(const GUID& kind) { return kind == GUID_MDIChildFrame || kind == GUID_FloatingFrame; }

CView* FindViewBelow(HWND parent) {
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(child))) return view;
    if (CView* deeper = FindViewBelow(child)) return deeper;
  }
  return nullptr;
}

bool RectInside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Intersects(const RECT& a, const RECT& b) {
  RECT i;
  return ::IntersectRect(&i, &a, &b) != FALSE;
}

// Moves to `position` and reports whether the file is there.
bool SeekTo(CFile* file, ULONGLONG position) {
  return file->Seek(static_cast<LONGLONG>(position), CFile::begin) == position;
}

// Steps over a frame record that follows view data nobody reads; nothing when none follows.
bool SkipFrameRecord(CFile* file) {
  const ULONGLONG start = file->GetPosition();
  if (kv::rec::Remaining(file) < 16) return true;
  const GUID tag = kv::rec::ReadGuid(file);
  if (tag == GUID_DockingFrameRecord) {
    SeekTo(file, start);
    CDummyDockingFrame dummy;
    return dummy.LoadFrameData(file) != FALSE;
  }
  if (tag == GUID_MDIFrameRecord) {
    if (kv::rec::Remaining(file) < 8) return false;
    return SeekTo(file, start + 24);
  }
  if (tag == GUID_OlderMDIFrameRecord) return false;
  return SeekTo(file, start);
}

BOOL WriteViewInstanceRecord(CBaseAppView* view, CFile* file) {
  CBaseAppViewFactory* factory = view->GetFactory();
  CBaseAppFrame* frame = view->GetFrame();
  if (factory == nullptr) return TRUE;  // nothing could read it back
  const ULONGLONG start = file->GetPosition();
  try {
    kv::rec::WriteGuid(file, GUID_ViewInstanceRecord);
    kv::rec::WriteDword(file, 20);
    kv::rec::WriteDword(file, 0);
    kv::rec::WriteGuid(file, frame != nullptr ? frame->GetKind() : GUID_NULL);
    const ULONGLONG header = file->GetPosition();
    kv::rec::WriteGuid(file, GUID_NULL);
    kv::rec::WriteDword(file, 0);
    const ULONGLONG dataStart = file->GetPosition();
    const BOOL saved = view->SaveViewData(file, FALSE);
    const ULONGLONG end = file->GetPosition();
    if (!saved || end == dataStart) {
      SeekTo(file, start);
      file->SetLength(start);
      return saved;
    }
    if (end - dataStart > 0xFFFFFFFFull) AfxThrowFileException(CFileException::genericException);
    GUID classId = GUID_NULL;
    factory->GetClassID(&classId);
    if (!SeekTo(file, header)) return FALSE;
    kv::rec::WriteGuid(file, classId);
    kv::rec::WriteDword(file, static_cast<DWORD>(end - dataStart));
    if (!SeekTo(file, end)) return FALSE;
    if (frame != nullptr && !frame->SaveFrameData(file)) return FALSE;
    return TRUE;
  } catch (const CException&) {
    try {
      SeekTo(file, start);
    } catch (const CException&) {
    }
    return FALSE;
  }
}

int TrackCount(CBaseDocument* document) {
  CSeq* seq = document->GetSeq();
  return seq != nullptr ? seq->m_tracks.GetCount() : 0;
}

BOOL ReadWindowStream(CBaseDocument* document, CFile* file, BOOL fromLayoutFile) {
  if (kv::rec::Remaining(file) < 16 || kv::rec::ReadGuid(file) != GUID_WindowInstanceStream) return FALSE;
  const int mode = fromLayoutFile ? 2 : (g_bLoadFromWorkFiles ? 0 : 1);
  for (;;) {
    GUID frameKind = GUID_NULL;
    const ULONGLONG position = file->GetPosition();
    if (kv::rec::Remaining(file) < 20) return FALSE;
    GUID id = kv::rec::ReadGuid(file);
    DWORD length = kv::rec::ReadDword(file);
    if (id == GUID_WindowInstanceEnd) return TRUE;
    if (id == GUID_CurrentTrackRecord) {
      if (length != 4 || kv::rec::Remaining(file) < 4) return FALSE;
      const int index = static_cast<int>(kv::rec::ReadDword(file));
      if (!fromLayoutFile && index >= 0 && index < TrackCount(document)) document->SetCurrentTrack(index, FALSE);
      continue;
    }
    if (id == GUID_ViewInstanceRecord) {
      // The frame header: its length counts the bytes after it (version and frame kind, and
      // whatever a later version adds).
      if (length < 20 || length > kv::rec::Remaining(file)) return FALSE;
      kv::rec::ReadDword(file);  // version
      frameKind = kv::rec::ReadGuid(file);
      if (!SeekTo(file, position + 20 + length)) return FALSE;
      if (kv::rec::Remaining(file) < 20) return FALSE;
      id = kv::rec::ReadGuid(file);
      length = kv::rec::ReadDword(file);
    }
    const ULONGLONG dataStart = file->GetPosition();
    const ULONGLONG dataEnd = dataStart + length;
    CBaseAppViewFactory* factory = nullptr;
    if (g_viewFactories != nullptr) {
      for (int i = 0; i < g_viewFactories->GetCount() && factory == nullptr; ++i) {
        CBaseAppViewFactory* candidate = g_viewFactories->GetItem(i);
        if (candidate != nullptr && candidate->MatchesClassID(&id, length)) factory = candidate;
      }
    }
    if (factory == nullptr || !factory->SupportsMode(mode)) {
      if (dataEnd >= file->GetLength() || !SeekTo(file, dataEnd)) return FALSE;
      if (!SkipFrameRecord(file)) return FALSE;
      continue;
    }
    if (dataEnd > file->GetLength()) return FALSE;
    if (!IsFrameKind(frameKind)) {
      frameKind = GUID_NULL;
      if (length >= 16) {
        const GUID peeked = kv::rec::ReadGuid(file);
        if (IsFrameKind(peeked)) {
          frameKind = peeked;
        } else if (!SeekTo(file, dataStart)) {
          return FALSE;
        }
      }
    }
    CBaseAppView* view = factory->CreateView(document, frameKind == GUID_NULL ? nullptr : &frameKind);
    if (view == nullptr) return FALSE;
    const ULONGLONG readFrom = file->GetPosition();
    BOOL restored = FALSE;
    {
      CFileWindow window(file, readFrom, dataEnd - readFrom);
      try {
        restored = view->RestoreViewData(&window, &id, length, fromLayoutFile);
      } catch (const CException&) {
        restored = FALSE;
      }
    }
    if (!restored) {
      CView* mfcView = view->GetView();
      CFrameWnd* frame = mfcView != nullptr ? mfcView->GetParentFrame() : view->GetParentFrame();
      if (frame != nullptr) frame->DestroyWindow();
      return FALSE;
    }
    if (!SeekTo(file, dataEnd)) return FALSE;
    if (CBaseAppFrame* frame = view->GetFrame()) {
      // A record of the other frame kind (saved in an MDI child, restored floating) is stepped
      // over; the older MDI record cannot be.
      if (!frame->LoadFrameData(file) && !SkipFrameRecord(file)) return FALSE;
    } else if (!SkipFrameRecord(file)) {
      return FALSE;
    }
    view->ShowViewFrame(0);
    if (CBaseAppFrame* frame = view->GetFrame()) frame->Restore();
    if (CMDIChildWnd* child = view->GetChildFrame()) document->AddChildFrame(child);
  }
}

}  // namespace

CSet<CBaseAppView*>& g_appViews = AppViews();
CTypedCollection<CBaseAppViewFactory*>* g_viewFactories = nullptr;
BOOL g_bCascadeFrames = TRUE;
BOOL g_bLoadFromWorkFiles = TRUE;
BOOL g_bOnLoadCloseOld = TRUE;
BOOL g_bClosingDocumentViews = FALSE;

CManagedWindowList& GetManagedWindows() {
  static auto* list = new CManagedWindowList;
  return *list;
}

CManagedWindow::CManagedWindow() {
  CManagedWindowList& list = GetManagedWindows();
  list.windows.push_back(this);
  list.last = this;
}

CManagedWindow::~CManagedWindow() {
  CManagedWindowList& list = GetManagedWindows();
  list.windows.erase(std::remove(list.windows.begin(), list.windows.end(), this), list.windows.end());
  if (list.last == this) list.last = list.windows.empty() ? nullptr : list.windows.back();
}

// ---- views ----

CBaseAppView::CBaseAppView(UINT commandId) : m_nCommandID(commandId) { AppViews().Add(this); }

CBaseAppView::~CBaseAppView() {
  AppViews().Remove(this);
  if (g_focusView == this) g_focusView = nullptr;
}

CWnd* CBaseAppView::GetWnd() { return dynamic_cast<CWnd*>(this); }

CMDIChildWnd* CBaseAppView::GetChildFrame() {
  CWnd* wnd = GetWnd();
  HWND h = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
  for (; h != nullptr; h = ::GetParent(h)) {
    CWnd* w = CWnd::FromHandlePermanent(h);
    if (auto* child = dynamic_cast<CMDIChildWnd*>(w)) return child;
    if (dynamic_cast<CMDIFrameWnd*>(w) != nullptr) return nullptr;
  }
  return nullptr;
}

CFrameWnd* CBaseAppView::GetParentFrame() {
  CWnd* wnd = GetWnd();
  HWND h = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
  for (; h != nullptr; h = ::GetParent(h)) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h))) return frame;
  }
  return nullptr;
}

CView* CBaseAppView::GetView() {
  CWnd* wnd = GetWnd();
  if (auto* view = dynamic_cast<CView*>(wnd)) return view;
  if (dynamic_cast<CFrameWnd*>(wnd) != nullptr) return wnd->GetSafeHwnd() != nullptr ? FindViewBelow(wnd->GetSafeHwnd()) : nullptr;
  CMDIChildWnd* child = GetChildFrame();
  return child != nullptr ? FindViewBelow(child->GetSafeHwnd()) : nullptr;
}

CBaseAppView* CBaseAppView::FromWnd(CWnd* wnd) {
  if (wnd == nullptr) return nullptr;
  if (auto* view = dynamic_cast<CBaseAppView*>(wnd)) return view;
  if (HWND parent = ::GetParent(wnd->GetSafeHwnd())) {
    if (auto* view = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(parent))) return view;
  }
  if (auto* view = dynamic_cast<CBaseAppView*>(wnd->GetParentFrame())) return view;
  for (HWND child = ::GetWindow(wnd->GetSafeHwnd(), GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (auto* view = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(child))) return view;
  }
  return nullptr;
}

CBaseAppView* CBaseAppView::GetFocusView() {
  HWND focus = ::GetFocus();
  if (focus == nullptr) return g_focusView;
  for (HWND h = focus; h != nullptr; h = ::GetParent(h)) {
    if (auto* view = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(h))) return view;
  }
  return nullptr;
}

void CBaseAppView::SetFocusView(CBaseAppView* view) { g_focusView = view; }

BOOL CBaseAppView::AttachToDocument(CBaseDocument* document) {
  CBaseAppViewFactory* factory = GetFactory();
  if (factory == nullptr || !factory->IsSingleInstance()) return FALSE;
  return factory->m_views.Add(document, this) != 0 ? TRUE : FALSE;
}

BOOL CBaseAppView::DetachFromDocument(CBaseDocument* document) {
  SaveViewDataToRegistry();
  CBaseAppViewFactory* factory = GetFactory();
  if (factory == nullptr || !factory->IsSingleInstance()) return FALSE;
  CBaseAppView* listed = nullptr;
  if (factory->m_views.Lookup(document, &listed) && listed == this) factory->m_views.RemoveKey(document);
  return TRUE;
}

void CBaseAppView::SaveViewDataToRegistry() {
  CBaseAppViewFactory* factory = GetFactory();
  if (factory == nullptr) return;
  CMemFile file(1024);
  BOOL saved = FALSE;
  try {
    saved = SaveViewData(&file, TRUE);
  } catch (const CException&) {
    saved = FALSE;
  }
  const auto size = static_cast<DWORD>(file.GetLength());
  if (!saved || size == 0) return;
  BYTE* bytes = file.Detach();
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kViewDataKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    GUID classId = GUID_NULL;
    factory->GetClassID(&classId);
    CString name;
    GuidToString(name, classId);
    ::RegSetValueExA(key, name, 0, REG_BINARY, bytes, size);
    ::RegCloseKey(key);
  }
  std::free(bytes);
}

void CBaseAppView::LoadViewDataFromRegistry() {
  CBaseAppViewFactory* factory = GetFactory();
  if (factory == nullptr) return;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kViewDataKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  GUID classId = GUID_NULL;
  factory->GetClassID(&classId);
  CString name;
  GuidToString(name, classId);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY) size = 0;
  std::vector<BYTE> bytes(size);
  if (size > 0 && ::RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) size = 0;
  ::RegCloseKey(key);
  if (size == 0) return;
  CMemFile file(bytes.data(), size);
  try {
    RestoreViewData(&file, &classId, size, TRUE);
  } catch (const CException&) {
  }
}

void CBaseAppView::CalcInitialFrameRect(const WINDOWPLACEMENT* saved) {
  CMDIChildWnd* child = GetChildFrame();
  if (child == nullptr) {
    if (CFrameWnd* frame = GetParentFrame()) frame->SetWindowPlacement(saved);
    return;
  }
  const int cxFrame = ::GetSystemMetrics(SM_CXFRAME), cyFrame = ::GetSystemMetrics(SM_CYFRAME);
  const int cyCaption = ::GetSystemMetrics(SM_CYCAPTION);
  RECT client{};
  if (HWND mdiClient = MDIClient()) ::GetClientRect(mdiClient, &client);
  WINDOWPLACEMENT wp = *saved;
  RECT& normal = wp.rcNormalPosition;
  if (g_bCascadeFrames) {
    if (CBaseAppView* other = GetFactory() != nullptr ? GetFactory()->FindTopmostView(this) : nullptr) {
      if (CMDIChildWnd* otherChild = other->GetChildFrame()) {
        WINDOWPLACEMENT theirs{};
        theirs.length = sizeof theirs;
        otherChild->GetWindowPlacement(&theirs);
        if (theirs.rcNormalPosition.left == normal.left && theirs.rcNormalPosition.top == normal.top) {
          ::OffsetRect(&normal, cxFrame + cyCaption, cyFrame + cyCaption);
          if (Intersects(normal, client) && !RectInside(normal, client)) {
            ::OffsetRect(&normal, -normal.left, -normal.top);
          }
        }
      }
    }
  }
  RECT caption = normal;
  ::InflateRect(&caption, -cyFrame, -cyFrame);
  caption.bottom = caption.top + cyCaption;
  if (!Intersects(caption, client)) ::OffsetRect(&normal, -caption.left, -caption.top);
  if (!::PtInRect(&client, wp.ptMinPosition)) {
    wp.ptMinPosition = {0, client.bottom - ::GetSystemMetrics(SM_CYMINIMIZED)};
  }
  if (wp.showCmd == SW_SHOWMAXIMIZED) ShowViewFrame(3);
  child->SetWindowPlacement(&wp);
}

LRESULT CBaseAppView::ShowViewFrame(int how) {
  CMDIFrameWnd* main = MainMDIFrame();
  if (main == nullptr) return 0;
  CMDIChildWnd* child = GetChildFrame();
  if (child == nullptr) {
    CFrameWnd* frame = GetParentFrame();
    if (frame == nullptr) return 0;
    static constexpr int kShow[] = {SW_SHOW, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    return frame->ShowWindow(how >= 1 && how <= 3 ? kShow[how] : SW_SHOW);
  }
  HWND client = main->m_hWndMDIClient;
  const auto wParam = reinterpret_cast<WPARAM>(child->GetSafeHwnd());
  switch (how) {
    case 1: {
      ::SendMessageA(client, WM_MDIRESTORE, wParam, 0);
      RECT frameRect{}, clientRect{};
      ::GetWindowRect(child->GetSafeHwnd(), &frameRect);
      ::GetWindowRect(client, &clientRect);
      if (!Intersects(frameRect, clientRect)) {
        ::SetWindowPos(child->GetSafeHwnd(), nullptr, 2, 2, frameRect.right - frameRect.left,
                       frameRect.bottom - frameRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    }
    case 2:
      child->ShowWindow(SW_SHOWMINIMIZED);
      break;
    case 3:
      ::SendMessageA(client, WM_MDIMAXIMIZE, wParam, 0);
      break;
    default:
      break;
  }
  return ::SendMessageA(client, WM_MDIACTIVATE, wParam, 0);
}

// ---- factories ----

BOOL CBaseAppViewFactory::MatchesClassID(const GUID* classId, DWORD) {
  GUID own = GUID_NULL;
  GetClassID(&own);
  return classId != nullptr && *classId == own ? TRUE : FALSE;
}

BOOL CBaseAppViewFactory::RegisterFactories(CTypedCollection<CBaseAppViewFactory*>* factories) {
  g_viewFactories = factories;
  if (factories == nullptr) return TRUE;
  for (int i = 0; i < factories->GetCount(); ++i) {
    if (!factories->GetItem(i)->OnRegister()) return FALSE;
  }
  return TRUE;
}

BOOL CBaseAppViewFactory::InitFactories() {
  if (g_viewFactories == nullptr) return TRUE;
  for (int i = 0; i < g_viewFactories->GetCount(); ++i) {
    if (!g_viewFactories->GetItem(i)->OnInitInstance()) return FALSE;
  }
  return TRUE;
}

BOOL CBaseAppViewFactory::ExitFactories() {
  if (g_viewFactories == nullptr) return TRUE;
  for (int i = 0; i < g_viewFactories->GetCount(); ++i) {
    if (!g_viewFactories->GetItem(i)->OnExitInstance()) return FALSE;
  }
  return TRUE;
}

CBaseAppView* CBaseAppViewFactory::LookupView(CBaseDocument* document) const {
  CBaseAppView* view = nullptr;
  return m_views.Lookup(document, &view) ? view : nullptr;
}

CBaseAppView* CBaseAppViewFactory::CreateView(CBaseDocument* document, const GUID* frameKind) {
  if (document == nullptr) return nullptr;
  if (IsSingleInstance()) {
    if (CBaseAppView* existing = LookupView(document)) return ActivateView(existing->GetWnd());
  }
  CBaseDocTemplate* docTemplate = document->GetDocTemplate();
  if (docTemplate == nullptr) return nullptr;
  const CRuntimeClass* oldFrame = nullptr;
  const CRuntimeClass* oldView = nullptr;
  docTemplate->ExchangeCreateParams(GetFrameClass(frameKind), GetViewClass(), &oldFrame, &oldView);
  CDocument* mfcDocument = document->GetDocument();
  CFrameWnd* frame = docTemplate->CreateNewFrame(mfcDocument, nullptr);
  if (frame != nullptr) {
    docTemplate->InitialUpdateFrame(frame, mfcDocument, FALSE);
    frame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  }
  docTemplate->ExchangeCreateParams(oldFrame, oldView, nullptr, nullptr);
  if (frame == nullptr) return nullptr;
  CBaseAppView* view = CBaseAppView::FromWnd(frame);
  if (view != nullptr && view->GetFrame() == nullptr) view->SetFrame(dynamic_cast<CBaseAppFrame*>(frame));
  return view;
}

CBaseAppView* CBaseAppViewFactory::FindTopmostView(CBaseAppView* exclude) {
  HWND client = MDIClient();
  if (client == nullptr) return nullptr;
  for (HWND child = ::GetWindow(client, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    CBaseAppView* view = CBaseAppView::FromWnd(CWnd::FromHandlePermanent(child));
    if (view != nullptr && view != exclude && view->GetFactory() == this) return view;
  }
  return nullptr;
}

CBaseAppView* CBaseAppViewFactory::ActivateView(CWnd* wnd) {
  auto* view = dynamic_cast<CBaseAppView*>(wnd);
  if (view == nullptr) return nullptr;
  if (CMDIChildWnd* child = view->GetChildFrame()) {
    if (HWND client = MDIClient()) {
      const auto wParam = reinterpret_cast<WPARAM>(child->GetSafeHwnd());
      ::SendMessageA(client, child->IsIconic() ? WM_MDIRESTORE : WM_MDIACTIVATE, wParam, 0);
    }
  }
  return view;
}

// ---- helpers ----

void GuidToString(CString& out, const GUID& guid) { out = kv::GuidToString(guid).c_str(); }

void SetFramePlacement(CWnd* frame, const WINDOWPLACEMENT* placement) {
  if (frame == nullptr || placement == nullptr) return;
  WINDOWPLACEMENT wp = *placement;
  RECT client{};
  if (HWND mdiClient = MDIClient()) ::GetClientRect(mdiClient, &client);
  if (!Intersects(wp.rcNormalPosition, client)) {
    const LONG w = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    const LONG h = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
    wp.rcNormalPosition = {client.left, client.top, client.left + w, client.top + h};
  }
  frame->SetWindowPlacement(&wp);
}

// ---- the window instance stream ----

BOOL WriteWindowInstanceData(CBaseDocument* document, CFile* file) {
  if (document == nullptr || file == nullptr) return FALSE;
  try {
    kv::rec::WriteGuid(file, GUID_WindowInstanceStream);
    int current = document->GetCurrentTrack();
    if (current < 0 || current >= TrackCount(document)) current = 0;
    kv::rec::WriteGuid(file, GUID_CurrentTrackRecord);
    kv::rec::WriteDword(file, 4);
    kv::rec::WriteDword(file, static_cast<DWORD>(current));
  } catch (const CException&) {
    return FALSE;
  }
  std::vector<CBaseAppView*> views;
  if (CDocument* mfcDocument = document->GetDocument()) {
    for (CView* mfcView : mfcDocument->GetViews()) {
      CBaseAppView* view = CBaseAppView::FromWnd(mfcView);
      if (view != nullptr && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
    }
  }
  std::vector<CBaseAppFrame*> frames;  // top of the Z order first
  if (HWND client = MDIClient()) {
    for (HWND child = ::GetWindow(client, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (auto* frame = dynamic_cast<CBaseAppFrame*>(CWnd::FromHandlePermanent(child))) frames.push_back(frame);
    }
  }
  // Bottom-most first, so a reader that creates in stream order stacks them as they were.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    auto found = std::find_if(views.begin(), views.end(), [&](CBaseAppView* v) { return v->GetFrame() == *it; });
    if (found == views.end()) continue;
    CBaseAppView* view = *found;
    views.erase(found);
    if (!WriteViewInstanceRecord(view, file)) return FALSE;
  }
  for (CBaseAppView* view : views) {
    if (view->GetFrame() != nullptr && !WriteViewInstanceRecord(view, file)) return FALSE;
  }
  try {
    kv::rec::WriteGuid(file, GUID_WindowInstanceEnd);
    kv::rec::WriteDword(file, 0);
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL ReadWindowInstanceData(CBaseDocument* document, CFile* file, BOOL fromLayoutFile) {
  if (document == nullptr || file == nullptr) return FALSE;
  try {
    return ReadWindowStream(document, file, fromLayoutFile);
  } catch (const CException&) {
    return FALSE;
  }
}

BOOL SaveDocumentWindows(CBaseDocument* document) {
  for (int i = 0; i < AppViews().GetCount(); ++i) AppViews().GetAt(i)->BeforeSaveDocument();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  seq->m_bags.Remove(kWindowBag, 1);
  CMemFile file(1024);
  if (!WriteWindowInstanceData(document, &file)) return FALSE;
  const auto size = static_cast<std::uint32_t>(file.GetLength());
  BYTE* bytes = file.Detach();
  BOOL added = FALSE;
  if (CSeqBag* bag = CSeqBag::Create()) {
    bag->SetName(kWindowBag);
    if (bag->SetData(bytes, size) && seq->m_bags.Add(bag)) {
      added = TRUE;
    } else {
      CSeqBag::Destroy(bag);
    }
  }
  std::free(bytes);
  return added;
}

void CloseDocumentViews(CBaseDocument* document) {
  g_bClosingDocumentViews = TRUE;
  CDocument* mfcDocument = document != nullptr ? document->GetDocument() : nullptr;
  std::vector<CBaseAppView*> views;
  for (int i = AppViews().GetCount() - 1; i >= 0; --i) views.push_back(AppViews().GetAt(i));
  for (CBaseAppView* view : views) {
    if (!IsLive(view) || !view->CanFloat()) continue;  // an earlier close may have taken it
    CView* mfcView = view->GetView();
    if (mfcView == nullptr || mfcDocument == nullptr || mfcView->GetDocument() != mfcDocument) continue;
    if (CBaseAppFrame* frame = view->GetFrame()) frame->Close();
  }
  g_bClosingDocumentViews = FALSE;
}

BOOL RestoreDocumentWindows(CBaseDocument* document) {
  if (document == nullptr) return FALSE;
  HWND client = MDIClient();
  if (client != nullptr) ::LockWindowUpdate(client);
  const int viewUpdate = document->m_nViewUpdate;
  document->m_nViewUpdate = 0;
  CloseDocumentViews(document);
  BOOL loaded = FALSE;
  CSeq* seq = document->GetSeq();
  CSeqBag* bag = nullptr;
  if (seq != nullptr && seq->m_bags.Find(kWindowBag, &bag) && bag->GetSize() > 0) {
    std::vector<BYTE> bytes(bag->GetData(), bag->GetData() + bag->GetSize());
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    loaded = ReadWindowInstanceData(document, &file, FALSE);
  }
  document->m_nViewUpdate = viewUpdate;
  if (client == nullptr) return loaded;
  ::LockWindowUpdate(nullptr);
  const BOOL redrawn = ::RedrawWindow(client, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return loaded && redrawn ? TRUE : FALSE;
}

BOOL SaveWindowLayoutFile(CBaseDocument* document, const char* path) {
  if (path == nullptr || *path == '\0') return FALSE;
  const std::string target = kv::path::ToPosix(path);
  const std::string temporary = target + ".tmp" + std::to_string(::getpid());
  CFile file;
  if (!file.Open(temporary.c_str(), CFile::modeCreate | CFile::modeReadWrite)) return FALSE;
  BOOL written = WriteWindowInstanceData(document, &file);
  try {
    if (written) file.Flush();
    file.Close();
  } catch (const CException&) {
    file.Abort();
    written = FALSE;
  }
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL LoadWindowLayoutFile(CBaseDocument* document, const char* path) {
  CFile file;
  if (path == nullptr || !file.Open(path, CFile::modeRead)) return FALSE;
  return ReadWindowInstanceData(document, &file, TRUE);
}
