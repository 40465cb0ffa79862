// Standard MIDI files and RIFF MIDI files: their options, the placement of system-exclusive
// messages, the reader, the track chunk encoder and the writers.
//
// Every reader and writer takes the load status by reference (21 success, below 12 a failure) and
// never throws. Model times are 960 ticks per quarter note whatever the file's division. Texts in
// files are 8-bit (Windows-1252, some of them code page 437); the model keeps UTF-8. Called on the
// user-interface thread, one read or write at a time.
#pragma once

#include <cstdint>
#include <string>

#include "base/collections.h"
#include "core/xtime.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CSeq;
class CStream;
class CSysxBank;
class CTrack;

// ---- options (section "Options" of QVSSEQ.INI) ----
struct MidiFileOptions {
  int rolandStyleLyrics = 1;
  int generalMidiSmfs = 1;
  int useSysxBanksInSetup = 1;
  int bankSysxInSameBeat = 0;
  int forceGmSystem = 0;
  int useCableMetaEvents = 0;
  int lyricTrack = 3;  // the option's value - 1, clamped to 0..255
};

// Reads the seven options the first time it is called in the process.
void LoadMidiFileOptions();
const MidiFileOptions& GetMidiFileOptions();
int GetUseCableMetaEvents();
// Kept in memory and written to the INI file through the MIDI engine.
void SetUseCableMetaEvents(int on);

namespace kv::projfile {
// Tests: the options are read again on next use.
void ResetMidiFileOptionsForTesting();
}  // namespace kv::projfile

// ---- texts ----
// Windows-1252 (oem: code page 437) bytes to UTF-8; a byte the code page does not define
// becomes "?".
std::string MidiTextToUtf8(const char* bytes, size_t length, bool oem);
// UTF-8 to Windows-1252; a character 1252 cannot hold becomes "?".
std::string Utf8ToMidiText(const std::string& text);

// The reader's text buffer.
class CMidiText {
 public:
  void Set(const char* text) { m_text = text != nullptr ? text : ""; }
  const std::string& Get() const { return m_text; }
  std::string& Get() { return m_text; }
  // Every CR LF, LF CR, lone CR and lone LF becomes CR LF.
  void NormalizeLineBreaks();
  void Append(const std::string& text) { m_text += text; }
  void Prepend(const std::string& text) { m_text.insert(0, text); }
  void Free() { m_text.clear(); }

 private:
  std::string m_text;
};

// ---- system-exclusive messages ----
// The state of one chunk that PlaceSysx reads and changes.
struct SysxPlacement {
  int chunkIndex = -1;
  int format = 1;
  int prefix = 0xFF;
  int runningStatus = 0;
  int* bankCounter = nullptr;
  LONGLONG* firstNote = nullptr;  // model ticks
  int* setup = nullptr;
  int* forceGm = nullptr;
  int* droppedMessages = nullptr;  // messages beyond bank 8191
};

class CMidiFileReadState;

// Turns a collected message (bytes from 0xF0, merged or not) at a file tick into a SysxData event,
// an automatically sent bank, or a bank with a SysxBank event.
void PlaceSysx(CMidiFileReadState* read, const BYTE* bytes, int count, int merged, LONGLONG fileTick,
               const SysxPlacement& chunk, int* status);
// Whether the bank's data is one of the four reset messages; naming gives the bank its name.
bool IsResetSysx(CSysxBank* bank, bool naming);
bool SysxBankEquals(const CSysxBank* bank, const BYTE* bytes, DWORD count);
// The bank of the number, null when there is none.
CSysxBank* FindSysxBank(const CDict<int, CSysxBank*>& banks, int number);

// ---- reading ----
void ReadMidiFile(CFile* file, CSeq* seq, int* status);
void ReadRiffMidiFile(CFile* file, CSeq* seq, int* status);

// ---- writing ----
void WriteMidiFile0(CFile* file, CSeq* seq, int* status);
void WriteMidiFile1(CFile* file, CSeq* seq, int* status);
void WriteRiffMidiFile(CFile* file, CSeq* seq, int format, int* status);

struct ResetStartShift {
  bool shifted = false;
  TIME ticks = 0;
  int measures = 0;
};
ResetStartShift GetResetStartShift(CSeq* seq);

// Model ticks to file ticks at a division (64-bit intermediate, toward zero).
LONGLONG TicksToFileTicks(LONGLONG ticks, int division);
// Tempo in hundredths of BPM from microseconds per quarter and back, rounded to nearest.
LONGLONG TempoUsecConvert(LONGLONG value);
