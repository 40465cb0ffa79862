// The panel dialog kit: dialogs described by a table of their data controls. The kit loads the
// values into the controls, gives numeric fields a spin button and key stepping, checks every
// field on OK (reporting the first bad one), stores the values back and ends the dialog. A
// caller's procedure gets every message after the kit's own handling, in place of its default.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/dlgapi.h"

class CSeq;

namespace kv::panels {

// Kinds the kit handles itself (the others are value kinds of valuetext.h).
constexpr int kDlgTrackList = 15;
constexpr int kDlgTrackSet = 16;

// One data control. `value` holds the number, or the address of a text buffer (kind 0), of a
// CSet<int> (kind 16), or of the value record (kinds 19 and 20).
struct SDlgItem {
  std::int32_t id;
  std::int32_t kind;
  std::intptr_t value;
  std::int32_t arg1;
  std::int32_t arg2;
};

struct SDlgInfo {
  SDlgItem* items;
  int count;
  DLGPROC proc;
  int modal;
};

constexpr int kIdFromTime = 9159;
constexpr int kIdToTime = 9160;
constexpr int kIdDlgHelp = 9162;
constexpr UINT kMidiCaptureTimer = 1313;
constexpr const char* kSpinCtrlClass = "ConsoluxSpinCtrl";

// 1 for OK, 0 for Cancel or failure. `context` is the sequence whose tracks the track lists show.
int RunPanelDialog(CSeq* context, HWND parent, LPCSTR name, SDlgItem* items, int count, DLGPROC proc);
int RunPanelDialogIndirect(CSeq* context, HWND parent, const kv::ui::DialogTemplate* tpl, SDlgItem* items, int count, DLGPROC proc);

// The control's text (up to 64 characters) parsed as the kind; 0 and *ok = 0 when it fails.
std::int32_t GetDlgItemValue(HWND dialog, int id, BOOL* ok, int kind, int arg1, int arg2);
void SetDlgItemValue(HWND dialog, int id, std::int32_t value, int kind, int arg1);
SDlgItem* FindDlgItem(int id, SDlgItem* items, int count);
void LoadDlgItems(HWND dialog, BOOL firstTime, SDlgItem* items, int count);
// Null when every field passed and all were stored; else the first failing one (nothing stored).
SDlgItem* SaveDlgItems(HWND dialog, SDlgItem* items, int count);

// CustomMessageBox with the panel caption, the information icon when the style has none and a
// Help button. Text ids below 65536 are loaded from the string table.
int PanelMessageBox(HWND owner, LPCSTR textOrId, UINT style, DWORD helpContext);
int PanelMessageBoxOkCancel(HWND owner, LPCSTR textOrId, UINT style, DWORD helpContext);

// The kit's default handling of a message (OK, Cancel, Help, track list drawing); a caller's
// procedure hands on what it leaves.
LRESULT PanelDlgDefault(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

BOOL RegisterSpinCtrlClass();

}  // namespace kv::panels
