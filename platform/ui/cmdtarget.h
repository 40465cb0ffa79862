// CCmdTarget, message maps and CCmdUI: how a window message or a command finds its handler.
//
// A class that handles messages says DECLARE_MESSAGE_MAP() in its body and lists its handlers
// between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP() beside its definition. Each ON_*
// entry is checked by the compiler against the handler's signature; a message not found in a
// class's map is looked up in its base's, up to CCmdTarget.
//
// Commands (WM_COMMAND ids, control notifications, WM_NOTIFY) travel through OnCmdMsg: a view
// asks itself, then its document; a frame asks its active view, then itself, then the
// application. Update handlers (ON_UPDATE_COMMAND_UI) travel the same way with a CCmdUI that
// enables, checks or renames the menu item, tool-bar button or control of a command.
//
// Maps are constant after their first use; handlers run on the thread that owns the window.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/messages.h"
#include "platform/ui/object.h"

// Marks message handlers in class bodies (no effect on the code).
#define afx_msg

class CCmdTarget;
class CCmdUI;
class CWnd;
class CMenu;

// OnCmdMsg codes: a command, its update, and (with WM_NOTIFY in the high word) notifications.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;  // the framework's idle update of command UI
constexpr UINT WM_INITIALUPDATE = 0x0364;    // sent to views when their frame is first shown
constexpr UINT WM_CTLCOLOR = 0x0019;         // the single entry ON_WM_CTLCOLOR maps

// A notification routed through OnCmdMsg (pExtra when nCode carries WM_NOTIFY).
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Filled by OnCmdMsg when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
};

namespace kv::ui {
// One dispatch of a message-map entry.
struct MsgCall {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
  UINT id;        // commands: the command id
  int code;       // commands: the notification code
  void* extra;    // commands: CCmdUI* for updates, AFX_NOTIFY* for notifications
};
// Runs the handler of an entry; FALSE when the handler declined (ON_COMMAND_EX, ON_NOTIFY_EX).
using MsgThunk = BOOL (*)(CCmdTarget* target, MsgCall& call);

enum class EntryKind : UINT { Message, Registered, Command, Update, Control, Notify, NotifyEx, CommandEx, ThreadMessage, RegisteredThread };
}  // namespace kv::ui

struct AFX_MSGMAP_ENTRY {
  kv::ui::EntryKind kind;
  UINT nMessage;  // messages; for controls and notifications the notification code
  UINT nID;       // first command id
  UINT nLastID;   // last command id
  const UINT* pRegMsg;  // registered messages: the variable that holds the id
  kv::ui::MsgThunk pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static_assert(sizeof(ThisClass) > 0);                                           \
    static const AFX_MSGMAP_ENTRY kvEntries[] = {
#define END_MESSAGE_MAP()                                                                   \
  {kv::ui::EntryKind::Message, 0, 0, 0, nullptr, nullptr}};                                 \
  static const AFX_MSGMAP kvMap = {&TheBaseClass::GetThisMessageMap, &kvEntries[0]};        \
  return &kvMap;                                                                            \
  }

// The handler call with the target cast to the class that declared the map.
#define KV_MSG_ENTRY(kvKind, kvMsg, kvId1, kvId2, kvReg, kvBody)                                                   \
  {kv::ui::EntryKind::kvKind, static_cast<UINT>(kvMsg), static_cast<UINT>(kvId1), static_cast<UINT>(kvId2), kvReg, \
   [](CCmdTarget* kvTarget, kv::ui::MsgCall& c) -> BOOL {                                               \
     auto* self = static_cast<ThisClass*>(kvTarget);                                                    \
     (void)self;                                                                                        \
     (void)c;                                                                                           \
     kvBody                                                                                             \
   }},
#define KV_WM(kvMsg, kvBody) KV_MSG_ENTRY(Message, kvMsg, 0, 0, nullptr, kvBody)

// ---- commands -----------------------------------------------------------------------------------
// Parameter names carry a kv prefix: a parameter named like a member the body uses (c.id) would
// replace that member.

#define ON_COMMAND(kvId, kvFn) KV_MSG_ENTRY(Command, 0, kvId, kvId, nullptr, self->kvFn(); return TRUE;)
#define ON_COMMAND_EX(kvId, kvFn) KV_MSG_ENTRY(CommandEx, 0, kvId, kvId, nullptr, return self->kvFn(c.id);)
#define ON_COMMAND_RANGE(kvId1, kvId2, kvFn) KV_MSG_ENTRY(Command, 0, kvId1, kvId2, nullptr, self->kvFn(c.id); return TRUE;)
#define ON_UPDATE_COMMAND_UI(kvId, kvFn) \
  KV_MSG_ENTRY(Update, 0, kvId, kvId, nullptr, self->kvFn(static_cast<CCmdUI*>(c.extra)); return TRUE;)
#define ON_UPDATE_COMMAND_UI_RANGE(kvId1, kvId2, kvFn) \
  KV_MSG_ENTRY(Update, 0, kvId1, kvId2, nullptr, self->kvFn(static_cast<CCmdUI*>(c.extra)); return TRUE;)
#define ON_CONTROL(kvCode, kvId, kvFn) KV_MSG_ENTRY(Control, kvCode, kvId, kvId, nullptr, self->kvFn(); return TRUE;)
#define ON_CONTROL_RANGE(kvCode, kvId1, kvId2, kvFn) \
  KV_MSG_ENTRY(Control, kvCode, kvId1, kvId2, nullptr, self->kvFn(c.id); return TRUE;)
#define ON_NOTIFY(kvCode, kvId, kvFn)                               \
  KV_MSG_ENTRY(Notify, kvCode, kvId, kvId, nullptr,                 \
               auto* kvN = static_cast<AFX_NOTIFY*>(c.extra);       \
               self->kvFn(kvN->pNMHDR, kvN->pResult); return TRUE;)
#define ON_NOTIFY_RANGE(kvCode, kvId1, kvId2, kvFn)                 \
  KV_MSG_ENTRY(Notify, kvCode, kvId1, kvId2, nullptr,               \
               auto* kvN = static_cast<AFX_NOTIFY*>(c.extra);       \
               self->kvFn(c.id, kvN->pNMHDR, kvN->pResult); return TRUE;)
#define ON_NOTIFY_EX(kvCode, kvId, kvFn)                            \
  KV_MSG_ENTRY(NotifyEx, kvCode, kvId, kvId, nullptr,               \
               auto* kvN = static_cast<AFX_NOTIFY*>(c.extra);       \
               return self->kvFn(c.id, kvN->pNMHDR, kvN->pResult);)

// ---- user and registered messages -----------------------------------------------------------------

#define ON_MESSAGE(kvMsg, kvFn) KV_WM(kvMsg, c.result = self->kvFn(c.wParam, c.lParam); return TRUE;)
#define ON_REGISTERED_MESSAGE(kvVar, kvFn) \
  KV_MSG_ENTRY(Registered, 0, 0, 0, &(kvVar), c.result = self->kvFn(c.wParam, c.lParam); return TRUE;)
#define ON_THREAD_MESSAGE(kvMsg, kvFn) KV_MSG_ENTRY(ThreadMessage, kvMsg, 0, 0, nullptr, self->kvFn(c.wParam, c.lParam); return TRUE;)
#define ON_REGISTERED_THREAD_MESSAGE(kvVar, kvFn) \
  KV_MSG_ENTRY(RegisteredThread, 0, 0, 0, &(kvVar), self->kvFn(c.wParam, c.lParam); return TRUE;)

// ---- window messages ---------------------------------------------------------------------------------

#define KV_POINT_ARG CPoint(GET_X_LPARAM(c.lParam), GET_Y_LPARAM(c.lParam))
#define KV_WND_ARG(kvH) CWnd::FromHandle(reinterpret_cast<HWND>(kvH))

#define ON_WM_CREATE() KV_WM(WM_CREATE, c.result = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(c.lParam)); return TRUE;)
#define ON_WM_NCCREATE() KV_WM(WM_NCCREATE, c.result = self->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(c.lParam)); return TRUE;)
#define ON_WM_DESTROY() KV_WM(WM_DESTROY, self->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() KV_WM(WM_NCDESTROY, self->OnNcDestroy(); return TRUE;)
#define ON_WM_CLOSE() KV_WM(WM_CLOSE, self->OnClose(); return TRUE;)
#define ON_WM_PAINT() KV_WM(WM_PAINT, self->OnPaint(); return TRUE;)
#define ON_WM_NCPAINT() KV_WM(WM_NCPAINT, self->OnNcPaint(); return TRUE;)
#define ON_WM_ERASEBKGND() \
  KV_WM(WM_ERASEBKGND, c.result = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(c.wParam))); return TRUE;)
#define ON_WM_SIZE() \
  KV_WM(WM_SIZE, self->OnSize(static_cast<UINT>(c.wParam), static_cast<SHORT>(LOWORD(c.lParam)), static_cast<SHORT>(HIWORD(c.lParam))); return TRUE;)
#define ON_WM_SIZING() KV_WM(WM_SIZING, self->OnSizing(static_cast<UINT>(c.wParam), reinterpret_cast<LPRECT>(c.lParam)); c.result = TRUE; return TRUE;)
#define ON_WM_MOVE() KV_WM(WM_MOVE, self->OnMove(static_cast<SHORT>(LOWORD(c.lParam)), static_cast<SHORT>(HIWORD(c.lParam))); return TRUE;)
#define ON_WM_SHOWWINDOW() KV_WM(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(c.wParam), static_cast<UINT>(c.lParam)); return TRUE;)
#define ON_WM_ENABLE() KV_WM(WM_ENABLE, self->OnEnable(static_cast<BOOL>(c.wParam)); return TRUE;)
#define ON_WM_SETFOCUS() KV_WM(WM_SETFOCUS, self->OnSetFocus(KV_WND_ARG(c.wParam)); return TRUE;)
#define ON_WM_KILLFOCUS() KV_WM(WM_KILLFOCUS, self->OnKillFocus(KV_WND_ARG(c.wParam)); return TRUE;)
#define ON_WM_ACTIVATE() \
  KV_WM(WM_ACTIVATE, self->OnActivate(LOWORD(c.wParam), KV_WND_ARG(c.lParam), static_cast<BOOL>(HIWORD(c.wParam))); return TRUE;)
#define ON_WM_ACTIVATEAPP() KV_WM(WM_ACTIVATEAPP, self->OnActivateApp(static_cast<BOOL>(c.wParam), static_cast<DWORD>(c.lParam)); return TRUE;)
#define ON_WM_NCACTIVATE() KV_WM(WM_NCACTIVATE, c.result = self->OnNcActivate(static_cast<BOOL>(c.wParam)); return TRUE;)
#define ON_WM_MOUSEACTIVATE() \
  KV_WM(WM_MOUSEACTIVATE, c.result = self->OnMouseActivate(KV_WND_ARG(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam)); return TRUE;)
#define ON_WM_TIMER() KV_WM(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(c.wParam)); return TRUE;)
#define KV_MOUSE(kvMsg, kvFn) KV_WM(kvMsg, self->kvFn(static_cast<UINT>(c.wParam), KV_POINT_ARG); return TRUE;)
#define ON_WM_MOUSEMOVE() KV_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() KV_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KV_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KV_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KV_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KV_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() KV_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() KV_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() KV_MOUSE(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() KV_MOUSE(WM_MBUTTONDBLCLK, OnMButtonDblClk)
#define ON_WM_MOUSEWHEEL()                                                                                         \
  KV_WM(WM_MOUSEWHEEL, c.result = self->OnMouseWheel(LOWORD(c.wParam), GET_WHEEL_DELTA_WPARAM(c.wParam), KV_POINT_ARG); \
        return TRUE;)
#define ON_WM_MOUSELEAVE() KV_WM(WM_MOUSELEAVE, self->OnMouseLeave(); return TRUE;)
#define ON_WM_NCHITTEST() KV_WM(WM_NCHITTEST, c.result = self->OnNcHitTest(KV_POINT_ARG); return TRUE;)
#define ON_WM_NCCALCSIZE() \
  KV_WM(WM_NCCALCSIZE, self->OnNcCalcSize(static_cast<BOOL>(c.wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(c.lParam)); return TRUE;)
#define KV_NCMOUSE(kvMsg, kvFn) KV_WM(kvMsg, self->kvFn(static_cast<UINT>(c.wParam), KV_POINT_ARG); return TRUE;)
#define ON_WM_NCMOUSEMOVE() KV_NCMOUSE(WM_NCMOUSEMOVE, OnNcMouseMove)
#define ON_WM_NCLBUTTONDOWN() KV_NCMOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() KV_NCMOUSE(WM_NCLBUTTONUP, OnNcLButtonUp)
#define ON_WM_NCLBUTTONDBLCLK() KV_NCMOUSE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_NCRBUTTONDOWN() KV_NCMOUSE(WM_NCRBUTTONDOWN, OnNcRButtonDown)
#define KV_KEY(kvMsg, kvFn) KV_WM(kvMsg, self->kvFn(static_cast<UINT>(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam)); return TRUE;)
#define ON_WM_KEYDOWN() KV_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() KV_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() KV_KEY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() KV_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() KV_KEY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_SYSCHAR() KV_KEY(WM_SYSCHAR, OnSysChar)
#define ON_WM_SETCURSOR() \
  KV_WM(WM_SETCURSOR, c.result = self->OnSetCursor(KV_WND_ARG(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam)); return TRUE;)
#define ON_WM_CAPTURECHANGED() KV_WM(WM_CAPTURECHANGED, self->OnCaptureChanged(KV_WND_ARG(c.lParam)); return TRUE;)
#define ON_WM_CANCELMODE() KV_WM(WM_CANCELMODE, self->OnCancelMode(); return TRUE;)
#define ON_WM_CONTEXTMENU() KV_WM(WM_CONTEXTMENU, self->OnContextMenu(KV_WND_ARG(c.wParam), KV_POINT_ARG); return TRUE;)
#define ON_WM_HSCROLL()                                                                                             \
  KV_WM(WM_HSCROLL, self->OnHScroll(LOWORD(c.wParam), HIWORD(c.wParam), kv::ui::ScrollBarFromHandle(reinterpret_cast<HWND>(c.lParam))); \
        return TRUE;)
#define ON_WM_VSCROLL()                                                                                             \
  KV_WM(WM_VSCROLL, self->OnVScroll(LOWORD(c.wParam), HIWORD(c.wParam), kv::ui::ScrollBarFromHandle(reinterpret_cast<HWND>(c.lParam))); \
        return TRUE;)
#define ON_WM_GETDLGCODE() KV_WM(WM_GETDLGCODE, c.result = self->OnGetDlgCode(); return TRUE;)
#define ON_WM_INITMENU() KV_WM(WM_INITMENU, self->OnInitMenu(kv::ui::MenuFromHandle(reinterpret_cast<HMENU>(c.wParam))); return TRUE;)
#define ON_WM_INITMENUPOPUP()                                                                             \
  KV_WM(WM_INITMENUPOPUP, self->OnInitMenuPopup(kv::ui::MenuFromHandle(reinterpret_cast<HMENU>(c.wParam)), \
                                                LOWORD(c.lParam), static_cast<BOOL>(HIWORD(c.lParam)));   \
        return TRUE;)
#define ON_WM_SYSCOLORCHANGE() KV_WM(WM_SYSCOLORCHANGE, self->OnSysColorChange(); return TRUE;)
#define ON_WM_SETTINGCHANGE() \
  KV_WM(WM_SETTINGCHANGE, self->OnSettingChange(static_cast<UINT>(c.wParam), reinterpret_cast<LPCSTR>(c.lParam)); return TRUE;)
#define ON_WM_DRAWITEM() \
  KV_WM(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(c.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(c.lParam)); c.result = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM()                                                                                   \
  KV_WM(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(c.wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(c.lParam)); \
        c.result = TRUE; return TRUE;)
#define ON_WM_WINDOWPOSCHANGING() KV_WM(WM_WINDOWPOSCHANGING, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(c.lParam)); return TRUE;)
#define ON_WM_WINDOWPOSCHANGED() KV_WM(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(c.lParam)); return TRUE;)
#define ON_WM_GETMINMAXINFO() KV_WM(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(c.lParam)); return TRUE;)
#define ON_WM_PARENTNOTIFY() KV_WM(WM_PARENTNOTIFY, self->OnParentNotify(LOWORD(c.wParam), c.lParam); return TRUE;)
#define ON_WM_SYSCOMMAND() KV_WM(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(c.wParam), c.lParam); return TRUE;)
// WM_CTLCOLORxxx arrive here with nCtlColor = the message minus WM_CTLCOLORMSGBOX.
#define ON_WM_CTLCOLOR()                                                                                       \
  KV_WM(WM_CTLCOLOR, c.result = reinterpret_cast<LRESULT>(self->OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)), \
                                                                           KV_WND_ARG(c.lParam), static_cast<UINT>(c.id)));   \
        return TRUE;)

constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

class CScrollBar;
namespace kv::ui {
// The scroll-bar control object of a handle, when one is attached (none until scroll bars exist).
CScrollBar* ScrollBarFromHandle(HWND hwnd);
// CMenu::FromHandle, for the menu message entries.
CMenu* MenuFromHandle(HMENU menu);
}  // namespace kv::ui

// ---- CCmdTarget --------------------------------------------------------------------------------------

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  ~CCmdTarget() override = default;

  // Routes a command: nCode is CN_COMMAND, CN_UPDATE_COMMAND_UI (pExtra a CCmdUI*), a control
  // notification code, or MAKELONG(code, WM_NOTIFY) (pExtra an AFX_NOTIFY*). With pHandlerInfo it
  // only reports whether a handler exists. TRUE when handled.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // The entry of this object's maps (its class and bases) for a window message, or null.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The state of one user-interface item of a command, set by update handlers.
class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  CMenu* m_pMenu = nullptr;     // menu items: set by the menu layer
  CMenu* m_pSubMenu = nullptr;
  CMenu* m_pParentMenu = nullptr;
  UINT m_nIndexMax = 0;
  CWnd* m_pOther = nullptr;     // a control or bar that shows the command
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 off, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCSTR text);
  // Lets the update travel on to the next target after this handler.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Asks `target` to update this item. With disableIfNoHandler, an item whose update handler
  // chose no enabled state (or that has none) is enabled exactly when a command handler exists.
  // TRUE when an update handler ran.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// A CCmdUI that only records what the handlers set (used to ask whether a command is enabled).
class CTestCmdUI : public CCmdUI {
 public:
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
  BOOL m_bRadio = FALSE;
  CString m_strText;
  BOOL m_bTextSet = FALSE;
  void Enable(BOOL on = TRUE) override { m_bEnabled = on, m_bEnableChanged = TRUE; }
  void SetCheck(int check = 1) override { m_nCheck = check; }
  void SetRadio(BOOL on = TRUE) override { m_bRadio = on; }
  void SetText(LPCSTR text) override { m_strText = text, m_bTextSet = TRUE; }
};
