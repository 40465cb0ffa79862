// The application's view layer: the view base every project view mixes in, the factory base
// registered by view command id, and the rule for layout names.
#pragma once

#include "app/framework/appview.h"
#include "platform/mfc/cstring.h"

class CAppView : public CBaseAppView {
 public:
  explicit CAppView(UINT commandId) : CBaseAppView(commandId) {}
  UINT GetCommandID() override { return m_nCommandID; }
  void GetTitle(CString& title) override { title.Empty(); }
  // Whether the view's own data are read in a restore mode (0 project, 1 project without its
  // arrangement, 2 layout file).
  virtual BOOL SupportsMode(int mode) { return mode == 0 || mode == 2; }
  // The application view that hosts the document's track view, or null.
  static CBaseAppView* FindTrackView(CBaseDocument* document);

  // Set once the view closes; its data are then no longer saved.
  BOOL m_bClosing = FALSE;
  // Set once its data came from the registry.
  BOOL m_bViewDataLoaded = FALSE;
};

class CAppViewFactory : public CBaseAppViewFactory {
 public:
  // The document's view of this kind, or null.
  virtual CBaseAppView* FindView(CBaseDocument* document) { return LookupView(document); }
};

// Trims the name in place; valid when not empty and free of *?[]\:/+=|".,;<>.
bool IsValidLayoutName(CString& name);
