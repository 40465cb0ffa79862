#include "midi/InstrMgr/instrfiles.h"

#include <filesystem>
#include <system_error>

#include "base/strres.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/instrmap.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/win/config.h"

namespace kv::midi {

void RegisterInstrumentStrings() {
  static const StringTableEntry kStrings[] = {
      {IDS_MASTER_INS_MISSING,
       "MASTER.INS kann nicht geöffnet werden. Es sind keine Instrumentendefinitionen verfügbar."},
      {IDS_IMPORT_INSTRUMENTS_TITLE, "Instrumentdefinitionen importieren"},
      {IDS_INSTRUMENT_FILE_FILTER, "Instrumentendateien (*.ins)^*.ins"},
      {IDS_NO_INSTRUMENT_DEFINITIONS, "Die Datei enhält keine Instrumentendefinitionen"},
  };
  RegisterStringTable(nullptr, kStrings);
}

CString GetMasterInsPath() { return CString(kv::ConfigRoot().c_str()) + "/MASTER.INS"; }
CString GetInstrumentMapPath() { return CString(kv::ConfigRoot().c_str()) + "/INSTRMAP.INI"; }

bool ReadStartupInstrumentFiles(const CString& installed) {
  const CString own = GetMasterInsPath();
  std::error_code error;
  const bool useInstalled = !installed.IsEmpty() && !std::filesystem::exists(own.GetString(), error);
  const bool read = ReadInstrumentDefinitions(useInstalled ? installed : own);
  if (!read) {
    if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->MessageBox(LoadStringRing(nullptr, IDS_MASTER_INS_MISSING));
  }
  ReadInstrumentMap(GetInstrumentMapPath());
  return read;
}

}  // namespace kv::midi
