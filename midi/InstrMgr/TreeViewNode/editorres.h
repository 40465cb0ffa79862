// Resources of the instrument editor and the assignment dialog: the German texts, the 16 x 16
// item pictures with the image list made of them, and the copy cursor of a drag.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

#include "platform/ui/commctrl.h"

namespace kv::midi::ids {
constexpr UINT kInstrumentNameTaken = 28001;
constexpr UINT kListNameTaken = 28002;
constexpr UINT kMethodNormal = 28003;
constexpr UINT kMethodController32 = 28004;
constexpr UINT kMethodController0 = 28005;
constexpr UINT kMethodPatch100 = 28006;
constexpr UINT kAskDeleteInstrument = 28007;
constexpr UINT kAskDeleteUsedInstrument = 28008;
constexpr UINT kClose = 28009;
constexpr UINT kAskDeleteList = 28010;
constexpr UINT kAskDeleteUsedList = 28011;
constexpr UINT kExportTitle = 28016;
constexpr UINT kMenuDelete = 28021;
constexpr UINT kMenuExpand = 28022;
constexpr UINT kMenuExpandAll = 28023;
constexpr UINT kMenuCollapse = 28024;
constexpr UINT kMenuCollapseAll = 28025;
constexpr UINT kInstruments = 28026;
constexpr UINT kInstrument = 28027;
constexpr UINT kBankRoot = 28028;
constexpr UINT kNewBank = 28029;
constexpr UINT kPatchRoot = 28030;
constexpr UINT kNewPatch = 28031;
constexpr UINT kPatchNames = 28032;   // 28032..28041: root label, then its Add label, per kind
constexpr UINT kNameListFormat = 28042;
constexpr UINT kName = 28043;
constexpr UINT kBankSelRoot = 28044;
constexpr UINT kNewInstrumentName = 28045;
constexpr UINT kExport = 28046;
constexpr UINT kControllerPrefix = 28047;
constexpr UINT kRpnPrefix = 28048;
constexpr UINT kNrpnPrefix = 28049;
constexpr UINT kBankSelPrefix = 28050;
constexpr UINT kDrums = 28053;
constexpr UINT kNewListTitle = 28056;
constexpr UINT kKindWords = 28057;  // 28057..28061 patch, note, controller, RPN, NRPN
constexpr UINT kMenuEdit = 28062;
constexpr UINT kNameFormat = 28063;
constexpr UINT kMenuNew = 28064;
constexpr UINT kMenuAdd = 28065;
constexpr UINT kAskNoBase = 28066;
constexpr UINT kAskBasedOn = 28067;
constexpr UINT kWriting = 28068;
constexpr UINT kNoMemory = 28069;
// Not in the older string table: a failed write of MASTER.INS is told, not passed over.
constexpr UINT kWriteFailed = 28070;
}  // namespace kv::midi::ids

// Icon resources of the item pictures.
enum EditorIcon : UINT {
  kIconCtrlList = 930, kIconCtrlName = 931, kIconCtrl = 932, kIconFolder = 933, kIconFolderOpen = 934,
  kIconBankSel = 938, kIconInstrument = 939, kIconPatchList = 940, kIconPatchName = 941, kIconPatch = 942,
  kIconNoteList = 943, kIconNoteName = 944, kIconNrpn = 945, kIconRpnList = 946, kIconRpnName = 947,
  kIconBank = 948, kIconNrpnList = 949, kIconNrpnName = 950, kIconRpn = 951,
};

namespace kv::midi {
// Texts, icons and the cursor "INM_DRAGCOPY" (again is harmless).
void RegisterInstrumentEditorResources();
// The text of a string of the table above.
CString EditorString(UINT id);
// The index of an icon in the editor's image list.
int EditorImage(EditorIcon icon);
// The image list of every icon above, 16 x 16, masked; the caller destroys it.
HIMAGELIST CreateEditorImageList();
}  // namespace kv::midi
