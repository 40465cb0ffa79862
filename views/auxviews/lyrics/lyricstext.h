// The lyrics of a MIDI track as one editable text: the lyric events become text with a syllable
// table, and a text becomes lyric events on the track's notes again. "-" ends a syllable of a word
// that goes on, a lone "-" leaves a note without a syllable, a line break ends a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/event.h"
#include "core/xtime.h"

class CKorvantaDoc;
class CStream;
class CTrack;
class CView;

// One syllable of the text: its time and its byte range [start, end) in the text.
struct LyricSpan {
  TIME time;
  std::int32_t start;
  std::int32_t end;
};

namespace kv::lyrics {

// The most characters the edit holds.
constexpr int kMaxTextChars = 8191;
// Notes closer than this take one syllable.
constexpr TIME kMinNoteDistance = 60;
// Where notes run out, syllables follow one quarter apart.
constexpr TIME kSurplusStep = 960;

// The characters of a UTF-8 text.
int CountTextChars(std::string_view text);

// The tokens of a text, each ended by a zero byte and the whole by an empty token. A token keeps
// its trailing "-" or line feed. In the Japanese mode a tab ends a syllable as "-" does.
BOOL SplitLyricsText(std::string_view text, std::string* out, bool japanese = false);
// The tokens of SplitLyricsText's result.
std::vector<std::string_view> LyricTokens(const std::string& split);

// A track's notes and lyrics in time order, walked token by token.
struct LyricToken {
  std::string_view text;
  TIME time = 0;
  bool placeholder = false;
};
class CLyricTokenReader {
 public:
  explicit CLyricTokenReader(CTrack* track);
  // The next token; false after the last.
  bool GetNextLyricToken(LyricToken* token);

 private:
  struct Item {
    TIME tick;
    const char* text;  // null for a note
  };
  std::vector<Item> m_items;
  std::size_t m_pos = 0;
  bool m_first = true;
  TIME m_prev = 0;
};

// The text of the track's lyrics (line breaks as CR LF) and its syllable table; FALSE without a
// track or when the text would pass kMaxTextChars (out and table then hold nothing).
BOOL BuildLyricsText(CTrack* track, std::string* out, std::vector<LyricSpan>* table, bool japanese = false);

enum class ApplyResult { kDone, kTooLong, kNoMemory, kNoTrack };
// Test seam: a nonzero answer makes the nth lyric insertion of an apply fail (1 the first).
void FailInsertForTesting(int nth);
// Replaces every lyric event of the track by the syllables of the text, as one undoable step
// "Gesangstext" on a working copy of the track; on any failure the track stays as it was. Hint 14
// with the track id goes to the views with `sender`.
ApplyResult ApplyLyricsText(CKorvantaDoc* document, CTrack* track, std::string_view text, CView* sender = nullptr,
                            bool japanese = false);
// The same edit on a track directly, without undo (the working copy's part of the step). FALSE
// when an event or a clip cannot be made.
BOOL PlaceLyrics(CTrack* track, std::string_view text, bool japanese, std::vector<CStream*>* removed,
                 std::vector<CStream*>* created);

// The record sounding at the tick: the last one not after it, the first when the tick lies
// before all; -1 for an empty table.
int FindSyllableAt(const std::vector<LyricSpan>& table, TIME tick);

}  // namespace kv::lyrics
