// Resources of the transport bar, the tool bars and the chooser: dialog templates, tool bar
// layouts with their button pictures, and texts. Registered once, on first use.
#pragma once

#include "platform/win/types.h"

class CWnd;

namespace kv::bars {

// Transport window (dialog template 475).
constexpr UINT kTransportTemplate = 475;
constexpr UINT kIdNowMBT = 1502;
constexpr UINT kIdNowHMSF = 1503;
constexpr UINT kIdNowSlider = 1504;
constexpr UINT kIdMeterKey = 1505;
constexpr UINT kCmdRecord = 32796;
constexpr UINT kCmdPlay = 32797;
constexpr UINT kCmdRewind = 32798;
constexpr UINT kCmdStop = 32799;
constexpr UINT kCmdReset = 32822;
constexpr UINT kCmdInsertMeterKey = 32894;
constexpr UINT kCmdGoToTime = 32905;
constexpr UINT kCmdGoToEnd = 32909;
constexpr UINT kCmdRecordAutomation = 33549;
constexpr UINT kCmdAudioEngine = 33614;

// Tool bar resources: the main frame's own bars, then the bars with live fields.
constexpr UINT kToolBarStandard = 156;
constexpr UINT kToolBarTransport = 161;
constexpr UINT kToolBarViews = 194;
constexpr UINT kToolBarPlayStatus = 603;
constexpr UINT kToolBarLoop = 390;
constexpr UINT kToolBarMarkers = 356;
constexpr UINT kToolBarMetronome = 553;
constexpr UINT kToolBarNow = 395;
constexpr UINT kToolBarRecord = 364;
constexpr UINT kToolBarSelect = 392;
constexpr UINT kToolBarTempo = 360;
constexpr UINT kToolBarConsole = 367;
constexpr UINT kToolBarMixerConsole = 604;
constexpr UINT kConsoleButtonsBitmap = 842;

// Strings.
constexpr UINT kIdsTransport = 16445;
constexpr UINT kIdsMeterKeyTip = 16479;
constexpr UINT kIdsNowMBTTip = 33046;
constexpr UINT kIdsNowHMSFTip = 33047;
constexpr UINT kIdsNowTip = 33048;
constexpr UINT kIdsLoopFrom = 16471;
constexpr UINT kIdsLoopThru = 16472;
constexpr UINT kIdsCurrentMarker = 16473;
constexpr UINT kIdsGroovePitch = 18340;
constexpr UINT kIdsCountIn = 16951;
constexpr UINT kIdsPunchIn = 16474;
constexpr UINT kIdsPunchOut = 16475;
constexpr UINT kIdsRecordMode = 16873;
constexpr UINT kIdsSelectFrom = 16476;
constexpr UINT kIdsSelectThru = 16477;
constexpr UINT kIdsTempo = 16478;
constexpr UINT kIdsOverdub = 17233;
constexpr UINT kIdsReplace = 17231;
constexpr UINT kIdsAutoPunch = 17341;
constexpr UINT kIdsValueLabel = 16948;
constexpr UINT kIdsValueTip = 17276;

// Tool bar chooser (dialog template 572).
constexpr UINT kChooserTemplate = 572;

void RegisterBarResources();

// The note views' track step menu (615): "&Vorhergehende Spur(en) zeigen" 33314 and "&Nächste
// Spur(en) zeigen" 33315, opened from their tool bars' track button.
constexpr UINT kTrackStepMenu = 615;
void RegisterTrackStepMenu();
// The menu under a tool bar's button (the button rectangle in bar coordinates), its commands to
// the owner.
void ShowTrackStepMenu(CWnd* bar, const RECT& button, CWnd* owner);

}  // namespace kv::bars
