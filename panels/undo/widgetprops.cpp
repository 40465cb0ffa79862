#include "panels/undo/widgetprops.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>

#include "core/seq.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "core/seqhost.h"
#include "panels/actions/action.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/panel.h"
#include "panels/library/panelstrings.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "panels/undo/actiongroup.h"
#include "panels/undo/panelundo.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

using kv::ui::MakeDialogItem;

constexpr int kIdName = 9006, kIdAlias = 9044, kIdTrackRadio = 9112, kIdPortRadio = 9113, kIdTrackList = 9164,
              kIdPortList = 9163, kIdStyle = 9043, kIdMin = 9013, kIdMax = 9014, kIdStart = 9015;
constexpr int kFieldCount = 27;
constexpr int kMinRow = 23, kMaxRow = 24, kStartRow = 25;

struct PropsState {
  CPanel* panel = nullptr;
  CSeq* seq = nullptr;
  CWidget* widget = nullptr;
  char name[256] = {};
  char alias[256] = {};
  char trackText[256] = {};
  char portText[256] = {};
  int trackNumber = 0;
  int portNumber = 0;
  bool portKnown = false;
  int trackAliases = 0, portAliases = 0;
  SDlgItem items[kFieldCount] = {};
  ActionGroupState primary, minimum;
  bool filling = false;
};

PropsState& Props() {
  static PropsState state;
  return state;
}

void Register(const char* name, kv::ui::DialogTemplate t) { kv::ui::RegisterDialogTemplate(nullptr, name, std::move(t)); }

kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx, int id = -1) {
  return MakeDialogItem(static_cast<UINT>(id), "Static", text, SS_LEFT, x, y, cx, 8);
}
kv::ui::DialogItemTemplate Edit(int id, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(id), "Edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, x, y, cx, 12);
}
kv::ui::DialogItemTemplate Combo(int id, int x, int y, int cx, bool list) {
  return MakeDialogItem(static_cast<UINT>(id), "ComboBox", "",
                        WS_TABSTOP | WS_VSCROLL | (list ? CBS_DROPDOWNLIST : CBS_DROPDOWN | CBS_AUTOHSCROLL), x, y, cx, 100);
}
kv::ui::DialogItemTemplate Check(int id, const char* text, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(id), "Button", text, WS_TABSTOP | BS_AUTOCHECKBOX, x, y, cx, 10);
}

void AddGroup(kv::ui::DialogTemplate& t, const char* caption, const ActionGroupIds& ids, const char* kindLabel,
              const char* channelLabel, int top) {
  t.items.push_back(MakeDialogItem(static_cast<UINT>(-1), "Button", caption, BS_GROUPBOX, 165, top, 198, 92));
  t.items.push_back(Label(kindLabel, 171, top + 15, 32));
  t.items.push_back(Combo(ids.kind, 205, top + 13, 150, true));
  t.items.push_back(Label(channelLabel, 171, top + 31, 32, ids.channelLabel));
  t.items.push_back(Combo(ids.channel, 205, top + 29, 150, false));
  t.items.push_back(Label("", 171, top + 47, 32, ids.firstLabel));
  t.items.push_back(Combo(ids.first, 205, top + 45, 150, false));
  t.items.push_back(MakeDialogItem(static_cast<UINT>(ids.longText), "Edit", "",
                                   WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 205,
                                   top + 45, 150, 40));
  t.items.push_back(Combo(ids.command, 205, top + 45, 150, true));
  t.items.push_back(Label("", 171, top + 63, 32, ids.secondLabel));
  t.items.push_back(Combo(ids.second, 205, top + 61, 150, false));
}

}  // namespace

void RegisterWidgetDialogTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = "Elementeigenschaften";
    t.fontFace = "MS Sans Serif";
    t.cx = 370, t.cy = 272;
    t.items = {
        Label("&Name:", 7, 9, 36),
        Edit(kIdName, 45, 7, 110),
        Label("&Alias:", 7, 25, 36),
        Combo(kIdAlias, 45, 23, 110, false),
        Label("&Stil:", 7, 41, 36),
        Combo(kIdStyle, 45, 39, 110, true),
        Check(9016, "Ran&d zeigen", 7, 57, 100),
        Check(9017, "Nam&e zeigen", 7, 69, 100),
        Check(9018, "Wert &zeigen", 7, 81, 100),
        MakeDialogItem(kIdTrackRadio, "Button", "A&utomatisieren in Spur:", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 97, 140, 10),
        Combo(kIdTrackList, 17, 109, 138, false),
        MakeDialogItem(kIdPortRadio, "Button", "Aus&geben auf Port:", BS_AUTORADIOBUTTON, 7, 127, 140, 10),
        Combo(kIdPortList, 17, 139, 138, false),
    };
    AddGroup(t, "Primäre Aktion:", kPrimaryGroupIds, "A&rt:", "&Kanal:", 4);
    AddGroup(t, "Aktion bei Minimalwert, sofern verschieden:", kMinimumGroupIds, "Ar&t:", "Kana&l:", 100);
    const kv::ui::DialogItemTemplate rest[] = {
        Label("&X:", 7, 202, 20),       Edit(9009, 30, 200, 40),   Label("&Y:", 85, 202, 14),       Edit(9010, 100, 200, 40),
        Label("&Breite:", 7, 218, 30),  Edit(9011, 40, 216, 40),   Label("H&öhe:", 88, 218, 24),   Edit(9012, 115, 216, 40),
        Label("M&in:", 165, 202, 28),   Edit(kIdMin, 195, 200, 50), Label("&Max:", 262, 202, 20),  Edit(kIdMax, 285, 200, 50),
        Label("Start&wert:", 165, 218, 38), Edit(kIdStart, 205, 216, 50), Check(9019, "R&ückstellend", 272, 218, 80),
        MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 250, 50, 14),
        MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 205, 250, 50, 14),
        MakeDialogItem(kIdDlgHelp, "Button", "Hilfe", WS_TABSTOP, 260, 250, 50, 14),
    };
    t.items.insert(t.items.end(), std::begin(rest), std::end(rest));
    Register("WidgetProps", std::move(t));

    kv::ui::DialogTemplate a;
    a.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    a.caption = "Elementeigenschaften";
    a.fontFace = "MS Sans Serif";
    a.cx = 186, a.cy = 62;
    a.items = {
        Label("&Spur:", 7, 9, 30, 9053),
        Combo(kIdTrackList, 40, 7, 139, false),
        Combo(kIdPortList, 40, 7, 139, false),
        MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 19, 41, 50, 14),
        MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 74, 41, 50, 14),
        MakeDialogItem(kIdDlgHelp, "Button", "Hilfe", WS_TABSTOP, 129, 41, 50, 14),
    };
    Register("WidgetAssign", std::move(a));
  });
}

namespace {

void Add(HWND list, const char* text) { ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
int Count(HWND list) { return static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0)); }
int Selected(HWND list) { return static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0)); }

void CopyText(char* out, std::size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

int TrackCount(CSeq* seq) { return seq ? seq->GetChildren()->GetCount() : 0; }

void InvalidateWidget(CPanel* panel, CWidget* widget) {
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  if (!panel || !ctl) return;
  if (PanelWindow* window = panel->GetPanelWindow(); window && window->GetHwnd()) {
    const RECT r = window->PanelToClient(ctl->GetFrame());
    ::InvalidateRect(window->GetHwnd(), &r, TRUE);
  } else if (HWND hwnd = panel->GetWindowHandle()) {
    ::InvalidateRect(hwnd, nullptr, TRUE);
  }
}

void EnableAssignmentLists(HWND dialog, bool trackMode) {
  ::EnableWindow(::GetDlgItem(dialog, kIdTrackList), trackMode ? TRUE : FALSE);
  ::EnableWindow(::GetDlgItem(dialog, kIdPortList), trackMode ? FALSE : TRUE);
}

bool TrackMode(const PropsState& s) { return s.items[2].value == 0; }

void LayoutGroups(HWND dialog, PropsState& s) {
  const int index = s.trackNumber > 0 ? s.trackNumber - 1 : -1;
  SetActionGroupTrack(&s.primary, s.panel, index);
  SetActionGroupTrack(&s.minimum, s.panel, index);
  LayoutActionGroup(dialog, &s.primary, s.panel);
  LayoutActionGroup(dialog, &s.minimum, s.panel);
}

void InitProps(HWND dialog, PropsState& s) {
  s.filling = true;
  CWidget* w = s.widget;
  HWND style = ::GetDlgItem(dialog, kIdStyle);
  {
    RedrawGuard guard(style);
    for (int type = 0; type < GetFactoryCount(); ++type) {
      CWidgetCtlFactory* factory = FindFactory(type);
      Add(style, factory ? factory->GetName() : "");
    }
    ::SendMessageA(style, CB_SETCURSEL, static_cast<WPARAM>(s.items[5].value), 0);
  }
  const auto* cluster = dynamic_cast<const CWCluster*>(w);
  ::EnableWindow(style, cluster && (cluster->GetChildCount() > 0 || !w->GetParentWidget()) ? FALSE : TRUE);

  HWND tracks = ::GetDlgItem(dialog, kIdTrackList);
  {
    RedrawGuard guard(tracks);
    s.trackAliases = FillAliasList(s.panel, tracks, s.trackNumber > 0 ? nullptr : s.trackText);
    AddTrackEntries(tracks, s.seq, s.trackNumber);
  }
  HWND ports = ::GetDlgItem(dialog, kIdPortList);
  {
    RedrawGuard guard(ports);
    const bool known = s.portKnown && s.portNumber + BusPortCount() >= 0;
    s.portAliases = FillAliasList(s.panel, ports, known ? nullptr : s.portText);
    AddPortEntries(ports, s.seq, known ? &s.portNumber : nullptr);
  }
  HWND primary = ::GetDlgItem(dialog, kPrimaryGroupIds.kind);
  HWND minimum = ::GetDlgItem(dialog, kMinimumGroupIds.kind);
  for (int row = 0; row < kActionKindRows; ++row) {
    if (row > 0) Add(primary, ActionKindRowAt(row).name);
    Add(minimum, ActionKindRowAt(row).name);
  }
  ::SendMessageA(primary, CB_SETCURSEL, static_cast<WPARAM>(s.primary.KindPosition()), 0);
  ::SendMessageA(minimum, CB_SETCURSEL, static_cast<WPARAM>(s.minimum.KindPosition()), 0);
  if (s.panel) {
    HWND alias = ::GetDlgItem(dialog, kIdAlias);
    RedrawGuard guard(alias);
    FillAliasList(s.panel, alias, s.alias);
  }
  EnableAssignmentLists(dialog, TrackMode(s));
  LayoutGroups(dialog, s);
  s.filling = false;
}

void OnTrackList(HWND dialog, PropsState& s, UINT code) {
  HWND list = ::GetDlgItem(dialog, kIdTrackList);
  if (code == CBN_SELCHANGE) {
    const int chosen = Selected(list);
    if (chosen < 0) return;
    CopyText(s.trackText, sizeof s.trackText, ComboEntryText(list, chosen).c_str());
    if (CTrack* track = TrackOfEntry(s.seq, chosen - s.trackAliases)) {
      s.trackNumber = track->GetTrackIndex() + 1;
      std::snprintf(s.trackText, sizeof s.trackText, "%d", s.trackNumber);
    } else {
      s.trackNumber = 0;
    }
  } else if (code == CBN_EDITCHANGE) {
    ::GetWindowTextA(list, s.trackText, sizeof s.trackText);
  } else {
    return;
  }
  LayoutGroups(dialog, s);
}

void OnPortList(HWND dialog, PropsState& s, UINT code) {
  HWND list = ::GetDlgItem(dialog, kIdPortList);
  if (code == CBN_SELCHANGE) {
    const int chosen = Selected(list);
    if (chosen < 0) return;
    CopyText(s.portText, sizeof s.portText, ComboEntryText(list, chosen).c_str());
    int port = 0;
    s.portKnown = PortOfEntry(chosen - s.portAliases, &port);
    s.portNumber = s.portKnown ? port : 0;
    if (s.portKnown) std::snprintf(s.portText, sizeof s.portText, "%d", port);
  } else if (code == CBN_EDITCHANGE) {
    ::GetWindowTextA(list, s.portText, sizeof s.portText);
  } else {
    return;
  }
  LayoutGroups(dialog, s);
}

int GroupFieldId(const ActionGroupState& g, int result) {
  return result == 2 ? g.ids.channel : result == 3 ? g.ids.first : g.ids.second;
}

// The checks of OK; false after one of them showed its message.
bool CheckProps(HWND dialog, PropsState& s) {
  CAction* primary = s.widget->GetPrimaryAction();
  if (!primary->ValidateText(s.alias, false)) return ShowFieldError(dialog, kIdAlias, nullptr), false;
  TakeKindFromList(dialog, &s.primary);
  TakeKindFromList(dialog, &s.minimum);
  const bool routed = CAction::IsRoutedKind(s.primary.kind) || CAction::IsRoutedKind(s.minimum.kind);
  if (TrackMode(s)) {
    if (!primary->ValidateText(s.trackText, routed)) return ShowFieldError(dialog, kIdTrackList, nullptr), false;
  } else {
    if (CAction::IsTrackParameterKind(s.primary.kind) || CAction::IsTrackParameterKind(s.minimum.kind))
      return ShowFieldError(dialog, kIdTrackRadio, PanelString(kIdsActionNeedsTrack).c_str()), false;
    if (!primary->ValidateText(s.portText, routed)) return ShowFieldError(dialog, kIdPortList, nullptr), false;
  }
  const auto low = static_cast<std::int32_t>(s.items[kMinRow].value);
  const auto high = static_cast<std::int32_t>(s.items[kMaxRow].value);
  const auto start = static_cast<std::int32_t>(s.items[kStartRow].value);
  if (start < (low < high ? low : high) || start > (low < high ? high : low))
    return ShowFieldError(dialog, kIdStart, PanelString(kIdsStartOutsideRange).c_str()), false;
  struct Group {
    ActionGroupState* state;
    CAction* action;
  };
  for (const Group& g : {Group{&s.primary, primary}, Group{&s.minimum, s.widget->GetMinimumAction()}}) {
    // A kind the check does not know is left as it is on apply, so it does not hold up OK.
    const int result = ValidateActionGroup(g.action, g.state);
    if (result >= 2) return ShowFieldError(dialog, GroupFieldId(*g.state, result), nullptr), false;
  }
  return true;
}

INT_PTR CALLBACK PropsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PropsState& s = Props();
  if (message == WM_INITDIALOG) {
    InitProps(dialog, s);
  } else if (message == WM_COMMAND && !s.filling) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK && !CheckProps(dialog, s)) return 0;
    if ((id == kIdTrackRadio || id == kIdPortRadio) && code == BN_CLICKED) {
      s.items[2].value = id == kIdTrackRadio ? 0 : 1;
      EnableAssignmentLists(dialog, id == kIdTrackRadio);
    } else if (id == kIdTrackList) {
      OnTrackList(dialog, s, code);
    } else if (id == kIdPortList) {
      OnPortList(dialog, s, code);
    } else if (id == kIdStyle && code == CBN_SELCHANGE) {
      s.items[5].value = Selected(::GetDlgItem(dialog, kIdStyle));
    } else if (id == kIdAlias && code == CBN_SELCHANGE) {
      HWND list = ::GetDlgItem(dialog, kIdAlias);
      if (const int chosen = Selected(list); chosen >= 0) CopyText(s.alias, sizeof s.alias, ComboEntryText(list, chosen).c_str());
    } else if (id == kIdAlias && code == CBN_EDITCHANGE) {
      ::GetWindowTextA(::GetDlgItem(dialog, kIdAlias), s.alias, sizeof s.alias);
    } else if ((id == kIdMin || id == kIdMax || id == kIdStart) && code == EN_CHANGE) {
      SDlgItem& item = s.items[id == kIdMin ? kMinRow : id == kIdMax ? kMaxRow : kStartRow];
      BOOL ok = FALSE;
      const std::int32_t value = GetDlgItemValue(dialog, id, &ok, kValInt, INT_MIN, INT_MAX);
      if (ok) item.value = value;
    } else if (!OnActionGroupCommand(dialog, &s.primary, s.panel, id, code)) {
      OnActionGroupCommand(dialog, &s.minimum, s.panel, id, code);
    }
  }
  return PanelDlgDefault(dialog, message, wParam, lParam);
}

void FillProps(PropsState& s, CPanel* panel, CWidget* w) {
  CWidgetCtl* ctl = w->GetControl();
  s.panel = panel;
  s.seq = panel->GetSeq();
  s.widget = w;
  CopyText(s.name, sizeof s.name, ctl->CaptionText());
  CopyText(s.alias, sizeof s.alias, w->GetAliasText());
  s.trackText[0] = s.portText[0] = '\0';
  s.trackNumber = s.portNumber = 0;
  s.portKnown = false;
  int trackField = 1, portField = 0, mode = 0;
  if (w->HasTrack()) {
    trackField = w->GetTrackNumber();
    if (CDependent* node = w->GetTrackNode(); node && node->IsConstant()) s.trackNumber = trackField;
    CopyText(s.trackText, sizeof s.trackText, w->GetTrackText());
    if (CTrack* track = s.seq && trackField > 0 ? s.seq->GetTrack(trackField - 1) : nullptr) {
      s.portNumber = track->GetPort();
      s.portKnown = true;
      if (s.portNumber + BusPortCount() >= 0) std::snprintf(s.portText, sizeof s.portText, "%d", s.portNumber);
    }
  } else {
    mode = 1;
    portField = w->GetOutputPort();
    if (CDependent* node = w->GetPortNode(); node && node->IsConstant()) {
      s.portNumber = portField;
      s.portKnown = true;
    }
    CopyText(s.portText, sizeof s.portText, w->GetPortText());
  }
  FillActionGroup(w->GetPrimaryAction(), &s.primary, panel, w->GetTrackIndex());
  FillActionGroup(w->GetMinimumAction(), &s.minimum, panel, w->GetTrackIndex());
  s.primary.primary = true;
  s.primary.ids = kPrimaryGroupIds;
  s.minimum.primary = false;
  s.minimum.ids = kMinimumGroupIds;
  s.minimum.kindRow = 14, s.minimum.channelRow = 15, s.minimum.firstRow = 16, s.minimum.secondRow = 17, s.minimum.longRow = 18;

  int x = 0, y = 0, cx = 0, cy = 0;
  ctl->GetPosition(&x, &y);
  ctl->GetSize(&cx, &cy);
  int leastW = 4, leastH = 4;
  RECT bounds{};
  if (const auto* cluster = dynamic_cast<const CWCluster*>(w); cluster && cluster->GetBounds(&bounds)) {
    leastW = bounds.right - bounds.left;
    leastH = bounds.bottom - bounds.top;
  }
  std::int32_t low = 0, high = 0, rest = 0;
  int spring = 0;
  ctl->GetRange(&low, &high, &rest, &spring);
  const auto text = [](char* buffer) { return reinterpret_cast<std::intptr_t>(buffer); };
  const auto longText = [](ActionGroupState& g) { return reinterpret_cast<std::intptr_t>(g.LongText()); };
  const SDlgItem items[kFieldCount] = {
      {kIdName, kValText, text(s.name), 0, 255},
      {kIdAlias, kValText, text(s.alias), 0, 255},
      {kIdTrackRadio, kValRadio, mode, kIdTrackRadio, kIdPortRadio},
      {kIdTrackList, kValUntouched, trackField, 0, 0},
      {kIdPortList, kValUntouched, portField, 0, 0},
      {kIdStyle, kValUntouched, ctl->GetType(), 0, 0},
      {9016, kValCheck, ctl->ShowsBorder() ? 1 : 0, 0, 0},
      {9017, kValCheck, ctl->ShowsName() ? 1 : 0, 0, 0},
      {9018, kValCheck, ctl->ShowsValue() ? 1 : 0, 0, 0},
      {kPrimaryGroupIds.kind, kValUntouched, s.primary.KindPosition(), 0, 0},
      {kPrimaryGroupIds.channel, kValText, text(s.primary.channelText), 0, 255},
      {kPrimaryGroupIds.first, kValUntouched, 0, 0, 0},
      {kPrimaryGroupIds.second, kValUntouched, 0, 0, 0},
      {kPrimaryGroupIds.longText, kValText, longText(s.primary), 0, 32767},
      {kMinimumGroupIds.kind, kValUntouched, s.minimum.KindPosition(), 0, 0},
      {kMinimumGroupIds.channel, kValText, text(s.minimum.channelText), 0, 255},
      {kMinimumGroupIds.first, kValUntouched, 0, 0, 0},
      {kMinimumGroupIds.second, kValUntouched, 0, 0, 0},
      {kMinimumGroupIds.longText, kValText, longText(s.minimum), 0, 32767},
      {9009, kValInt, x, 0, 32767},
      {9010, kValInt, y, 0, 32767},
      {9011, kValInt, cx, leastW, 32767},
      {9012, kValInt, cy, leastH, 32767},
      {kIdMin, kValInt, low, INT_MIN, INT_MAX},
      {kIdMax, kValInt, high, INT_MIN, INT_MAX},
      {kIdStart, kValInt, rest, INT_MIN, INT_MAX},
      {9019, kValCheck, spring, 0, 0},
  };
  std::copy(std::begin(items), std::end(items), s.items);
}

// The widget that takes the dialog's settings: the edited one, or a new one of the chosen style
// with its identifier and foreground colour (null when it could not be made).
CWidget* WidgetOfStyle(PropsState& s) {
  CWidget* old = s.widget;
  CWidgetCtl* oldCtl = old->GetControl();
  const int type = static_cast<int>(s.items[5].value);
  if (type == oldCtl->GetType()) return old;
  CWidget* made = CreateWidget(type, s.panel, old->GetParentWidget());
  if (!made) return nullptr;
  // The new widget takes the old one's place in the stacking order.
  if (auto* parent = dynamic_cast<CWCluster*>(old->GetParentWidget())) parent->PlaceBefore(made, old);
  const std::uint32_t id = old->GetId();
  old->SetId(0);
  made->SetId(id);
  if (CWidgetCtl* ctl = made->GetControl()) ctl->SetForeColor(oldCtl->GetForeColor());
  InvalidateWidget(s.panel, old);
  delete old;
  s.widget = made;
  return made;
}

int ApplyProps(PropsState& s, CPanelUndoHistory* history) {
  CPanel* panel = s.panel;
  panel->EnableOutput(0);
  auto undo = std::make_unique<CPanelUndoEditProperties>(panel, s.widget->GetId());
  InvalidateWidget(panel, s.widget);
  CWidget* w = WidgetOfStyle(s);
  if (!w) {
    panel->EnableOutput(1);
    return 0;
  }
  CWidgetCtl* ctl = w->GetControl();
  w->SetAliasText(s.alias);
  ApplyActionGroup(w->GetPrimaryAction(), &s.primary);
  ApplyActionGroup(w->GetMinimumAction(), &s.minimum);
  if (TrackMode(s)) {
    w->SetTrackText(s.trackText);
    w->SetPortText(nullptr);
  } else {
    w->SetTrackText(nullptr);
    w->SetPortText(s.portText);
  }
  ctl->SetCaption(s.name);
  ctl->SetShowBorder(static_cast<int>(s.items[6].value));
  ctl->SetShowName(static_cast<int>(s.items[7].value));
  ctl->SetShowValue(static_cast<int>(s.items[8].value));
  SetWidgetPosition(w, static_cast<int>(s.items[19].value), static_cast<int>(s.items[20].value),
                    static_cast<int>(s.items[21].value), static_cast<int>(s.items[22].value));
  ctl->SetRange(static_cast<std::int32_t>(s.items[kMinRow].value), static_cast<std::int32_t>(s.items[kMaxRow].value),
                static_cast<std::int32_t>(s.items[kStartRow].value), static_cast<int>(s.items[26].value));
  // The widget's own range follows the new one, as a widget read back from its record has it.
  w->SetGroupRange(ctl->GetLow(), ctl->GetHigh());
  if (auto* parent = dynamic_cast<CWCluster*>(w->GetParentWidget())) parent->NormalizeParent(w, 0);
  const std::int32_t value = w->GetValue();
  const std::int32_t clamped = ClampToRange(ctl->GetLow(), value, ctl->GetHigh());
  if (clamped != value) w->SetValue(clamped, 1, nullptr, 0);
  panel->SetModified();
  undo->Finish();
  if (history && history->Add(undo.get())) undo.release();
  panel->EnableOutput(1);
  InvalidateWidget(panel, w);
  return 1;
}

}  // namespace

std::string ComboEntryText(HWND combo, int position) {
  const auto length = ::SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  if (length < 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

RedrawGuard::RedrawGuard(HWND list) : m_list(list) { ::SendMessageA(m_list, WM_SETREDRAW, FALSE, 0); }

RedrawGuard::~RedrawGuard() {
  ::SendMessageA(m_list, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(m_list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

int ShowFieldError(HWND dialog, int id, const char* text) {
  HWND control = ::GetDlgItem(dialog, id);
  if (text) {
    RegisterPanelStrings();
    ::MessageBoxA(::GetActiveWindow(), text, PanelString(kIdsPanelError).c_str(), MB_ICONHAND);
    ::SetFocus(control);
    return 1;
  }
  int start = -1, end = -1;
  if (!GetExprError(&start, &end)) return 0;
  ShowExprError();
  ::SetFocus(control);
  const auto span = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(start)), static_cast<WORD>(static_cast<SHORT>(end)));
  char cls[32] = {};
  ::GetClassNameA(control, cls, sizeof cls);
  if (strcasecmp(cls, "ComboBox") == 0)
    ::SendMessageA(control, CB_SETEDITSEL, 0, span);
  else
    ::SendMessageA(control, EM_SETSEL, static_cast<WPARAM>(start), end);
  return 1;
}

int FillAliasList(CPanel* panel, HWND combo, const char* current) {
  int appended = 0;
  for (int i = 0; panel && i < panel->GetVariableCount(); ++i) {
    if (CVariable* v = panel->GetVariableAt(i)) {
      Add(combo, v->GetName());
      ++appended;
    }
  }
  if (current && *current) {
    int found = -1;
    for (int i = 0; i < Count(combo) && found < 0; ++i)
      if (ComparePanelNames(ComboEntryText(combo, i).c_str(), current) == 0) found = i;
    if (found < 0) {
      Add(combo, current);
      ++appended;
      found = Count(combo) - 1;
    }
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  }
  return appended;
}

CTrack* TrackOfEntry(CSeq* seq, int k) {
  if (!seq || k < 0 || k >= TrackCount(seq)) return nullptr;
  return seq->GetChildren()->GetItem(k);
}

void AddTrackEntries(HWND combo, CSeq* seq, int trackNumber) {
  int selected = -1;
  for (int k = 0; k < TrackCount(seq); ++k) {
    CTrack* track = TrackOfEntry(seq, k);
    char entry[300];
    const int number = track->GetTrackIndex() + 1;
    std::snprintf(entry, sizeof entry, "%d: %s", number, static_cast<const char*>(track->GetName()));
    Add(combo, entry);
    if (number == trackNumber) selected = Count(combo) - 1;
  }
  if (selected < 0 && trackNumber > 0) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "%d", trackNumber);
    Add(combo, entry);
    selected = Count(combo) - 1;
  }
  if (selected >= 0) ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int BusPortCount() { return GetAudioBusPortSetting(); }

int MidiPortCount() { return kv::midi::TransportControl().GetMidiOutDeviceCount(); }

bool PortOfEntry(int k, int* port) {
  const int buses = BusPortCount();
  if (k < 0 || k >= buses + MidiPortCount()) return false;
  *port = k < buses ? -(k + 1) : k - buses;
  return true;
}

void AddPortEntries(HWND combo, CSeq* seq, const int* port) {
  const int buses = BusPortCount();
  const int midi = MidiPortCount();
  int selected = -1;
  for (int k = 0; k < buses + midi; ++k) {
    const int p = k < buses ? -(k + 1) : k - buses;
    char entry[300];
    std::snprintf(entry, sizeof entry, "%d: %s", k < buses ? k + 1 : k - buses + 1, GetPortName(p, seq));
    Add(combo, entry);
    if (port && *port == p) selected = Count(combo) - 1;
  }
  if (selected < 0 && port) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "%d", *port);
    Add(combo, entry);
    selected = Count(combo) - 1;
  }
  if (selected >= 0) ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int EditWidgetProperties(HWND panelWindow, CWidget* widget, CPanelUndoHistory* history) {
  CPanel* panel = widget ? widget->GetOwner() : nullptr;
  if (!panel || !widget->GetControl()) return 0;
  RegisterPanelStrings();
  RegisterWidgetDialogTemplates();
  PropsState& s = Props();
  FillProps(s, panel, widget);
  HWND active = ::GetActiveWindow();
  HWND parent = active ? ::GetLastActivePopup(active) : panelWindow;
  if (!RunPanelDialog(s.seq, parent, "WidgetProps", s.items, kFieldCount, &PropsProc)) return 0;
  const int applied = ApplyProps(s, history);
  s.widget = nullptr;
  return applied;
}

}  // namespace kv::panels
