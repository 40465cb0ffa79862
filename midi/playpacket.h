// The play buffer the pump fills for the sequencer core: a 64532-byte block with a 20-byte header
// (window, flags, entry count) and up to 3584 entries of 18 bytes from offset 20. Fields are read
// and written by byte copies, since the entries are not aligned.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

namespace kv::midi {

// Entry kinds (bits 28-31 of the message word).
enum PlayEntryKind : DWORD {
  kEntryMessage = 1,     // a channel message for a hardware output
  kEntryRpn = 2,         // value in bits 0-15, channel in 16-19, parameter number as extra value
  kEntryNrpn = 3,
  kEntryTempo = 4,       // beats per minute x 100
  kEntryMeter = 5,       // MIDI clocks per beat in bits 0-7, beats per measure in 8-15
  kEntryBusMessage = 6,  // a controller of an audio track: as kind 1, without device value
  kEntrySwitch = 7,      // a two-state switch record: channel byte in bits 0-7, port byte in 8-15
};

struct PlayEntry {
  std::int32_t time = 0;
  DWORD message = 0;  // kind in bits 28-31
  DWORD device = 0;
  DWORD extra = 0;
  WORD track = 0;
};

class CPlayPacket {
 public:
  static constexpr DWORD kBytes = kv::seqcore::kPlayBufferSize;
  static constexpr DWORD kHeaderBytes = kv::seqcore::kPlayHeaderBytes;
  static constexpr DWORD kEntryBytes = kv::seqcore::kPlayEntryBytes;
  static constexpr int kMaxEntries = static_cast<int>((kBytes - kHeaderBytes) / kEntryBytes);  // 3584

  // A view of a block of kBytes bytes.
  explicit CPlayPacket(void* block) : m_p(static_cast<BYTE*>(block)) {}

  std::int32_t GetFrom() const { return Read<std::int32_t>(0); }
  std::int32_t GetTo() const { return Read<std::int32_t>(4); }
  bool IsPrime() const { return Read<WORD>(8) != 0; }
  bool IsLoopRestart() const { return Read<WORD>(10) != 0; }
  bool IsWrap() const { return Read<WORD>(12) != 0; }
  bool IsFilled() const { return Read<WORD>(14) != 0; }
  int GetCount() const { return Read<WORD>(18); }

  // A new window: every header field set, no entries.
  void Begin(std::int32_t from, std::int32_t to, bool prime, bool loopRestart, bool wrap = false) {
    std::memset(m_p, 0, kHeaderBytes);
    Write<std::int32_t>(0, from);
    Write<std::int32_t>(4, to);
    Write<WORD>(8, prime ? 1 : 0);
    Write<WORD>(10, loopRestart ? 1 : 0);
    Write<WORD>(12, wrap ? 1 : 0);
  }
  void SetFilled(bool filled) { Write<WORD>(14, filled ? 1 : 0); }

  int GetRoom() const { return kMaxEntries - GetCount(); }
  // FALSE, writing nothing, when the buffer is full.
  bool Append(const PlayEntry& e) {
    const int n = GetCount();
    if (n >= kMaxEntries) return false;
    const DWORD at = kHeaderBytes + static_cast<DWORD>(n) * kEntryBytes;
    Write<std::int32_t>(at, e.time);
    Write<DWORD>(at + 4, e.message);
    Write<DWORD>(at + 8, e.device);
    Write<DWORD>(at + 12, e.extra);
    Write<WORD>(at + 16, e.track);
    Write<WORD>(18, static_cast<WORD>(n + 1));
    return true;
  }
  PlayEntry GetEntry(int index) const {
    const DWORD at = kHeaderBytes + static_cast<DWORD>(index) * kEntryBytes;
    PlayEntry e;
    e.time = Read<std::int32_t>(at);
    e.message = Read<DWORD>(at + 4);
    e.device = Read<DWORD>(at + 8);
    e.extra = Read<DWORD>(at + 12);
    e.track = Read<WORD>(at + 16);
    return e;
  }
  static DWORD KindOf(const PlayEntry& e) { return e.message >> kv::seqcore::kPlayEntryKindShift; }
  static DWORD MakeMessage(DWORD kind, DWORD bits) {
    return (kind << kv::seqcore::kPlayEntryKindShift) | (bits & ((1u << kv::seqcore::kPlayEntryKindShift) - 1));
  }

 private:
  template <class T>
  T Read(DWORD at) const {
    T v;
    std::memcpy(&v, m_p + at, sizeof v);
    return v;
  }
  template <class T>
  void Write(DWORD at, T v) {
    std::memcpy(m_p + at, &v, sizeof v);
  }

  BYTE* m_p;
};
static_assert(CPlayPacket::kMaxEntries == 3584);

}  // namespace kv::midi
