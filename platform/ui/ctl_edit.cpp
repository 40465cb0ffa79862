// The edit control: single- and multi-line text with caret, selection, length limit, read-only
// and password modes, one level of undo and the clipboard keys. Lines of a multi-line edit end
// with "\r\n" and are not wrapped; the view scrolls to keep the caret in sight.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/internal/controls.h"

namespace kv::ui {

namespace {

struct Edit {
  std::string text;
  int selStart = 0, selEnd = 0;  // the caret is at selEnd
  int limit = 30000;
  bool modified = false;
  char password = 0;
  std::string undoText;
  int undoSel = 0;
  bool canUndo = false;
  HFONT font = nullptr;
  bool focus = false;
  bool selecting = false;
  int scrollX = 0;
  int firstLine = 0;
  int tabStop = 0;  // dialog units (EM_SETTABSTOPS); 0: tabs as the font draws them
};

ControlStates<Edit>& Edits() {
  static auto* s = new ControlStates<Edit>;
  return *s;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }
bool Multi(HWND h) { return StyleOf(h) & ES_MULTILINE; }

std::vector<int> LineStarts(const std::string& t) {
  std::vector<int> starts{0};
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') starts.push_back(static_cast<int>(i + 1));
  return starts;
}

int LineOf(const std::vector<int>& starts, int pos) {
  int line = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
  return std::max(0, line);
}

// End of the line's text (before its "\r\n").
int LineEnd(const std::string& t, const std::vector<int>& starts, int line) {
  int end = line + 1 < static_cast<int>(starts.size()) ? starts[static_cast<size_t>(line + 1)] - 1 : static_cast<int>(t.size());
  if (end > starts[static_cast<size_t>(line)] && end <= static_cast<int>(t.size()) && end > 0 && line + 1 < static_cast<int>(starts.size()) &&
      t[static_cast<size_t>(end - 1)] == '\r')
    --end;
  return end;
}

std::string Shown(const Edit& e, const std::string& s) {
  if (!e.password) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out += e.password;
  return out;
}

// A DC with the control's font selected, released at scope end.
// The tab stop in pixels of the DC's font (a dialog unit is a quarter of its average width).
int TabPixels(HDC dc, const Edit& e) {
  if (e.tabStop <= 0) return 0;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  return std::max<int>(1, e.tabStop * std::max<int>(1, tm.tmAveCharWidth) / 4);
}

// The width of text from a line's start, its tabs at the edit's stops.
int LineWidth(HDC dc, const Edit& e, const std::string& s) {
  if (const INT tab = TabPixels(dc, e); tab > 0) {
    return LOWORD(GetTabbedTextExtentA(dc, s.c_str(), static_cast<int>(s.size()), 1, &tab));
  }
  SIZE z{0, 0};
  GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &z);
  return z.cx;
}

// Draws text at x whose tabs count from `origin` (the line's start).
void LineOut(HDC dc, const Edit& e, int x, int y, const std::string& s, int origin) {
  if (const INT tab = TabPixels(dc, e); tab > 0) {
    TabbedTextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()), 1, &tab, origin);
  } else {
    TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
  }
}

class FontDc {
 public:
  FontDc(HWND h, const Edit& e) : h_(h), dc_(GetDC(h)), e_(e) { old_ = SelectObject(dc_, e.font ? e.font : DefaultControlFont()); }
  ~FontDc() {
    SelectObject(dc_, old_);
    ReleaseDC(h_, dc_);
  }
  HDC dc() const { return dc_; }
  int Width(const std::string& s) const { return LineWidth(dc_, e_, s); }
  int LineHeight() const {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    return std::max<int>(1, tm.tmHeight);
  }

 private:
  HWND h_;
  HDC dc_;
  const Edit& e_;
  HGDIOBJ old_;
};

struct Layout {
  RECT area;
  int lineHeight;
  int alignOffset;  // single line: offset of ES_CENTER / ES_RIGHT text
};

Layout LayoutOf(HWND h, Edit& e, const FontDc& fd) {
  Layout L{};
  GetClientRect(h, &L.area);
  L.area.left += 1, L.area.right -= 1;
  L.lineHeight = fd.LineHeight();
  if (!Multi(h)) {
    int ch = L.area.bottom - L.area.top;
    L.area.top += std::max(0, (ch - L.lineHeight) / 2);
    DWORD align = StyleOf(h) & 3;
    int free = (L.area.right - L.area.left) - fd.Width(Shown(e, e.text));
    if (free > 0 && align == ES_CENTER) L.alignOffset = free / 2;
    else if (free > 0 && align == ES_RIGHT) L.alignOffset = free - 1;
  }
  return L;
}

POINT PosOf(HWND h, Edit& e, const FontDc& fd, const Layout& L, int pos) {
  auto starts = LineStarts(e.text);
  int line = LineOf(starts, pos);
  int x = fd.Width(Shown(e, e.text.substr(static_cast<size_t>(starts[static_cast<size_t>(line)]),
                                          static_cast<size_t>(pos - starts[static_cast<size_t>(line)]))));
  (void)h;
  return POINT{L.area.left + L.alignOffset + x - e.scrollX, L.area.top + (line - e.firstLine) * L.lineHeight};
}

int CharAt(HWND h, Edit& e, const FontDc& fd, const Layout& L, POINT p) {
  auto starts = LineStarts(e.text);
  int line = Multi(h) ? e.firstLine + (p.y - L.area.top) / std::max(1, L.lineHeight) : 0;
  if (p.y < L.area.top && Multi(h)) line = e.firstLine - 1;
  line = std::clamp(line, 0, static_cast<int>(starts.size()) - 1);
  int begin = starts[static_cast<size_t>(line)], end = LineEnd(e.text, starts, line);
  int x = p.x - L.area.left - L.alignOffset + e.scrollX;
  int best = begin, prevW = 0;
  for (int i = begin; i < end;) {
    int next = Utf8Next(e.text, i);
    int w = fd.Width(Shown(e, e.text.substr(static_cast<size_t>(begin), static_cast<size_t>(next - begin))));
    if (x < (prevW + w) / 2) return i;
    best = next;
    prevW = w;
    i = next;
  }
  return best;
}

void ScrollToCaret(HWND h, Edit& e) {
  FontDc fd(h, e);
  Layout L = LayoutOf(h, e, fd);
  auto starts = LineStarts(e.text);
  int line = LineOf(starts, e.selEnd);
  if (Multi(h)) {
    int visible = std::max(1, (L.area.bottom - L.area.top) / L.lineHeight);
    if (line < e.firstLine) e.firstLine = line;
    if (line >= e.firstLine + visible) e.firstLine = line - visible + 1;
  }
  int x = fd.Width(Shown(e, e.text.substr(static_cast<size_t>(starts[static_cast<size_t>(line)]),
                                          static_cast<size_t>(e.selEnd - starts[static_cast<size_t>(line)]))));
  int width = L.area.right - L.area.left - L.alignOffset;
  if (x - e.scrollX > width - 2) e.scrollX = x - width + 2 + std::max(0, width / 4);
  if (x < e.scrollX) e.scrollX = std::max(0, x - width / 4);
  if (e.scrollX < 0) e.scrollX = 0;
}

void Refresh(HWND h, Edit& e) {
  ScrollToCaret(h, e);
  InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, Edit& e, HDC dc) {
  DWORD style = StyleOf(h);
  bool readOnlyLook = (style & ES_READONLY) || !IsWindowEnabled(h);
  HBRUSH bg = ControlColours(h, dc, readOnlyLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  RECT client;
  GetClientRect(h, &client);
  FillRect(dc, &client, bg);
  HGDIOBJ oldFont = SelectObject(dc, e.font ? e.font : DefaultControlFont());
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  COLORREF textColour = GetTextColor(dc);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int lh = std::max<int>(1, tm.tmHeight);
  RECT area = client;
  area.left += 1, area.right -= 1;
  int alignOffset = 0;
  if (!(style & ES_MULTILINE)) {
    area.top += std::max(0, (static_cast<int>(client.bottom - client.top) - lh) / 2);
    SIZE z{};
    std::string all = Shown(e, e.text);
    GetTextExtentPoint32A(dc, all.c_str(), static_cast<int>(all.size()), &z);
    int free = (area.right - area.left) - z.cx;
    if (free > 0 && (style & 3) == ES_CENTER) alignOffset = free / 2;
    else if (free > 0 && (style & 3) == ES_RIGHT) alignOffset = free - 1;
  }
  IntersectClipRect(dc, area.left, client.top, area.right, client.bottom);
  auto starts = LineStarts(e.text);
  int selA = std::min(e.selStart, e.selEnd), selB = std::max(e.selStart, e.selEnd);
  bool showSel = e.focus || (style & ES_NOHIDESEL);
  auto width = [&](const std::string& s) { return LineWidth(dc, e, Shown(e, s)); };
  for (int line = e.firstLine; line < static_cast<int>(starts.size()); ++line) {
    int y = area.top + (line - e.firstLine) * lh;
    if (y >= client.bottom) break;
    int begin = starts[static_cast<size_t>(line)], end = LineEnd(e.text, starts, line);
    std::string s = e.text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
    int x0 = area.left + alignOffset - e.scrollX;
    std::string shown = Shown(e, s);
    SetTextColor(dc, textColour);
    LineOut(dc, e, x0, y, shown, x0);
    int a = std::max(selA, begin), b = std::min(selB, end);
    if (showSel && a < b) {
      int xa = x0 + width(s.substr(0, static_cast<size_t>(a - begin)));
      int xb = x0 + width(s.substr(0, static_cast<size_t>(b - begin)));
      RECT hr{xa, y, xb, y + lh};
      FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      std::string part = Shown(e, s.substr(static_cast<size_t>(a - begin), static_cast<size_t>(b - a)));
      LineOut(dc, e, xa, y, part, x0);
    }
    if (e.focus && e.selEnd >= begin && e.selEnd <= end && LineOf(starts, e.selEnd) == line) {
      int xc = x0 + width(s.substr(0, static_cast<size_t>(e.selEnd - begin)));
      RECT cr{xc, y, xc + 1, y + lh};
      InvertRect(dc, &cr);
    }
  }
  SelectObject(dc, oldFont);
}

void SaveUndo(Edit& e) {
  e.undoText = e.text;
  e.undoSel = std::min(e.selStart, e.selEnd);
  e.canUndo = true;
}

void Changed(HWND h, Edit& e) {
  e.modified = true;
  Refresh(h, e);
  NotifyParent(h, EN_UPDATE);
  if (IsWindow(h)) NotifyParent(h, EN_CHANGE);
}

// Replaces the selection with `in`, cut to the limit. False when nothing could be inserted.
bool Replace(HWND h, Edit& e, std::string in, bool undoable) {
  int a = std::min(e.selStart, e.selEnd), b = std::max(e.selStart, e.selEnd);
  int room = e.limit - (static_cast<int>(e.text.size()) - (b - a));
  bool cut = false;
  if (static_cast<int>(in.size()) > room) {
    int n = std::max(0, room);
    while (n > 0 && (static_cast<unsigned char>(in[static_cast<size_t>(n)]) & 0xC0) == 0x80) --n;
    in.resize(static_cast<size_t>(n));
    cut = true;
  }
  if (in.empty() && a == b) {
    if (cut) NotifyParent(h, EN_MAXTEXT);
    return false;
  }
  if (undoable) SaveUndo(e);
  e.text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), in);
  e.selStart = e.selEnd = a + static_cast<int>(in.size());
  Changed(h, e);
  if (cut && IsWindow(h)) NotifyParent(h, EN_MAXTEXT);
  return true;
}

std::string Selected(const Edit& e) {
  int a = std::min(e.selStart, e.selEnd), b = std::max(e.selStart, e.selEnd);
  return e.text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

void Copy(HWND h, Edit& e) {
  if (e.password || e.selStart == e.selEnd) return;
  std::string s = Selected(e);
  if (OpenClipboard(h)) {
    EmptyClipboard();
    SetClipboardBytes(CF_TEXT, s.c_str(), s.size() + 1);
    CloseClipboard();
  }
}

void Paste(HWND h, Edit& e) {
  if (StyleOf(h) & ES_READONLY) return;
  std::string s;
  if (!OpenClipboard(h)) return;
  bool ok = GetClipboardBytes(CF_TEXT, s);
  CloseClipboard();
  if (!ok) return;
  s = std::string(s.c_str());
  if (!Multi(h)) {
    size_t nl = s.find_first_of("\r\n");
    if (nl != std::string::npos) s.resize(nl);
  }
  Replace(h, e, s, true);
}

bool IsWordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

int WordLeft(const std::string& t, int pos) {
  while (pos > 0 && !IsWordChar(t[static_cast<size_t>(pos - 1)])) --pos;
  while (pos > 0 && IsWordChar(t[static_cast<size_t>(pos - 1)])) --pos;
  return pos;
}
int WordRight(const std::string& t, int pos) {
  int n = static_cast<int>(t.size());
  while (pos < n && IsWordChar(t[static_cast<size_t>(pos)])) ++pos;
  while (pos < n && !IsWordChar(t[static_cast<size_t>(pos)])) ++pos;
  return pos;
}

void MoveCaret(HWND h, Edit& e, int pos, bool extend) {
  pos = std::clamp(pos, 0, static_cast<int>(e.text.size()));
  // Never between the "\r" and "\n" of a line break.
  if (pos > 0 && pos < static_cast<int>(e.text.size()) && e.text[static_cast<size_t>(pos - 1)] == '\r' && e.text[static_cast<size_t>(pos)] == '\n')
    pos = pos > e.selEnd ? pos + 1 : pos - 1;
  e.selEnd = pos;
  if (!extend) e.selStart = pos;
  Refresh(h, e);
}

void KeyDown(HWND h, Edit& e, UINT vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  auto starts = LineStarts(e.text);
  int line = LineOf(starts, e.selEnd);
  bool readOnly = StyleOf(h) & ES_READONLY;
  switch (vk) {
    case VK_LEFT:
      if (!shift && e.selStart != e.selEnd) MoveCaret(h, e, std::min(e.selStart, e.selEnd), false);
      else MoveCaret(h, e, ctrl ? WordLeft(e.text, e.selEnd) : Utf8Prev(e.text, e.selEnd), shift);
      break;
    case VK_RIGHT:
      if (!shift && e.selStart != e.selEnd) MoveCaret(h, e, std::max(e.selStart, e.selEnd), false);
      else MoveCaret(h, e, ctrl ? WordRight(e.text, e.selEnd) : Utf8Next(e.text, e.selEnd), shift);
      break;
    case VK_HOME: MoveCaret(h, e, ctrl ? 0 : starts[static_cast<size_t>(line)], shift); break;
    case VK_END: MoveCaret(h, e, ctrl ? static_cast<int>(e.text.size()) : LineEnd(e.text, starts, line), shift); break;
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: {
      if (!Multi(h)) break;
      FontDc fd(h, e);
      Layout L = LayoutOf(h, e, fd);
      int visible = std::max(1, (L.area.bottom - L.area.top) / L.lineHeight);
      int delta = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -visible : visible;
      int target = std::clamp(line + delta, 0, static_cast<int>(starts.size()) - 1);
      POINT p = PosOf(h, e, fd, L, e.selEnd);
      p.y = L.area.top + (target - e.firstLine) * L.lineHeight;
      int firstBefore = e.firstLine;
      e.firstLine = std::min(e.firstLine, target);
      p.y = L.area.top + (target - e.firstLine) * L.lineHeight;
      int pos = CharAt(h, e, fd, L, p);
      e.firstLine = firstBefore;
      MoveCaret(h, e, pos, shift);
      break;
    }
    case VK_DELETE:
      if (readOnly) break;
      if (shift) {
        Copy(h, e);
        Replace(h, e, "", true);
      } else {
        if (e.selStart == e.selEnd) {
          int next = Utf8Next(e.text, e.selEnd);
          if (next < static_cast<int>(e.text.size()) && e.text[static_cast<size_t>(e.selEnd)] == '\r') next = e.selEnd + 2;
          e.selStart = std::min(next, static_cast<int>(e.text.size()));
        }
        Replace(h, e, "", true);
      }
      break;
    case VK_INSERT:
      if (ctrl) Copy(h, e);
      else if (shift) Paste(h, e);
      break;
    default: break;
  }
}

void Char(HWND h, Edit& e, UINT ch) {
  DWORD style = StyleOf(h);
  bool readOnly = style & ES_READONLY;
  switch (ch) {
    case 0x03: Copy(h, e); return;
    case 0x16: Paste(h, e); return;
    case 0x18:
      if (readOnly) return;
      Copy(h, e);
      Replace(h, e, "", true);
      return;
    case 0x1A: SendMessageA(h, EM_UNDO, 0, 0); return;
    case 0x08:
      if (readOnly) return;
      if (e.selStart == e.selEnd) {
        int prev = Utf8Prev(e.text, e.selEnd);
        if (prev > 0 && e.text[static_cast<size_t>(prev)] == '\n' && e.text[static_cast<size_t>(prev - 1)] == '\r') --prev;
        e.selStart = prev;
      }
      Replace(h, e, "", true);
      return;
    case '\r': case '\n':
      if (!(style & ES_MULTILINE) || readOnly) return;
      Replace(h, e, "\r\n", true);
      return;
    case '\t':
      if (!(style & ES_MULTILINE) || readOnly) return;
      Replace(h, e, "\t", true);
      return;
    default: break;
  }
  if (ch < 0x20 || readOnly) return;
  if ((style & ES_NUMBER) && (ch < '0' || ch > '9')) {
    MessageBeep(0);
    return;
  }
  if (style & ES_UPPERCASE && ch >= 'a' && ch <= 'z') ch -= 32;
  if (style & ES_LOWERCASE && ch >= 'A' && ch <= 'Z') ch += 32;
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return;  // no character
  Replace(h, e, Utf8FromCodePoint(ch), true);
}

int ClampPos(const Edit& e, LPARAM v) {
  if (v < 0) return static_cast<int>(e.text.size());
  int p = static_cast<int>(std::min<LPARAM>(v, static_cast<LPARAM>(e.text.size())));
  while (p > 0 && p < static_cast<int>(e.text.size()) && (static_cast<unsigned char>(e.text[static_cast<size_t>(p)]) & 0xC0) == 0x80) --p;
  return p;
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Edit* e = Edits().Get(h);
  switch (m) {
    case WM_NCCREATE: {
      Edit* n = Edits().Make(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) n->text = cs->lpszName;
      if (cs && (static_cast<DWORD>(cs->style) & ES_PASSWORD)) n->password = '*';
      return DefWindowProcA(h, m, w, l);
    }
    case WM_NCDESTROY: Edits().Drop(h); return DefWindowProcA(h, m, w, l);
    default: break;
  }
  if (!e) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_GETDLGCODE: {
      // In a dialog a multi-line edit lets Tab, Shift+Tab and Esc move on as any control does;
      // Ctrl+Tab types a tab, and Return a line break with ES_WANTRETURN (Ctrl+Return always).
      UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const auto* msg = reinterpret_cast<const MSG*>(l);
      if ((StyleOf(h) & ES_MULTILINE) && msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR)) {
        bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if (msg->wParam == VK_TAB && ctrl) code |= DLGC_WANTTAB;
        if (msg->wParam == VK_RETURN && (ctrl || (StyleOf(h) & ES_WANTRETURN))) code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_SETFONT:
      e->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Paint(h, *e, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_IBEAM));
        return TRUE;
      }
      return DefWindowProcA(h, m, w, l);
    case WM_SETTEXT: {
      const char* t = reinterpret_cast<const char*>(l);
      e->text = t ? t : "";
      if (static_cast<int>(e->text.size()) > e->limit && !Multi(h)) {
        // Text set by the program is kept whole.
      }
      e->selStart = e->selEnd = 0;
      e->scrollX = 0;
      e->firstLine = 0;
      e->canUndo = false;
      e->modified = false;
      DefWindowProcA(h, m, w, l);
      InvalidateRect(h, nullptr, TRUE);
      if (!Multi(h)) {
        NotifyParent(h, EN_UPDATE);
        if (IsWindow(h)) NotifyParent(h, EN_CHANGE);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(l);
      if (!buf || w == 0) return 0;
      size_t n = std::min(e->text.size(), static_cast<size_t>(w - 1));
      while (n > 0 && n < e->text.size() && (static_cast<unsigned char>(e->text[n]) & 0xC0) == 0x80) --n;
      std::memcpy(buf, e->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e->text.size());
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      e->focus = true;
      Refresh(h, *e);
      NotifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focus = false;
      e->selecting = false;
      InvalidateRect(h, nullptr, TRUE);
      NotifyParent(h, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      if (!IsWindow(h)) return 0;
      FontDc fd(h, *e);
      Layout L = LayoutOf(h, *e, fd);
      int pos = CharAt(h, *e, fd, L, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      if (m == WM_LBUTTONDBLCLK) {
        e->selStart = WordLeft(e->text, pos == static_cast<int>(e->text.size()) ? pos : Utf8Next(e->text, pos));
        int end = pos;
        while (end < static_cast<int>(e->text.size()) && IsWordChar(e->text[static_cast<size_t>(end)])) ++end;
        e->selEnd = end;
        Refresh(h, *e);
        return 0;
      }
      MoveCaret(h, *e, pos, (w & MK_SHIFT) != 0);
      e->selecting = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e->selecting && GetCapture() == h) {
        FontDc fd(h, *e);
        Layout L = LayoutOf(h, *e, fd);
        MoveCaret(h, *e, CharAt(h, *e, fd, L, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e->selecting) {
        e->selecting = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN: KeyDown(h, *e, static_cast<UINT>(w)); return 0;
    case WM_CHAR: Char(h, *e, static_cast<UINT>(w)); return 0;
    case WM_CUT:
      if (StyleOf(h) & ES_READONLY) return 0;
      Copy(h, *e);
      Replace(h, *e, "", true);
      return 0;
    case WM_COPY: Copy(h, *e); return 0;
    case WM_PASTE: Paste(h, *e); return 0;
    case WM_CLEAR:
      if (!(StyleOf(h) & ES_READONLY)) Replace(h, *e, "", true);
      return 0;
    case WM_UNDO: case EM_UNDO: {
      if (!e->canUndo) return FALSE;
      std::string now = e->text;
      int sel = std::min(e->selStart, e->selEnd);
      e->text = e->undoText;
      e->selStart = e->selEnd = std::min(e->undoSel, static_cast<int>(e->text.size()));
      e->undoText = now;
      e->undoSel = sel;
      Changed(h, *e);
      return TRUE;
    }
    case EM_CANUNDO: return e->canUndo;
    case EM_EMPTYUNDOBUFFER: e->canUndo = false; return 0;
    case EM_GETSEL: {
      int a = std::min(e->selStart, e->selEnd), b = std::max(e->selStart, e->selEnd);
      if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
      if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
      return MAKELONG(std::min(a, 0xFFFF), std::min(b, 0xFFFF));
    }
    case EM_SETSEL: {
      int a = static_cast<int>(static_cast<INT_PTR>(w)), b = static_cast<int>(l);
      if (a == -1) {
        e->selStart = e->selEnd;  // -1: no selection, caret stays
      } else {
        e->selStart = ClampPos(*e, a);
        e->selEnd = ClampPos(*e, b);
      }
      Refresh(h, *e);
      return 0;
    }
    case EM_REPLACESEL: {
      const char* t = reinterpret_cast<const char*>(l);
      Replace(h, *e, t ? t : "", w != 0);
      return 0;
    }
    case EM_GETMODIFY: return e->modified;
    case EM_SETMODIFY: e->modified = w != 0; return 0;
    case EM_LIMITTEXT: e->limit = w ? static_cast<int>(std::min<WPARAM>(w, 0x7FFFFFFE)) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return e->limit;
    case EM_SETREADONLY: {
      LONG style = GetWindowLongA(h, GWL_STYLE);
      SetWindowLongA(h, GWL_STYLE, w ? (style | static_cast<LONG>(ES_READONLY)) : (style & ~static_cast<LONG>(ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      // The style follows, as callers that test ES_PASSWORD expect.
      e->password = static_cast<char>(w);
      DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
      SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(e->password ? style | ES_PASSWORD : style & ~static_cast<DWORD>(ES_PASSWORD)));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(e->password);
    case EM_GETLINECOUNT: return static_cast<LRESULT>(LineStarts(e->text).size());
    case EM_LINEINDEX: {
      auto starts = LineStarts(e->text);
      int line = static_cast<int>(static_cast<INT_PTR>(w));
      if (line < 0) line = LineOf(starts, e->selEnd);
      return line < static_cast<int>(starts.size()) ? starts[static_cast<size_t>(line)] : -1;
    }
    case EM_LINEFROMCHAR: {
      auto starts = LineStarts(e->text);
      int pos = static_cast<int>(static_cast<INT_PTR>(w));
      return LineOf(starts, pos < 0 ? e->selEnd : std::min(pos, static_cast<int>(e->text.size())));
    }
    case EM_LINELENGTH: {
      auto starts = LineStarts(e->text);
      int pos = static_cast<int>(static_cast<INT_PTR>(w));
      int line = LineOf(starts, pos < 0 ? e->selEnd : std::min(pos, static_cast<int>(e->text.size())));
      return LineEnd(e->text, starts, line) - starts[static_cast<size_t>(line)];
    }
    case EM_GETLINE: {
      auto starts = LineStarts(e->text);
      int line = static_cast<int>(w);
      char* buf = reinterpret_cast<char*>(l);
      if (!buf || line < 0 || line >= static_cast<int>(starts.size())) return 0;
      WORD max = 0;
      std::memcpy(&max, buf, sizeof max);
      int begin = starts[static_cast<size_t>(line)], end = LineEnd(e->text, starts, line);
      int n = std::min(end - begin, static_cast<int>(max));
      std::memcpy(buf, e->text.data() + begin, static_cast<size_t>(n));
      return n;
    }
    case EM_GETFIRSTVISIBLELINE: return Multi(h) ? e->firstLine : 0;
    case EM_LINESCROLL: {
      if (!Multi(h)) return FALSE;
      auto starts = LineStarts(e->text);
      e->firstLine = std::clamp(e->firstLine + static_cast<int>(l), 0, static_cast<int>(starts.size()) - 1);
      e->scrollX = std::max(0, e->scrollX + static_cast<int>(static_cast<INT_PTR>(w)) * 8);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SCROLLCARET: Refresh(h, *e); return TRUE;
    case EM_SETTABSTOPS: {
      if (!Multi(h) || (w > 0 && l == 0)) return FALSE;
      // None given: every 32 dialog units; one: every that many; more: the first counts.
      e->tabStop = w == 0 ? 32 : std::max(1, *reinterpret_cast<const INT*>(l));
      Refresh(h, *e);
      return TRUE;
    }
    case EM_GETRECT: {
      if (RECT* r = reinterpret_cast<RECT*>(l)) {
        GetClientRect(h, r);
        r->left += 1, r->right -= 1;
      }
      return 0;
    }
    case EM_POSFROMCHAR: {
      FontDc fd(h, *e);
      Layout L = LayoutOf(h, *e, fd);
      POINT p = PosOf(h, *e, fd, L, ClampPos(*e, static_cast<LPARAM>(w)));
      return MAKELONG(p.x, p.y);
    }
    case EM_CHARFROMPOS: {
      FontDc fd(h, *e);
      Layout L = LayoutOf(h, *e, fd);
      int pos = CharAt(h, *e, fd, L, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return MAKELONG(pos, LineOf(LineStarts(e->text), pos));
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

void RegisterEditClass() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = EditProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
  wc.lpszClassName = "EDIT";
  RegisterClassA(&wc);
}

}  // namespace kv::ui
