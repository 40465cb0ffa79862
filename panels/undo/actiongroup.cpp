#include "panels/undo/actiongroup.h"

#include <cstdio>
#include <cstring>

#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "panels/actions/action.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/undo/widgetprops.h"
#include "platform/com/taskmem.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

constexpr std::int32_t kCommandKind = CAction::Command;
constexpr std::int32_t kTrackParameterKind = CAction::TrackParameter;

const ActionKindRow kRows[kActionKindRows] = {
    {CAction::SameAsPrimary, "<Genauso wie oben>", false, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {0, "<Keine>", false, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {0x90, "Note", true, "Taste:", 0, 127, "Tonstärke:", nullptr, nullptr},
    {0xB0, "Controller", true, "Nummer:", 0, 127, "Wert:", nullptr, nullptr},
    {0xC0, "Patch-Wechsel", true, "Bank:", 0, 16383, "Patch:", nullptr, nullptr},
    {0xE0, "Pitch Wheel", true, "Betrag:", -8192, 8191, nullptr, nullptr, nullptr},
    {0xA0, "Key Aftertouch", true, "Taste:", 0, 127, "Druck:", nullptr, nullptr},
    {0xD0, "Channel Aftertouch", true, "Druck:", 0, 127, nullptr, nullptr, nullptr},
    {0x60, "RPN", true, "Nummer:", 0, 16383, "Wert:", nullptr, nullptr},
    {0x70, "NRPN", true, "Nummer:", 0, 16383, "Wert:", nullptr, nullptr},
    {0xF0, "Sysex-Bank", false, "Bank:", 0, 256, nullptr, nullptr, nullptr},
    {8, "Sysex-Daten", false, nullptr, 0, 0, nullptr, "Daten:", nullptr},
    {3, "MCI-Befehl", false, nullptr, 0, 0, nullptr, "Befehl:", nullptr},
    {kCommandKind, "Befehl", false, nullptr, 0, 0, nullptr, nullptr, "Befehl:"},
    {CAction::Script, "KAL-Programm", false, nullptr, 0, 0, nullptr, "Programm:", nullptr},
    {kTrackParameterKind, "Spurparameter", false, nullptr, 0, 0, "Wert:", nullptr, "Parameter:"},
    {CAction::Keystrokes, "Tastaturkürzel", false, nullptr, 0, 0, nullptr, "Taste senden:", nullptr},
    {CAction::SurfaceCommand, "OEM-Sonderfunktion", false, nullptr, 0, 0, nullptr, "Aktion:", nullptr},
};

const char* const kTrackParameters[] = {"Stumm", "Archiv", "Solo", "Aufnahmebereitschaft", "Port", "Kanal",
                                        "Lautstärke", "Pan", "Zeit+", "Note+", "Tonstärke+"};

// Set while the group's own code changes its lists, whose notifications are not the user's.
bool& Filling() {
  static bool filling = false;
  return filling;
}

class FillScope {
 public:
  FillScope() : m_was(Filling()) { Filling() = true; }
  ~FillScope() { Filling() = m_was; }
  FillScope(const FillScope&) = delete;
  FillScope& operator=(const FillScope&) = delete;

 private:
  bool m_was;
};

void CopyText(char* out, std::size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

void Show(HWND dialog, int id, bool on) {
  HWND control = ::GetDlgItem(dialog, id);
  if (!control) return;
  ::ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  ::EnableWindow(control, on ? TRUE : FALSE);
}

void Add(HWND list, const char* text) { ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }

int Count(HWND list) { return static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0)); }

// Every named number of a list with its text, in number order.
void AddNames(HWND list, CNameList* names, bool withNumber, std::vector<std::int32_t>* numbers) {
  if (!names) return;
  CString text;
  for (int n = 0; n < names->GetCount(); ++n) {
    if (!names->HasName(n, true)) continue;
    names->GetName(text, n);
    if (withNumber) {
      char entry[300];
      std::snprintf(entry, sizeof entry, "%u-%s", static_cast<unsigned>(n), static_cast<const char*>(text));
      Add(list, entry);
    } else {
      Add(list, text);
    }
    numbers->push_back(n);
  }
}

WORD AsWord(int value) { return static_cast<WORD>(value); }

// Selects the named entry of a known number (appending its "%d" when it has none); without a
// selection the edit shows the text.
void SelectNumber(HWND list, int aliases, const std::vector<std::int32_t>& numbers, bool known, std::int32_t number,
                  const char* text) {
  int selected = -1;
  if (known) {
    for (std::size_t k = 0; k < numbers.size(); ++k)
      if (numbers[k] == number) {
        selected = aliases + static_cast<int>(k);
        break;
      }
    if (selected < 0) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "%d", number);
      Add(list, entry);
      selected = Count(list) - 1;
    }
  } else {
    selected = static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0));
  }
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  if (selected < 0) ::SetWindowTextA(list, text);
}

void FillFirstList(HWND list, ActionGroupState* s, CPanel* panel, const ActionKindRow& row) {
  RedrawGuard guard(list);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  s->firstNumbers.clear();
  s->firstAliases = FillAliasList(panel, list, s->firstKnown ? nullptr : s->firstText);
  KVComPtr<CNameList> names;
  IInstrument* instrument = s->instrument;
  switch (s->kind) {
    case 0x60:
      if (instrument) AddNames(list, instrument->GetRpnNames(names), true, &s->firstNumbers);
      break;
    case 0x70:
      if (instrument) AddNames(list, instrument->GetNrpnNames(names), true, &s->firstNumbers);
      break;
    case 0x90:
    case 0xA0:
      if (instrument) AddNames(list, instrument->GetNoteNames(names, AsWord(s->bank), AsWord(s->patch)), false, &s->firstNumbers);
      break;
    case 0xB0:
      if (instrument) AddNames(list, instrument->GetControllerNames(names), false, &s->firstNumbers);
      break;
    case 0xC0: {
      int* banks = nullptr;
      int count = 0;
      if (instrument && instrument->GetBanks(&banks, &count)) {
        for (int i = 0; i < count; ++i) {
          if (banks[i] == -1) continue;
          KVComPtr<CNameList> patches;
          instrument->GetPatchNames(patches, AsWord(banks[i]));
          char entry[300];
          std::snprintf(entry, sizeof entry, "%u-%s", static_cast<unsigned>(banks[i]),
                        patches ? static_cast<const char*>(patches->GetTitle()) : "");
          Add(list, entry);
          s->firstNumbers.push_back(banks[i]);
        }
        ::CoTaskMemFree(banks);
      }
      if (Count(list) == 0) {
        for (std::int32_t n = row.firstLow; n <= row.firstHigh; ++n) {
          char entry[16];
          std::snprintf(entry, sizeof entry, "%d", n);
          Add(list, entry);
          s->firstNumbers.push_back(n);
        }
      }
      break;
    }
    default:
      break;
  }
  SelectNumber(list, s->firstAliases, s->firstNumbers, s->firstKnown, s->firstNumber, s->firstText);
}

void FillSecondList(HWND list, ActionGroupState* s, CPanel* panel) {
  RedrawGuard guard(list);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  s->secondNumbers.clear();
  s->secondAliases = FillAliasList(panel, list, s->secondKnown ? nullptr : s->secondText);
  if (s->kind == 0xC0 && s->instrument) {
    KVComPtr<CNameList> names;
    AddNames(list, s->instrument->GetPatchNames(names, AsWord(s->bank)), false, &s->secondNumbers);
  }
  SelectNumber(list, s->secondAliases, s->secondNumbers, s->secondKnown, s->secondNumber, s->secondText);
}

void FillCommandList(HWND list, ActionGroupState* s, CPanel* panel) {
  RedrawGuard guard(list);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  if (s->kind == kCommandKind) {
    if (IConsoluxHostApp* host = panel ? panel->GetHost() : nullptr) host->FillCommandList(list, &s->commandValue);
    return;
  }
  for (const char* name : kTrackParameters) Add(list, name);
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(s->trackParameter), 0);
}

// A chosen operand entry: a named one gives its number and the number's text.
void TakeOperandChoice(HWND list, int aliases, const std::vector<std::int32_t>& numbers, char* text, int* position,
                       std::int32_t* number, bool* known) {
  const int chosen = static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0));
  if (chosen < 0) return;
  CopyText(text, 256, ComboEntryText(list, chosen).c_str());
  *position = chosen;
  const int k = chosen - aliases;
  if (k >= 0 && k < static_cast<int>(numbers.size())) {
    *number = numbers[static_cast<std::size_t>(k)];
    *known = true;
    std::snprintf(text, 256, "%d", *number);
  } else {
    *number = 0;
    *known = false;
  }
}

void TakeOperandEdit(HWND list, char* text, int* position, bool* known) {
  ::GetWindowTextA(list, text, 256);
  *position = static_cast<int>(::SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
  *known = false;
}

bool IsMidiOperandKind(std::int32_t kind) {
  switch (kind) {
    case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0:
      return true;
    default:
      return false;
  }
}

}  // namespace

const ActionKindRow& ActionKindRowAt(int row) { return kRows[row >= 0 && row < kActionKindRows ? row : 0]; }

int ActionKindIndex(std::int32_t kind) {
  for (int row = 0; row < kActionKindRows; ++row)
    if (kRows[row].kind == kind) return row;
  return 0;
}

std::int32_t ActionKindAt(int row) { return row >= 0 && row < kActionKindRows ? kRows[row].kind : 0; }

int ActionGroupState::KindPosition() const {
  const int row = ActionKindIndex(kind);
  return primary ? row - 1 : row;
}

void SetActionGroupTrack(ActionGroupState* s, CPanel* panel, int trackIndex) {
  CSeq* seq = panel ? panel->GetSeq() : nullptr;
  CTrack* track = seq && trackIndex >= 0 ? seq->GetTrack(trackIndex) : nullptr;
  if (track) {
    const CXStrip& strip = track->GetStrip();
    s->instrument = seq->GetInstrument(track->GetPort(), strip.GetChannel() < 0 ? 0 : strip.GetChannel());
    s->bank = strip.GetBank();
    s->patch = strip.GetPatch();
  } else {
    s->instrument = CInstrument::GetDefault();
    s->bank = s->patch = -1;
  }
}

void FillActionGroup(CAction* action, ActionGroupState* s, CPanel* panel, int trackIndex) {
  SetActionGroupTrack(s, panel, trackIndex);
  s->firstNumbers.clear();
  s->secondNumbers.clear();
  s->kind = action->GetActionKind();
  s->channelText[0] = s->firstText[0] = s->secondText[0] = '\0';
  std::fill(s->longText.begin(), s->longText.end(), '\0');
  s->channelPosition = s->firstPosition = s->secondPosition = -1;
  s->channelAliases = s->firstAliases = s->secondAliases = 0;
  if (action->GetChannelNode()) CopyText(s->channelText, sizeof s->channelText, action->GetChannelText());
  CDependent* first = action->GetData1Node();
  s->firstKnown = first && first->IsConstant();
  s->firstNumber = s->firstKnown ? first->GetValue() : 0;
  if (s->firstKnown) {
    std::snprintf(s->firstText, sizeof s->firstText, "%d", s->firstNumber);
  } else {
    CopyText(s->LongText(), 32768, action->GetData1Text());
    CopyText(s->firstText, sizeof s->firstText, action->GetData1Text());
  }
  CDependent* second = action->GetData2Node();
  s->secondKnown = second && second->IsConstant();
  s->secondNumber = s->secondKnown ? second->GetValue() : 0;
  if (s->secondKnown)
    std::snprintf(s->secondText, sizeof s->secondText, "%d", s->secondNumber);
  else
    CopyText(s->secondText, sizeof s->secondText, action->GetData2Text());
  s->commandValue = action->GetCommandBinding();
  s->trackParameter = action->GetTrackParameter();
}

void LayoutActionGroup(HWND dialog, ActionGroupState* s, CPanel* panel) {
  FillScope filling;
  const ActionKindRow& row = ActionKindRowAt(ActionKindIndex(s->kind));
  const ActionGroupIds& ids = s->ids;
  Show(dialog, ids.channelLabel, row.channel);
  Show(dialog, ids.channel, row.channel);
  const char* firstLabel = nullptr;
  Show(dialog, ids.first, row.firstLabel != nullptr);
  if (row.firstLabel) firstLabel = row.firstLabel;
  Show(dialog, ids.second, row.secondLabel != nullptr);
  if (row.secondLabel) ::SetDlgItemTextA(dialog, ids.secondLabel, row.secondLabel);
  Show(dialog, ids.longText, row.longLabel != nullptr);
  if (row.longLabel) firstLabel = row.longLabel;
  Show(dialog, ids.command, row.commandLabel != nullptr);
  if (row.commandLabel) firstLabel = row.commandLabel;
  if (firstLabel) ::SetDlgItemTextA(dialog, ids.firstLabel, firstLabel);
  ::ShowWindow(::GetDlgItem(dialog, ids.firstLabel), firstLabel ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(dialog, ids.secondLabel), row.secondLabel ? SW_SHOW : SW_HIDE);
  ::UpdateWindow(dialog);

  if (row.channel) {
    HWND list = ::GetDlgItem(dialog, ids.channel);
    RedrawGuard guard(list);
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    s->channelAliases = FillAliasList(panel, list, s->channelText);
    if (::SendMessageA(list, CB_GETCURSEL, 0, 0) < 0) ::SetWindowTextA(list, s->channelText);
  }
  if (row.firstLabel) FillFirstList(::GetDlgItem(dialog, ids.first), s, panel, row);
  if (row.secondLabel) FillSecondList(::GetDlgItem(dialog, ids.second), s, panel);
  if (row.commandLabel) FillCommandList(::GetDlgItem(dialog, ids.command), s, panel);
}

void TakeKindFromList(HWND dialog, ActionGroupState* s) {
  const int position = static_cast<int>(::SendDlgItemMessageA(dialog, s->ids.kind, CB_GETCURSEL, 0, 0));
  if (position < 0) return;
  s->kind = ActionKindAt(s->primary ? position + 1 : position);
}

int ValidateActionGroup(CAction* action, ActionGroupState* s) {
  const std::int32_t kind = s->kind;
  if (IsMidiOperandKind(kind) || kind == 0xD0 || kind == 0xE0) {
    if (!action->ValidateText(s->channelText, false)) return 2;
    if (!action->ValidateText(s->firstText, true)) return 3;
    if (IsMidiOperandKind(kind) && !action->ValidateText(s->secondText, true)) return 4;
    return 0;
  }
  switch (kind) {
    case 0xF0:
      return action->ValidateText(s->firstText, true) ? 0 : 3;
    case kTrackParameterKind:
      return action->ValidateText(s->secondText, true) ? 0 : 4;
    case 0: case 3: case 8: case kCommandKind: case CAction::Script: case CAction::SameAsPrimary:
    case CAction::Keystrokes: case CAction::SurfaceCommand:
      return 0;
    default:
      return 1;
  }
}

int ApplyActionGroup(CAction* action, ActionGroupState* s) {
  const std::int32_t kind = s->kind;
  if (IsMidiOperandKind(kind)) return action->Define(kind, s->channelText, s->firstText, s->secondText, 0, 0);
  switch (kind) {
    case 0:
    case CAction::SameAsPrimary:
      return action->Define(kind, nullptr, nullptr, nullptr, 0, 0);
    case 3: case 8: case CAction::Script: case CAction::Keystrokes: case CAction::SurfaceCommand:
      return action->Define(kind, nullptr, s->LongText(), nullptr, 0, 0);
    case 0xD0:
    case 0xE0:
      return action->Define(kind, s->channelText, s->firstText, nullptr, 0, 0);
    case 0xF0:
      return action->Define(kind, nullptr, s->firstText, nullptr, 0, 0);
    case kCommandKind:
      return action->Define(kind, nullptr, nullptr, nullptr, s->commandValue, 0);
    case kTrackParameterKind:
      return action->Define(kind, nullptr, nullptr, s->secondText, 0, s->trackParameter);
    default:
      return 1;
  }
}

bool OnActionGroupCommand(HWND dialog, ActionGroupState* s, CPanel* panel, int id, UINT code) {
  const ActionGroupIds& ids = s->ids;
  if (id != ids.kind && id != ids.channel && id != ids.first && id != ids.second && id != ids.longText && id != ids.command)
    return false;
  if (Filling()) return true;
  HWND control = ::GetDlgItem(dialog, id);
  if (id == ids.kind) {
    if (code == CBN_SELCHANGE) {
      TakeKindFromList(dialog, s);
      LayoutActionGroup(dialog, s, panel);
    }
  } else if (id == ids.channel) {
    if (code == CBN_SELCHANGE) {
      s->channelPosition = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
      if (s->channelPosition >= 0) CopyText(s->channelText, sizeof s->channelText, ComboEntryText(control, s->channelPosition).c_str());
    } else if (code == CBN_EDITCHANGE) {
      ::GetWindowTextA(control, s->channelText, sizeof s->channelText);
    }
  } else if (id == ids.first) {
    if (code == CBN_SELCHANGE)
      TakeOperandChoice(control, s->firstAliases, s->firstNumbers, s->firstText, &s->firstPosition, &s->firstNumber, &s->firstKnown);
    else if (code == CBN_EDITCHANGE)
      TakeOperandEdit(control, s->firstText, &s->firstPosition, &s->firstKnown);
  } else if (id == ids.second) {
    if (code == CBN_SELCHANGE)
      TakeOperandChoice(control, s->secondAliases, s->secondNumbers, s->secondText, &s->secondPosition, &s->secondNumber,
                        &s->secondKnown);
    else if (code == CBN_EDITCHANGE)
      TakeOperandEdit(control, s->secondText, &s->secondPosition, &s->secondKnown);
  } else if (id == ids.command) {
    if (code == CBN_SELCHANGE) {
      s->commandValue = 0;
      s->trackParameter = 0;
      if (s->kind == kCommandKind) {
        if (IConsoluxHostApp* host = panel ? panel->GetHost() : nullptr) host->ReadCommandList(control, &s->commandValue);
      } else if (s->kind == kTrackParameterKind) {
        const int chosen = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
        s->trackParameter = chosen < 0 ? 0 : chosen;
      }
    }
  } else if (id == ids.longText && code == EN_CHANGE) {
    ::GetWindowTextA(control, s->LongText(), 32768);
  }
  return true;
}

}  // namespace kv::panels
