// The filter the event selection selects and applies by. Its definitions, page and preset sheet
// belong to the edit commands, which install it at start-up; until then every event passes and
// selecting by filter changes nothing.
#pragma once

#include "platform/win/types.h"

class CEvent;
class CKorvantaDoc;
class CSeq;

class ISelectFilter {
 public:
  virtual ~ISelectFilter() = default;
  // Whether the event passes; the beat and tick tests use the meter map of `seq`.
  virtual BOOL Matches(const CEvent* event, CSeq* seq) = 0;
  // The filter's sheet titled `title`; TRUE on OK, the filter then as the user left it.
  virtual BOOL Edit(CKorvantaDoc* doc, CSeq* seq, LPCSTR title) = 0;
};

void SetSelectFilter(ISelectFilter* filter);
// Null while none is installed.
ISelectFilter* GetSelectFilter();
