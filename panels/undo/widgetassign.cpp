// The quick assignment of a widget to another track or port.
#include <cstdio>
#include <string>

#include "core/seq.h"
#include "core/track.h"
#include "panels/dialogs/assign.h"
#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "panels/engine/dependent.h"
#include "panels/library/panel.h"
#include "panels/library/panelstrings.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "panels/undo/widgetprops.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

constexpr int kIdTrackList = 9164, kIdPortList = 9163, kIdLabel = 9053;
constexpr int kMaxTrack = 256;

struct AssignState {
  CPanel* panel = nullptr;
  CSeq* seq = nullptr;
  CWidget* widget = nullptr;
  CDependent* node = nullptr;
  bool trackMode = true;
  int track = 0;
  int port = 0;
  char text[256] = {};
  // While the dialog fills its list, whose notifications are not the user's.
  bool filling = false;
};

AssignState& Assign() {
  static AssignState state;
  return state;
}

bool Changeable(const AssignState& s) { return s.node && (s.node->IsConstant() || s.node->IsVariable()); }

bool AnyPort() { return BusPortCount() + MidiPortCount() > 0; }

void Init(HWND dialog, AssignState& s) {
  HWND tracks = ::GetDlgItem(dialog, kIdTrackList);
  HWND ports = ::GetDlgItem(dialog, kIdPortList);
  const bool changeable = Changeable(s) && (s.trackMode || AnyPort());
  HWND shown = s.trackMode ? tracks : ports;
  HWND hidden = s.trackMode ? ports : tracks;
  ::ShowWindow(hidden, SW_HIDE);
  ::EnableWindow(hidden, FALSE);
  ::ShowWindow(shown, SW_SHOW);
  ::EnableWindow(shown, changeable ? TRUE : FALSE);
  ::SetDlgItemTextA(dialog, kIdLabel, PanelString(s.trackMode ? kIdsAssignTrackLabel : kIdsAssignPortLabel).c_str());
  RedrawGuard guard(shown);
  if (s.trackMode)
    AddTrackEntries(tracks, s.seq, s.track);
  else
    AddPortEntries(ports, s.seq, &s.port);
}

void OnList(HWND dialog, AssignState& s, int id, UINT code) {
  HWND list = ::GetDlgItem(dialog, id);
  if (code == CBN_EDITCHANGE) {
    ::GetWindowTextA(list, s.text, sizeof s.text);
    return;
  }
  if (code != CBN_SELCHANGE) return;
  const int chosen = static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0));
  if (chosen < 0) return;
  std::snprintf(s.text, sizeof s.text, "%s", ComboEntryText(list, chosen).c_str());
  if (id == kIdTrackList) {
    if (CTrack* track = TrackOfEntry(s.seq, chosen)) {
      s.track = track->GetTrackIndex() + 1;
      std::snprintf(s.text, sizeof s.text, "%d", s.track);
    }
  } else if (int port = 0; PortOfEntry(chosen, &port)) {
    s.port = port;
    std::snprintf(s.text, sizeof s.text, "%d", port);
  }
}

// False after the range message was shown.
bool CheckNumber(HWND dialog, AssignState& s) {
  std::int32_t number = 0;
  const bool parsed = ParseDecimal(s.text, &number);
  if (s.trackMode) {
    if (!parsed || number < 1 || number > kMaxTrack) return ShowFieldError(dialog, kIdTrackList, PanelString(kIdsTrackNumberRange).c_str()), false;
    s.track = number;
    return true;
  }
  if (!AnyPort()) return true;
  const int low = -BusPortCount(), high = MidiPortCount() - 1;
  if (!parsed || number < low || number > high) {
    char message[256];
    std::snprintf(message, sizeof message, PanelString(kIdsPortNumberRange).c_str(), low, high);
    return ShowFieldError(dialog, kIdPortList, message), false;
  }
  s.port = number;
  return true;
}

INT_PTR CALLBACK AssignProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  AssignState& s = Assign();
  if (message == WM_INITDIALOG) {
    s.filling = true;
    Init(dialog, s);
    s.filling = false;
  } else if (message == WM_COMMAND && !s.filling) {
    const int id = LOWORD(wParam);
    if (id == IDOK && !CheckNumber(dialog, s)) return 0;
    if (id == kIdTrackList || id == kIdPortList) OnList(dialog, s, id, HIWORD(wParam));
  }
  return PanelDlgDefault(dialog, message, wParam, lParam);
}

void Apply(AssignState& s) {
  CPanel* panel = s.panel;
  CWidget* w = s.widget;
  panel->EnableOutput(0);
  if (s.node->IsConstant()) {
    if (s.trackMode) {
      w->SetTrackNumber(s.track);
      w->SetPortText(nullptr);
    } else if (AnyPort()) {
      w->SetTrackText(nullptr);
      w->SetPortNumber(s.port);
    }
  } else if (s.node->IsVariable()) {
    if (s.trackMode || AnyPort()) s.node->SetValue(s.trackMode ? s.track : s.port, 0, nullptr, 0);
  }
  panel->EnableOutput(1);
  if (PanelWindow* window = panel->GetPanelWindow(); window && window->GetHwnd() && w->GetControl()) {
    const RECT r = window->PanelToClient(w->GetControl()->GetFrame());
    ::InvalidateRect(window->GetHwnd(), &r, TRUE);
  }
  panel->SetModified();
}

}  // namespace

int AssignWidget(HWND panelWindow, CWidget* widget) {
  CPanel* panel = widget ? widget->GetOwner() : nullptr;
  if (!panel) return 0;
  RegisterPanelStrings();
  AssignState& s = Assign();
  s = AssignState{};
  s.panel = panel;
  s.seq = panel->GetSeq();
  s.widget = widget;
  s.trackMode = widget->HasTrack();
  if (s.trackMode) {
    s.node = widget->GetTrackNode();
    s.track = widget->GetTrackNumber();
    std::snprintf(s.text, sizeof s.text, "%d", s.track);
  } else {
    s.node = widget->GetPortNode();
    s.port = widget->GetOutputPort();
    std::snprintf(s.text, sizeof s.text, "%d", s.port);
  }
  SDlgItem items[] = {{kIdTrackList, kValUntouched, 0, 0, 0}, {kIdPortList, kValUntouched, 0, 0, 0}};
  RegisterWidgetDialogTemplates();
  const int result = RunPanelDialog(s.seq, panelWindow, "WidgetAssign", items, 2, &AssignProc);
  if (result == 1 && s.node) Apply(s);
  s.widget = nullptr;
  return result == 1 ? 1 : 0;
}

}  // namespace kv::panels
