#include "core/rpn.h"

#include <algorithm>
#include <atomic>

#include "core/stream.h"
#include "core/midioutdev.h"
#include "core/seqoptions.h"

TIME g_bankSelectWindow = 3840;
TIME g_bankPatchWindow = 120;

namespace {

// -1 unread, else 0 or 1.
std::atomic<int> g_translate{-1};

constexpr int kDataEntryMsb = 6;
constexpr int kDataEntryLsb = 38;
constexpr int kDataIncrement = 96;
constexpr int kDataDecrement = 97;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kBankMsb = 0;
constexpr int kBankLsb = 32;

// Channel events are made on their channel first, then given their data.
CEvent Controller(int channel, int number, int value, TIME tick) {
  CEvent event(CEvent::kController | (channel & 15));
  event.SetCtrlNum(number);
  event.SetCtrlVal(value, 0);
  event.SetXTime(tick);
  return event;
}

CEvent ProgramChange(int channel, int program, TIME tick) {
  CEvent event(CEvent::kPatch | (channel & 15));
  event.SetDataByte(0, static_cast<BYTE>(program));
  event.SetDataByte(1, 0);
  event.SetDataWord2(0xFFFF);
  event.SetXTime(tick);
  return event;
}

DWORD ShortMessage(int status, int data1, int data2) {
  return static_cast<DWORD>(status & 0xFF) | (static_cast<DWORD>(data1 & 0xFF) << 8) |
         (static_cast<DWORD>(data2 & 0xFF) << 16);
}

TIME TickOf(const CEvent& event) { return event.GetTime(); }

}  // namespace

// ---- the parser -------------------------------------------------------------------------------

bool CRpnParser::IsTranslating() {
  int value = g_translate.load();
  if (value < 0) {
    value = GetSeqOptionInt("TranslateRPN", 1) > 0 ? 1 : 0;
    g_translate.store(value);
  }
  return value != 0;
}

void CRpnParser::ResetTranslateOption() { g_translate.store(-1); }

void CRpnParser::Reset() {
  for (RpnChannelState& state : m_channels) state.Reset();
}

int CRpnParser::Parse(TIME tick, int channel, int number, int value, CStream* stream, int index) {
  return m_channels[channel & 15].ParseIntoStream(tick, channel & 15, number, value, stream, index);
}

int CRpnParser::ParseToEvent(TIME tick, int channel, int number, int value, CEvent* previous, CEvent* out) {
  return m_channels[channel & 15].Parse(tick, channel & 15, number, value, previous, out);
}

int RpnChannelState::Parse(TIME tick, int channel, int number, int value, CEvent* previous, CEvent* out) {
  auto plain = [&]() {
    if (out != nullptr) *out = Controller(channel, number, value, tick);
    return static_cast<int>(kNewEvent);
  };
  if (!CRpnParser::IsTranslating()) return plain();
  value &= 127;
  switch (number) {
    case kNrpnMsb:
      type = kNrpn;
      numberHigh = value;
      numberLow = valueHigh = valueLow = 0;
      return kAbsorbed;
    case kNrpnLsb:
      if (type != kNrpn) {
        type = kNrpn;
        numberHigh = 0;
      }
      numberLow = value;
      valueHigh = valueLow = 0;
      return kAbsorbed;
    case kRpnMsb:
      type = kRpn;
      numberHigh = value;
      numberLow = valueHigh = valueLow = 0;
      return kAbsorbed;
    case kRpnLsb:
      if (type != kRpn) {
        type = kRpn;
        numberHigh = 0;
      }
      numberLow = value;
      valueHigh = valueLow = 0;
      return kAbsorbed;
    case kDataEntryMsb:
      if (type == kNone) return plain();
      valueHigh = value;
      valueLow = 0;
      break;
    case kDataEntryLsb:
      if (type == kNone) return plain();
      valueLow = value;
      break;
    case kDataIncrement: {
      if (type == kNone) return plain();
      const int next = valueHigh * 128 + valueLow + 1;
      if (next >= 16383) return kAbsorbed;
      valueHigh = next >> 7;
      valueLow = next & 127;
      break;
    }
    case kDataDecrement: {
      if (type == kNone) return plain();
      const int current = valueHigh * 128 + valueLow;
      if (current < 1) return kAbsorbed;
      valueHigh = (current - 1) >> 7;
      valueLow = (current - 1) & 127;
      break;
    }
    default:
      return plain();
  }

  const int kind = (type == kNrpn ? CEvent::kNrpn : CEvent::kRpn);
  const int paramNumber = numberHigh * 128 + numberLow;
  const int paramValue = valueHigh * 128 + valueLow;
  if (number == kDataEntryLsb && previous != nullptr && previous->GetKind() == kind &&
      previous->GetChannel() == channel && previous->GetCtrlNum() == paramNumber &&
      previous->GetCtrlVal() == valueHigh * 128 && tick - TickOf(*previous) <= 960) {
    previous->SetCtrlVal(previous->GetCtrlVal() | valueLow, 0);
    return kUpdated;
  }
  if (out != nullptr) {
    *out = CEvent(kind | channel);
    out->SetCtrlNum(paramNumber);
    out->SetCtrlVal(paramValue, 1);
    out->SetXTime(tick);
  }
  return kNewEvent;
}

int RpnChannelState::ParseIntoStream(TIME tick, int channel, int number, int value, CStream* stream, int index) {
  if (stream == nullptr) return 0;
  CEvent previous;
  const bool havePrevious = index > 0 && index <= stream->GetEventCount();
  if (havePrevious) previous = stream->GetEventCopy(index - 1);
  CEvent out;
  switch (Parse(tick, channel, number, value, havePrevious ? &previous : nullptr, &out)) {
    case kAbsorbed:
      return 1;
    case kNewEvent:
      return stream->InsertEvent(index, &out);
    case kUpdated:
      stream->ReplaceEvent(index - 1, &previous);
      return 1;
    default:
      return 0;
  }
}

// ---- bank selects -------------------------------------------------------------------------------

int PatchBank(const CEvent& patch) { return static_cast<std::int16_t>(patch.GetDataWord2()); }

int PatchMethod(const CEvent& patch) { return patch.GetDataByte(1); }

namespace {

// Walks back from position - 1 for an event on the channel that the predicate accepts; -1 when
// none lies within the window. A note met on the way clears the delete flag.
template <class Accept>
int SearchBack(CStream* stream, int position, int channel, TIME patchTick, TIME window, int* deleteFlag,
               Accept accept) {
  for (int j = position - 1; j >= 0; --j) {
    TIME tick = 0;
    const CEvent* event = stream->GetEventAtTicks(j, &tick);
    if (static_cast<LONGLONG>(tick) + window < patchTick) return -1;
    if (event->GetKind() == CEvent::kNote) {
      *deleteFlag = 0;
      continue;
    }
    if (event->GetChannel() == channel && accept(*event)) return j;
  }
  return -1;
}

}  // namespace

int MergeBankSelectIntoPatch(const CEvent* patch, CStream* stream, int index, int deleteFlag) {
  if (patch == nullptr || stream == nullptr) return 0;
  int method = 0;
  int bank = -1;
  const int i = index;
  const int channel = patch->GetChannel();
  const TIME patchTick = CXTime(stream->GetTimeConverter(), patch->GetRawTime()).GetTIME();

  int found = -1;
  if (index > 0) {
    found = SearchBack(stream, index, channel, patchTick, g_bankPatchWindow, &deleteFlag, [](const CEvent& e) {
      return e.GetKind() == CEvent::kPatch && e.GetDataByte(0) >= 100;
    });
    if (found >= 0) {
      method = 3;
      bank = stream->GetChildAt(found)->GetDataByte(0) - 100;
      if (deleteFlag) {
        stream->RemoveEvents(found, 1, 0);
        --index;
      }
    }
  }
  if (found < 0 && i >= 1) {
    auto controller = [](int number) {
      return [number](const CEvent& e) { return e.GetKind() == CEvent::kController && e.GetCtrlNum() == number; };
    };
    const int lsb = SearchBack(stream, i, channel, patchTick, g_bankSelectWindow, &deleteFlag, controller(kBankLsb));
    if (lsb >= 0) {
      method = 2;
      bank = stream->GetChildAt(lsb)->GetCtrlVal();
      if (deleteFlag) {
        stream->RemoveEvents(lsb, 1, 0);
        --index;
      }
    }
    const int position = lsb >= 0 ? lsb : i;
    if (position > 0) {
      const int msb =
          SearchBack(stream, position, channel, patchTick, g_bankSelectWindow, &deleteFlag, controller(kBankMsb));
      if (msb >= 0) {
        const int value = stream->GetChildAt(msb)->GetCtrlVal();
        if (lsb >= 0) {
          method = 0;
          bank += value * 128;
        } else {
          method = 1;
          bank = value;
        }
        if (deleteFlag) {
          stream->RemoveEvents(msb, 1, 0);
          --index;
        }
      }
    }
  }
  CEvent copy(*patch);
  copy.SetDataByte(1, static_cast<BYTE>(method));
  copy.SetDataWord2(static_cast<WORD>(bank));
  return stream->InsertEvent(index, &copy);
}

void SendPatchWithBank(const CEvent* patch, int channel, CMidiOutDev* port) {
  if (patch == nullptr || port == nullptr) return;
  const int b = PatchBank(*patch);
  const int p = patch->GetDataByte(0);
  const int control = 0xB0 | (channel & 15);
  const int program = 0xC0 | (channel & 15);
  if (b != -1) {
    // A bank that cannot be sent is left out; the program change still goes.
    switch (PatchMethod(*patch)) {
      case 0:
        if (b >= 0 && b <= 16383) {
          port->SendShort(ShortMessage(control, kBankMsb, (b >> 7) & 127));
          port->SendShort(ShortMessage(control, kBankLsb, b & 127));
        }
        break;
      case 1:
        port->SendShort(ShortMessage(control, kBankMsb, b & 127));
        break;
      case 2:
        port->SendShort(ShortMessage(control, kBankLsb, b <= 127 ? b : (b >> 7) & 127));
        break;
      case 3:
        port->SendShort(ShortMessage(program, std::min(b + 100, 127), 0));
        break;
      default:
        break;
    }
  }
  if (p != 255) port->SendShort(ShortMessage(program, p & 127, 0));
}

int PatchWithBankEvents(int method, int bank, int patch, int channel, TIME time, int step, CEvent* out) {
  if (out == nullptr) return -1;
  const int b = bank;
  const int s = step;
  TIME last = time;
  int n = 0;
  auto add = [&](CEvent event, TIME tick) {
    event.SetXTime(tick);
    last = tick;
    out[n++] = event;
  };
  if (b != -1) {
    switch (method) {
      case 0: {
        if (b < 0 || b > 16383) return -1;
        const TIME t0 = std::max<TIME>(time - 2 * s, 0);
        add(Controller(channel, kBankMsb, (b >> 7) & 127, 0), t0 + s);
        add(Controller(channel, kBankLsb, b & 127, 0), t0 + 2 * s);
        break;
      }
      case 1: {
        const TIME t0 = std::max<TIME>(time - 1, 0);
        add(Controller(channel, kBankMsb, b & 127, 0), t0 + s);
        break;
      }
      case 2: {
        const TIME t0 = std::max<TIME>(time - 1, 0);
        add(Controller(channel, kBankLsb, b <= 127 ? b : (b >> 7) & 127, 0), t0 + s);
        break;
      }
      case 3: {
        const TIME t0 = std::max<TIME>(time - 1, 0);
        add(ProgramChange(channel, std::min(b + 100, 127), 0), t0 + s);
        break;
      }
      default:
        return -1;
    }
  }
  if (patch != -1) add(ProgramChange(channel, patch & 127, 0), last);
  return n;
}

int InsertPatchWithBank(int method, int bank, int patch, int channel, CStream* stream, TIME time, int index,
                        int step) {
  if (stream == nullptr) return 0;
  CEvent events[3];
  const int n = PatchWithBankEvents(method, bank, patch, channel, time, step, events);
  if (n < 0) return 0;
  for (int i = 0; i < n; ++i) {
    if (stream->InsertEvent(index++, &events[i]) == 0) return 0;
  }
  return 1;
}

int InsertPatchEventWithBank(const CEvent* patch, CStream* stream, int index) {
  if (patch == nullptr || stream == nullptr) return 0;
  const TIME tick = CXTime(stream->GetTimeConverter(), patch->GetRawTime()).GetTIME();
  const int program = static_cast<std::int8_t>(patch->GetDataByte(0));
  return InsertPatchWithBank(PatchMethod(*patch), PatchBank(*patch), program, patch->GetChannel(), stream, tick,
                             index, 1);
}

int ExpandPatchWithBank(const CEvent* patch, CEvent* out) {
  if (patch == nullptr || out == nullptr) return 0;
  const int b = PatchBank(*patch);
  const int method = PatchMethod(*patch);
  if ((b != -1 && (b < 0 || b > 16383)) || method < 0 || method > 3) return 0;
  const int channel = patch->GetChannel();
  const TIME tick = patch->GetTime();
  int n = 0;
  // A patch change without a bank gives no bank selects.
  if (b != -1) {
    switch (method) {
      case 0:
        out[n++] = Controller(channel, kBankMsb, (b >> 7) & 127, tick);
        out[n++] = Controller(channel, kBankLsb, b & 127, tick);
        break;
      case 1:
        out[n++] = Controller(channel, kBankMsb, b & 127, tick);
        break;
      case 2:
        out[n++] = Controller(channel, kBankLsb, b <= 127 ? b : (b >> 7) & 127, tick);
        break;
      default:
        out[n++] = ProgramChange(channel, std::min(b + 100, 127), tick);
        break;
    }
  }
  const int p = patch->GetDataByte(0);
  if (p != 255) out[n++] = ProgramChange(channel, p & 127, tick);
  return n;
}
