#include "platform/vcl/cooltray.h"

#include <unordered_map>

#include "platform/ui/shellapi.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

namespace {

std::unordered_map<HWND, TCoolTrayIcon*>& TrayWindows() {
  static auto* map = new std::unordered_map<HWND, TCoolTrayIcon*>();
  return *map;
}

LRESULT CALLBACK TrayWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = TrayWindows().find(h);
  if (it != TrayWindows().end()) return it->second->HandleMessage(m, w, l);
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

TCoolTrayIcon::TCoolTrayIcon(TComponent* owner) : TComponent(owner) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TrayWindowProc;
    wc.lpszClassName = "TVclTrayWindow";
    RegisterClassA(&wc);
    return true;
  }();
  (void)registered;
  fWindow = CreateWindowExA(0, "TVclTrayWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!fWindow) throw Exception("cannot create the tray icon's window");
  TrayWindows()[fWindow] = this;
  fTimer = new TTimer(nullptr);
  fTimer->SetEnabled(false);
  fTimer->SetInterval(fInterval);
  fTimer->SetOnTimer([this](TObject*) { Cycle(); });
}

TCoolTrayIcon::~TCoolTrayIcon() {
  *fAlive = false;
  delete fTimer;
  HideIcon();
  if (fIcon) kv::ui::DestroyIcon(fIcon);
  TrayWindows().erase(fWindow);
  DestroyWindow(fWindow);
}

void TCoolTrayIcon::SetHint(const std::string& hint) {
  fHint = hint;
  Update();
}

void TCoolTrayIcon::SetIconList(TImageList* list) {
  fIcons = list;
  Update();
}

void TCoolTrayIcon::SetIconIndex(int index) {
  fIndex = index;
  Update();
}

void TCoolTrayIcon::SetCycleIcons(bool cycle) {
  fCycle = cycle;
  fTimer->SetEnabled(cycle);
}

void TCoolTrayIcon::SetCycleInterval(unsigned ms) {
  fInterval = ms;
  fTimer->SetInterval(ms);
}

void TCoolTrayIcon::Cycle() {
  int count = fIcons ? fIcons->Count() : 0;
  if (count == 0) return;
  int next = (fIndex + 1) % count;
  if (OnCycle) OnCycle(this, next);
  SetIconIndex(next);
}

NOTIFYICONDATAA TCoolTrayIcon::Record() const {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = fWindow;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = WM_TRAYNOTIFY;
  data.hIcon = fIcon;
  kv::ui::SetNotifyTip(data, fHint);
  return data;
}

HICON TCoolTrayIcon::MakeIcon() const {
  if (fIcons && fIcons->Count() > 0) return kv::ui::CreateImageListIcon(fIcons->Handle(), fIndex);
  // Without frames of its own the icon shows the program's icon.
  return kv::ui::LoadIconResource(nullptr, "MAINICON", 16, 16);
}

void TCoolTrayIcon::Update() {
  if (!fShown) return;
  // The new icon goes in before the old one is freed, so the shell never shows a freed one.
  HICON old = fIcon;
  fIcon = MakeIcon();
  NOTIFYICONDATAA data = Record();
  Shell_NotifyIconA(NIM_MODIFY, &data);
  if (old) kv::ui::DestroyIcon(old);
}

void TCoolTrayIcon::ShowIcon() {
  Hook();
  if (fShown) return;
  if (!fIcon) fIcon = MakeIcon();
  NOTIFYICONDATAA data = Record();
  fShown = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

void TCoolTrayIcon::HideIcon() {
  if (!fShown) return;
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = fWindow;
  Shell_NotifyIconA(NIM_DELETE, &data);
  fShown = false;
}

TCustomForm* TCoolTrayIcon::Form() const {
  if (auto* f = dynamic_cast<TCustomForm*>(Owner())) return f;
  return Application()->MainForm();
}

void TCoolTrayIcon::Hook() {
  TCustomForm* form = Form();
  if (!form || form == fHooked) return;
  fHooked = form;
  // Chained before the form's own handler; a gone component passes everything on.
  auto previous = form->OnMessage;
  std::weak_ptr<bool> alive = fAlive;
  form->OnMessage = [this, previous, alive](UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    if (alive.lock() && MinimizeToTray && msg == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE) {
      HideMainForm();
      ShowIcon();
      if (OnMinimizeToTray) OnMinimizeToTray(this);
      result = 0;
      return true;
    }
    return previous ? previous(msg, w, l, result) : false;
  };
}

void TCoolTrayIcon::HideMainForm() {
  if (TCustomForm* f = Form()) f->Hide();
}

void TCoolTrayIcon::ShowMainForm() {
  if (TCustomForm* f = Form()) {
    f->Show();
    if (f->WindowState() == TWindowState::wsMinimized) f->SetWindowState(TWindowState::wsNormal);
    f->BringToFront();
  }
}

LRESULT TCoolTrayIcon::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_TRAYNOTIFY) return DefWindowProcA(fWindow, msg, wParam, lParam);
  auto mouse = static_cast<UINT>(lParam);
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) shift |= ssCtrl;
  POINT p{};
  GetCursorPos(&p);
  switch (mouse) {
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (OnMouseDown)
        OnMouseDown(this, mouse == WM_LBUTTONDOWN ? TMouseButton::mbLeft : TMouseButton::mbRight, shift, p.x, p.y);
      break;
    case WM_LBUTTONUP:
      if (OnMouseUp) OnMouseUp(this, TMouseButton::mbLeft, shift, p.x, p.y);
      if (OnClick) OnClick(this);
      break;
    case WM_RBUTTONUP:
      if (OnMouseUp) OnMouseUp(this, TMouseButton::mbRight, shift, p.x, p.y);
      if (PopupMenu && PopupMenu->AutoPopup) {
        // The menu closes when the user clicks elsewhere only if our window is in front.
        SetForegroundWindow(fWindow);
        PopupMenu->PopupComponent = this;
        PopupMenu->Popup(p.x, p.y);
      }
      break;
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    default: break;
  }
  return 0;
}

}  // namespace vcl
