#include "app/bars/barres.h"

#include "app/bars/barglyphs.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/commandids.h"
#include "app/properties/gendialog.h"
#include "base/strres.h"
#include "platform/ui/bars.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "platform/ui/resource.h"

namespace kv::bars {

void RegisterBitmap(UINT id, const std::vector<Glyph>& glyphs) {
  kv::ui::RegisterBitmapResource(nullptr, id, PackGlyphStrip(glyphs));
}

// Tool bar data and its strip: one glyph per command, separators (0) take none.
void RegisterToolBar(UINT id, const std::vector<UINT>& commands, const std::vector<Glyph>& glyphs) {
  std::vector<std::uint8_t> data;
  auto word = [&](unsigned v) {
    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
    data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  word(1);
  word(kGlyphWidth);
  word(kGlyphHeight);
  word(static_cast<unsigned>(commands.size()));
  for (UINT c : commands) word(c);
  kv::ui::RegisterToolBarResource(nullptr, id, std::move(data));
  RegisterBitmap(id, glyphs);
}

namespace {

void RegisterStrings() {
  static const StringTableEntry kStrings[] = {
      {kIdsTransport, "Transport"},
      {kIdsMeterKeyTip, "Takt/Tonart einfügen\nTakt/Tonart"},
      {kIdsNowMBTTip, "Jetzt-Zeit in Takt:Schlag:Tick\nJetzt (Takt:Schlag:Tick)"},
      {kIdsNowHMSFTip, "Jetzt-Zeit in Stunde:Minute:Sekunde:Frame\nJetzt (Stunde:Minute:Sekunde:Frame)"},
      {kIdsNowTip, "Jetzt-Zeit verschieben\nJetzt"},
      {kCmdRewind, "Zum Anfang zurückspulen\nZurückspulen [W]"},
      {kCmdStop, "Wiedergabe oder Aufnahme anhalten\nStop [Leertaste]"},
      {kCmdPlay, "Wiedergabe starten\nWiedergabe [Leertaste]"},
      {kCmdGoToEnd, "Zum Ende des Projekts gehen\nGehe zu Ende"},
      {kCmdRecord, "Aufnahme starten\nAufnahme [R]"},
      {kCmdRecordAutomation, "Automationsdaten aufnehmen\nAutomationsdaten aufnehmen"},
      {kCmdAudioEngine, "Audio-Engine starten oder stoppen\nAudio-Engine starten/stoppen"},
      {kCmdReset, "Stop und hängende Note ausschalten\nRücksetzen"},
      {kIdsLoopFrom, "Anfang der Schleife\nSchleife Von"},
      {kIdsLoopThru, "Ende der Schleife\nSchleife Bis"},
      {kIdsCurrentMarker, "Aktuelle Markierung\nAktuelle Markierung"},
      {kIdsGroovePitch, "Vorgabetonhöhe der Groove-Clips\nGroove-Clip-Vorgabetonhöhe"},
      {kIdsCountIn, "Einzählen vor der Aufnahme\nEinzählen"},
      {kIdsPunchIn, "Punch-In-Zeit\nPunch-In-Zeit"},
      {kIdsPunchOut, "Punch-Out-Zeit\nPunch-Out-Zeit"},
      {kIdsRecordMode, "Aufnahmemodus\nAufnahmemodus"},
      {kIdsSelectFrom, "Anfang der Auswahl\nVon"},
      {kIdsSelectThru, "Ende der Auswahl\nBis"},
      {kIdsTempo, "Tempo an der Jetzt-Zeit\nTempo"},
      {kIdsOverdub, "Overdub"},
      {kIdsReplace, "Ersetzen"},
      {kIdsAutoPunch, "Auto-Punch"},
      {kIdsValueLabel, "Wert:"},
      {kIdsValueTip, "Wert des aktiven Elements\nWert des aktiven Elements"},
      {26761, "dB"},
      {26762, "-INF"},
  };
  kv::RegisterStringTable(nullptr, kStrings);
}

void RegisterTransportTemplate() {
  RegisterDialogTemplateOnce(
      kTransportTemplate, "", 273, 36,
      {MakeDialogItem(kIdNowMBT, "EDIT", "", ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER, 4, 4, 56, 12),
       MakeDialogItem(kIdNowHMSF, "EDIT", "", ES_RIGHT | WS_BORDER, 4, 20, 56, 12),
       MakeDialogItem(kIdNowSlider, TRACKBAR_CLASS, "", TBS_NOTICKS | TBS_HORZ, 64, 4, 164, 12),
       MakeDialogItem(kCmdRewind, "BUTTON", "", BS_PUSHBUTTON, 64, 20, 16, 12),
       MakeDialogItem(kCmdStop, "BUTTON", "", BS_PUSHBUTTON, 80, 20, 24, 12),
       MakeDialogItem(kCmdPlay, "BUTTON", "", BS_PUSHBUTTON, 104, 20, 28, 12),
       MakeDialogItem(kCmdGoToEnd, "BUTTON", "", BS_PUSHBUTTON, 132, 20, 16, 12),
       MakeDialogItem(kCmdRecord, "BUTTON", "", BS_PUSHBUTTON, 152, 20, 20, 12),
       MakeDialogItem(kCmdRecordAutomation, "BUTTON", "", BS_PUSHBUTTON, 172, 20, 20, 12),
       MakeDialogItem(kCmdAudioEngine, "BUTTON", "", BS_PUSHBUTTON, 196, 20, 16, 12),
       MakeDialogItem(kCmdReset, "BUTTON", "", BS_PUSHBUTTON, 212, 20, 16, 12),
       MakeDialogItem(kIdMeterKey, "BUTTON", "", BS_OWNERDRAW, 232, 4, 36, 28)});
}

void RegisterChooserTemplate() {
  const DWORD box = BS_AUTOCHECKBOX | WS_TABSTOP;
  auto left = [&](UINT id, const char* text, int row) { return MakeDialogItem(id, "BUTTON", text, box, 8, 8 + 11 * row, 76, 10); };
  auto right = [&](UINT id, const char* text, int row) { return MakeDialogItem(id, "BUTTON", text, box, 87, 8 + 11 * row, 76, 10); };
  RegisterDialogTemplateOnce(
      kChooserTemplate, "Symbolleisten", 212, 106,
      {left(1780, "&Standard", 0), left(1781, "S&chleife", 1), left(1782, "&Markierungen", 2), left(1783, "Metr&onom", 3),
       left(1784, "&Position", 4), left(1785, "&Aufnehmen", 5), left(1040, "Wiederga&bestatus", 6),
       right(1786, "Aus&wählen", 0), right(1787, "S&ync", 1), right(1788, "T&empo", 2), right(1789, "&Transport", 3),
       right(1790, "Transport (&groß)", 4), right(1791, "A&nsichten", 5), right(1989, "A&utomation", 6),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "", SS_ETCHEDHORZ, 8, 87, 156, 1),
       MakeDialogItem(1815, "BUTTON", "&Flache Darstellung", box, 8, 89, 120, 10),
       MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 157, 7, 47, 14)});
}

void RegisterPictures() {
  // The transport window's buttons.
  RegisterBitmap(490, {CommandGlyph(kCmdRewind)});
  RegisterBitmap(487, {CommandGlyph(kCmdStop)});
  RegisterBitmap(443, {CommandGlyph(kCmdPlay)});
  RegisterBitmap(491, {CommandGlyph(kCmdGoToEnd)});
  RegisterBitmap(486, {CommandGlyph(kCmdRecord)});
  RegisterBitmap(845, {CommandGlyph(kCmdRecordAutomation)});
  RegisterBitmap(848, {CommandGlyph(kCmdAudioEngine)});
  RegisterBitmap(496, {CommandGlyph(kCmdReset)});

  // Every bar's buttons take their commands' pictures: a command looks the same on each bar.
  auto commandBar = [](UINT id, const std::vector<UINT>& commands) { RegisterToolBar(id, commands, CommandGlyphs(commands)); };
  commandBar(kToolBarLoop, {32953, 33022, 0, 32900});
  commandBar(kToolBarMarkers, {32823, 32824, 32895, ID_VIEW_MARKERS});
  commandBar(kToolBarMetronome, {33151, 33152, 0, 33137, 33138, 33139, 0, 33147, 33148, 0, 33149});
  commandBar(kToolBarNow, {32906, 32907});
  commandBar(kToolBarRecord, {32976, 0, 32899, 32901});
  commandBar(kToolBarSelect, {32848, 32849});
  commandBar(kToolBarTempo, {32893, 0, 32774, 32775, 32776});
  commandBar(kToolBarStandard, {57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57643, 57644, 0, 57607});
  commandBar(kToolBarTransport, {kCmdRewind, kCmdStop, kCmdPlay, kCmdGoToEnd, 0, kCmdRecord, kCmdRecordAutomation, 0,
                                 kCmdReset, kCmdAudioEngine});
  commandBar(kToolBarViews, {ID_VIEW_EVENTLIST, ID_VIEW_PIANOROLL, ID_VIEW_STAFF, ID_VIEW_LYRICS, ID_VIEW_MARKERS,
                             ID_VIEW_METERKEY, ID_VIEW_CONSOLE, ID_VIEW_PLAYLIST, ID_VIEW_PANEL, ID_VIEW_TEMPO,
                             ID_VIEW_SYSX, ID_VIEW_LOOPCONSTR, ID_VIEW_LOOPEXPLORER, ID_VIEW_VIDEO});
  commandBar(kToolBarPlayStatus, {33282, 33283, 33284});
  const std::vector<UINT> console{32981, 0, 33050, 32990, 33513, 32989, 0, 33657};
  commandBar(kToolBarConsole, console);
  RegisterBitmap(kConsoleButtonsBitmap, CommandGlyphs(console));
  commandBar(kToolBarMixerConsole, {32981, 0, 32990, 32989, 0, 33277, 0, 33317, 33413, 0, 33346, 33347});
}

}  // namespace

void RegisterBarResources() {
  // Each kind is registered again when missing: tests reset the resource tables. The program's
  // own table names the bar "Transport" too, so a string only the bars have tells.
  if (!kv::ui::FindString(nullptr, kIdsNowMBTTip)) RegisterStrings();
  if (kv::ui::FindToolBarResource(nullptr, kToolBarConsole) == nullptr) RegisterPictures();
  RegisterTransportTemplate();
  RegisterChooserTemplate();
}

void RegisterTrackStepMenu() {
  using kv::ui::MenuTemplateItem;
  if (kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(kTrackStepMenu)) != nullptr) return;
  kv::ui::RegisterMenuTemplate(nullptr, kTrackStepMenu,
                               {MenuTemplateItem{"Spuren",
                                                 0,
                                                 0,
                                                 {MenuTemplateItem{"&Vorhergehende Spur(en) zeigen", 33314, 0, {}},
                                                  MenuTemplateItem{"&Nächste Spur(en) zeigen", 33315, 0, {}}}}});
}

void ShowTrackStepMenu(CWnd* bar, const RECT& button, CWnd* owner) {
  RegisterTrackStepMenu();
  CMenu menu;
  if (bar == nullptr || !menu.LoadMenu(kTrackStepMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  RECT screen = button;
  bar->ClientToScreen(&screen);
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.left, screen.bottom, owner);
}

}  // namespace kv::bars
