// The palette, the tool commands and their update answers, and the one replace
// operation that the tools and the entries share.
#include "views/staff/staffpalette.h"

#include <algorithm>

#include "app/selection/trkevtsel.h"
#include "app/undo/eventundo.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "midi/midiports.h"
#include "views/staff/stafftool.h"
#include "views/staff/staffview.h"

using namespace kv::staffview;

std::unique_ptr<CStaffPaletteButton> CStaffPaletteButton::Create(UINT command) {
  switch (command) {
    case kCmdWhole: return std::make_unique<CStaffPaletteButtonWhole>();
    case kCmdHalf: return std::make_unique<CStaffPaletteButtonHalf>();
    case kCmdQuarter: return std::make_unique<CStaffPaletteButtonQuarter>();
    case kCmdEighth: return std::make_unique<CStaffPaletteButtonEighth>();
    case kCmdSixteenth: return std::make_unique<CStaffPaletteButtonSixteenth>();
    case kCmdThirtySecond: return std::make_unique<CStaffPaletteButtonThirtySecond>();
    case kCmdLyric: return std::make_unique<CStaffPaletteButtonLyric>();
    case kCmdChord: return std::make_unique<CStaffPaletteButtonChord>();
    case kCmdDynamic: return std::make_unique<CStaffPaletteButtonDynamic>();
    case kCmdHairpin: return std::make_unique<CStaffPaletteButtonHairpin>();
    case kCmdPedal: return std::make_unique<CStaffPaletteButtonPedal>();
    default: return nullptr;
  }
}

namespace {
constexpr int kStatusNoteValue = 16967;
int ToolText(UINT command) {
  switch (command) {
    case kCmdSelectTool: return 16962;
    case kCmdScrubTool: return 16963;
    case kCmdDrawTool: return 16964;
    case kCmdEraseTool: return 16965;
    default: return 0;
  }
}
int ModeText(UINT command) {
  switch (command) {
    case kCmdLyric: return 16968;
    case kCmdChord: return 16969;
    case kCmdDynamic: return 16970;
    case kCmdHairpin: return 16971;
    case kCmdPedal: return 16972;
    default: return 0;
  }
}
}  // namespace

void CStaffView::PreviewEvent(CTrack* track, const CEvent& event) { PreviewMidiEvent(track, &event, 0, 0); }

void CStaffView::InstallFirstTool() {
  currentTool = CStaffTool::Create(kCmdDrawTool);
  // As the quarter-note command: the snap follows its value.
  OnPaletteCommand(kCmdQuarter);
}

void CStaffView::ChooseTool(UINT command) {
  std::unique_ptr<CStaffTool> next = CStaffTool::Create(command);
  if (next == nullptr) return;
  if (currentTool != nullptr && tool.hasCapture && tool.hasCapture()) currentTool->OnLButtonUp(this, CStaffTool::kCancel, 0, 0);
  currentTool = std::move(next);
  if (tool.showStatus) tool.showStatus(ToolText(command));
  currentTool->Refresh(this);
}

void CStaffView::ApplyNoteValue() {
  constexpr int tpq = CStaffDoc::kTicksPerQuarter;
  if (paletteButton == nullptr || !paletteButton->IsNoteValue()) return;
  int value = paletteButton->NoteValue32();
  insertDuration = (tpq / 8) * value;
  insertExtended = false;
  if (insertDotted) {
    value = value / 2 * 3;
    insertDuration = (tpq / 8) * value;
  }
  if (insertGrid == '0') insertDuration = insertDuration * 2 / 3;
  insertValue32 = static_cast<BYTE>(value);
  paletteValue32 = paletteButton->NoteValue32();
  AdaptSnapToInsertion();
  if (currentTool != nullptr) currentTool->Refresh(this);
  if (tool.setDurationField) tool.setDurationField(insertDuration);
  if (tool.setSnapPane) tool.setSnapPane(snapGridOn ? snapValue : 1);
  if (tool.showStatus) tool.showStatus(kStatusNoteValue);
}

void CStaffView::OnPaletteCommand(UINT command) {
  constexpr int tpq = CStaffDoc::kTicksPerQuarter;
  const auto settingsChanged = [&] {
    insertExtended = false;
    insertPosition32 = 0;
    snapValue = NoteValueSnap(-1);
    if (currentTool != nullptr) currentTool->Refresh(this);
    if (tool.setDurationField) tool.setDurationField(insertDuration);
    if (tool.setSnapPane) tool.setSnapPane(snapGridOn ? snapValue : 1);
    if (tool.showStatus) tool.showStatus(kStatusNoteValue);
  };
  if (command >= kCmdWhole && command <= kCmdThirtySecond) {
    insertDotted = false;
    insertPosition32 = 0;
    durationCommandUsed = true;
    insertGrid = ' ';
    paletteButton = CStaffPaletteButton::Create(command);
    ApplyNoteValue();
    return;
  }
  if (command == kCmdDot) {
    insertGrid = ' ';
    insertDotted = !insertDotted;
    const int value = insertDotted ? insertValue32 * 3 / 2 : insertValue32 * 2 / 3;
    insertValue32 = static_cast<BYTE>(value);
    insertDuration = (tpq / 8) * value;
    settingsChanged();
    return;
  }
  if (command == kCmdTriplet) {
    insertGrid = insertGrid == '0' ? ' ' : '0';
    int value = insertValue32;
    if (insertDotted) {
      insertDotted = false;
      value = value * 2 / 3;
    }
    insertValue32 = static_cast<BYTE>(value);
    insertDuration = (tpq / 8) * value;
    if (insertGrid == '0') insertDuration = insertDuration * 2 / 3;
    settingsChanged();
    return;
  }
  if (const int text = ModeText(command); text != 0) {
    paletteButton = CStaffPaletteButton::Create(command);
    if (tool.showStatus) tool.showStatus(text);
  }
}

bool CStaffView::IsCommandEnabled(UINT command) const {
  const int r = GetResolution();
  const int index = paletteButton != nullptr ? paletteButton->GetDurationIndex() : -1;
  if (command >= kCmdWhole && command <= kCmdThirtySecond) return static_cast<int>(command - kCmdWhole) <= r + 2;
  switch (command) {
    case kCmdDot: return index >= 0 && index != r + 2;
    case kCmdTriplet: return index >= 0 && index != r + 2 && index != 0;
    case kCmdPedal: return ShowPedalEvents();
    case 33018: return pointSize >= 8;
    case 33019: return pointSize < 128;
    default: return true;
  }
}

bool CStaffView::IsCommandChecked(UINT command) const {
  switch (command) {
    case kCmdSelectTool:
    case kCmdDrawTool:
    case kCmdEraseTool:
    case kCmdScrubTool: return currentTool != nullptr && currentTool->GetCommandId() == command;
    case kCmdDot: return insertDotted;
    case kCmdTriplet: return insertGrid == '0';
    case kCmdFill: return DurationFill();
    case kCmdTrim: return DurationTrim();
    case kCmdSnap: return snapEnabled != 0;
    default: return paletteButton != nullptr && paletteButton->GetCommandId() == command;
  }
}

void CStaffView::ToggleDurationSetting(UINT command) {
  if (staffDoc == nullptr) return;
  if (command == kCmdFill) {
    staffDoc->durationFill = staffDoc->durationFill != 0 ? 0 : 1;
  } else if (command == kCmdTrim) {
    staffDoc->durationTrim = staffDoc->durationTrim != 0 ? 0 : 1;
  } else {
    return;
  }
  staffDoc->SaveSettings();
}

int CStaffView::NextDisplaySize(int size, UINT command, bool shift) {
  if (command == 33018) return shift ? 7 : std::max(7, size - 1);
  if (command == 33019) return shift ? 128 : std::min(128, size + 1);
  return size;
}

CStream* CStaffView::FindOrCreateClipAt(CTrack* track, TIME time) {
  if (track == nullptr) return nullptr;
  const LONGLONG at = static_cast<LONGLONG>(time) * kUTicksPerTick;
  CStream* stream = track->FindStreamAt(&at, CStream::kContentMidi);
  if (stream == nullptr) {
    // An empty clip there takes the event as well.
    stream = track->FindStreamAt(&at, -1);
    if (stream != nullptr && stream->GetContentType() != CStream::kContentNone) stream = nullptr;
  }
  return stream != nullptr ? stream : CStream::Create(track, 1, CStream::kClipStream);
}

bool CStaffView::ModifyEvent(CStream* oldStream, int oldIndex, CStream* newStream, const CEvent& event) {
  CTrkEvtSelection* chosen = selection ? selection() : nullptr;
  const bool wasSelected = chosen != nullptr && chosen->IsEventSelected(oldStream, oldIndex);
  int newIndex = -1;
  if (!CModifyEvent::ModifyUndoable(oldStream, oldIndex, newStream, event, nullptr, &newIndex)) return false;
  if (wasSelected && newIndex >= 0 && !chosen->IsEventSelected(newStream, newIndex)) chosen->SelectEvent(newStream, newIndex);
  return true;
}

void CStaffView::FailEdit() {
  if (showWarning) showWarning(kIdsNoMemory, 0);
  if (closeFrame) closeFrame();
}
