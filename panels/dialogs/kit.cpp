#include "panels/dialogs/kit.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/collections.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/seqengine.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

constexpr int kTrackEntries = 2048;
constexpr int kCharWidth = 8;
constexpr int kCharHeight = 12;
constexpr UINT kHelpCommand = 57670;
constexpr UINT kWmQueryDragIcon = 0x0037;

struct KitState {
  SDlgInfo* creating = nullptr;
  CSeq* context = nullptr;
  WNDPROC fieldProc = nullptr;
  WNDPROC checkProc = nullptr;
  bool inDefault = false;
};

KitState& Kit() {
  static KitState state;
  return state;
}

bool IsNumeric(int kind) {
  return (kind >= 1 && kind <= 14) || kind == kValPair14 || kind == kValInt2;
}

// Kinds loaded into their field as value text, with the value-field procedure.
bool IsLoadedValue(int kind) {
  return (kind >= 1 && kind <= 6) || (kind >= 9 && kind <= 14) || kind == kValPair14 || kind == kValInt2;
}

bool IsTimeKind(int kind) { return kind == kValTime || kind == kValSmpte || kind == kValTimeCurrent; }

bool IsWordKind(int kind) { return kind == kValHex || kind == kValWord || kind == kValDuration; }

SDlgInfo* InfoOf(HWND dialog) {
  auto* info = reinterpret_cast<SDlgInfo*>(::GetWindowLongPtrA(dialog, DWLP_USER));
  return info ? info : Kit().creating;
}

SDlgItem* ItemOfControl(HWND control) {
  SDlgInfo* info = InfoOf(::GetParent(control));
  return info ? FindDlgItem(::GetDlgCtrlID(control), info->items, info->count) : nullptr;
}

std::string Str(UINT id) { return PanelString(id); }

void OutOfMemory(HWND owner) { ShowPanelWarning(owner, kIdsPanelNoMemory); }

void StepField(HWND field, SDlgItem* item, char step) {
  if (!item) return;
  switch (item->kind) {
    case kValText:
    case kDlgTrackList:
    case kDlgTrackSet:
    case kValRadio:
    case kValUntouched:
      return;
    case kValCheck:
      if (step == '+' || step == '-') ::SendMessageA(field, BM_SETCHECK, step == '+' ? BST_CHECKED : BST_UNCHECKED, 0);
      return;
    default:
      break;
  }
  HWND dialog = ::GetParent(field);
  BOOL ok = FALSE;
  std::int32_t value = GetDlgItemValue(dialog, item->id, &ok, item->kind, item->arg1, item->arg2);
  if (!ok) value = 0;
  if (IsWordKind(item->kind)) {
    auto word = static_cast<std::uint16_t>(value);
    StepValue(step, item->kind, item->arg1, item->arg2, &word);
    value = word;
  } else {
    StepValue(step, item->kind, item->arg1, item->arg2, &value);
  }
  SetDlgItemValue(dialog, item->id, value, item->kind, item->arg1);
  ::UpdateWindow(field);
}

LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
  SDlgItem* item = ItemOfControl(field);
  WNDPROC base = Kit().fieldProc;
  const auto pass = [&] { return base ? ::CallWindowProcA(base, field, message, wParam, lParam) : ::DefWindowProcA(field, message, wParam, lParam); };
  if (!item) return pass();
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_ADD) return StepField(field, item, '+'), 0;
      if (wParam == VK_SUBTRACT) return StepField(field, item, '-'), 0;
      if (wParam == VK_OEM_PLUS || wParam == VK_OEM_MINUS) {
        const char* typed = wParam == VK_OEM_PLUS ? "+" : "-";
        if (IsValueChar(typed[0], item->kind)) ::SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed));
        return 0;
      }
      return pass();
    case WM_CHAR: {
      const char c = static_cast<char>(wParam);
      if (c == '\b') return pass();
      if (c == '+' || c == '-') return 0;
      if (c == '[' || c == ']') return StepField(field, item, c), 0;
      return IsValueChar(c, item->kind) ? pass() : 0;
    }
    case WM_VSCROLL:
      switch (LOWORD(wParam)) {
        case SB_LINEUP: StepField(field, item, '+'); break;
        case SB_LINEDOWN: StepField(field, item, '-'); break;
        case SB_PAGEUP: StepField(field, item, ']'); break;
        case SB_PAGEDOWN: StepField(field, item, '['); break;
        default: break;
      }
      return 0;
    default:
      return pass();
  }
}

LRESULT CALLBACK CheckProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && (wParam == '+' || wParam == '-')) {
    ::SendMessageA(box, BM_SETCHECK, wParam == '+' ? BST_CHECKED : BST_UNCHECKED, 0);
    return 0;
  }
  return ::CallWindowProcA(Kit().checkProc, box, message, wParam, lParam);
}

void Subclass(HWND control, WNDPROC proc, WNDPROC* saved) {
  if (!control) return;
  const auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  if (old != proc) *saved = old;
}

bool IsListBox(const SDlgItem& item) { return item.kind == kDlgTrackSet || item.arg1 != 0; }

void CreateSpins(HWND dialog, SDlgInfo* info) {
  RegisterSpinCtrlClass();
  for (int i = 0; i < info->count; ++i) {
    const SDlgItem& item = info->items[i];
    if (!IsNumeric(item.kind)) continue;
    HWND field = ::GetDlgItem(dialog, item.id);
    if (!field) continue;
    RECT r;
    ::GetWindowRect(field, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ::CreateWindowExA(0, kSpinCtrlClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER, r.right, r.top, 2 * kCharWidth, r.bottom - r.top, dialog,
                      nullptr, nullptr, field);
  }
}

void DrawTrackEntry(const SDlgItem& item, DRAWITEMSTRUCT* draw) {
  HDC dc = draw->hDC;
  const bool selected = (draw->itemState & ODS_SELECTED) != 0;
  const bool disabled = (draw->itemState & ODS_DISABLED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  HBRUSH brush = ::CreateSolidBrush(back);
  ::FillRect(dc, &draw->rcItem, brush);
  ::DeleteObject(brush);
  if (static_cast<int>(draw->itemID) < 0) return;
  HGDIOBJ oldFont = nullptr;
  if (HFONT font = reinterpret_cast<HFONT>(::SendMessageA(::GetParent(draw->hwndItem), WM_GETFONT, 0, 0))) oldFont = ::SelectObject(dc, font);
  ::SetBkColor(dc, back);
  ::SetTextColor(dc, fore);
  ::SetBkMode(dc, TRANSPARENT);
  SIZE x{};
  ::GetTextExtentPoint32A(dc, "X", 1, &x);
  const int top = draw->rcItem.top + ((draw->rcItem.bottom - draw->rcItem.top) - x.cy) / 2;
  int track = static_cast<int>(draw->itemID);
  if (item.arg2 == 1) --track;
  if (track < 0) {
    const std::string none = Str(kIdsTrackNone);
    ::TextOutA(dc, draw->rcItem.left + kCharWidth / 2, top, none.c_str(), static_cast<int>(none.size()));
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%d", track + 1);
    ::TextOutA(dc, draw->rcItem.left + kCharWidth / 2, top, number, static_cast<int>(std::strlen(number)));
    CTrack* t = Kit().context ? Kit().context->GetTrack(track) : nullptr;
    const std::string name = t ? std::string(t->GetName()) : Str(kIdsTrackEmpty);
    RECT clip = draw->rcItem;
    clip.left += 5 * kCharWidth;
    ::ExtTextOutA(dc, clip.left, top, ETO_CLIPPED, &clip, name.c_str(), static_cast<UINT>(name.size()), nullptr);
  }
  if (draw->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &draw->rcItem);
  if (oldFont) ::SelectObject(dc, oldFont);
}

// The from/to pair of a time range: false (and the from field focused) when from lies after to.
bool TimeRangeIsOrdered(HWND dialog, SDlgInfo* info) {
  SDlgItem* from = FindDlgItem(kIdFromTime, info->items, info->count);
  SDlgItem* to = FindDlgItem(kIdToTime, info->items, info->count);
  if (!from || !to || !IsTimeKind(from->kind) || !IsTimeKind(to->kind)) return true;
  BOOL ok = FALSE;
  const auto a = static_cast<std::uint32_t>(GetDlgItemValue(dialog, kIdFromTime, &ok, from->kind, from->arg1, from->arg2));
  const auto b = static_cast<std::uint32_t>(GetDlgItemValue(dialog, kIdToTime, &ok, to->kind, to->arg1, to->arg2));
  if (a <= b) return true;
  ShowPanelWarning(dialog, kIdsFromAfterTo);
  ::SetFocus(::GetDlgItem(dialog, kIdFromTime));
  return false;
}

LRESULT DefaultHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SDlgInfo* info = InfoOf(dialog);
  switch (message) {
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      SDlgItem* item = info ? FindDlgItem(static_cast<int>(measure->CtlID), info->items, info->count) : nullptr;
      if (item && (item->kind == kDlgTrackList || item->kind == kDlgTrackSet)) {
        RECT r{};
        ::GetClientRect(::GetDlgItem(dialog, item->id), &r);
        measure->itemWidth = static_cast<UINT>(r.right);
        measure->itemHeight = kCharHeight + 2;
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      SDlgItem* item = info ? FindDlgItem(static_cast<int>(draw->CtlID), info->items, info->count) : nullptr;
      if (item && (item->kind == kDlgTrackList || item->kind == kDlgTrackSet)) {
        DrawTrackEntry(*item, draw);
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      return 0;
    case WM_COMMAND:
      if (info && LOWORD(wParam) == IDOK) {
        if (SDlgItem* bad = SaveDlgItems(dialog, info->items, info->count)) {
          ShowValueError(dialog, bad->kind, bad->arg1, bad->arg2);
          HWND field = ::GetDlgItem(dialog, bad->id);
          ::SetFocus(field);
          ::SendMessageA(field, EM_SETSEL, 0, -1);
          return 0;
        }
        if (!TimeRangeIsOrdered(dialog, info)) return 0;
        if (info->modal)
          ::EndDialog(dialog, 1);
        else
          ::SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        return 0;
      }
      if (info && LOWORD(wParam) == IDCANCEL) {
        if (info->modal) ::EndDialog(dialog, 0);
        return 0;
      }
      if (LOWORD(wParam) == kIdDlgHelp) {
        ::PostMessageA(::GetParent(dialog), WM_COMMAND, kHelpCommand, 0);
        return 0;
      }
      break;
    default:
      break;
  }
  Kit().inDefault = true;
  const LRESULT r = ::DefDlgProcA(dialog, message, wParam, lParam);
  Kit().inDefault = false;
  return r;
}

void OnControlCommand(HWND dialog, SDlgInfo* info, WPARAM wParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  SDlgItem* item = FindDlgItem(id, info->items, info->count);
  if (!item) return;
  switch (item->kind) {
    case kValTime:
    case kValSmpte:
    case kValTimeCurrent:
      if (code == EN_KILLFOCUS) {
        BOOL ok = FALSE;
        const std::int32_t value = GetDlgItemValue(dialog, id, &ok, item->kind, item->arg1, item->arg2);
        if (ok) SetDlgItemValue(dialog, id, value, item->kind, item->arg1);
      }
      break;
    case kValNote:
      if (code == EN_SETFOCUS) {
        PollMidiInputCapture(nullptr);
        ::SetTimer(dialog, kMidiCaptureTimer, 200, nullptr);
      } else if (code == EN_KILLFOCUS) {
        ::KillTimer(dialog, kMidiCaptureTimer);
      }
      break;
    case kDlgTrackList:
      if (item->arg1 == 1 && code == LBN_DBLCLK) ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      break;
    case kDlgTrackSet:
      if (item->arg1 == 0 && code == LBN_DBLCLK) ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      break;
    case kValRadio:
      if (code == BN_CLICKED) ::CheckRadioButton(dialog, item->arg1, item->arg2, id);
      if (code == BN_DOUBLECLICKED) ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      break;
    default:
      break;
  }
}

void OnCaptureTimer(HWND dialog) {
  DWORD message = 0;
  if (!PollMidiInputCapture(&message)) return;
  HWND focus = ::GetFocus();
  if (!focus || ::GetParent(focus) != dialog) return;
  SDlgInfo* info = InfoOf(dialog);
  SDlgItem* item = info ? FindDlgItem(::GetDlgCtrlID(focus), info->items, info->count) : nullptr;
  const std::int32_t note = static_cast<std::int32_t>((message >> 8) & 0x7F);
  char text[64];
  if (FormatValue(&note, kValNote, text, sizeof text, item ? item->arg1 : 0)) ::SetWindowTextA(focus, text);
}

INT_PTR CALLBACK KitProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Kit().inDefault) {
    Kit().inDefault = false;
    return 0;
  }
  SDlgInfo* info = InfoOf(dialog);
  if (message == WM_INITDIALOG) {
    info = reinterpret_cast<SDlgInfo*>(lParam);
    if (info) {
      LoadDlgItems(dialog, TRUE, info->items, info->count);
      ::SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(info));
      CreateSpins(dialog, info);
    }
  } else if (message == WM_COMMAND && info) {
    OnControlCommand(dialog, info, wParam);
  } else if (message == WM_TIMER && wParam == kMidiCaptureTimer) {
    OnCaptureTimer(dialog);
  }
  const LRESULT r = info && info->proc ? info->proc(dialog, message, wParam, lParam) : DefaultHandler(dialog, message, wParam, lParam);
  switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM: case kWmQueryDragIcon: case WM_INITDIALOG:
      return static_cast<INT_PTR>(r);
    default:
      if (::IsWindow(dialog)) ::SetWindowLongPtrA(dialog, DWLP_MSGRESULT, r);
      return TRUE;
  }
}

template <class Run>
int RunWith(CSeq* context, HWND parent, SDlgItem* items, int count, DLGPROC proc, Run run) {
  auto* info = new (std::nothrow) SDlgInfo{items, count, proc, 1};
  if (!info) {
    OutOfMemory(parent);
    return 0;
  }
  KitState saved = Kit();
  Kit().context = context;
  Kit().creating = info;
  const INT_PTR result = run(info);
  Kit().creating = saved.creating;
  Kit().context = saved.context;
  delete info;
  if (result == -1) {
    OutOfMemory(parent);
    return 0;
  }
  return static_cast<int>(result);
}

}  // namespace

LRESULT PanelDlgDefault(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultHandler(dialog, message, wParam, lParam);
}

int RunPanelDialog(CSeq* context, HWND parent, LPCSTR name, SDlgItem* items, int count, DLGPROC proc) {
  return RunWith(context, parent, items, count, proc, [&](SDlgInfo* info) {
    return ::DialogBoxParamA(nullptr, name, parent, &KitProc, reinterpret_cast<LPARAM>(info));
  });
}

int RunPanelDialogIndirect(CSeq* context, HWND parent, const kv::ui::DialogTemplate* tpl, SDlgItem* items, int count, DLGPROC proc) {
  return RunWith(context, parent, items, count, proc, [&](SDlgInfo* info) {
    return ::DialogBoxIndirectParamA(nullptr, tpl, parent, &KitProc, reinterpret_cast<LPARAM>(info));
  });
}

std::int32_t GetDlgItemValue(HWND dialog, int id, BOOL* ok, int kind, int arg1, int arg2) {
  char text[65] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  std::int32_t value = 0;
  int passed = 0;
  if (IsWordKind(kind)) {
    std::uint16_t word = 0;
    passed = ParseValue(text, kind, &word, arg1, arg2);
    value = word;
  } else {
    passed = ParseValue(text, kind, &value, arg1, arg2);
  }
  if (ok) *ok = passed ? TRUE : FALSE;
  return passed ? value : 0;
}

void SetDlgItemValue(HWND dialog, int id, std::int32_t value, int kind, int arg1) {
  char text[64] = {};
  int shown = 0;
  if (IsWordKind(kind)) {
    const auto word = static_cast<std::uint16_t>(value);
    shown = FormatValue(&word, kind, text, sizeof text, arg1);
  } else {
    shown = FormatValue(&value, kind, text, sizeof text, arg1);
  }
  if (shown) ::SetDlgItemTextA(dialog, id, text);
}

SDlgItem* FindDlgItem(int id, SDlgItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    SDlgItem& item = items[i];
    if (item.id == id || (item.kind == kValRadio && id >= item.arg1 && id <= item.arg2)) return &item;
  }
  return nullptr;
}

void LoadDlgItems(HWND dialog, BOOL firstTime, SDlgItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    SDlgItem& item = items[i];
    HWND control = ::GetDlgItem(dialog, item.id);
    switch (item.kind) {
      case kValText:
        ::SetDlgItemTextA(dialog, item.id, reinterpret_cast<const char*>(item.value));
        ::SendMessageA(control, EM_LIMITTEXT, static_cast<WPARAM>(item.arg2 > 0 ? item.arg2 - 1 : 0), 0);
        break;
      case kDlgTrackList: {
        const bool list = IsListBox(item);
        if (firstTime)
          for (int n = 0; n < kTrackEntries; ++n) ::SendMessageA(control, list ? LB_ADDSTRING : CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
        ::SendMessageA(control, list ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(item.value), 0);
        break;
      }
      case kDlgTrackSet: {
        if (firstTime)
          for (int n = 0; n < kTrackEntries; ++n) ::SendMessageA(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
        const auto* set = reinterpret_cast<const CSet<int>*>(item.value);
        for (int n = 0; set && n < set->GetCount(); ++n) ::SendMessageA(control, LB_SETSEL, TRUE, set->GetAt(n));
        break;
      }
      case kValCheck:
        ::CheckDlgButton(dialog, item.id, item.value ? BST_CHECKED : BST_UNCHECKED);
        if (firstTime) Subclass(control, &CheckProc, &Kit().checkProc);
        break;
      case kValRadio:
        ::CheckRadioButton(dialog, item.arg1, item.arg2, item.arg1 + static_cast<int>(item.value));
        break;
      default:
        if (IsLoadedValue(item.kind)) {
          SetDlgItemValue(dialog, item.id, static_cast<std::int32_t>(item.value), item.kind, item.arg1);
          if (firstTime) Subclass(control, &FieldProc, &Kit().fieldProc);
        }
        break;
    }
  }
}

SDlgItem* SaveDlgItems(HWND dialog, SDlgItem* items, int count) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    SDlgItem& item = items[i];
    if (IsLoadedValue(item.kind)) {
      BOOL ok = FALSE;
      values[i] = GetDlgItemValue(dialog, item.id, &ok, item.kind, item.arg1, item.arg2);
      if (!ok) return &item;
    }
  }
  for (int i = 0; i < count; ++i) {
    SDlgItem& item = items[i];
    HWND control = ::GetDlgItem(dialog, item.id);
    switch (item.kind) {
      case kValText:
        if (item.arg2 > 0) ::GetDlgItemTextA(dialog, item.id, reinterpret_cast<char*>(item.value), item.arg2);
        break;
      case kDlgTrackList:
        item.value = ::SendMessageA(control, IsListBox(item) ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
        break;
      case kDlgTrackSet: {
        auto* set = reinterpret_cast<CSet<int>*>(item.value);
        if (!set) break;
        set->RemoveAll();
        const int entries = static_cast<int>(::SendMessageA(control, LB_GETCOUNT, 0, 0));
        for (int n = 0; n < entries; ++n)
          if (::SendMessageA(control, LB_GETSEL, static_cast<WPARAM>(n), 0) > 0) set->Add(n);
        break;
      }
      case kValCheck:
        item.value = ::IsDlgButtonChecked(dialog, item.id) == BST_CHECKED ? 1 : 0;
        break;
      case kValRadio:
        for (int id = item.arg1; id <= item.arg2; ++id)
          if (::IsDlgButtonChecked(dialog, id) == BST_CHECKED) item.value = id - item.arg1;
        break;
      default:
        if (IsLoadedValue(item.kind)) item.value = values[i];
        break;
    }
  }
  return nullptr;
}

int PanelMessageBox(HWND owner, LPCSTR textOrId, UINT style, DWORD helpContext) {
  std::string text;
  const auto id = reinterpret_cast<std::uintptr_t>(textOrId);
  if (id < 65536) {
    text = Str(static_cast<UINT>(id));
    if (text.size() > 255) text.resize(255);
  } else {
    text = textOrId;
  }
  if ((style & 0xF0) == 0) style |= MB_ICONASTERISK;
  return CustomMessageBox(owner, text.c_str(), "Consolux", style, kBoxHelpButton, helpContext);
}

int PanelMessageBoxOkCancel(HWND owner, LPCSTR textOrId, UINT style, DWORD helpContext) {
  return PanelMessageBox(owner, textOrId, style | MB_OKCANCEL, helpContext);
}

}  // namespace kv::panels
