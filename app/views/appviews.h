// The application's view layer: the view base every project view mixes in, the factory base
// registered by view command id, opening views by command, the window-layout commands and
// settings, and the rule for layout names.
#pragma once

#include <vector>

#include "app/framework/appview.h"
#include "base/collections.h"
#include "platform/mfc/cstring.h"

class CTrack;

class CAppView : public CBaseAppView {
 public:
  explicit CAppView(UINT commandId) : CBaseAppView(commandId) {}
  UINT GetCommandID() override { return m_nCommandID; }
  void GetTitle(CString& title) override { title.Empty(); }
  // Runs after a View command without Shift opened the view.
  virtual void FollowTrackSelection() {}
  // Whether the view's own data are read in a restore mode (0 project, 1 project without its
  // arrangement, 2 layout file).
  virtual BOOL SupportsMode(int mode) { return mode == 0 || mode == 2; }
  // The ids of the tracks the view shows: its own tracks of kind 1, else the track view's.
  virtual BOOL GetTrackIds(CBaseDocument* document, std::vector<int>& ids);
  std::vector<int> GetTrackIds() override;
  // Only the panel view answers: whether it holds the keyboard focus (argument 0).
  virtual BOOL IsFocusPanel(int /*which*/) { return FALSE; }
  // Only the track view frame answers: it redraws its automation once the project's automation
  // is ready.
  virtual void RefreshAutomationDisplay() {}
  // Only the track view frame answers: its clips pane shows pulse markers at the positions of
  // (sample position, level) pairs, and clears them.
  virtual void ShowPulseMarkers(const std::vector<long>& /*pairs*/) {}
  virtual void ClearPulseMarkers() {}

  // Opens or activates the view registered for the command on the document; null when no
  // factory is registered or creation failed. reuse lets an unlocked view of a multi-instance
  // kind be activated instead of making a new one.
  static CAppView* OpenView(CBaseDocument* document, UINT commandId, BOOL reuse);
  // The application view that hosts the document's track view, or null.
  static CBaseAppView* FindTrackView(CBaseDocument* document);
  // The track view's tracks of the kind; FALSE without a track view.
  static BOOL GetTrackViewTracks(CBaseDocument* document, int kind, CSet<CTrack*>& tracks);
  // The framework document of the view's CView, or null.
  CBaseDocument* GetBaseDocument();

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

// The program's factories by View command id.
CDict<int, CBaseAppViewFactory*>& ViewFactoryRegistry();
// A View-menu command: reuse by the command's rule (Shift makes a new, locked view of the kinds
// that follow the selection); those follow the track selection when opened without Shift.
CAppView* OnViewCommand(CBaseDocument* document, UINT commandId);

// Reads "LoadFromWorkFiles" and "OnLoadCloseOld".
void ReadWindowLayoutSettings();
// Loads a layout file for the document with the main window's updates locked; the document's
// views close first when "OnLoadCloseOld" is on and keepOld is 0.
BOOL LoadWindowLayout(CBaseDocument* document, const char* path, BOOL keepOld);

// The panel layout last chosen; empty at start.
const CString& GetCurrentLayoutName();
void SetCurrentLayoutName(const char* name);

// Trims the name in place; valid when not empty and free of *?[]\:/+=|".,;<>.
bool IsValidLayoutName(CString& name);
