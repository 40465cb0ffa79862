// The two action groups of the widget properties dialog: the kind table, the state of one group,
// how a group shows its controls and fills its lists, how a chosen entry becomes a number, the
// check on OK and how a group is written back into its action.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CAction;
class CPanel;
class IInstrument;

namespace kv::panels {

struct ActionKindRow {
  std::int32_t kind;
  const char* name;
  bool channel;
  const char* firstLabel;  // null: no first operand
  std::int32_t firstLow, firstHigh;
  const char* secondLabel;
  const char* longLabel;
  const char* commandLabel;
};

constexpr int kActionKindRows = 18;
const ActionKindRow& ActionKindRowAt(int row);
// The row of the kind, 0 when no row has it.
int ActionKindIndex(std::int32_t kind);
// The row's kind code, 0 outside the table.
std::int32_t ActionKindAt(int row);

// The control ids of one group, in order: kind list, channel list, first and second operand
// lists, long-text edit, channel label, first and second label, command list.
struct ActionGroupIds {
  int kind, channel, first, second, longText, channelLabel, firstLabel, secondLabel, command;
};
constexpr ActionGroupIds kPrimaryGroupIds{9045, 9046, 9047, 9048, 9007, 9053, 9054, 9055, 9148};
constexpr ActionGroupIds kMinimumGroupIds{9049, 9050, 9051, 9052, 9008, 9056, 9057, 9058, 9149};

struct ActionGroupState {
  // What the widget's track plays (no track: the default instrument, bank and patch -1).
  IInstrument* instrument = nullptr;
  int bank = -1, patch = -1;
  // The numbers the named entries of the operand lists stand for, in listed order.
  std::vector<std::int32_t> firstNumbers, secondNumbers;
  std::int32_t kind = 0;
  char channelText[256] = {};
  int channelPosition = -1, channelAliases = 0;
  char firstText[256] = {};
  int firstPosition = -1;
  std::int32_t firstNumber = 0;
  bool firstKnown = false;
  char secondText[256] = {};
  int secondPosition = -1;
  std::int32_t secondNumber = 0;
  bool secondKnown = false;
  std::string longText = std::string(32768, '\0');
  std::int32_t commandValue = 0;
  int trackParameter = 0;
  int firstAliases = 0, secondAliases = 0;
  bool primary = true;
  ActionGroupIds ids = kPrimaryGroupIds;
  // The group's rows of the dialog's field table: kind, channel, first, second, long text.
  int kindRow = 9, channelRow = 10, firstRow = 11, secondRow = 12, longRow = 13;

  char* LongText() { return longText.data(); }
  // The kind list's position of the group's kind (-1: the primary list has no such row).
  int KindPosition() const;
};

// The instrument, bank and patch of the track (0-based, -1: none) of the panel's sequence, which
// the group's name lists show.
void SetActionGroupTrack(ActionGroupState* state, CPanel* panel, int trackIndex);
// Fills the group from the action, for the track (0-based, -1: none) of the panel's sequence.
void FillActionGroup(CAction* action, ActionGroupState* state, CPanel* panel, int trackIndex);
void LayoutActionGroup(HWND dialog, ActionGroupState* state, CPanel* panel);
// 0 when the group may be applied; 2 the channel, 3 the first and 4 the second operand failed;
// 1 for a kind the check does not know.
int ValidateActionGroup(CAction* action, ActionGroupState* state);
// CAction::Define's result, or 1 for a kind that writes nothing.
int ApplyActionGroup(CAction* action, ActionGroupState* state);
// The group's kind from its kind list (kept when the list shows no choice).
void TakeKindFromList(HWND dialog, ActionGroupState* state);
// A command of one of the group's controls; false when the control is not the group's.
bool OnActionGroupCommand(HWND dialog, ActionGroupState* state, CPanel* panel, int id, UINT code);

}  // namespace kv::panels
