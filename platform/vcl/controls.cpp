#include "platform/vcl/controls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"

namespace vcl {

namespace {

std::unordered_map<HWND, TWinControl*>& Handles() {
  static auto* map = new std::unordered_map<HWND, TWinControl*>();
  return *map;
}

LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  TWinControl* c = TWinControl::FromHandle(h);
  if (!c) return DefWindowProcA(h, msg, w, l);
  if (msg == WM_NCDESTROY) {
    LRESULT r = c->WndProc(msg, w, l);
    Handles().erase(h);
    return r;
  }
  return c->WndProc(msg, w, l);
}

TShiftState ShiftOf(WPARAM keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  return s;
}

TShiftState KeyShift() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) s |= ssShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) s |= ssCtrl;
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  return s;
}

}  // namespace

HCURSOR CursorHandle(TCursor cursor) {
  LPCSTR id = IDC_ARROW;
  switch (cursor) {
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeWE:
    case crHSplit: id = IDC_SIZEWE; break;
    case crHourGlass:
    case crSQLWait: id = IDC_WAIT; break;
    case crHandPoint: id = IDC_HAND; break;
    default: break;
  }
  return LoadCursorA(nullptr, id);
}

void RegisterVclClasses() {
  static bool done = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
    wc.lpszClassName = "TVclForm";
    RegisterClassA(&wc);
    wc.lpszClassName = "TVclPanel";
    RegisterClassA(&wc);
    return true;
  }();
  (void)done;
}

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (fAction) fAction->UnRegisterChanges(this);
  if (fParent) std::erase(fParent->fControls, this);
}

void TControl::SetParent(TWinControl* parent) {
  if (fParent == parent) return;
  if (fParent) std::erase(fParent->fControls, this);
  fParent = parent;
  if (fParent) fParent->fControls.push_back(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  fLeft = left;
  fTop = top;
  fWidth = std::max(0, width);
  fHeight = std::max(0, height);
  BoundsChanged();
}

void TControl::SetVisible(bool visible) { fVisible = visible; }
void TControl::SetEnabled(bool enabled) { fEnabled = enabled; }

void TControl::SetCaption(const std::string& caption) {
  if (caption == fCaption) return;
  fCaption = caption;
  TextChanged();
}

void TControl::SetAction(TBasicAction* action) {
  if (fAction) fAction->UnRegisterChanges(this);
  fAction = action;
  if (fAction) {
    fAction->RegisterChanges(this, [this] { ActionChanged(); });
    ActionChanged();
  }
}

void TControl::ActionChanged() {
  auto* a = dynamic_cast<TAction*>(fAction);
  if (!a) return;
  if (!a->Caption().empty()) SetCaption(a->Caption());
  SetEnabled(a->Enabled());
  SetVisible(a->Visible());
  Hint = a->Hint();
}

void TControl::Click() {
  if (fAction && (!OnClick || fAction->OnExecute)) {
    fAction->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

bool TControl::GetTextProp(std::string_view name, std::string& value) const {
  if (name == "Caption" || name == "Text") value = Caption();
  else if (name == "Hint") value = Hint;
  else return false;
  return true;
}

bool TControl::SetTextProp(std::string_view name, const std::string& value) {
  if (name == "Caption" || name == "Text") SetCaption(value);
  else if (name == "Hint") Hint = value;
  else return false;
  return true;
}

// ---- TWinControl ---------------------------------------------------------------------------

TWinControl::~TWinControl() {
  // Children owned elsewhere lose their parent, not their life.
  for (TControl* c : std::vector<TControl*>(fControls)) c->fParent = nullptr;
  fControls.clear();
  DestroyHandle();
}

TWinControl* TWinControl::FromHandle(HWND hwnd) {
  auto it = Handles().find(hwnd);
  return it == Handles().end() ? nullptr : it->second;
}

void TWinControl::SetParent(TWinControl* parent) {
  TControl::SetParent(parent);
  if (!parent || !parent->fHandle) return;
  if (!fHandle) {
    CreateHandle();
  } else {
    ::SetParent(fHandle, parent->fHandle);
  }
  parent->RealignChildren();
}

void TWinControl::CreateHandle() {
  RegisterVclClasses();
  DWORD style = Style() | WS_CHILD | WS_CLIPSIBLINGS | (fVisible ? WS_VISIBLE : 0u) | (fEnabled ? 0u : WS_DISABLED) |
                (TabStop ? WS_TABSTOP : 0u);
  fHandle = CreateWindowExA(ExStyle(), ClassName(), fCaption.c_str(), style, fLeft, fTop, fWidth, fHeight,
                            fParent ? fParent->fHandle : nullptr, nullptr, nullptr, nullptr);
  if (!fHandle) throw Exception("cannot create the window of " + Name());
  BindHandle();
}

void TWinControl::BindHandle() {
  Handles()[fHandle] = this;
  fOldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(fHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc)));
  HandleCreated();
  // Children given before the window existed get theirs now.
  for (TControl* c : fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && !w->fHandle) w->CreateHandle();
}

void TWinControl::DestroyHandle() {
  if (!fHandle) return;
  HWND h = fHandle;
  fHandle = nullptr;
  Handles().erase(h);
  if (IsWindow(h)) {
    if (fOldProc) SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fOldProc));
    DestroyWindow(h);
  }
}

void TWinControl::SetVisible(bool visible) {
  TControl::SetVisible(visible);
  if (fHandle) ShowWindow(fHandle, visible ? SW_SHOW : SW_HIDE);
  if (fParent) fParent->RealignChildren();
}

void TWinControl::SetEnabled(bool enabled) {
  TControl::SetEnabled(enabled);
  if (fHandle) EnableWindow(fHandle, enabled);
}

std::string TWinControl::Caption() const {
  if (!fHandle) return fCaption;
  int n = GetWindowTextLengthA(fHandle);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(fHandle, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(0, n)));
  return s;
}

void TWinControl::SetCaption(const std::string& caption) {
  // The text it has already changes nothing: an edit would report a change that none made, and a
  // handler with side effects (a proposal filled into another field) would run for nothing.
  if (caption == Caption()) {
    fCaption = caption;
    return;
  }
  fCaption = caption;
  if (fHandle) SetWindowTextA(fHandle, caption.c_str());
  TextChanged();
}

bool TWinControl::Focused() const { return fHandle && GetFocus() == fHandle; }

void TWinControl::SetFocus() {
  if (fHandle) ::SetFocus(fHandle);
}

TCustomForm* TWinControl::ParentForm() {
  TWinControl* c = this;
  while (c) {
    if (auto* f = dynamic_cast<TCustomForm*>(c)) return f;
    c = c->Parent();
  }
  return nullptr;
}

void TWinControl::BoundsChanged() {
  if (fHandle) MoveWindow(fHandle, fLeft, fTop, fWidth, fHeight, TRUE);
}

void TWinControl::RealignChildren() {
  if (!fHandle) return;
  RECT r{};
  GetClientRect(fHandle, &r);
  for (TControl* c : fControls) {
    if (!c->Visible() || c->Align == TAlign::alNone) continue;
    switch (c->Align) {
      case TAlign::alTop: c->SetBounds(r.left, r.top, r.right - r.left, c->Height()); r.top += c->Height(); break;
      case TAlign::alBottom: r.bottom -= c->Height(); c->SetBounds(r.left, r.bottom, r.right - r.left, c->Height()); break;
      case TAlign::alLeft: c->SetBounds(r.left, r.top, c->Width(), r.bottom - r.top); r.left += c->Width(); break;
      case TAlign::alRight: r.right -= c->Width(); c->SetBounds(r.right, r.top, c->Width(), r.bottom - r.top); break;
      case TAlign::alClient: c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); break;
      case TAlign::alNone: break;
    }
  }
  AlignRemainder(r);
}

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(fOldProc ? fOldProc : DefWindowProcA, fHandle, msg, wParam, lParam);
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND self = fHandle;
  if (OnMessage) {
    LRESULT result = 0;
    if (OnMessage(msg, wParam, lParam, result)) return result;
  }
  switch (msg) {
    case WM_COMMAND:
      if (!lParam && HIWORD(wParam) == 0) {
        if (TMenuItem* item = TMenuItem::FromCommand(LOWORD(wParam))) {
          item->Click();
          return 0;
        }
      }
      if (lParam) {
        if (TWinControl* child = FromHandle(reinterpret_cast<HWND>(lParam)); child && child != this) {
          child->CommandNotify(HIWORD(wParam));
          return 0;
        }
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (TWinControl* child = FromHandle(header->hwndFrom); child && child != this) return child->NotifyNotify(header);
      break;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (TWinControl* child = FromHandle(item->hwndItem); child && child != this && child->DrawItem(item)) return TRUE;
      break;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (TWinControl* child = FromHandle(reinterpret_cast<HWND>(lParam)); child && child != this) {
        child->ScrollNotify(LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      LRESULT r = DefaultHandler(msg, wParam, lParam);
      if (!IsWindow(self)) return r;
      TMouseButton b = (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP)   ? TMouseButton::mbRight
                       : (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP) ? TMouseButton::mbMiddle
                                                                        : TMouseButton::mbLeft;
      int x = static_cast<SHORT>(LOWORD(lParam)), y = static_cast<SHORT>(HIWORD(lParam));
      TShiftState shift = ShiftOf(wParam) | (msg == WM_LBUTTONDBLCLK ? ssDouble : 0u);
      bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
      if (up) {
        if (OnMouseUp) OnMouseUp(this, b, shift, x, y);
      } else if (OnMouseDown) {
        OnMouseDown(this, b, shift, x, y);
      }
      if (msg == WM_LBUTTONDBLCLK && OnDblClick) OnDblClick(this);
      if (msg == WM_RBUTTONUP && PopupMenu && PopupMenu->AutoPopup && IsWindow(self)) {
        POINT p{x, y};
        ClientToScreen(self, &p);
        PopupMenu->PopupComponent = this;
        PopupMenu->Popup(p.x, p.y);
      }
      return r;
    }
    case WM_MOUSEMOVE: {
      LRESULT r = DefaultHandler(msg, wParam, lParam);
      if (OnMouseMove && IsWindow(self))
        OnMouseMove(this, ShiftOf(wParam), static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      return r;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (const TKeyEvent& handler = msg == WM_KEYDOWN ? OnKeyDown : OnKeyUp) {
        WORD key = static_cast<WORD>(wParam);
        handler(this, key, KeyShift());
        if (key == 0) return 0;
        wParam = key;
      }
      break;
    case WM_SETCURSOR:
      // The screen's cursor holds over every window; then the control's own, in its client area.
      if (Screen()->Cursor() != crDefault) {
        ::SetCursor(CursorHandle(Screen()->Cursor()));
        return TRUE;
      }
      if (Cursor != crDefault && reinterpret_cast<HWND>(wParam) == self && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(CursorHandle(Cursor));
        return TRUE;
      }
      break;
    case WM_SETFOCUS:
      if (OnEnter) OnEnter(this);
      break;
    case WM_KILLFOCUS:
      if (OnExit) OnExit(this);
      break;
    case WM_SIZE: {
      LRESULT r = DefaultHandler(msg, wParam, lParam);
      RealignChildren();
      return r;
    }
    default: break;
  }
  return DefaultHandler(msg, wParam, lParam);
}

}  // namespace vcl
