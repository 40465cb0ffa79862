// The window half of the component layer: controls made of platform/ui windows. Every control
// is a component of its owner (so paths like "Form1.Button1" reach it) and a child window of its
// parent control; a control's window is made when it is given a parent that has one, so parents
// are set before their children. All of it runs on the program's main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "platform/vcl/classes.h"

namespace vcl {

class TWinControl;
class TCustomForm;
class TBasicAction;
class TPopupMenu;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits as the mouse and key events report them.
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
// A handler for any window message (WM_SYSCOMMAND, the program's own WM_USER + n...): true when
// it handled it, with `result` set.
using TMessageEvent = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TCursor : int {
  crDefault = 0,
  crArrow = -2,
  crIBeam = -4,
  crSizeWE = -9,
  crHourGlass = -11,
  crHSplit = -14,
  crSQLWait = -17,
  crHandPoint = -21
};
// The system cursor that shows `cursor` (the arrow for crDefault).
HCURSOR CursorHandle(TCursor cursor);

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return fLeft; }
  int Top() const { return fTop; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, fTop, fWidth, fHeight); }
  void SetTop(int v) { SetBounds(fLeft, v, fWidth, fHeight); }
  void SetWidth(int v) { SetBounds(fLeft, fTop, v, fHeight); }
  void SetHeight(int v) { SetBounds(fLeft, fTop, fWidth, v); }
  TAlign Align = TAlign::alNone;

  bool Visible() const { return fVisible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return fEnabled; }
  virtual void SetEnabled(bool enabled);

  // The caption of buttons, labels, forms; the text of edits (one property under two names).
  virtual std::string Caption() const { return fCaption; }
  virtual void SetCaption(const std::string& caption);
  std::string Text() const { return Caption(); }
  void SetText(const std::string& text) { SetCaption(text); }
  std::string Hint;
  int Tag = 0;
  // Shown while the pointer is over the control (crDefault: its window's own).
  TCursor Cursor = crDefault;
  // Shown on a right click (when its AutoPopup is set).
  TPopupMenu* PopupMenu = nullptr;

  TBasicAction* Action() const { return fAction; }
  void SetAction(TBasicAction* action);
  // Takes the linked action's state (caption, enabled, checked, visible, hint).
  virtual void ActionChanged();
  void ActionGone() { fAction = nullptr; }

  // Clicks the control as the user would: runs the action when there is one, else OnClick.
  virtual void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  bool GetTextProp(std::string_view name, std::string& value) const override;
  bool SetTextProp(std::string_view name, const std::string& value) override;

 protected:
  virtual void BoundsChanged() {}
  virtual void TextChanged() {}

  friend class TWinControl;
  TWinControl* fParent = nullptr;
  int fLeft = 0, fTop = 0, fWidth = 75, fHeight = 25;
  bool fVisible = true;
  bool fEnabled = true;
  std::string fCaption;
  TBasicAction* fAction = nullptr;
};

// A control with a window of its own.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner) : TControl(owner) {}
  ~TWinControl() override;

  HWND Handle() const { return fHandle; }
  bool HandleAllocated() const { return fHandle != nullptr; }
  void SetParent(TWinControl* parent) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;

  int ControlCount() const { return static_cast<int>(fControls.size()); }
  TControl* Controls(int index) const { return fControls.at(static_cast<size_t>(index)); }
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop = true;

  // The form this control is on (itself for a form).
  TCustomForm* ParentForm();
  // The control that owns `hwnd`, null when none.
  static TWinControl* FromHandle(HWND hwnd);

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  // Every message of the window, before the control's own handling.
  TMessageEvent OnMessage;

  // Messages of the window; the default handling calls the window class's procedure.
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // Whether the control takes Enter, Escape or Tab itself rather than leaving it to the form.
  virtual bool WantsKey(WORD /*key*/) const { return false; }
  // Notifications the parent passes back to the control that sent them.
  virtual void CommandNotify(WORD /*code*/) {}
  virtual LRESULT NotifyNotify(NMHDR* /*header*/) { return 0; }
  virtual void ScrollNotify(WORD /*code*/, int /*pos*/) {}
  // An owner-drawn control's item; false leaves it to the default drawing.
  virtual bool DrawItem(DRAWITEMSTRUCT* /*item*/) { return false; }

 protected:
  friend class TControl;
  // Window class, style and extended style of the control's window.
  virtual const char* ClassName() const { return "TVclPanel"; }
  virtual DWORD Style() const { return 0; }
  virtual DWORD ExStyle() const { return 0; }
  virtual void CreateHandle();
  // Called once the window exists (items, ranges...).
  virtual void HandleCreated() {}
  // Makes the new window fHandle known and routes its messages to WndProc.
  void BindHandle();
  void DestroyHandle();
  void BoundsChanged() override;
  LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);

 public:
  // Lays the aligned children out again (after one changed its size).
  void RealignChildren();

 protected:
  // The client area the aligned children leave free (an MDI form's child area goes there).
  virtual void AlignRemainder(const RECT& /*rest*/) {}

  HWND fHandle = nullptr;
  WNDPROC fOldProc = nullptr;
  std::vector<TControl*> fControls;
};

// A setting a control's window reads when it is made, which an assignment also gives a window
// made already (forms set such settings after placing the control): `apply` hands the value over.
template <class Owner, class T>
class TWindowSetting {
 public:
  using Apply = void (Owner::*)();
  TWindowSetting(Owner& owner, Apply apply, T value = T{}) : fOwner(owner), fApply(apply), fValue(value) {}
  TWindowSetting(const TWindowSetting&) = delete;
  TWindowSetting& operator=(T value) {
    fValue = value;
    if (fOwner.Handle()) (fOwner.*fApply)();
    return *this;
  }
  operator T() const { return fValue; }

 private:
  Owner& fOwner;
  Apply fApply;
  T fValue;
};

// Registers the layer's own window classes (forms and panels) once.
void RegisterVclClasses();

}  // namespace vcl
