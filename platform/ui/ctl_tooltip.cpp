// Tool tips: a small pop-up that shows a tool's text when the mouse rests on the tool. Mouse
// messages reach the control through TTM_RELAYEVENT (or a subclass of the tool's window with
// TTF_SUBCLASS); the delays run on the window timers, and so on the program's clock.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"

namespace {

using kv::ui::ControlStates;

constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

struct Tool {
  TOOLINFOA info{};
  std::string text;
  bool callback = false;
};

struct TipState {
  std::vector<Tool> tools;
  bool active = true;
  UINT initial = 500, autopop = 5000, reshow = 100;
  int hover = -1;     // the tool under the mouse
  bool shown = false;
  bool suppressed = false;  // a click hid the tip until the mouse leaves the tool
  DWORD lastPop = 0;
  int maxWidth = -1;
  std::string showing;
  HFONT font = nullptr;
};

ControlStates<TipState>& Tips() {
  static auto* s = new ControlStates<TipState>;
  return *s;
}

// Windows subclassed for TTF_SUBCLASS: their procedure before, and the tool tips to relay to.
struct Subclass {
  WNDPROC old = nullptr;
  std::vector<HWND> tips;
};
std::mutex& SubMu() {
  static std::mutex m;
  return m;
}
std::map<HWND, Subclass>& Subs() {
  static std::map<HWND, Subclass> m;
  return m;
}

LRESULT CALLBACK RelaySubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  WNDPROC old = DefWindowProcA;
  std::vector<HWND> tips;
  {
    std::lock_guard lock(SubMu());
    auto it = Subs().find(h);
    if (it != Subs().end()) old = it->second.old, tips = it->second.tips;
  }
  if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_MOUSELEAVE) {
    MSG msg{h, m, w, l, static_cast<DWORD>(GetMessageTime()), {}};
    for (HWND t : tips)
      if (IsWindow(t)) SendMessageA(t, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  if (m == WM_NCDESTROY) {
    std::lock_guard lock(SubMu());
    Subs().erase(h);
  }
  return CallWindowProcA(old, h, m, w, l);
}

void SubclassTool(HWND tip, HWND target) {
  if (!target || !IsWindow(target)) return;
  std::lock_guard lock(SubMu());
  auto it = Subs().find(target);
  if (it == Subs().end()) {
    Subclass sc;
    sc.old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelaySubclass)));
    it = Subs().emplace(target, sc).first;
  }
  if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end()) it->second.tips.push_back(tip);
}

int FindTool(const TipState& s, HWND hwnd, UINT_PTR id) {
  for (size_t i = 0; i < s.tools.size(); ++i)
    if (s.tools[i].info.hwnd == hwnd && s.tools[i].info.uId == id) return static_cast<int>(i);
  return -1;
}

// The tool under a mouse message, -1 for none.
int ToolAt(const TipState& s, const MSG& msg) {
  POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  ClientToScreen(msg.hwnd, &screen);
  for (size_t i = 0; i < s.tools.size(); ++i) {
    const TOOLINFOA& t = s.tools[i].info;
    if (t.uFlags & TTF_IDISHWND) {
      HWND tool = reinterpret_cast<HWND>(t.uId);
      RECT r;
      if (tool && GetWindowRect(tool, &r) && PtInRect(&r, screen) && (msg.hwnd == tool || IsChild(tool, msg.hwnd))) return static_cast<int>(i);
      continue;
    }
    POINT p = screen;
    ScreenToClient(t.hwnd, &p);
    if ((msg.hwnd == t.hwnd || IsChild(t.hwnd, msg.hwnd)) && PtInRect(&t.rect, p)) return static_cast<int>(i);
  }
  return -1;
}

void Pop(HWND h, TipState& s) {
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  if (!s.shown) return;
  s.shown = false;
  s.lastPop = GetTickCount();
  ShowWindow(h, SW_HIDE);
  NMHDR hdr{h, s.hover >= 0 && s.hover < static_cast<int>(s.tools.size()) ? s.tools[s.hover].info.uId : 0, TTN_POP};
  if (s.hover >= 0 && s.hover < static_cast<int>(s.tools.size())) SendMessageA(s.tools[s.hover].info.hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

// The tool's text: its own, or asked for with TTN_NEEDTEXTA (a text, the 80-byte buffer or a
// string resource).
std::string TextOf(HWND h, const Tool& tool) {
  const TOOLINFOA& t = tool.info;
  if (!tool.callback) return tool.text;
  NMTTDISPINFOA di{};
  di.hdr.hwndFrom = h;
  di.hdr.idFrom = t.uId;
  di.hdr.code = TTN_NEEDTEXTA;
  di.uFlags = t.uFlags;
  di.lParam = t.lParam;
  di.hinst = t.hinst;
  SendMessageA(t.hwnd, WM_NOTIFY, t.uId, reinterpret_cast<LPARAM>(&di));
  di.szText[sizeof di.szText - 1] = 0;
  if (!di.lpszText) return std::string(di.szText);
  if (di.lpszText == LPSTR_TEXTCALLBACKA) return "";
  if (IS_INTRESOURCE(di.lpszText)) {
    char buf[1024];
    int n = LoadStringA(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)), buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(std::max(0, n)));
  }
  if (di.lpszText == di.szText) return std::string(di.szText);
  return std::string(di.lpszText, strnlen(di.lpszText, 4096));
}

void Show(HWND h, TipState& s) {
  if (s.hover < 0 || s.hover >= static_cast<int>(s.tools.size())) return;
  Tool tool = s.tools[s.hover];
  std::string text = TextOf(h, tool);
  TipState* again = Tips().Get(h);
  if (!again || text.empty()) return;
  // A tip's text stops at its first new line when the tool bar's long form follows it.
  again->showing = text;
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, again->font ? again->font : kv::ui::DefaultControlFont());
  RECT box{0, 0, again->maxWidth > 0 ? again->maxWidth : 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_NOPREFIX | (again->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  POINT cur;
  GetCursorPos(&cur);
  SetWindowTextA(h, text.c_str());
  NMHDR hdr{h, tool.info.uId, TTN_SHOW};
  SendMessageA(tool.info.hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
  again = Tips().Get(h);
  if (!again) return;
  SetWindowPos(h, HWND_TOPMOST, cur.x, cur.y + 20, box.right - box.left + 8, box.bottom - box.top + 4, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  again->shown = true;
  InvalidateRect(h, nullptr, TRUE);
  SetTimer(h, kPopTimer, again->autopop, nullptr);
}

void Relay(HWND h, TipState& s, const MSG& msg) {
  if (!s.active) return;
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN || msg.message == WM_MOUSEWHEEL) {
    Pop(h, s);
    s.suppressed = true;
    return;
  }
  if (msg.message == WM_MOUSELEAVE) {
    Pop(h, s);
    s.hover = -1;
    s.suppressed = false;
    return;
  }
  if (msg.message != WM_MOUSEMOVE) return;
  int tool = ToolAt(s, msg);
  if (tool == s.hover) return;
  bool wasShown = s.shown;
  Pop(h, s);
  s.hover = tool;
  s.suppressed = false;
  if (tool < 0) return;
  // Moving from one tool's tip to the next shows it after the short delay.
  bool recent = wasShown || GetTickCount() - s.lastPop < s.reshow * 4;
  SetTimer(h, kShowTimer, recent ? s.reshow : s.initial, nullptr);
}

LRESULT CALLBACK TipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TipState* s = Tips().ForMessage(h, m);
  if (!s) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      HGDIOBJ old = SelectObject(dc, s->font ? s->font : kv::ui::DefaultControlFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      RECT t{r.left + 4, r.top + 2, r.right - 4, r.bottom - 2};
      DrawTextA(dc, s->showing.c_str(), static_cast<int>(s->showing.size()), &t, DT_NOPREFIX | (s->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(w); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_TIMER:
      if (w == kShowTimer) {
        KillTimer(h, kShowTimer);
        if (!s->suppressed && s->active) Show(h, *s);
        return 0;
      }
      if (w == kPopTimer) {
        Pop(h, *s);
        s->suppressed = true;  // not again until the mouse moves to another tool
        return 0;
      }
      break;
    case TTM_ACTIVATE:
      s->active = w != 0;
      if (!s->active) Pop(h, *s);
      return 0;
    case TTM_SETDELAYTIME: {
      int ms = static_cast<short>(LOWORD(l));
      UINT v = ms < 0 ? 500u : static_cast<UINT>(ms);
      if (w == TTDT_INITIAL) s->initial = v;
      else if (w == TTDT_AUTOPOP) s->autopop = ms < 0 ? 5000u : v;
      else if (w == TTDT_RESHOW) s->reshow = ms < 0 ? 100u : v;
      else s->initial = v, s->autopop = v * 10, s->reshow = v / 5;
      return 0;
    }
    case TTM_ADDTOOLA: {
      auto* t = reinterpret_cast<const TOOLINFOA*>(l);
      if (!t || t->cbSize < sizeof(UINT) * 2 + sizeof(HWND) + sizeof(UINT_PTR) + sizeof(RECT) + sizeof(HINSTANCE) + sizeof(LPSTR)) return FALSE;
      Tool tool;
      tool.info = *t;
      tool.callback = t->lpszText == LPSTR_TEXTCALLBACKA;
      if (!tool.callback && t->lpszText) {
        if (IS_INTRESOURCE(t->lpszText)) {
          char buf[1024];
          int n = LoadStringA(t->hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(t->lpszText)), buf, sizeof buf);
          tool.text.assign(buf, static_cast<size_t>(std::max(0, n)));
        } else {
          tool.text = t->lpszText;
        }
      }
      tool.info.lpszText = nullptr;
      int at = FindTool(*s, t->hwnd, t->uId);
      if (at >= 0) s->tools[static_cast<size_t>(at)] = tool;
      else s->tools.push_back(tool);
      if (t->uFlags & TTF_SUBCLASS) SubclassTool(h, (t->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t->uId) : t->hwnd);
      return TRUE;
    }
    case TTM_DELTOOLA: {
      auto* t = reinterpret_cast<const TOOLINFOA*>(l);
      if (!t) return 0;
      int at = FindTool(*s, t->hwnd, t->uId);
      if (at < 0) return 0;
      if (at == s->hover) Pop(h, *s), s->hover = -1;
      else if (at < s->hover) --s->hover;
      s->tools.erase(s->tools.begin() + at);
      return 0;
    }
    case TTM_NEWTOOLRECTA: {
      auto* t = reinterpret_cast<const TOOLINFOA*>(l);
      int at = t ? FindTool(*s, t->hwnd, t->uId) : -1;
      if (at >= 0) s->tools[static_cast<size_t>(at)].info.rect = t->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTA: {
      auto* t = reinterpret_cast<const TOOLINFOA*>(l);
      int at = t ? FindTool(*s, t->hwnd, t->uId) : -1;
      if (at < 0) return 0;
      Tool& tool = s->tools[static_cast<size_t>(at)];
      tool.callback = t->lpszText == LPSTR_TEXTCALLBACKA;
      tool.text = !tool.callback && t->lpszText && !IS_INTRESOURCE(t->lpszText) ? t->lpszText : "";
      if (at == s->hover && s->shown) Show(h, *s);
      return 0;
    }
    case TTM_GETTEXTA: {
      auto* t = reinterpret_cast<TOOLINFOA*>(l);
      int at = t ? FindTool(*s, t->hwnd, t->uId) : -1;
      if (at < 0 || !t->lpszText) return 0;
      const std::string& text = s->tools[static_cast<size_t>(at)].text;
      size_t n = std::min<size_t>(text.size(), w ? static_cast<size_t>(w) - 1 : 79);
      std::memcpy(t->lpszText, text.data(), n);
      t->lpszText[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_SETMAXTIPWIDTH: {
      int old = s->maxWidth;
      s->maxWidth = static_cast<int>(l);
      return old;
    }
    case TTM_POP: Pop(h, *s); return 0;
    case TTM_RELAYEVENT: {
      auto* msg = reinterpret_cast<const MSG*>(l);
      if (msg && msg->hwnd) Relay(h, *s, *msg);
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard lock(SubMu());
      for (auto& [hwnd, sc] : Subs()) sc.tips.erase(std::remove(sc.tips.begin(), sc.tips.end(), h), sc.tips.end());
      break;
    }
    default: break;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

namespace kv::ui {
void RegisterListViewClass();
void RegisterTreeViewClass();

void RegisterViewClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterListViewClass();
    RegisterTreeViewClass();
    RegisterControlClass(TOOLTIPS_CLASSA, TipProc, CS_SAVEBITS);
  });
}
}  // namespace kv::ui
