// The steps copy and cut share: the clipboard's tracks, tempo, meters and markers, a whole clip's
// copy cut to the range, and what a selection holds for the two dialogs.
#pragma once

#include <vector>

#include "core/event.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CSeq;
class CStream;
class CTrack;
class CTrkEvtSelection;

namespace kv::clipboard {

// The clipboard's tempo map: one change at tick 0, the one in effect at `from`.
BOOL SeedTempo(CSeq* project, const CXTime& from);
// One change of the project's maps into the clipboard's, relative to `from`; a visit result.
int CopyTempo(CSeq* project, int index, const CXTime& from);
int CopyMeter(CSeq* project, int index, const CXTime& from);
int CopyMarker(CSeq* project, int index, const CXTime& from);
// The clipboard's track of the same index, made on first use; null on failure.
CTrack* BoardTrack(CTrack* track);
void WarnNoMemory();
// Cuts a whole-clip copy to [from, thru) where the range cuts its source; fades stay where they
// lie in the material.
void TrimCopy(CStream* source, CStream* copy, const CXTime& from, const CXTime& thru);
// Appends the parts of events inside [from, thru) to a clipboard stream. An event that needs
// nothing of the stream's placing (it lies inside the window in ticks and is not the first) waits
// and goes in with the others at once when the stream is finished or another event must be placed.
class CClipAppender {
 public:
  // Finishes the stream before; null: none.
  BOOL Begin(CStream* stream);
  CStream* GetStream() const { return m_pStream; }
  // A visit result: kVisitStop when the event could not be added (the warning was shown).
  int Append(const CEvent& source, const CXTime& from, const CXTime& thru);
  // Adds what waits; false when the store could not grow.
  BOOL Flush();

 private:
  // The window in UTicks, while the stream keeps it in ticks.
  void ReadWindow();
  bool CanWait(const CEvent& event) const;
  CStream* m_pStream = nullptr;
  std::vector<CEvent> m_pending;
  bool m_bTicks = false;
  LONGLONG m_start = 0;
  LONGLONG m_windowStart = 0;
  LONGLONG m_windowEnd = 0;
};
// The part of a clip before `at` (window ends there, fade-in kept as far as it fits, no
// fade-out), or from `at` to `e` (window starts there, fade-out kept as far as it fits).
void KeepLeftPart(CStream* stream, const CXTime& b, const CXTime& at);
void KeepRightPart(CStream* stream, const CXTime& at, const CXTime& e);
// Offers the clipboard when something went in, else empties it.
void FinishCopy(BOOL copied);

// What a selection offers to copy, by copy option.
struct CopyParts {
  bool events = false;
  bool clipAutomation = false;
  bool trackAutomation = false;
  bool tempo = false;
  bool meter = false;
  bool markers = false;
  static CopyParts Of(CTrkEvtSelection* selection);
  bool Has(int copyOption) const;
  int Count() const;
  // The event and automation parts always ask.
  bool AsksDialog() const { return events || clipAutomation || trackAutomation; }
};

}  // namespace kv::clipboard
