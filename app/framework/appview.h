// Application views and their factories.
//
// Every window kind that shows a project carries CBaseAppView beside its window class (in a
// CView, or in the frame itself). Each kind has one factory that names its class id, its frame
// and view classes, and creates its views through the document's template. This file also holds
// the persistence of views: their private data in the registry ("View Data") and the window
// instance stream that stores a project's window arrangement in the project (bag
// "WindowInstanceData") and in window-layout files.
//
// User-interface thread only. Views enter the process-wide lists in their constructor and leave
// them in their destructor; factories live for the whole program.
#pragma once

#include <vector>

#include "base/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/ui/messages.h"
#include "platform/win/types.h"

class CBaseAppFrame;
class CBaseAppViewFactory;
class CBaseDocument;
class CFrameWnd;
class CMDIChildWnd;
class CTrack;
class CView;
class CWnd;
struct CRuntimeClass;

// Tags of the window instance stream.
KV_GUID(GUID_WindowInstanceStream, 0x94779820, 0xF9BB, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);
KV_GUID(GUID_CurrentTrackRecord, 0x84637821, 0x1AF7, 0x11D0, 0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE);
KV_GUID(GUID_ViewInstanceRecord, 0x9B8A12E0, 0xCA87, 0x11D4, 0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_WindowInstanceEnd, 0x1464678F, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

// Registry of every managed window; nothing walks it.
class CManagedWindow {
 public:
  CManagedWindow();
  virtual ~CManagedWindow();
  CManagedWindow(const CManagedWindow&) = delete;
  CManagedWindow& operator=(const CManagedWindow&) = delete;
  virtual void OnNotify1() = 0;
  virtual void OnNotify2() = 0;
  virtual void OnNotify3() = 0;
  virtual void OnNotify4() = 0;
  virtual void OnActivateView(DWORD, DWORD) = 0;
};

struct CManagedWindowList {
  // Counts the default floating rectangles handed out.
  int cascade = 0;
  CManagedWindow* last = nullptr;
  std::vector<CManagedWindow*> windows;
};
CManagedWindowList& GetManagedWindows();

class CBaseAppView : public CManagedWindow {
 public:
  explicit CBaseAppView(UINT commandId = 0);
  ~CBaseAppView() override;

  void OnNotify1() override {}
  void OnNotify2() override {}
  void OnNotify3() override {}
  void OnNotify4() override {}
  void OnActivateView(DWORD, DWORD) override {}
  virtual CBaseAppViewFactory* GetFactory() = 0;
  // The first MDI child frame up from the view's window; null at an MDI frame or the top.
  virtual CMDIChildWnd* GetChildFrame();
  // The first frame up from the view's window, itself included.
  virtual CFrameWnd* GetParentFrame();
  virtual void SetFrame(CBaseAppFrame* frame) { m_pFrame = frame; }
  // The view itself when it is a CView, else the first CView below the frame.
  virtual CView* GetView();
  // Only the track view's frame cannot float; only floating views close with their document's
  // views.
  virtual BOOL CanFloat() { return TRUE; }
  virtual UINT GetCommandID() = 0;
  virtual void GetTitle(CString& title) = 0;
  // Whether the main window's accelerators stand back for the view's own keys.
  virtual BOOL HandlesOwnKeys() { return FALSE; }
  virtual BOOL GetTracks(int /*kind*/, CSet<CTrack*>& /*tracks*/) { return FALSE; }
  // The track indices the view shows; none by default.
  virtual std::vector<int> GetTrackIds() { return {}; }
  // `size` bytes the view wrote, readable through `file`; fromRegistryOrLayout is 1 for the
  // registry and layout files, 0 for projects.
  virtual BOOL RestoreViewData(CFile* /*file*/, const GUID* /*classId*/, DWORD /*size*/, BOOL /*fromRegistryOrLayout*/) {
    return TRUE;
  }
  // toRegistry is 1 for the registry, 0 for projects and layout files.
  virtual BOOL SaveViewData(CFile* /*file*/, BOOL /*toRegistry*/) { return TRUE; }
  virtual void BeforeSaveDocument() {}
  virtual void SaveViewDataToRegistry();
  virtual void LoadViewDataFromRegistry();
  virtual BOOL AttachToDocument(CBaseDocument* document);
  virtual BOOL DetachFromDocument(CBaseDocument* document);

  CBaseAppFrame* GetFrame() const { return m_pFrame; }
  // The view's own window.
  CWnd* GetWnd();
  // Applies a saved placement to the frame with cascading and the caption kept in the client.
  void CalcInitialFrameRect(const WINDOWPLACEMENT* saved);
  // 0 activate, 1 restore, 2 minimise, 3 maximise; the result of the last window call.
  LRESULT ShowViewFrame(int how);

  // The window itself, its parent, its parent frame or a direct child that is a view; or null.
  static CBaseAppView* FromWnd(CWnd* wnd);
  // The first view up from the focus window; null when none holds the focus. Without a window
  // the one SetFocusView names.
  static CBaseAppView* GetFocusView();
  static void SetFocusView(CBaseAppView* view);

 protected:
  CBaseAppFrame* m_pFrame = nullptr;
  UINT m_nCommandID;
};

class CBaseAppViewFactory {
 public:
  CBaseAppViewFactory() = default;
  virtual ~CBaseAppViewFactory() = default;
  CBaseAppViewFactory(const CBaseAppViewFactory&) = delete;
  CBaseAppViewFactory& operator=(const CBaseAppViewFactory&) = delete;

  virtual void GetClassID(GUID* out) = 0;
  // A null kind means the default frame.
  virtual const CRuntimeClass* GetFrameClass(const GUID* frameKind) = 0;
  virtual const CRuntimeClass* GetViewClass() = 0;
  virtual UINT GetAltIconID() { return 0; }
  virtual GUID* GetCategoryID(GUID* out) = 0;
  virtual UINT GetIconID() { return 0; }
  virtual UINT GetNameStringID() { return 0; }
  virtual UINT GetAcceleratorID() { return 0; }
  virtual BOOL IsSingleInstance() { return TRUE; }
  virtual BOOL MatchesClassID(const GUID* classId, DWORD size);
  // 0 project with its arrangement, 1 project without, 2 layout file.
  virtual BOOL SupportsMode(int mode) { return mode == 0 || mode == 2; }
  virtual BOOL OnRegister() { return TRUE; }
  virtual BOOL OnInitInstance() { return TRUE; }
  virtual BOOL OnExitInstance() { return TRUE; }

  static BOOL RegisterFactories(CTypedCollection<CBaseAppViewFactory*>* factories);
  static BOOL InitFactories();
  static BOOL ExitFactories();

  // Activates the document's single view of this kind, or creates one through the template.
  virtual CBaseAppView* CreateView(CBaseDocument* document, const GUID* frameKind);
  // The topmost view of this kind among the MDI children, other than `exclude`.
  CBaseAppView* FindTopmostView(CBaseAppView* exclude);
  static CBaseAppView* ActivateView(CWnd* wnd);
  // The document's single view of this kind, or null.
  CBaseAppView* LookupView(CBaseDocument* document) const;

  CDict<CBaseDocument*, CBaseAppView*> m_views{16, 0, FALSE};
};

// Process-wide state.
extern CSet<CBaseAppView*>& g_appViews;
extern CTypedCollection<CBaseAppViewFactory*>* g_viewFactories;
extern BOOL g_bCascadeFrames;
extern BOOL g_bLoadFromWorkFiles;
extern BOOL g_bOnLoadCloseOld;
extern BOOL g_bClosingDocumentViews;

// Braces, upper-case hexadecimal.
void GuidToString(CString& out, const GUID& guid);
// Moves a normal rectangle that misses the MDI client to its origin, then applies the placement.
void SetFramePlacement(CWnd* frame, const WINDOWPLACEMENT* placement);

BOOL WriteWindowInstanceData(CBaseDocument* document, CFile* file);
BOOL ReadWindowInstanceData(CBaseDocument* document, CFile* file, BOOL fromLayoutFile);
// The project's bag "WindowInstanceData": written before a save, read after an open.
BOOL SaveDocumentWindows(CBaseDocument* document);
BOOL RestoreDocumentWindows(CBaseDocument* document);
// Closes the document's floating-capable views.
void CloseDocumentViews(CBaseDocument* document);
// A layout file is written under a temporary name and renamed into place, so a failed write
// keeps the old layout.
BOOL SaveWindowLayoutFile(CBaseDocument* document, const char* path);
BOOL LoadWindowLayoutFile(CBaseDocument* document, const char* path);
