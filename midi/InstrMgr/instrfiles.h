// Where the instrument definitions live between runs, and their reading at start-up: MASTER.INS
// and then INSTRMAP.INI from the program's configuration folder.
#pragma once

#include "platform/mfc/cstring.h"

// Texts of the instrument definitions' messages and dialogs.
constexpr UINT IDS_MASTER_INS_MISSING = 17181;
constexpr UINT IDS_IMPORT_INSTRUMENTS_TITLE = 28015;
constexpr UINT IDS_INSTRUMENT_FILE_FILTER = 28018;
constexpr UINT IDS_NO_INSTRUMENT_DEFINITIONS = 28020;

namespace kv::midi {
// Adds the texts above to the program's string table (again is harmless).
void RegisterInstrumentStrings();
CString GetMasterInsPath();
CString GetInstrumentMapPath();
// MASTER.INS, then INSTRMAP.INI, so every name there meets the instruments just read. While the
// configuration folder holds no MASTER.INS, `installed` (the definitions installed with the
// program; empty for none) is read in its place. The host's message box tells when neither could
// be opened, or the user's own file could not. False when no definitions were read.
bool ReadStartupInstrumentFiles(const CString& installed = CString());
}  // namespace kv::midi
