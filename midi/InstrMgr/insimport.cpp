#include "midi/InstrMgr/insimport.h"

#include <string>

namespace {

constexpr int kInstrumentKind = 5;

// Walks the lines of every instrument section: `visit` gets each line (headers included).
template <class Visit>
void ForEachInstrumentLine(CInsLineReader& in, Visit visit) {
  std::string line;
  bool inside = false;
  while (in.ReadLine(line)) {
    if (!line.empty() && line[0] == '.') {
      inside = InsSectionKind(line) == kInstrumentKind;
      continue;
    }
    if (inside) visit(line);
  }
}

}  // namespace

bool ScanInstrumentNames(LPCSTR path, CNameFilter& names) {
  CInsLineReader in;
  if (!in.Open(path)) return false;
  ForEachInstrumentLine(in, [&](const std::string& line) {
    CString name;
    if (ParseInsHeader(line, name)) names.Add(name);
  });
  return true;
}

bool ImportInstrumentDefinitions(LPCSTR path, const CNameFilter& chosen) {
  CInsLineReader in;
  if (!in.Open(path)) return false;
  CNameFilter lists[5];
  lists[0].Add("General MIDI");
  lists[2].Add("Standard");
  bool selected = false;
  ForEachInstrumentLine(in, [&](const std::string& line) {
    CString name;
    if (ParseInsHeader(line, name)) {
      selected = chosen.Contains(name);
      return;
    }
    if (!selected || line.empty() || line[0] == ';') return;
    InsInstrumentLine parsed;
    if (!ParseInstrumentLine(line, parsed)) return;
    const CString listName = SanitizeDefinitionName(CString(std::string_view(parsed.value)));
    switch (parsed.keyword) {
      case InsInstrumentLine::Patch: lists[0].Add(listName); break;
      case InsInstrumentLine::Key: lists[1].Add(listName); break;
      case InsInstrumentLine::Control: lists[2].Add(listName); break;
      case InsInstrumentLine::Rpn: lists[3].Add(listName); break;
      case InsInstrumentLine::Nrpn: lists[4].Add(listName); break;
      default: break;
    }
  });
  in.Rewind();
  const CNameFilter* filters[6] = {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &chosen};
  ReadInsSections(in, filters, false);
  return true;
}
