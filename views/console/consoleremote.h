// Remote control of the console's bound controls: the control's remote-control settings and the
// dialog's record, and the conversion of older files' fixed records into assignments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/dialogs/consoledlgs.h"

class CBaseConsoleControl;
class CKorvConsoleView;

namespace kv::console {

// The message kind of a control's remote type (1..9), and back; -1 for a value outside the table.
int MessageOfRemoteType(int remoteType);
int RemoteTypeOfMessage(DWORD messageKind);

// The ten fields between the record and the control's settings, the kind translated; a kind
// outside the table is not copied.
void CopyFromControl(RemoteControlRecord* record, CBaseConsoleControl& control);
void CopyToControl(const RemoteControlRecord& record, CBaseConsoleControl& control);

// Older files' chunk "Console View Remote Control": a 20-byte header whose first word counts
// 120-byte records. Each record's control (by strip kind, control id and strip index) takes the
// stored settings and, unless its NRPN is one of the reserved numbers, an assignment. Only whole
// records inside the data are read; a header shorter than 20 bytes converts nothing.
constexpr std::size_t kLegacyHeaderSize = 20;
constexpr std::size_t kLegacyRecordSize = 120;
// Whether an older record's NRPN is one that gets no assignment.
bool IsReservedNrpn(std::int32_t nrpn);

class CConsoleEventObserver {
 public:
  static CConsoleEventObserver& Instance();
  // Always 0.
  int LoadRemoteControlRecords(CKorvConsoleView* view, const BYTE* data, std::size_t size);
};

}  // namespace kv::console
