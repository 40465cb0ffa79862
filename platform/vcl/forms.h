// Forms, the application object and the screen.
//
// The application object is the root of the component tree: forms, data modules and frames that
// the program creates at start are owned by it; it has no name, so paths of the components below
// it start with the form's name. One per process, used on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop, fsMDIChild, fsMDIForm };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TTileMode { tbHorizontal, tbVertical };

struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;  // 0: no limit
};

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TButton;
class TMainMenu;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TPosition Position = TPosition::poDesigned;
  // A borderless pop-up that goes away when the user turns to another window.
  bool HideOnDeactivate = false;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  // Takes effect when the form is created (CreateForm) or first shown, or at once through
  // SetFormStyle. An fsMDIChild form lives inside the main form's MDI client, which the main
  // form must have (fsMDIForm) by then.
  TFormStyle FormStyle = TFormStyle::fsNormal;
  void SetFormStyle(TFormStyle style);
  TSizeConstraints Constraints;
  bool KeyPreview = false;
  TMainMenu* Menu() const { return fMenu; }
  void SetMenu(TMainMenu* menu);

  // Runs OnCreate once (CreateForm does so; Show and ShowModal do it for forms made otherwise).
  void DoCreate();
  void SetVisible(bool visible) override;
  void Close();
  bool CloseQuery();
  // Shows the form modally; returns the modal result (mrCancel when the loop was given up).
  TModalResult ShowModal();
  TModalResult ModalResult = mrNone;
  bool Modal() const { return fModal; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  void BringToFront();

  // An MDI form's client window (null for other forms): the area its aligned controls leave,
  // where its child forms live. Children are counted top (active) first.
  HWND ClientHandle() const { return fClient; }
  int MDIChildCount() const;
  TCustomForm* MDIChildren(int index) const;
  TCustomForm* ActiveMDIChild() const;
  TTileMode TileMode = TTileMode::tbHorizontal;
  void Cascade();
  void Tile();
  void ArrangeIcons();
  // Activates the child after (before) the active one.
  void Next();
  void Previous();

  TWinControl* ActiveControl() const;
  void SetActiveControl(TWinControl* control);
  // The handling of Enter, Escape and Tab on the form: true when the key was used.
  bool DialogKey(WORD key);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnResize;

  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  const char* ClassName() const override { return "TVclForm"; }
  DWORD Style() const override;
  DWORD ExStyle() const override;
  void CreateHandle() override;
  void AlignRemainder(const RECT& rest) override;

 private:
  TButton* FindButton(bool defaultButton);
  // Gives the window what FormStyle asks: an MDI client, or a place inside the main form's.
  void ApplyFormStyle();
  void BecomeMDIChild();
  std::vector<TCustomForm*> MDIChildList() const;
  HWND fClient = nullptr;
  bool fPendingMaximize = false;
  bool fCreated = false;
  bool fDestroying = false;
  bool fModal = false;
  TMainMenu* fMenu = nullptr;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// A piece of a form made apart and placed on forms as a control.
class TFrame : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

// A container of non-visual components (data sets, timers, action lists).
// A holder of non-visual components; the application updates the actions of its action lists
// on idle, as it does a form's.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner);
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  ~TDataModule() override;
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  const std::string& Title() const { return fTitle; }
  void SetTitle(std::string title) { fTitle = std::move(title); }

  // Makes a form (or data module) owned by the application; the first form becomes the main form.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T(this);
    if constexpr (std::is_base_of_v<TCustomForm, T>) {
      if (!fMainForm) fMainForm = ref;
      ref->DoCreate();
    } else if constexpr (std::is_base_of_v<TDataModule, T>) {
      if (ref->OnCreate) ref->OnCreate(ref);
    }
  }
  TCustomForm* MainForm() const { return fMainForm; }
  void SetMainForm(TCustomForm* form) { fMainForm = form; }
  bool ShowMainForm = true;

  // Shows the main form and runs messages until Terminate or the main form closes; then the
  // application may run again.
  void Run();
  // Runs the waiting messages and synchronised calls, then the idle work (action updates).
  void ProcessMessages();
  // Waits for one message (or synchronised call) and handles it; idle work when none is left.
  void HandleMessage();
  void Terminate();
  bool Terminated() const { return fTerminated; }
  // Asks every action of the shown forms to update itself.
  void UpdateActions();
  void Minimize();
  void Restore();
  // A form that closes while it is the main form ends the program.
  void FormClosed(TCustomForm* form);
  void FormDestroyed(TCustomForm* form);
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;
  TNotifyEvent OnIdle;

 private:
  bool Dispatch(MSG& msg);
  std::string fTitle;
  TCustomForm* fMainForm = nullptr;
  bool fTerminated = false;
};

// The process's application object (created on first use, lives until the process ends).
TApplication* Application();

// While the screen's cursor is other than crDefault, every window of the program shows it (as
// the pointer moves over them too) until it is set back.
class TScreen {
 public:
  TCursor Cursor() const { return fCursor; }
  void SetCursor(TCursor cursor);
  int FormCount() const { return static_cast<int>(fForms.size()); }
  TCustomForm* Forms(int index) const { return fForms.at(static_cast<size_t>(index)); }
  TCustomForm* ActiveForm() const;
  int DataModuleCount() const { return static_cast<int>(fDataModules.size()); }
  TDataModule* DataModules(int index) const { return fDataModules.at(static_cast<size_t>(index)); }
  int Width() const;
  int Height() const;

 private:
  friend class TCustomForm;
  friend class TDataModule;
  TCursor fCursor = crDefault;
  std::vector<TCustomForm*> fForms;
  std::vector<TDataModule*> fDataModules;
};

TScreen* Screen();

}  // namespace vcl
