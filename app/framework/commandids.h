// The command ids that more than one folder names, and the table of the id ranges in use.
//
// Stored layouts, key bindings and the bars' button lists keep command ids, so an id is never
// renumbered. There are two kinds of range:
// - command ranges: ids routed through the frame, the views and the document's command map
//   (edit/commands/doccommands.cpp). No two of them share an id.
// - popup ranges: ids that a context menu hands back only to the window that opened it (the
//   console strips' menus, decoded in the strip's own OnCommand). They may reuse numbers of the
//   command ranges, as no command is routed to that window; one window's menus never share an id.
// A new single command takes kNextFreeCommandId, and kNextFreeCommandId moves up by one. A new
// block of ids gets a row in one of the two tables. tests/commandids_test.cpp fails when two
// ranges or two ids overlap.
#pragma once

#include "platform/win/types.h"

struct CommandIdRange {
  UINT first;
  UINT last;
  // Who hands out the ids, and where they are used.
  const char* owner;
};

// Command ranges, lowest first.
inline constexpr CommandIdRange kSingleCommandIds{32768, 33999, "single commands: menus, bars, keys"};
inline constexpr CommandIdRange kStripMenuCommandIds{
    40000, 40082, "meter and strip context menus (app/controls/meterctrl.h, views/trackview/strips, views/console)"};
inline constexpr CommandIdRange kEnvelopeReassignIds{54784, 55295, "envelope reassign menu (app/selection/envelopemanager.h)"};
inline constexpr CommandIdRange kEnvelopeMenuIds{55296, 55807, "envelope menus (app/selection/envelopemanager.h)"};
inline constexpr CommandIdRange kParamArmIds{55808, 56063, "an effect's parameter arm menu (views/trackview/controls/tvfxchain.h)"};
inline constexpr CommandIdRange kToolIds{56065, 56319, "Tools menu entries (edit/tools/exttool.h)"};
inline constexpr CommandIdRange kSynthPlugInIds{56320, 56575, "soft synths (edit/plugins/pluginmanager.h)"};
inline constexpr CommandIdRange kMidiPlugInIds{56576, 56831, "MIDI effects (edit/plugins/pluginmanager.h)"};
inline constexpr CommandIdRange kAudioPlugInIds{56832, 57087, "audio effects (edit/plugins/pluginmanager.h)"};
inline constexpr CommandIdRange kHardwareMixerIds{57088, 57343, "hardware mixers in the View menu (app/shell/coolmenu.h)"};
inline constexpr CommandIdRange kFrameworkCommandIds{57344, 61439, "the framework's own commands and bars (platform/ui)"};

inline constexpr CommandIdRange kCommandRanges[] = {
    kSingleCommandIds, kStripMenuCommandIds, kEnvelopeReassignIds, kEnvelopeMenuIds, kParamArmIds, kToolIds,
    kSynthPlugInIds,   kMidiPlugInIds,       kAudioPlugInIds,      kHardwareMixerIds, kFrameworkCommandIds,
};

// Every single command below this one may be taken; the ones above it, up to the end of
// kSingleCommandIds, are free.
inline constexpr UINT kNextFreeCommandId = 33750;

// Popup ranges. The owner names the window; ranges of one owner never overlap.
inline constexpr const char* kChannelStripMenus = "hardware channel strip (views/console/strips/channelstrip.h)";
inline constexpr const char* kMidiStripMenus = "console MIDI strip (views/console/strips/midistrip.h)";
inline constexpr const char* kAudioStripMenus = "console audio strip (views/console/strips/audiostrip.h)";
inline constexpr const char* kBusStripMenus = "console main and aux strips (views/console/strips/mainstrip.h, auxstrips.h)";
inline constexpr CommandIdRange kChannelInputMenuIds{33000, 33511, kChannelStripMenus};
inline constexpr CommandIdRange kChannelSendMenuIds{33513, 34024, kChannelStripMenus};
inline constexpr CommandIdRange kMidiPortMenuIds{32868, 32884, kMidiStripMenus};
inline constexpr CommandIdRange kMidiChannelMenuIds{32885, 32901, kMidiStripMenus};
inline constexpr CommandIdRange kMidiBankMenuIds{32902, 49285, kMidiStripMenus};
inline constexpr CommandIdRange kMidiPatchMenuIds{49286, 49798, kMidiStripMenus};
inline constexpr CommandIdRange kMidiInputMenuIds{49799, 51850, kMidiStripMenus};
inline constexpr CommandIdRange kAudioInputMenuIds{49799, 50824, kAudioStripMenus};
inline constexpr CommandIdRange kAudioOutputMenuIds{51851, 52875, kAudioStripMenus};
inline constexpr CommandIdRange kBusOutputMenuIds{51851, 52875, kBusStripMenus};

inline constexpr CommandIdRange kPopupRanges[] = {
    kChannelInputMenuIds, kChannelSendMenuIds, kMidiPortMenuIds,   kMidiChannelMenuIds, kMidiBankMenuIds,
    kMidiPatchMenuIds,    kMidiInputMenuIds,   kAudioInputMenuIds, kAudioOutputMenuIds, kBusOutputMenuIds,
};

// The View commands: the menu item (app/zarvost/korvantaapp.cpp), the factory's key
// (views/factories/viewfactories.cpp), the command map's entry (edit/commands/doccommands.cpp)
// and the view itself take the id from here.
inline constexpr UINT ID_VIEW_EVENTLIST = 32801;
inline constexpr UINT ID_VIEW_PIANOROLL = 32803;
inline constexpr UINT ID_VIEW_CONSOLE = 32809;
inline constexpr UINT ID_VIEW_MARKERS = 32826;
inline constexpr UINT ID_FILE_INFO = 32842;
inline constexpr UINT ID_VIEW_STAFF = 32875;
inline constexpr UINT ID_VIEW_LYRICS = 32876;
inline constexpr UINT ID_VIEW_PANEL = 32877;
inline constexpr UINT ID_VIEW_QUADEXCONSOLE = 32880;
inline constexpr UINT ID_VIEW_TEMPO = 32882;
inline constexpr UINT ID_VIEW_METERKEY = 32883;
inline constexpr UINT ID_VIEW_PLAYLIST = 32884;
inline constexpr UINT ID_VIEW_SYSX = 32885;
inline constexpr UINT ID_VIEW_BIGTIME = 32886;
// The effects open their windows themselves; the id lets a project's saved ones reopen.
inline constexpr UINT ID_VIEW_EFFECTPROPS = 32890;
inline constexpr UINT ID_VIEW_VIDEO = 32904;
inline constexpr UINT ID_VIEW_TRACKVIEW = 33428;
// Shows or hides the main window's workspace bar, which hosts the loop explorer.
inline constexpr UINT ID_VIEW_LOOPEXPLORER = 33432;
inline constexpr UINT ID_VIEW_LOOPCONSTR = 33434;

inline constexpr UINT kViewCommandIds[] = {
    ID_VIEW_EVENTLIST, ID_VIEW_PIANOROLL,   ID_VIEW_CONSOLE, ID_VIEW_MARKERS,  ID_FILE_INFO,
    ID_VIEW_STAFF,     ID_VIEW_LYRICS,      ID_VIEW_PANEL,   ID_VIEW_QUADEXCONSOLE, ID_VIEW_TEMPO,
    ID_VIEW_METERKEY,  ID_VIEW_PLAYLIST,    ID_VIEW_SYSX,    ID_VIEW_BIGTIME,  ID_VIEW_EFFECTPROPS,
    ID_VIEW_VIDEO,     ID_VIEW_TRACKVIEW,   ID_VIEW_LOOPEXPLORER, ID_VIEW_LOOPCONSTR,
};
