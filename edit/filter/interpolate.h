// Interpolate maps the values of the selected events that pass the search filter linearly from
// the search ranges onto the replace ranges; Go-Search and Search Next move the now time to the
// next event that passes the search filter. Main thread.
#pragma once

#include <cstddef>
#include <string>

#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CEvent;
class CKorvantaDoc;
class CSeq;
struct IStream;

namespace kv::edit {
inline constexpr GUID kPresetsInterpolate = {0xFDEA90C0, 0xFCFC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}  // namespace kv::edit

// The event filter sheet on one filter ("Event-Filter - %s"); the page hook lets tests and the
// command share one way of showing it. TRUE on OK.
namespace kv::filter {
constexpr UINT kIdsFilterTitle = 16832;
constexpr UINT kIdsSearchTitle = 16830;
constexpr UINT kIdsReplaceTitle = 16831;
constexpr UINT kIdsSearchAgain = 16702;
constexpr UINT kIdsNotFound = 16774;
std::string FilterSheetTitle(UINT nameId);
}  // namespace kv::filter

class CCmdInterpolate : public CCommand, public IForEachEvent {
 public:
  UINT GetCommandId() override { return 32867; }
  std::string GetScriptName() override { return "EditInterpolate"; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsInterpolate; }
  BOOL CanAudition() override { return FALSE; }
  // The search sheet, then the replace sheet (Cancel there goes back to search); FALSE when the
  // user cancels the search sheet.
  BOOL RunInteractive(CSelection* selection) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // An older preset block of 68 rows of five 32-bit words into the page's stream of values;
  // FALSE for a shorter block or a failing stream.
  static BOOL ConvertOldPreset(const BYTE* block, std::size_t bytes, IStream* target);
};

// Maps one event in place from filter 1's ranges onto filter 2's.
void InterpolateEvent(CEvent* event);
// The include flags of the channel kinds from filter 1 to filter 2.
void CopySearchKindsToReplace();

// The program-wide time of the last hit; 2147483647 before any.
extern TIME g_LastFoundTime;
// The search sheet on filter 1; true after OK, with the filter finished.
bool RunSearchSheet(CKorvantaDoc* document);
// Command 32912: the search sheet, then the search; 1 when found.
int GotoSearch(CKorvantaDoc* document, BOOL withSheet = TRUE);
// Command 32913: on from the last hit.
int GotoSearchNext(CKorvantaDoc* document);
int SearchEvent(CKorvantaDoc* document, BOOL next);
// The first event in [from, to) of the track view's current and selected tracks that passes
// filter 1.
int FindFilteredEvent(CKorvantaDoc* document, TIME from, TIME to, TIME* found);
