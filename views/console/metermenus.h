// The meter option menus of the console tool bar (menu 880): one pop-up per meter group, checked
// from the group's four settings; a chosen item changes them.
#pragma once

#include "platform/win/types.h"

namespace kv::console {

constexpr UINT kMeterMenu = 880;
// The pop-ups of menu 880 and the tool-bar buttons whose drop-downs show them.
enum MeterGroup : int { kRecordMeters = 0, kPlaybackMeters = 1, kMainMeters = 2 };
constexpr UINT kRecordLevelsButton = 33050;
constexpr UINT kPlaybackLevelsButton = 32990;
constexpr UINT kMainLevelsButton = 33513;

struct MeterValues {
  DWORD options;
  DWORD flags;
  DWORD range;
  DWORD tap;
};

// Registers menu 880 with the program's resources (twice changes nothing).
void RegisterMeterMenu();
// Checks and greys the items of a group's pop-up.
void CheckMeterItems(HMENU popup, const MeterValues& values);
// The values after the chosen command; FALSE for an id that is not an item of the menu.
BOOL ApplyMeterCommand(UINT id, MeterValues& values);
// Whether the id is one of the six ranges.
BOOL IsRangeCommand(UINT id);

}  // namespace kv::console
