// Where a system-exclusive message of a MIDI file goes, and the reset messages.
#include <cstring>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "projfile/midifile.h"
#include "projfile/midireadstate.h"

namespace {

constexpr int kStatusOk = 21;
constexpr int kMaxBanks = 8192;

struct ResetMessage {
  const char* name;
  BYTE bytes[12];
  DWORD count;
};

const ResetMessage kResets[] = {
    {"Turn General MIDI System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 6},
    {"GS Reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 11},
    {"XG Reset", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 9},
    {"System Mode Set", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7}, 11},
};

// Appends the event to the stream of the running status's channel; the set-up part ends and the
// chunk's first note time follows the event. False when there is no stream or no room.
bool AppendAtChannel(CMidiFileReadState* read, CEvent* event, TIME tick, const SysxPlacement& chunk) {
  CStream* stream = read->GetStreamForEvent(chunk.chunkIndex, chunk.runningStatus & 0x0F);
  if (stream == nullptr) return false;
  event->SetXTime(tick);
  if (!CMidiFileReadState::Append(stream, event)) return false;
  *chunk.setup = 0;
  if (tick < *chunk.firstNote) *chunk.firstNote = tick;
  return true;
}

}  // namespace

bool SysxBankEquals(const CSysxBank* bank, const BYTE* bytes, DWORD count) {
  if (bank == nullptr || bank->GetSize() != count) return false;
  return count == 0 || std::memcmp(bank->GetData(), bytes, count) == 0;
}

bool IsResetSysx(CSysxBank* bank, bool naming) {
  for (const ResetMessage& reset : kResets) {
    if (SysxBankEquals(bank, reset.bytes, reset.count)) {
      if (naming) bank->SetName(reset.name);
      return true;
    }
  }
  return false;
}

CSysxBank* FindSysxBank(const CDict<int, CSysxBank*>& banks, int number) {
  for (int i = 0; i < banks.GetCount(); ++i) {
    CSysxBank* bank = banks.GetItem(i);
    if (bank != nullptr && bank->GetNumber() == number) return bank;
  }
  return nullptr;
}

void PlaceSysx(CMidiFileReadState* read, const BYTE* bytes, int count, int merged, LONGLONG fileTick,
               const SysxPlacement& chunk, int* status) {
  if (read == nullptr || bytes == nullptr || count <= 0) return;
  const MidiFileOptions& options = GetMidiFileOptions();
  const TIME tick = read->FileTicksToTicks(fileTick);

  const bool setupBank = *chunk.setup != 0 && options.useSysxBanksInSetup != 0 && fileTick == 0;
  if (count < 255 && merged == 0 && CSysxBank::GetAlwaysUseSysxBanks() == 0 && !setupBank) {
    CEvent event(CEvent::kSysxData);
    event.SetSysxData(bytes, count);
    if (read->GetStreamForEvent(chunk.chunkIndex, chunk.runningStatus & 0x0F) == nullptr) return;
    if (!AppendAtChannel(read, &event, tick, chunk)) *status = 0;
    return;
  }

  if (*chunk.bankCounter >= kMaxBanks) {
    if (chunk.droppedMessages != nullptr) ++*chunk.droppedMessages;
    return;
  }
  CSysxBank* bank = CSysxBank::Create(read->seq, *chunk.bankCounter);
  if (bank == nullptr) {
    *status = 0;
    return;
  }
  ++*chunk.bankCounter;
  if (bank->AppendData(bytes, static_cast<DWORD>(count)) == 0) {
    *status = 0;
    return;
  }
  if (IsResetSysx(bank, true) && options.generalMidiSmfs != 0) *chunk.forceGm = 1;

  if (*chunk.setup != 0 && (fileTick == 0 || *chunk.forceGm != 0)) {
    bank->SetAutoSend(1);
  } else {
    bank->SetAutoSend(0);
    CEvent event(CEvent::kSysxBank, bank->GetNumber());
    if (!AppendAtChannel(read, &event, tick, chunk)) *status = 0;
  }
  if (chunk.prefix != 0xFF) bank->SetPort(chunk.prefix);
}
