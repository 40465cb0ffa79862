// Instrument definition files (.ins, MASTER.INS): line-oriented text of sections (".Patch Names",
// ".Note Names", ".Controller Names", ".RPN Names", ".NRPN Names", ".Instrument Definitions"),
// each a run of "[name]" blocks.
//
// Lines end with LF or CR LF and are read whole (up to a bound far above any name). Their 8-bit
// text is Windows-1252; a line that already is UTF-8 is taken as it is. Writing builds the whole
// file and replaces the old one in one step, so a failure leaves the old file as it was.
#pragma once

#include <cstdio>
#include <string>

#include "base/collections.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/mfc/cstring.h"

// A list of names that owns its strings; look-ups compare exactly.
class CNameFilter {
 public:
  CNameFilter() = default;
  CNameFilter(const CNameFilter&) = delete;
  CNameFilter& operator=(const CNameFilter&) = delete;
  ~CNameFilter() { RemoveAll(); }
  // Not added again when present.
  void Add(LPCSTR name);
  bool Contains(LPCSTR name) const;
  int GetCount() const { return m_names.GetCount(); }
  const CString& GetAt(int i) const { return *m_names.GetItem(i); }
  void RemoveAll();

 private:
  KVArray<CString*> m_names;
};

// Reads the lines of a definition file, without their line ends, as UTF-8.
class CInsLineReader {
 public:
  // Longer lines keep their first kMaxLine bytes; the rest is passed over.
  static constexpr std::size_t kMaxLine = 1 << 20;
  CInsLineReader() = default;
  CInsLineReader(const CInsLineReader&) = delete;
  CInsLineReader& operator=(const CInsLineReader&) = delete;
  ~CInsLineReader() { Close(); }
  bool Open(LPCSTR path);
  void Close();
  // False at the end of the file.
  bool ReadLine(std::string& line);
  // Back to the first line.
  void Rewind();

 private:
  bool Fill();
  std::FILE* m_file = nullptr;
  char m_buffer[65536];
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
};

namespace kv::midi {
// Windows-1252 bytes to UTF-8, unless the text already is valid UTF-8.
std::string InsTextToUtf8(const std::string& text);
// UTF-8 to Windows-1252 where every character has a byte there; otherwise the text unchanged.
std::string Utf8ToInsText(const std::string& text);
}  // namespace kv::midi

// False only when the file cannot be opened.
bool ReadInstrumentDefinitions(LPCSTR path);
// "[name]": the name between the first '[' and the first ']', sanitised.
bool ParseInsHeader(const std::string& line, CString& name);
// Reads every known section of the file in file order, each with its filter (null: all; the
// array, when given, holds one per kind as InsSectionKind numbers them). With `setDefaults` the
// lists "General MIDI" and "Standard" become defaults after their sections.
bool ReadInsSections(CInsLineReader& in, const CNameFilter* const* filters, bool setDefaults);
// Read up to the next section line (left in `line`: true) or the end of the file (false, also
// when a list or instrument cannot be made). With a filter, blocks of other names are skipped.
bool ReadNameListSection(CNameListSet& set, CInsLineReader& file, std::string& line, int count,
                         const CNameFilter* filter);
bool ReadInstrumentSection(CInsLineReader& file, std::string& line, const CNameFilter* filter);

// False when the file cannot be written; the old file is then untouched.
bool WriteInstrumentDefinitions(LPCSTR path);
// One instrument with the lists it names; false when there is no such instrument or the file
// cannot be written.
bool ExportInstrument(LPCSTR path, LPCSTR instrumentName);
// Append the text of one list or instrument (nothing for generated lists and "<default>").
bool WriteNameList(CNameList* list, std::string& file);
bool WriteInstrument(CInstrument* instrument, std::string& file);

// The section of a line that starts with '.', by its name: 0 to 4 the list kinds (patch, note,
// controller, RPN, NRPN), 5 instruments, -1 any other.
int InsSectionKind(const std::string& line);
// The set and the list size of a list kind.
CNameListSet& InsSectionSet(int kind);
int InsSectionCount(int kind);

// The parts of one instrument line. `keyword` is the word before '[' or '='; `fields` counts the
// bank and patch fields; `value` follows the '='. False for a line of no known form.
struct InsInstrumentLine {
  enum Keyword { Patch, Key, Drum, BankSelMethod, UsesNotesAsControllers, Control, Rpn, Nrpn };
  Keyword keyword;
  WORD bank = IInstrument::kAny;
  WORD patch = IInstrument::kAny;
  std::string value;
};
bool ParseInstrumentLine(const std::string& line, InsInstrumentLine& out);
