// What the staff view's draw tool inserts: a note value or one of the marks.
// The view owns one button object; the palette commands replace it.
#pragma once

#include <memory>

#include "platform/win/types.h"

namespace kv::staffview {
// The palette's commands.
constexpr UINT kCmdWhole = 32995, kCmdHalf = 32996, kCmdQuarter = 32997, kCmdEighth = 32998, kCmdSixteenth = 32999,
               kCmdThirtySecond = 33000, kCmdDot = 33001, kCmdTriplet = 33002, kCmdLyric = 33003, kCmdChord = 33004,
               kCmdDynamic = 33005, kCmdHairpin = 33007, kCmdPedal = 33008, kCmdFill = 33009, kCmdTrim = 33010;
// The tool commands.
constexpr UINT kCmdSelectTool = 32810, kCmdScrubTool = 32812, kCmdEraseTool = 32813, kCmdDrawTool = 32814, kCmdSnap = 32816,
               kCmdPickTracks = 32818, kCmdSnapProperties = 33155;
}  // namespace kv::staffview

class CStaffPaletteButton {
 public:
  virtual ~CStaffPaletteButton() = default;
  virtual int GetEventKind() const = 0;
  // 0 whole .. 5 thirty-second; -1 for the marks.
  virtual int GetDurationIndex() const { return -1; }
  virtual UINT GetCommandId() const = 0;
  bool IsNoteValue() const { return GetDurationIndex() >= 0; }
  // The note value in 32nds.
  int NoteValue32() const { return 32 >> (GetDurationIndex() & 31); }
  // The button of a palette command; null for any other id.
  static std::unique_ptr<CStaffPaletteButton> Create(UINT command);
};

template <UINT Id, int Kind, int Index>
class CStaffPaletteButtonOf : public CStaffPaletteButton {
 public:
  int GetEventKind() const override { return Kind; }
  int GetDurationIndex() const override { return Index; }
  UINT GetCommandId() const override { return Id; }
};

class CStaffPaletteButtonWhole final : public CStaffPaletteButtonOf<32995, 0x90, 0> {};
class CStaffPaletteButtonHalf final : public CStaffPaletteButtonOf<32996, 0x90, 1> {};
class CStaffPaletteButtonQuarter final : public CStaffPaletteButtonOf<32997, 0x90, 2> {};
class CStaffPaletteButtonEighth final : public CStaffPaletteButtonOf<32998, 0x90, 3> {};
class CStaffPaletteButtonSixteenth final : public CStaffPaletteButtonOf<32999, 0x90, 4> {};
class CStaffPaletteButtonThirtySecond final : public CStaffPaletteButtonOf<33000, 0x90, 5> {};
class CStaffPaletteButtonLyric final : public CStaffPaletteButtonOf<33003, 2, -1> {};
class CStaffPaletteButtonChord final : public CStaffPaletteButtonOf<33004, 7, -1> {};
class CStaffPaletteButtonDynamic final : public CStaffPaletteButtonOf<33005, 5, -1> {};
class CStaffPaletteButtonHairpin final : public CStaffPaletteButtonOf<33007, 6, -1> {};
class CStaffPaletteButtonPedal final : public CStaffPaletteButtonOf<33008, 0xB0, -1> {};
