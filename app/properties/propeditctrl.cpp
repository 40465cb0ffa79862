#include "app/properties/propeditctrl.h"

#include <algorithm>

#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/basedoc.h"
#include "app/properties/markerpick.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "midi/seqengine.h"
#include "platform/ui/dlgapi.h"
#include "app/controls/spinctrl.h"

namespace {
bool g_focused = false;

bool CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

char KeyOfScroll(UINT code) {
  switch (code) {
    case SB_LINEUP: return '+';
    case SB_LINEDOWN: return '-';
    case SB_PAGEUP: return ']';
    case SB_PAGEDOWN: return '[';
    default: return 0;
  }
}

UINT ScrollOfKey(char key) {
  switch (key) {
    case '+': return SB_LINEUP;
    case '-': return SB_LINEDOWN;
    case ']': return SB_PAGEUP;
    default: return SB_PAGEDOWN;
  }
}
}  // namespace

bool IsPropEditFocused() { return g_focused; }

CPropEditCtrl::CPropEditCtrl(CProperty* property, BOOL reformat) : m_pProperty(property), m_bReformat(reformat) {}

CPropEditCtrl::~CPropEditCtrl() {
  if (m_spin && m_spin->m_hWnd) m_spin->DestroyWindow();
}

CSeq* CPropEditCtrl::GetSeq() const { return GetActiveSeq(); }

CBaseDocument* CPropEditCtrl::GetDocument() const { return GetActiveBaseDocument(); }

BOOL CPropEditCtrl::CreateSpin(BOOL shrink) {
  if (m_hWnd == nullptr || m_pProperty == nullptr || !m_pProperty->IsNumeric() || m_spin) return FALSE;
  CWnd* parent = GetParent();
  if (parent == nullptr) return FALSE;
  const DialogFontMetrics& metrics = GetDialogFontMetrics();
  const int width = 2 * metrics.averageCharWidth;
  const int minHeight = metrics.lineHeight * 3 / 2;
  RECT field;
  GetWindowRect(&field);
  parent->ScreenToClient(&field);
  if (shrink) {
    field.right -= width;
    MoveWindow(&field);
  }
  RECT spin{field.right, field.top, field.right + width, field.bottom};
  if (spin.bottom - spin.top < minHeight) {
    const int centre = (field.top + field.bottom) / 2;
    spin.top = centre - minHeight / 2;
    spin.bottom = spin.top + minHeight;
  }
  RECT client;
  parent->GetClientRect(&client);
  if (spin.top < client.top) OffsetRect(&spin, 0, client.top - spin.top);
  if (spin.bottom > client.bottom) OffsetRect(&spin, 0, client.bottom - spin.bottom);
  m_spin = std::make_unique<CSpinCtrl>(this);
  const DWORD visible = GetStyle() & WS_VISIBLE;
  if (!m_spin->Create(spin, parent, kSpinId, WS_CHILD | visible)) {
    m_spin.reset();
    return FALSE;
  }
  return TRUE;
}

void CPropEditCtrl::SetTextSelected(const CString& text) {
  SetWindowText(text);
  SetSel(0, -1);
}

void CPropEditCtrl::Step(char key) {
  if (m_pProperty == nullptr || !m_pProperty->IsNumeric()) return;
  CSeq* seq = GetSeq();
  std::unique_ptr<CProperty> clone = m_pProperty->Clone();
  CString text;
  GetWindowText(text);
  clone->Parse(text.GetString(), seq);  // text that does not read steps from the value
  clone->Nudge(key, seq);
  CString formatted;
  clone->Format(formatted, seq);
  SetTextSelected(formatted);
  if (m_bNotifyParent) {
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_VSCROLL, MAKEWPARAM(ScrollOfKey(key), 0), reinterpret_cast<LPARAM>(m_hWnd));
  }
}

BOOL CPropEditCtrl::PickMarker() {
  if (m_pProperty == nullptr || !m_pProperty->IsTime()) return FALSE;
  CBaseDocument* document = GetDocument();
  if (document == nullptr) return FALSE;
  CMarkerPickDlg dlg(document, GetParent());
  if (dlg.DoModal() != IDOK || dlg.m_pickedTime < 0) return FALSE;
  CPropTime time(static_cast<TIME>(kv::props::RoundToTicks(dlg.m_pickedTime)), kMinTick, kMaxTick);
  CString text;
  time.Format(text, document->GetSeq());
  SetWindowText(text);
  SetSel(0, 32767);
  return TRUE;
}

BOOL CPropEditCtrl::HandleKeyDown(UINT vk) {
  switch (vk) {
    case VK_ADD: Step('+'); return TRUE;
    case VK_SUBTRACT: Step('-'); return TRUE;
    case VK_OEM_PLUS:
    case VK_OEM_MINUS: {
      const bool plus = vk == VK_OEM_PLUS;
      if (plus != ShiftHeld()) return FALSE;
      const char sign = plus ? '+' : '-';
      if (m_pProperty != nullptr && m_pProperty->IsValidChar(static_cast<unsigned char>(sign))) {
        const char text[2] = {sign, '\0'};
        ReplaceSel(text, TRUE);
      }
      return TRUE;
    }
    case VK_F5: PickMarker(); return FALSE;
    default: return FALSE;
  }
}

BOOL CPropEditCtrl::HandleChar(UINT ch) {
  if (ch == '\b') return FALSE;
  if (ch == '+' || ch == '-') return TRUE;  // signs come from the key-down handling
  if (ch == '[' || ch == ']') {
    Step(static_cast<char>(ch));
    return TRUE;
  }
  if (ch < 0x20) return FALSE;  // control characters: the field's own editing
  return m_pProperty != nullptr && m_pProperty->IsValidChar(ch) ? FALSE : TRUE;
}

BOOL CPropEditCtrl::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd && CtrlHeld()) {
    UINT edit = 0;
    switch (msg->wParam) {
      case 'C': edit = WM_COPY; break;
      case 'V': edit = WM_PASTE; break;
      case 'X': edit = WM_CUT; break;
      case 'Z': edit = WM_UNDO; break;
      default: break;
    }
    if (edit != 0) {
      SendMessage(edit);
      return TRUE;
    }
  }
  return CEdit::PreTranslateMessage(msg);
}

LRESULT CPropEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (HandleKeyDown(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_CHAR:
      if (HandleChar(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_VSCROLL:
      if (const char key = KeyOfScroll(LOWORD(wParam)); key != 0) Step(key);
      return 0;
    case WM_SETFOCUS:
      g_focused = true;
      if (dynamic_cast<CPropPitch*>(m_pProperty) != nullptr) {
        PollMidiInputCapture(nullptr);
        SetTimer(kCaptureTimer, 200);
      }
      break;
    case WM_KILLFOCUS: {
      g_focused = false;
      KillTimer(kCaptureTimer);
      if (m_bReformat && m_pProperty != nullptr) {
        std::unique_ptr<CProperty> clone = m_pProperty->Clone();
        CString text;
        GetWindowText(text);
        if (clone->Parse(text.GetString(), GetSeq())) {
          CString formatted;
          clone->Format(formatted, GetSeq());
          SetWindowText(formatted);
        }
      }
      break;
    }
    case WM_TIMER:
      if (wParam == kCaptureTimer) {
        DWORD captured = 0;
        // The capture holds a packed short message: only a key (pressed or let go) names a
        // note, and its number is the second byte.
        if (PollMidiInputCapture(&captured) != 0 && (captured & 0xE0) == 0x80) {
          std::unique_ptr<CProperty> clone = m_pProperty->Clone();
          if (auto* pitch = dynamic_cast<CPropPitch*>(clone.get()); pitch != nullptr) {
            pitch->m_value = static_cast<std::int32_t>((captured >> 8) & 0x7F);
            CString text;
            pitch->Format(text, GetSeq());
            SetTextSelected(text);
          }
        }
        return 0;
      }
      break;
    case WM_SHOWWINDOW:
      if (m_spin && m_spin->m_hWnd) m_spin->ShowWindow(wParam ? SW_SHOW : SW_HIDE);
      break;
    case WM_DESTROY:
      if (m_spin && m_spin->m_hWnd) m_spin->DestroyWindow();
      m_spin.reset();
      break;
    default: break;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}

// ---- CCellPropEditCtrl ----

CCellPropEditCtrl::CCellPropEditCtrl(CBaseDocument* document, CProperty* property)
    : CPropEditCtrl(property, FALSE), m_pDocument(document), m_pSeq(document != nullptr ? document->GetSeq() : nullptr) {}

void CCellPropEditCtrl::End(BOOL commit, UINT key) {
  m_bDone = TRUE;
  m_bCommit = commit;
  m_exitKey = key;
}

namespace {
bool EndsEditFromOutside(UINT message) {
  switch (message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
    case WM_CLOSE: case WM_DESTROY: case WM_QUERYENDSESSION: case WM_INITMENU:
      return true;
    default:
      return false;
  }
}

constexpr const char* kLyricBreak = "\xC2\xB6";
}  // namespace

BOOL CCellPropEditCtrl::EditorKeyDown(UINT vk) {
  switch (vk) {
    case VK_ESCAPE: End(FALSE, vk); m_swallowChar = 0x1B; return TRUE;
    case VK_TAB: End(TRUE, vk); m_swallowChar = '\t'; return TRUE;
    case VK_RETURN: End(TRUE, vk); m_swallowChar = '\r'; return TRUE;
    case VK_UP: case VK_DOWN: End(TRUE, vk); return TRUE;
    case VK_LEFT:
    case VK_RIGHT: {
      int start = 0;
      int end = 0;
      GetSel(start, end);
      const int length = GetWindowTextLength();
      if (start == end && ((vk == VK_LEFT && start == 0) || (vk == VK_RIGHT && end == length))) {
        End(TRUE, vk);
        return TRUE;
      }
      return FALSE;
    }
    case VK_F5:
      if (PickMarker()) End(TRUE, VK_RETURN);
      return TRUE;
    default: return FALSE;
  }
}

BOOL CCellPropEditCtrl::EditorChar(UINT ch) {
  const bool lyric = dynamic_cast<CPropLyric*>(m_pProperty) != nullptr;
  switch (ch) {
    case 0x1B: End(FALSE, VK_ESCAPE); return TRUE;
    case '\t': End(TRUE, VK_TAB); return TRUE;
    case '\r': End(TRUE, VK_RETURN); return TRUE;
    case '\n':
      if (lyric) {
        ReplaceSel(kLyricBreak, TRUE);
      } else {
        End(TRUE, 10);
      }
      return TRUE;
    case ' ':
    case '-':
      if (lyric && !m_bFreeWord) {
        End(TRUE, ch);
        return TRUE;
      }
      if (lyric && ch == '-') {
        ReplaceSel("-", TRUE);  // the sign filter would swallow a typed hyphen
        return TRUE;
      }
      return FALSE;
    case 0x03: SendMessage(WM_COPY); return TRUE;
    case 0x16: SendMessage(WM_PASTE); return TRUE;
    case 0x18: SendMessage(WM_CUT); return TRUE;
    case 0x1A: SendMessage(WM_UNDO); return TRUE;
    default: return FALSE;
  }
}

LRESULT CCellPropEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && m_swallowChar != 0 && wParam == m_swallowChar) {
    m_swallowChar = 0;
    return 0;
  }
  if (message == WM_KEYDOWN) m_swallowChar = 0;
  if (!m_bDone) {
    if (message == WM_KEYDOWN && EditorKeyDown(static_cast<UINT>(wParam))) return 0;
    if (message == WM_CHAR && EditorChar(static_cast<UINT>(wParam))) return 0;
    if (message == WM_KILLFOCUS || message == WM_CANCELMODE) End(FALSE, 0);
  }
  return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

BOOL CCellPropEditCtrl::EditInPlace(CWnd* parent, const RECT& cell, DWORD style, UINT firstChar, int spinMode, CFont* font,
                                    UINT id) {
  if (parent == nullptr || m_pProperty == nullptr) return FALSE;
  if (font == nullptr) font = CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  parent->SendMessage(WM_CANCELMODE);
  DWORD exStyle = (style & WS_BORDER) != 0 ? WS_EX_CLIENTEDGE : 0;
  if (!CreateEx(exStyle, "EDIT", "", (style | WS_CHILD | WS_CLIPSIBLINGS) & ~WS_VISIBLE, cell, parent, id)) return FALSE;
  if (spinMode != 0 && m_pProperty->IsNumeric()) CreateSpin(spinMode == 1);
  CString text;
  m_pProperty->Format(text, m_pSeq);
  SetFont(font);
  SetWindowText(text);
  SetSel(0, -1);
  if (firstChar != 0) {
    if (m_pProperty->IsValidChar(firstChar)) {
      const char typed[2] = {static_cast<char>(firstChar), '\0'};
      SetWindowText(typed);
      SetSel(1, 1);
    }
  }
  ShowWindow(SW_SHOW);
  if (m_spin && m_spin->m_hWnd) m_spin->ShowWindow(SW_SHOW);
  SetFocus();
  m_bDone = FALSE;
  m_bCommit = FALSE;
  m_exitKey = 0;
  BOOL result = FALSE;
  const HWND field = m_hWnd;
  for (;;) {
    m_bOutside = false;
    kv::ui::RunModalLoop(
        field, nullptr, 0, [this] { return m_bDone != FALSE; },
        [this, field](MSG& msg) -> BOOL {
          const bool ours = msg.hwnd == field || (m_spin && msg.hwnd == m_spin->m_hWnd);
          if (ours || !EndsEditFromOutside(msg.message)) return FALSE;
          // The message belongs to the application: it ends the edit and is handled after it.
          m_bOutside = true;
          End(TRUE, 0);
          ::PostMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
          return TRUE;
        },
        [this] { End(FALSE, 0); });
    if (!m_bCommit) break;
    CString typed;
    GetWindowText(typed);
    if (m_pProperty->Parse(typed.GetString(), m_pSeq)) {
      result = TRUE;
      break;
    }
    if (m_bOutside || m_exitKey == 0) break;
    // A key ended the edit on text that does not read: the user stays in the field.
    SetSel(0, -1);
    m_bDone = FALSE;
    m_bCommit = FALSE;
  }
  RECT dirty = cell;
  dirty.bottom += 2;
  DestroyWindow();
  parent->InvalidateRect(&dirty);
  return result;
}
