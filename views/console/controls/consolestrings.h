// The texts of the console's effects bins and bus strips (registered once, on first use).
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

namespace kv::console {
constexpr UINT kIdsBinEmptyTip = 17329;
constexpr UINT kIdsTooManyAudioFx = 17334;
constexpr UINT kIdsTooManyMidiFx = 18097;
constexpr UINT kIdsBinDelete = 17362;
constexpr UINT kIdsInsertFailed = 18360;
constexpr UINT kIdsMainMeter = 17292;
constexpr UINT kIdsPeakLeft = 17290;
constexpr UINT kIdsPeakRight = 17291;
constexpr UINT kIdsOutputTo = 17306;
constexpr UINT kIdsNoOutput = 17317;
constexpr UINT kIdsMainBalance = 17434;
constexpr UINT kIdsMainVolume = 17289;
constexpr UINT kIdsAuxSendLevel = 17322;
constexpr UINT kIdsAuxReturnLevel = 17324;
constexpr UINT kIdsAuxSendPan = 17326;
constexpr UINT kIdsAuxReturnBalance = 17325;
constexpr UINT kIdsAuxSendVolumeParam = 18195;
constexpr UINT kIdsAuxSendPanParam = 18196;
constexpr UINT kIdsAuxReturnVolumeParam = 18193;
constexpr UINT kIdsAuxReturnPanParam = 18194;
// The text of a string of this table (registering the table first).
CString ConsoleString(UINT id);
}  // namespace kv::console
