// The pictures of the bars' buttons: 16 x 15 images drawn from a few shapes, handed out as packed
// device-independent bitmaps (side by side for a tool bar's strip).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace kv::bars {

enum class Shape {
  kPlay, kStop, kRecord, kRing, kRewind, kToEnd, kWave, kReset, kLoop, kBracket, kDots, kFlagLeft, kFlagRight,
  kFlagPlus, kGrid, kNote, kSpeaker, kMidi, kMeasure, kBeat, kAccent, kStepRecord, kFromNow, kThruNow, kTempo, kFactor,
  kLevels, kPeak, kEnvelope, kResize, kRefresh, kOutput, kClock, kTrackManager,
  // The views' tools.
  kArrow, kPencil, kLine, kEraser, kScrub, kSnap, kZoomIn, kZoomOut, kPickTracks, kTrackList, kAllTracks, kNoTracks,
  kInvertTracks, kControllerPane, kFill, kTrim, kPage,
  // Note values and the notation's items.
  kWholeNote, kHalfNote, kQuarterNote, kEighthNote, kSixteenthNote, kThirtySecondNote, kDotted, kTriplet, kHairpin,
  // Lettering: a label in a box, plain letters, one large letter.
  kLabel, kLetters, kLargeLetter,
  // Lists and files.
  kPlus, kCross, kFunnel, kOutside, kTempoInsert, kTempoDelete, kTempoProperties, kSendOne, kSendAll, kReceive, kFolder,
  kFolderUp, kDisk, kOnTop, kPath, kCamera, kOptions,
  // Files and the clipboard.
  kNewPage, kOpen, kScissors, kCopy, kPaste, kUndo, kRedo, kPrinter,
  // The views a window opens.
  kEventList, kPianoRoll, kStaff, kLyrics, kMarkerList, kMeterKey, kFaders, kPlayList, kPanel, kSlices, kLoopFolder,
  kFilm
};

struct Glyph {
  Shape shape;
  COLORREF colour;
  // The letters of kLabel, kLetters and kLargeLetter (capitals and figures).
  const char* text = nullptr;
};

constexpr int kGlyphWidth = 16;
constexpr int kGlyphHeight = 15;
constexpr COLORREF kGlyphFace = RGB(192, 192, 192);

// The picture of a command's button: one look for a command on every bar that has it.
Glyph CommandGlyph(UINT command);
// The pictures of the commands, separators (0) left out.
std::vector<Glyph> CommandGlyphs(const std::vector<UINT>& commands);

// A packed 24-bit DIB holding the glyphs side by side.
std::vector<std::uint8_t> PackGlyphStrip(const std::vector<Glyph>& glyphs);

// The glyphs as bitmap resource `id` of the program.
void RegisterBitmap(UINT id, const std::vector<Glyph>& glyphs);
// Tool bar data `id` and its strip (bitmap `id`): one glyph per command, separators (0) take none.
void RegisterToolBar(UINT id, const std::vector<UINT>& commands, const std::vector<Glyph>& glyphs);

}  // namespace kv::bars
