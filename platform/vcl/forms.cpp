#include "platform/vcl/forms.h"

#include <algorithm>

#include "platform/ui/mdi.h"
#include "platform/ui/testing.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/actnman.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/threads.h"

namespace vcl {

TApplication* Application() {
  static TApplication* app = new TApplication();  // never freed: components may outlive statics
  return app;
}

TScreen* Screen() {
  static TScreen* screen = new TScreen();
  return screen;
}

// ---- TCustomForm ---------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  fVisible = false;
  fWidth = 400;
  fHeight = 300;
  CreateHandle();
  Screen()->fForms.push_back(this);
}

TCustomForm::~TCustomForm() {
  fDestroying = true;
  if (fCreated && OnDestroy) OnDestroy(this);
  std::erase(Screen()->fForms, this);
  Application()->FormDestroyed(this);
}

DWORD TCustomForm::Style() const {
  switch (BorderStyle) {
    case TFormBorderStyle::bsNone: return WS_POPUP;
    case TFormBorderStyle::bsSingle: return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    case TFormBorderStyle::bsDialog: return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    case TFormBorderStyle::bsToolWindow: return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    default: return WS_OVERLAPPEDWINDOW;
  }
}

DWORD TCustomForm::ExStyle() const {
  DWORD ex = 0;
  if (FormStyle == TFormStyle::fsStayOnTop) ex |= WS_EX_TOPMOST;
  if (BorderStyle == TFormBorderStyle::bsToolWindow || BorderStyle == TFormBorderStyle::bsSizeToolWin) ex |= WS_EX_TOOLWINDOW;
  if (BorderStyle == TFormBorderStyle::bsDialog) ex |= WS_EX_DLGMODALFRAME;
  return ex;
}

void TCustomForm::CreateHandle() {
  RegisterVclClasses();
  fHandle = CreateWindowExA(ExStyle(), ClassName(), fCaption.c_str(), Style(), fLeft, fTop, fWidth, fHeight, nullptr,
                            nullptr, nullptr, nullptr);
  if (!fHandle) throw Exception("cannot create the form's window");
  BindHandle();
}

// ---- MDI -----------------------------------------------------------------------------------

namespace {

bool InMDIClient(HWND h) { return h && (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_MDICHILD); }

void RegisterMDIChildClass() {
  static bool done = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefMDIChildProcA;  // what the form leaves unhandled goes to the MDI default
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
    wc.lpszClassName = "TVclMDIChild";
    RegisterClassA(&wc);
    return true;
  }();
  (void)done;
}

}  // namespace

void TCustomForm::SetFormStyle(TFormStyle style) {
  FormStyle = style;
  ApplyFormStyle();
}

void TCustomForm::ApplyFormStyle() {
  if (!fHandle) return;
  if (FormStyle == TFormStyle::fsMDIForm && !fClient) {
    kv::ui::RegisterMdiClientClass();
    CLIENTCREATESTRUCT ccs{nullptr, AFX_IDM_FIRST_MDICHILD};
    fClient = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                              0, 0, fHandle, nullptr, nullptr, &ccs);
    if (!fClient) throw Exception("cannot create the MDI client");
    RealignChildren();
  } else if (FormStyle == TFormStyle::fsMDIChild && !InMDIClient(fHandle)) {
    BecomeMDIChild();
  }
}

void TCustomForm::BecomeMDIChild() {
  TCustomForm* main = Application()->MainForm();
  if (!main || main == this || !main->fClient) throw Exception("Cannot create form. No MDI forms are currently active");
  RegisterMDIChildClass();
  // The window is made again inside the client; the controls move over to it.
  HWND old = fHandle;
  std::vector<HWND> kids;
  for (HWND c = GetWindow(old, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) kids.push_back(c);
  std::string caption = Caption();
  bool defaultPlace = Position == TPosition::poDefault;
  MDICREATESTRUCTA mcs{};
  mcs.szClass = "TVclMDIChild";
  mcs.szTitle = caption.c_str();
  mcs.x = defaultPlace ? CW_USEDEFAULT : fLeft;
  mcs.y = defaultPlace ? CW_USEDEFAULT : fTop;
  mcs.cx = fWidth;
  mcs.cy = fHeight;
  mcs.style = Style() | (fPendingMaximize ? WS_MAXIMIZE : 0u);
  fPendingMaximize = false;
  HWND child = reinterpret_cast<HWND>(SendMessageA(main->fClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  if (!child) throw Exception("cannot create the MDI child window of " + Name());
  for (HWND k : kids) ::SetParent(k, child);
  DestroyHandle();
  fHandle = child;
  fVisible = true;  // a child form shows from its creation on
  BindHandle();
  if (fMenu) SetMenu(fMenu);
  RealignChildren();
  // The client activated the new child before it was ours.
  if (reinterpret_cast<HWND>(SendMessageA(main->fClient, WM_MDIGETACTIVE, 0, 0)) == fHandle && OnActivate) OnActivate(this);
}

void TCustomForm::AlignRemainder(const RECT& rest) {
  if (fClient) MoveWindow(fClient, rest.left, rest.top, rest.right - rest.left, rest.bottom - rest.top, TRUE);
}

std::vector<TCustomForm*> TCustomForm::MDIChildList() const {
  std::vector<TCustomForm*> out;
  if (!fClient) return out;
  for (HWND c = GetWindow(fClient, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (auto* f = dynamic_cast<TCustomForm*>(FromHandle(c))) out.push_back(f);
  return out;
}

int TCustomForm::MDIChildCount() const { return static_cast<int>(MDIChildList().size()); }

TCustomForm* TCustomForm::MDIChildren(int index) const {
  auto list = MDIChildList();
  if (index < 0 || index >= static_cast<int>(list.size())) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  return list[static_cast<size_t>(index)];
}

TCustomForm* TCustomForm::ActiveMDIChild() const {
  if (!fClient) return nullptr;
  return dynamic_cast<TCustomForm*>(FromHandle(reinterpret_cast<HWND>(SendMessageA(fClient, WM_MDIGETACTIVE, 0, 0))));
}

void TCustomForm::Cascade() {
  if (fClient) SendMessageA(fClient, WM_MDICASCADE, 0, 0);
}

void TCustomForm::Tile() {
  if (fClient) SendMessageA(fClient, WM_MDITILE, TileMode == TTileMode::tbHorizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL, 0);
}

void TCustomForm::ArrangeIcons() {
  if (fClient) SendMessageA(fClient, WM_MDIICONARRANGE, 0, 0);
}

void TCustomForm::Next() {
  if (fClient) SendMessageA(fClient, WM_MDINEXT, 0, 0);
}

void TCustomForm::Previous() {
  if (fClient) SendMessageA(fClient, WM_MDINEXT, 0, 1);
}

void TCustomForm::SetMenu(TMainMenu* menu) {
  if (fMenu) fMenu->Window = nullptr;
  fMenu = menu;
  if (menu) {
    menu->Window = fHandle;
    menu->Rebuild();
  } else {
    ::SetMenu(fHandle, nullptr);
  }
}

void TCustomForm::DoCreate() {
  if (fCreated) return;
  ApplyFormStyle();
  fCreated = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetVisible(bool visible) {
  DoCreate();
  if (visible == fVisible && (!fHandle || (IsWindowVisible(fHandle) != FALSE) == visible)) return;
  fVisible = visible;
  if (!fHandle) return;
  if (InMDIClient(fHandle)) {
    if (visible) {
      if (OnShow) OnShow(this);
      ShowWindow(fHandle, SW_SHOW);
      SendMessageA(GetParent(fHandle), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(fHandle), 0);
    } else {
      if (OnHide) OnHide(this);
      ShowWindow(fHandle, SW_HIDE);
      // The client's active child is a shown one.
      HWND client = GetParent(fHandle);
      if (reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) == fHandle)
        for (HWND c = GetWindow(client, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
          if (c != fHandle && IsWindowVisible(c)) {
            SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(c), 0);
            break;
          }
    }
    return;
  }
  if (visible) {
    // Placement is settled when the form first shows.
    if (Position == TPosition::poScreenCenter || Position == TPosition::poMainFormCenter ||
        Position == TPosition::poOwnerFormCenter) {
      int w = Screen()->Width(), h = Screen()->Height();
      TCustomForm* main = Application()->MainForm();
      if (Position != TPosition::poScreenCenter && main && main != this && main->fHandle) {
        SetBounds(main->Left() + (main->Width() - fWidth) / 2, main->Top() + (main->Height() - fHeight) / 2, fWidth, fHeight);
      } else {
        SetBounds((w - fWidth) / 2, (h - fHeight) / 2, fWidth, fHeight);
      }
    }
    if (OnShow) OnShow(this);
    ShowWindow(fHandle, SW_SHOW);
    SetForegroundWindow(fHandle);
  } else {
    if (OnHide) OnHide(this);
    ShowWindow(fHandle, SW_HIDE);
  }
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (fModal) {
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // A child form of an MDI form is minimised unless its OnClose says otherwise.
  TCloseAction action = InMDIClient(fHandle) ? TCloseAction::caMinimize : TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case TCloseAction::caNone: return;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); return;
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caFree:
      Hide();
      // Freed once the message that closed it has been handled.
      TThread::Queue(nullptr, [this] { delete this; });
      break;
  }
  Application()->FormClosed(this);
}

TModalResult TCustomForm::ShowModal() {
  DoCreate();
  if (fModal) throw Exception("the form is shown modally already");
  std::vector<HWND> disabled;
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    // Only the forms on the screen: a hidden one disabled here could not take input when it is
    // itself shown modally from inside this one.
    if (f != this && f->fHandle && IsWindowVisible(f->fHandle) && IsWindowEnabled(f->fHandle)) {
      EnableWindow(f->fHandle, FALSE);
      disabled.push_back(f->fHandle);
    }
  }
  fModal = true;
  ModalResult = mrNone;
  Show();
  if (!ActiveControl()) {
    HWND first = GetNextDlgTabItem(fHandle, nullptr, FALSE);
    ::SetFocus(first ? first : fHandle);
  }
  HWND self = fHandle;
  for (;;) {
    kv::ui::RunModalLoop(
        fHandle, nullptr, 0, [this] { return ModalResult != mrNone || Application()->Terminated(); },
        [this, self](MSG& msg) -> BOOL {
          TThread::CheckSynchronize();
          if (msg.message == WM_KEYDOWN && (msg.hwnd == self || IsChild(self, msg.hwnd)))
            return DialogKey(static_cast<WORD>(msg.wParam)) ? TRUE : FALSE;
          return FALSE;
        },
        [this] { ModalResult = mrCancel; });
    if (ModalResult == mrNone) ModalResult = mrCancel;
    if (Application()->Terminated() || CloseQuery()) break;
    ModalResult = mrNone;
  }
  TModalResult result = ModalResult;
  fModal = false;
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  Hide();
  if (OnClose) {
    TCloseAction action = TCloseAction::caHide;
    OnClose(this, action);
  }
  return result;
}

TWindowState TCustomForm::WindowState() const {
  if (!fHandle) return TWindowState::wsNormal;
  if (IsIconic(fHandle)) return TWindowState::wsMinimized;
  if (IsZoomed(fHandle)) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TCustomForm::SetWindowState(TWindowState state) {
  if (!fHandle) return;
  if (FormStyle == TFormStyle::fsMDIChild && !InMDIClient(fHandle)) {
    // Not in its client yet: it is made maximised there.
    fPendingMaximize = state == TWindowState::wsMaximized;
    return;
  }
  if (InMDIClient(fHandle) && state != TWindowState::wsMinimized) {
    SendMessageA(GetParent(fHandle), state == TWindowState::wsMaximized ? WM_MDIMAXIMIZE : WM_MDIRESTORE,
                 reinterpret_cast<WPARAM>(fHandle), 0);
    return;
  }
  ShowWindow(fHandle, state == TWindowState::wsMinimized   ? SW_MINIMIZE
                      : state == TWindowState::wsMaximized ? SW_MAXIMIZE
                                                           : SW_RESTORE);
}

void TCustomForm::BringToFront() {
  if (InMDIClient(fHandle)) SendMessageA(GetParent(fHandle), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(fHandle), 0);
  else if (fHandle) SetForegroundWindow(fHandle);
}

TWinControl* TCustomForm::ActiveControl() const {
  HWND f = GetFocus();
  if (!f || f == fHandle || !IsChild(fHandle, f)) return nullptr;
  while (f && !FromHandle(f)) f = GetParent(f);
  return FromHandle(f);
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control) control->SetFocus();
}

TButton* TCustomForm::FindButton(bool defaultButton) {
  std::vector<TWinControl*> stack{this};
  while (!stack.empty()) {
    TWinControl* c = stack.back();
    stack.pop_back();
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Visible() && b->Enabled() && (defaultButton ? b->Default : b->Cancel))
      return b;
    for (int i = 0; i < c->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i)); w && w->Visible()) stack.push_back(w);
  }
  return nullptr;
}

bool TCustomForm::DialogKey(WORD key) {
  if (TWinControl* active = ActiveControl(); active && active->WantsKey(key)) return false;
  switch (key) {
    case VK_RETURN: {
      // A focused button takes Enter itself; a multi-line edit that wants returns too.
      TWinControl* active = ActiveControl();
      if (auto* b = dynamic_cast<TButton*>(active)) {
        b->Click();
        return true;
      }
      if (auto* m = dynamic_cast<TMemo*>(active); m && m->WantReturns) return false;
      if (TButton* b = FindButton(true)) {
        b->Click();
        return true;
      }
      return false;
    }
    case VK_ESCAPE:
      if (TButton* b = FindButton(false)) {
        b->Click();
        return true;
      }
      if (fModal) {
        ModalResult = mrCancel;
        return true;
      }
      return false;
    case VK_TAB: {
      bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      if (HWND next = GetNextDlgTabItem(fHandle, GetFocus(), back)) ::SetFocus(next);
      return true;
    }
    default: return false;
  }
}

LRESULT TCustomForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MDIACTIVATE:
      // A child form's activation inside its MDI form.
      if (reinterpret_cast<HWND>(lParam) == fHandle) {
        if (OnActivate) OnActivate(this);
      } else if (reinterpret_cast<HWND>(wParam) == fHandle) {
        if (OnDeactivate) OnDeactivate(this);
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        if (OnActivate) OnActivate(this);
      } else {
        if (OnDeactivate) OnDeactivate(this);
        if (HideOnDeactivate && !fModal) PostMessageA(fHandle, WM_CLOSE, 0, 0);
      }
      break;
    case WM_CLOSE:
      if (OnMessage) {
        LRESULT r = 0;
        if (OnMessage(msg, wParam, lParam, r)) return r;
      }
      Close();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      if (Constraints.MinWidth) mm->ptMinTrackSize.x = Constraints.MinWidth;
      if (Constraints.MinHeight) mm->ptMinTrackSize.y = Constraints.MinHeight;
      if (Constraints.MaxWidth) mm->ptMaxTrackSize.x = Constraints.MaxWidth;
      if (Constraints.MaxHeight) mm->ptMaxTrackSize.y = Constraints.MaxHeight;
      return 0;
    }
    case WM_SIZE: {
      RECT r{};
      GetWindowRect(fHandle, &r);
      fWidth = r.right - r.left;
      fHeight = r.bottom - r.top;
      LRESULT res = TWinControl::WndProc(msg, wParam, lParam);
      if (OnResize && !fDestroying) OnResize(this);
      return res;
    }
    default: break;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

// ---- TApplication --------------------------------------------------------------------------

bool TApplication::Dispatch(MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    // The nearest form: a child form of an MDI form takes its own keys.
    HWND top = msg.hwnd;
    while (top && !dynamic_cast<TCustomForm*>(TWinControl::FromHandle(top))) top = GetParent(top);
    if (auto* form = dynamic_cast<TCustomForm*>(TWinControl::FromHandle(top))) {
      if (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB) {
        if (form->DialogKey(static_cast<WORD>(msg.wParam))) return true;
      }
    }
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  for (;;) {
    TThread::CheckSynchronize();
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    if (msg.message == WM_QUIT) {
      fTerminated = true;
      break;
    }
    Dispatch(msg);
  }
  UpdateActions();
  if (OnIdle) OnIdle(this);
}

void TApplication::HandleMessage() {
  MSG msg;
  if (TThread::CheckSynchronize()) return;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) fTerminated = true;
    else Dispatch(msg);
    return;
  }
  UpdateActions();
  if (OnIdle) OnIdle(this);
  // Wait briefly for input or a synchronised call from a worker.
  TThread::CheckSynchronize(10);
  if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT) == WAIT_TIMEOUT) return;
}

void TApplication::Run() {
  fTerminated = false;
  if (fMainForm && ShowMainForm) fMainForm->Show();
  while (!fTerminated) HandleMessage();
  // The loop is over: its quit message must not end the next modal loop.
  MSG quit;
  while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  fTerminated = false;
}

void TApplication::Terminate() {
  fTerminated = true;
  PostQuitMessage(0);
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { Screen()->fDataModules.push_back(this); }

TDataModule::~TDataModule() {
  std::erase(Screen()->fDataModules, this);
  if (OnDestroy) OnDestroy(this);
}

void TApplication::UpdateActions() {
  std::vector<TComponent*> roots;
  for (int i = 0; i < Screen()->FormCount(); ++i)
    if (Screen()->Forms(i)->Visible()) roots.push_back(Screen()->Forms(i));
  for (int i = 0; i < Screen()->DataModuleCount(); ++i) roots.push_back(Screen()->DataModules(i));
  for (TComponent* root : roots) {
    std::vector<TComponent*> stack{root};
    while (!stack.empty()) {
      TComponent* c = stack.back();
      stack.pop_back();
      if (auto* list = dynamic_cast<TActionList*>(c)) list->UpdateActions();
      // Bars take texts changed in place (a new language).
      if (auto* menu = dynamic_cast<TActionMainMenuBar*>(c)) menu->Refresh();
      if (auto* bar = dynamic_cast<TActionToolBar*>(c)) bar->Refresh();
      for (int k = 0; k < c->ComponentCount(); ++k) stack.push_back(c->Components(k));
    }
  }
}

void TApplication::Minimize() {
  if (fMainForm) fMainForm->SetWindowState(TWindowState::wsMinimized);
  if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
  if (fMainForm) fMainForm->SetWindowState(TWindowState::wsNormal);
  if (OnRestore) OnRestore(this);
}

void TApplication::FormClosed(TCustomForm* form) {
  if (form == fMainForm) Terminate();
}

void TApplication::FormDestroyed(TCustomForm* form) {
  if (form == fMainForm) fMainForm = nullptr;
}

// ---- TScreen -------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor cursor) {
  fCursor = cursor;
  ::SetCursor(CursorHandle(cursor));
}

TCustomForm* TScreen::ActiveForm() const {
  HWND active = GetActiveWindow();
  for (TCustomForm* f : fForms)
    if (f->Handle() == active) return f;
  return nullptr;
}

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

}  // namespace vcl
