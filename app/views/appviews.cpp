#include "app/views/appviews.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/framework/appframe.h"
#include "app/framework/basedoc.h"
#include "app/framework/commandids.h"
#include "app/views/layoutsdlg.h"
#include "core/track.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"

namespace {

CString& CurrentLayoutName() {
  static auto* name = new CString;
  return *name;
}

// The document's application views in the order of its view list.
std::vector<CBaseAppView*> DocumentViews(CBaseDocument* document) {
  std::vector<CBaseAppView*> views;
  CDocument* mfcDocument = document != nullptr ? document->GetDocument() : nullptr;
  if (mfcDocument == nullptr) return views;
  for (CView* mfcView : mfcDocument->GetViews()) {
    CBaseAppView* view = CBaseAppView::FromWnd(mfcView);
    if (view != nullptr && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  return views;
}

// Views that follow the track selection: Shift opens a new one; without it they follow.
bool FollowsSelection(UINT id) {
  switch (id) {
    case 32802: case ID_VIEW_LOOPCONSTR: case ID_VIEW_EVENTLIST: case ID_VIEW_PIANOROLL: case ID_VIEW_LYRICS:
    case ID_VIEW_STAFF: return true;
    default: return false;
  }
}

// Locks the main window's updates for its lifetime.
struct UpdateLock {
  UpdateLock() : main(AfxGetMainWnd()) {
    if (main != nullptr && main->GetSafeHwnd() != nullptr) main->LockWindowUpdate();
    else main = nullptr;
  }
  ~UpdateLock() {
    if (main != nullptr) main->UnlockWindowUpdate();
  }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  CWnd* main;
};

}  // namespace

CDict<int, CBaseAppViewFactory*>& ViewFactoryRegistry() {
  static auto* registry = new CDict<int, CBaseAppViewFactory*>(16, 0, FALSE);
  return *registry;
}

CBaseAppView* CAppView::FindTrackView(CBaseDocument* document) { return ::FindTrackView(document); }

BOOL CAppView::GetTrackViewTracks(CBaseDocument* document, int kind, CSet<CTrack*>& tracks) {
  CBaseAppView* trackView = FindTrackView(document);
  if (trackView == nullptr) return FALSE;
  return trackView->GetTracks(kind, tracks);
}

CBaseDocument* CAppView::GetBaseDocument() {
  CView* view = GetView();
  return view != nullptr ? dynamic_cast<CBaseDocument*>(view->GetDocument()) : nullptr;
}

BOOL CAppView::GetTrackIds(CBaseDocument* document, std::vector<int>& ids) {
  CSet<CTrack*> tracks(16, 0, FALSE);
  if (!GetTracks(1, tracks) || tracks.GetCount() == 0) {
    tracks.RemoveAll();
    GetTrackViewTracks(document, 1, tracks);
  }
  for (int i = 0; i < tracks.GetCount(); ++i) {
    if (CTrack* track = tracks.GetAt(i)) ids.push_back(track->GetTrackIndex());
  }
  return TRUE;
}

std::vector<int> CAppView::GetTrackIds() {
  std::vector<int> ids;
  GetTrackIds(GetBaseDocument(), ids);
  return ids;
}

CAppView* CAppView::OpenView(CBaseDocument* document, UINT commandId, BOOL reuse) {
  CBaseAppViewFactory* factory = nullptr;
  if (document == nullptr || !ViewFactoryRegistry().Lookup(static_cast<int>(commandId), &factory) || factory == nullptr) {
    return nullptr;
  }
  BOOL maximized = FALSE;
  if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) main->MDIGetActive(&maximized);

  CBaseAppView* view = nullptr;
  bool isNew = false;
  if (factory->IsSingleInstance()) {
    view = factory->LookupView(document);
    if (view == nullptr) view = factory->CreateView(document, nullptr);
  } else {
    if (reuse) {
      for (CBaseAppView* candidate : DocumentViews(document)) {
        CBaseAppFrame* host = candidate->GetFrame();
        if (candidate->GetCommandID() == commandId && (host == nullptr || host->GetLocked() <= 0)) {
          view = candidate;
          break;
        }
      }
    }
    if (view == nullptr) {
      view = factory->CreateView(document, nullptr);
      isNew = true;
      // A view opened with Shift keeps its content.
      if (view != nullptr && !reuse && view->GetFrame() != nullptr) view->GetFrame()->SetLocked(1);
    }
  }
  if (view == nullptr) return nullptr;

  UpdateLock lock;
  if (isNew) {
    // The new view starts from the settings of another one of its kind.
    if (CBaseAppView* other = factory->FindTopmostView(view)) other->SaveViewDataToRegistry();
    view->LoadViewDataFromRegistry();
  } else {
    view->SaveViewDataToRegistry();
  }
  view->ShowViewFrame(maximized ? 3 : 1);
  return dynamic_cast<CAppView*>(view);
}

CAppView* OnViewCommand(CBaseDocument* document, UINT commandId) {
  BOOL reuse = TRUE;
  const bool follows = FollowsSelection(commandId);
  if (follows) reuse = ::GetAsyncKeyState(VK_SHIFT) < 0 ? FALSE : TRUE;
  else if (commandId == ID_VIEW_PANEL) reuse = FALSE;  // a new panel each time
  CAppView* view = CAppView::OpenView(document, commandId, reuse);
  if (view != nullptr && follows && reuse) view->FollowTrackSelection();
  return view;
}

void ReadWindowLayoutSettings() { LoadWindowLayoutSettings(); }

BOOL LoadWindowLayout(CBaseDocument* document, const char* path, BOOL keepOld) {
  UpdateLock lock;
  if (g_bOnLoadCloseOld && !keepOld) CloseDocumentViews(document);
  return LoadWindowLayoutFile(document, path);
}

const CString& GetCurrentLayoutName() { return CurrentLayoutName(); }
void SetCurrentLayoutName(const char* name) { CurrentLayoutName() = name != nullptr ? name : ""; }

bool IsValidLayoutName(CString& name) {
  std::string text = name.GetString();
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  name = text.c_str();
  return !text.empty() && text.find_first_of("*?[]\\:/+=|\".,;<>") == std::string::npos;
}
