#include "app/views/shellwnds.h"

#include "app/dialogs/percentdone.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/baseapp.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"

// ---- the empty pane ----

IMPLEMENT_DYNCREATE(CEmptyPaneView, CView)
BEGIN_MESSAGE_MAP(CEmptyPaneView, CView)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CEmptyPaneView::OnDraw(CDC* dc) {
  CRect rect;
  GetClientRect(&rect);
  dc->FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
  CString text;
  GetWindowText(text);
  CFont* old = dc->SelectObject(&g_fontNormal);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  CRect textRect = rect;
  dc->DrawText(text.GetString(), -1, &textRect, DT_CENTER | DT_TOP | DT_NOCLIP);
  if (old != nullptr) dc->SelectObject(old);
  dc->Draw3dRect(&rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
}

BOOL CEmptyPaneView::OnEraseBkgnd(CDC*) { return FALSE; }

// ---- the dropout notice ----

namespace {
void RegisterDropoutTemplate() {
  RegisterDialogTemplateOnce(
      CDropoutDlg::kTemplateId, "Audio-Dropout", 220, 62,
      {MakeDialogItem(0xFFFF, "STATIC",
                      "Während der Wiedergabe oder Aufnahme ist ein Audio-Dropout aufgetreten.", SS_LEFT, 7, 7, 206, 18),
       MakeDialogItem(CDropoutDlg::kShowAlwaysId, "BUTTON", "Diesen Hinweis bei jedem Dropout anzeigen.",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 27, 206, 10),
       MakeDialogItem(IDOK, "BUTTON", "&Hilfe", BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 42, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "&Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 115, 42, 50, 14)});
}
}  // namespace

CDropoutDlg::CDropoutDlg(CWnd* parent) : CDialog((RegisterDropoutTemplate(), kTemplateId), parent) {}

void CDropoutDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  int checked = m_bShowAlways ? 1 : 0;
  DDX_Check(dx, kShowAlwaysId, checked);
  m_bShowAlways = checked != 0 ? TRUE : FALSE;
}

void CDropoutDlg::OnCancel() {
  UpdateData(TRUE);
  EndDialog(IDCANCEL);
}

// ---- the progress window ----

namespace {
struct Progress {
  CPercentDoneDlg* window = nullptr;
  HWND foreground = nullptr;
  HWND focus = nullptr;
  CWnd* host = nullptr;
};
Progress& State() {
  static Progress state;
  return state;
}
CFrameWnd* MainFrame() { return dynamic_cast<CFrameWnd*>(AfxGetMainWnd()); }
}  // namespace

CPercentDoneDlg* GetPercentDoneWindow() { return State().window; }
void SetPercentDoneHost(CWnd* host) { State().host = host; }

BOOL ShowPercentDone(CWnd* parent, int position, int total, LPCSTR text, UINT flags) {
  Progress& state = State();
  if (total != 0) {
    if (state.window == nullptr) {
      state.foreground = ::GetForegroundWindow();
      state.focus = ::GetFocus();
      if (CFrameWnd* main = MainFrame()) main->BeginModalState();
      CWnd* over = parent != nullptr ? parent : state.host;
      auto* window = new CPercentDoneDlg(text, (flags & kPercentDoneCancel) != 0 ? TRUE : FALSE, over,
                                         parent == nullptr && over != nullptr ? TRUE : FALSE);
      if (window->GetSafeHwnd() == nullptr) {
        delete window;
        if (CFrameWnd* main = MainFrame()) main->EndModalState();
        return FALSE;
      }
      state.window = window;
    }
    HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    const BOOL cancelled = state.window->SetProgress(position, total);
    ::SetCursor(previous);
    return cancelled ? FALSE : TRUE;
  }
  if (state.window != nullptr) {
    if (CFrameWnd* main = MainFrame()) main->EndModalState();
    const BOOL toForeground = state.window->m_bFocusForeground;
    state.window->SetProgress(0, 0);
    delete state.window;
    state.window = nullptr;
    if (state.foreground != nullptr && state.focus != nullptr && ::IsWindow(state.foreground) &&
        ::IsWindow(state.focus)) {
      ::SetForegroundWindow(state.foreground);
      ::SetFocus(toForeground ? state.foreground : state.focus);
      return TRUE;
    }
  }
  if (parent != nullptr && parent != state.host) {
    parent->SetFocus();
  } else if (CWnd* main = AfxGetMainWnd()) {
    main->SetFocus();
  }
  return TRUE;
}

BOOL ShowEngineProgress(int done, int total, LPCSTR caption, UINT flags) {
  CWnd* main = AfxGetMainWnd();
  if (State().window == nullptr && (main == nullptr || !main->IsWindowVisible())) return TRUE;
  return ShowPercentDone(nullptr, done, total, caption, flags);
}

// ---- drag list boxes ----

CSet<CExtDragListBox*>& GetDragListBoxes() {
  // Made at start-up, before any list box, and gone at exit.
  static CSet<CExtDragListBox*> boxes(16, 0, FALSE);
  return boxes;
}

IMPLEMENT_DYNCREATE(CInPlaceFrame, CFrameWnd)
