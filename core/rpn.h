// RPN/NRPN assembly and bank-select handling.
//
// MIDI carries a registered or non-registered parameter change as a run of controllers, and a bank
// change as bank-select controllers before a program change; the sequencer keeps each as one event
// (kinds 0x60/0x70 with a 14-bit number and value; a patch change 0xC0 with a bank and a
// bank-select method). CRpnParser assembles those events from incoming controllers; the free
// functions fold bank selects into patch changes and take patch changes apart again for output
// and export.
//
// A parser belongs to one user (the recorder, the input monitor, one file import) and runs on that
// user's thread only.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "core/xtime.h"

class CMidiOutDev;
class CStream;

struct RpnChannelState {
  enum Type : std::int32_t { kRpn = 0, kNrpn = 1, kNone = 2 };
  // Results of Parse.
  enum Result { kAbsorbed = 0, kNewEvent = 1, kUpdated = 2 };

  std::int32_t type = kNone;
  std::int32_t numberHigh = 0;
  std::int32_t numberLow = 0;
  std::int32_t valueHigh = 0;
  std::int32_t valueLow = 0;

  void Reset() { *this = RpnChannelState{}; }
  // 0: the controller went into the state; 1: *out holds a new event; 2: *previous was updated.
  int Parse(TIME tick, int channel, int number, int value, CEvent* previous, CEvent* out);
  // Parses into the stream at the index where the next event goes (the previous event is the one
  // before it): 1 when absorbed or the previous event was rewritten, the insertion's result for a
  // new event.
  int ParseIntoStream(TIME tick, int channel, int number, int value, CStream* stream, int index);
};

class CRpnParser {
 public:
  CRpnParser() { Reset(); }
  void Reset();
  int Parse(TIME tick, int channel, int number, int value, CStream* stream, int index);
  int ParseToEvent(TIME tick, int channel, int number, int value, CEvent* previous, CEvent* out);

  // Whether the assembly is on: the option "TranslateRPN" (default 1) above 0, read once on first
  // use and kept for the run.
  static bool IsTranslating();
  // Tests: the option is read again on next use.
  static void ResetTranslateOption();

 private:
  RpnChannelState m_channels[16];
};

// The tick windows of the backward searches of MergeBankSelectIntoPatch.
extern TIME g_bankSelectWindow;    // 3840: bank controllers before a patch change
extern TIME g_bankPatchWindow;     // 120: a program change of 100 or more before it

// Inserts the patch change at the index after folding the bank selects that precede it into its
// method and bank (removing them while the delete flag holds); the insertion's result.
int MergeBankSelectIntoPatch(const CEvent* patch, CStream* stream, int index, int deleteFlag);
// Sends the bank selection and the program change through the port.
void SendPatchWithBank(const CEvent* patch, int channel, CMidiOutDev* port);
// Inserts, from the index on, the bank selects and program change that reproduce a patch change:
// 1 on success, 0 when an insertion fails or the bank cannot be sent.
int InsertPatchWithBank(int method, int bank, int patch, int channel, CStream* stream, TIME time, int index,
                        int step);
int InsertPatchEventWithBank(const CEvent* patch, CStream* stream, int index);
// The events InsertPatchWithBank inserts, with their times, into out[0..2]: how many, -1 for a
// method or bank that cannot be sent.
int PatchWithBankEvents(int method, int bank, int patch, int channel, TIME time, int step, CEvent* out);
// The same events into out[0..2]; returns how many (0 to 3).
int ExpandPatchWithBank(const CEvent* patch, CEvent* out);

// A patch event's bank (-1: none), method and program.
int PatchBank(const CEvent& patch);
int PatchMethod(const CEvent& patch);
