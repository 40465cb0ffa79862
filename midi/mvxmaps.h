// The tempo, meter and key-signature answers that host contexts and private documents give
// plug-ins, over a sequence's maps. A null sequence (a detached context, an inert document)
// answers E_FAIL, and 0 where the answer is a value.
#pragma once

#include "platform/win/types.h"

class CSeq;

namespace kv::midi::mvxmaps {

LONG TicksToMillis(CSeq* seq, LONG ticks);
LONG MillisToTicks(CSeq* seq, LONG milliseconds);
LONG FindTempoIndex(CSeq* seq, LONG ticks);
LONG GetTempoCount(CSeq* seq);
HRESULT GetTempoEntry(CSeq* seq, LONG index, LONG* ticks, LONG* tempo);

HRESULT TicksToMBT(CSeq* seq, LONG ticks, LONG* measure, LONG* beat, LONG* tick);
LONG MBTToTicks(CSeq* seq, LONG measure, LONG beat, LONG tick);
LONG FindMeterIndex(CSeq* seq, LONG ticks);
LONG GetMeterCount(CSeq* seq);
// checkUnit: a stored beat unit outside 0..5 answers E_FAIL.
HRESULT GetMeterEntry(CSeq* seq, LONG index, LONG* ticks, LONG* beats, LONG* unit, bool checkUnit);
HRESULT GetKeySigEntry(CSeq* seq, LONG index, LONG* ticks, LONG* key);

}  // namespace kv::midi::mvxmaps
