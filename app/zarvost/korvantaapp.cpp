#include "app/zarvost/korvantaapp.h"
#include "app/framework/commandids.h"
#include "app/undo/command.h"

#include "edit/commands/docautomation.h"
#include "edit/commands/doccommands.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/activeseq.h"
#include "app/shell/hwswitch.h"
#include "app/transport/transportcmds.h"

#include <array>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "edit/audio/audioformathost.h"
#include "edit/filter/selectfilter.h"
#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "edit/tools/waveopen.h"
#include "app/framework/colormenu.h"
#include "app/framework/userpath.h"
#include "app/ruler/markerdlg.h"
#include "app/shell/appcommands.h"
#include "app/shell/coolmenu.h"
#include "app/shell/shellservices.h"
#include "app/shell/transportflags.h"
#include "app/views/appviews.h"
#include "app/views/filedlgs.h"
#include "app/views/keybindings.h"
#include "app/views/layoutsdlg.h"
#include "app/views/quickstartdlg.h"
#include "app/views/tipdlg.h"
#include "edit/audio/audioexport.h"
#include "edit/kal/kal.h"
#include "edit/kal/kaldocs.h"
#include "edit/kal/kalfiles.h"
#include "edit/kal/kalrun.h"
#include "edit/kal/kalview.h"
#include "app/shell/splash.h"
#include "settings/chords/chordlibrary.h"
#include "settings/cleandisk/cleandisk.h"
#include "app/views/shellwnds.h"
#include "edit/audio/audadvise.h"
#include "edit/plugins/pluginmanager.h"
#include "edit/clipboard/clipdlgs.h"
#include "views/clips/clipedits.h"
#include "views/console/quadex/quadexview.h"
#include "views/factories/viewfactories.h"
#include "app/zarvost/mainframe.h"
#include "audio/base/audapi.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "platform/com/runtime.h"
#include "projfile/install.h"
#include "platform/com/taskmem.h"
#include "audio/base/dxconfig.h"
#include "audio/base/midihost.h"
#include "audio/ui/waveprofdlg.h"
#include "base/regkey.h"
#include "base/strres.h"
#include "base/ui/uiservices.h"
#include "base/threadmsg.h"
#include "midi/deferrednotify.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/power.h"
#include "midi/InstrMgr/ui/instrmgrhostapp.h"
#include "midi/mididevices.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "midi/transport.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/menuapi.h"
#include "platform/media/mediaapi.h"
#include "platform/media/plugin/plugin.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "platform/ui/dlgapi.h"
#include "platform/win/msgqueue.h"
#include "platform/win/termination.h"
#include "platform/win/thread.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "settings/migration/migration.h"
#include "settings/options/midiportsdlg.h"
#include "settings/options/projectoptions.h"
#include "settings/projinfo/projinfo.h"
#include "settings/export/realaudio.h"
#include "settings/export/wmaexport.h"
#include "settings/soundfonts/soundfonts.h"
#include "settings/soundfonts/soundfontsdlg.h"
#include "settings/u8/ezrwizard.h"
#include "settings/u8/u8control.h"
#include "app/shell/prunemenu.h"
#include "views/auxviews/meterkey/meterkeydlg.h"
#include "views/auxviews/playlist/playlistview.h"
#include "views/auxviews/sysx/sysxsend.h"
#include "views/auxviews/tempo/tempoedit.h"
#include "views/auxviews/video/videoexport.h"
#include "views/auxviews/video/videoimport.h"

namespace {
// The plug-in managers in the order they start and end: audio, MIDI, synth.
std::array<CPlugInManager*, 3> PlugInManagers() {
  return {CAudioPlugInManager::GetInstance(), CMidiPlugInManager::GetInstance(), CSynthPlugInManager::GetInstance()};
}
}  // namespace

namespace kv::zarvost {

namespace {

constexpr const char* kMachineKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";

bool IsKnownCore(int core) { return core == 16 || core == 32 || core == 2000 || core == 0; }

}  // namespace

std::string MainWindowClassName() { return "ZARVO Start 1.0"; }

int SelectCoreSetting() {
  CRegKeyBase key(kMachineKey, TRUE, HKEY_LOCAL_MACHINE);
  int core = static_cast<int>(key.GetDword("Core", 0));
  // This system is of the NT family: an unknown core becomes the 32-bit one.
  if (!IsKnownCore(core)) core = 32;
  key.SetDword("Core", static_cast<DWORD>(core));
  return core;
}

EngineOpenOutcome ClassifyEngineOpen(int result) {
  switch (result) {
    case 0: return {0, false};
    case 1: return {17140, true};
    case 2: return {17141, false};
    case 3: return {17142, false};
    case 4: return {17143, false};
    case 5: return {17144, false};
    default: return {17145, true};
  }
}

bool IdleMessageGate::Accept(UINT message, DWORD tickNow) {
  if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE) return false;
  if (message == WM_TIMER) {
    if (tickNow - lastTimer_ < 500) return false;
    lastTimer_ = tickNow;
  }
  return true;
}

BOOL HandleAppHotKey(const MSG& msg, HWND mainWnd, bool ctrlDown, bool shiftDown, const std::function<bool()>& patchCacheDue) {
  if (msg.message != WM_KEYDOWN || !ctrlDown || shiftDown) return FALSE;
  if (msg.wParam == 'K') {
    ::PostMessageA(mainWnd, WM_COMMAND, CKorvantaApp::kCmdOnScreenKeyboard, 0);
    return TRUE;
  }
  if (msg.wParam == 'U' && patchCacheDue && patchCacheDue()) {
    ::PostMessageA(mainWnd, WM_COMMAND, CKorvantaApp::kCmdRefreshPatchCache, 0);
    return TRUE;
  }
  return FALSE;
}

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// The filters shipped with the program register themselves as an installation would, so that
// the engine finds them by class id and media graphs their decoders: beside the program or in
// the library folder beside it.
void RegisterShippedFilters() {
  for (const char* file : {"libkvtimestretch.so", "libkvmediaserver.so"}) {
    for (const std::string& path : {ProgramFolder() + "/" + file, ProgramFolder() + "/../lib/" + file}) {
      if (::access(path.c_str(), R_OK) != 0) continue;
      void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) continue;
      if (auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"))) reg();
      ::dlclose(module);
      break;
    }
  }
}

std::vector<std::string> OpenCoreOutputsWhenNoneNamed() {
  std::vector<std::string> opened;
  if (GetMidiOutDeviceCount() > 0) return opened;
  const char* section = "MIDI Output Devices";
  // A saved choice of no port at all is -1.
  const int max = static_cast<int>(::GetPrivateProfileIntA(section, "MaxOutPort", 15, kSeqIniName));
  for (int key = 0; key <= max; ++key) {
    char name[32] = {};
    ::GetPrivateProfileStringA(section, std::to_string(key).c_str(), "", name, sizeof name, kSeqIniName);
    if (name[0] != '\0') return opened;
  }
  KVList<CMidiOutDev*>* devices = GetMidiOutDevList();
  for (int i = 0; devices != nullptr && i < devices->GetCount() && static_cast<int>(opened.size()) <= max; ++i) {
    const std::string name = devices->GetAt(i)->GetName();
    if (AddMidiOutPort(name.c_str())) opened.push_back(name);
  }
  return opened;
}

void RegisterProgramResources() {
  static bool done = false;
  if (done) return;
  done = true;
  static const StringTableEntry kStrings[] = {
      {891, "Initialisierung von OLE fehlgeschlagen. Stellen Sie sicher, daß die OLE-Bibliotheken in der richtigen Version vorliegen."},
      {16443, "Standard"},
      {16444, "Ansicht"},
      {16445, "Transport"},
      {16447, "Auswahl"},
      {16448, "Markierungen"},
      {16449, "Schleife / Auto-Shuttle"},
      {16450, "Aufnahme"},
      {16451, "Tempo"},
      {16452, "Position"},
      {16582, "Freier Speicher: %dMB (%d%%)"},
      {16546, "Die Musiksymbolschriftart für die Partituransicht kann nicht hinzugefügt werden."},
      {16835, "Kann das Tastora (TASTORA.EXE) nicht finden oder starten."},
      {16952, "Metronom"},
      {17076, "SMPTE/MTC-Zeitcode wurde erkannt!\n\nZeitgeber auf SMPTE/MTC umschalten und die Wiedergabe starten?"},
      {17108, "ZARVO Start wurde nicht richtig installiert. Bitte installieren Sie es erneut von der Original-CD."},
      {17109, "Kann das Tastora (TASTORA32.EXE) nicht finden oder nicht starten."},
      {17129, "https://www.korvanta.example/"},
      {17140, "Der Sequenzer-Kern ist bereits geöffnet"},
      {17141, "Die DLL mit den Audio-Erweiterungen wurde nicht gefunden."},
      {17142, "Ungültige DLL der Audio-Erweiterungen."},
      {17143, "Der Audio-Kern hat nicht genügend Speicher."},
      {17144, "Das Audio-Gerät konnte nicht initialisiert werden."},
      {17145, "Unbekannter Fehler in der Sequenzer-DLL."},
      {17181, "MASTER.INS kann nicht geöffnet werden. Es sind keine Instrumentendefinitionen verfügbar."},
      {17215, "Drücken Sie ESCAPE, um abzubrechen... %s"},
      {17376, "Schleifen-Explorer"},
      {17399, "&Datei"},
      {17413, "https://www.korvanta.example/support/"},
      {17414, "https://www.korvanta.example/updates/"},
      {17415, "https://www.korvanta.example/forum/"},
      {17416, "https://www.korvanta.example/tips/"},
      {17417, "https://www.korvanta.example/registration/"},
      {17418, "https://www.korvanta.example/products/"},
      {17455, "%d Fehler sind während der aktuellen Sitzung aufgetreten.\nDiese wurden in der Datei %s protokolliert."},
      {18060, "Wiedergabestatus"},
      {18245, "CPU: %02d%%"},
      {18246, "CPU: Warnung"},
      {18247, "Disk: %02d%%"},
      {18248, "Disk: Warnung"},
      {18249, "DROPOUT"},
      {18250, "MUTE"},
      {18251, "SOLO"},
      {18252, "ARM"},
      {18319, "AUTO"},
      {18336, "Audio angehalten"},
      {18337, "Audio läuft"},
      {33490, "CPU- und Disk-Anzeige"},
      {32834, "Automations-Skripte testen"},
      {ID_VIEW_CONSOLE, "Die Konsole-Ansicht öffnen\nKonsole-Ansicht [Alt+3]"},
      {ID_VIEW_PLAYLIST, "Die Wiedergabelistenansicht öffnen\nWiedergabelistenansicht"},
      {33416, "Führt Sie durch die Schritte für die Aufnahme einer Gitarre/eines Instruments.\nAufnahme-Assistent Gitarre/Instrument"},
      {33417, "Führt Sie durch die Schritte für die Aufnahme eines Mikrofons.\nAufnahme-Assistent Mikrofon"},
      {33418, "Führt Sie durch die Schritte zum Abmischen von Spuren.\nAbmisch-Assistent"},
      {33419, "Führt Sie durch die ersten Schritte.\nAssistent."},
      {33420, "Das Bedienfeld für Roland U-8 öffnen\nRoland U-8"},
      {33421, "Das Fenster für den Roland U-8 Hardware Mixer öffnen\nU-8 Hardware Mixer"},
      {33422, "Das Effekt-Fenster für Roland U-8 öffnen\nEffekte"},
      {16408, "Neue Spur kann nicht zugeordnet werden"},
      {ID_VIEW_VIDEO, "Die Video-Ansicht öffnen.\nVideo-Ansicht [Alt+6]"},
      // The buttons of the frame's bars: what the status line says, then the tip with the key.
      {57600, "Ein neues Projekt anlegen\nNeu [Strg+N]"},
      {57601, "Ein Projekt oder eine MIDI-Datei öffnen\nÖffnen [Strg+O]"},
      {57603, "Das aktive Projekt speichern\nSpeichern [Strg+S]"},
      {57635, "Die Auswahl ausschneiden und in die Zwischenablage legen\nAusschneiden [Strg+X]"},
      {57634, "Die Auswahl in die Zwischenablage kopieren\nKopieren [Strg+C]"},
      {57637, "Den Inhalt der Zwischenablage einfügen\nEinfügen [Strg+V]"},
      {57643, "Den letzten Schritt rückgängig machen\nRückgängig [Strg+Z]"},
      {57644, "Den rückgängig gemachten Schritt wiederholen\nWiederholen [Strg+A]"},
      {57607, "Die aktive Ansicht drucken\nDrucken"},
      {ID_VIEW_EVENTLIST, "Die Event-Liste öffnen\nEvent-Liste"},
      {ID_VIEW_PIANOROLL, "Die Piano-Roll-Ansicht öffnen\nPiano Roll"},
      {ID_VIEW_STAFF, "Die Partituransicht öffnen\nPartitur"},
      {ID_VIEW_LYRICS, "Die Gesangstextansicht öffnen\nGesangstext"},
      {ID_VIEW_METERKEY, "Die Takt/Tonart-Ansicht öffnen\nTakt/Tonart"},
      {ID_VIEW_PANEL, "Das Consolux-Bedienfeld öffnen\nConsolux"},
      {ID_VIEW_TEMPO, "Die Tempo-Ansicht öffnen\nTempo [Alt+9]"},
      {ID_VIEW_SYSX, "Die Sysex-Ansicht öffnen\nSysex"},
      {ID_VIEW_LOOPCONSTR, "Den Schleifen-Manager öffnen\nSchleifen-Manager"},
      {ID_VIEW_LOOPEXPLORER, "Den Schleifen-Explorer zeigen oder ausblenden\nSchleifen-Explorer"},
      {33282, "Alle Spuren stumm schalten oder wieder hörbar machen\nAlle stumm"},
      {33283, "Alle Spuren solo schalten oder das Solo aufheben\nAlle solo"},
      {33284, "Alle Spuren für die Aufnahme bereit machen oder freigeben\nAlle bereit für Aufnahme"},
      {32826, "Die Markierungsansicht öffnen\nMarkierungen"},
      {32906, "Die Jetzt-Zeit an den Anfang der Auswahl setzen\nGehe zu Von"},
      {32907, "Die Jetzt-Zeit an das Ende der Auswahl setzen\nGehe zu Bis"},
      {32823, "Zur vorhergehenden Markierung gehen\nVorhergehende Markierung"},
      {32824, "Zur nächsten Markierung gehen\nNächste Markierung"},
      {32895, "Eine Markierung an der Jetzt-Zeit einfügen\nMarkierung einfügen"},
      {32848, "Den Anfang der Auswahl auf die Jetzt-Zeit setzen\nVon = Jetzt [F9]"},
      {32849, "Das Ende der Auswahl auf die Jetzt-Zeit setzen\nBis = Jetzt [F10]"},
      {32953, "Die Schleife ein- oder ausschalten\nSchleife ein/aus"},
      {33022, "Die Schleifenzeiten auf die Auswahl setzen\nSchleifenzeiten setzen"},
      {32900, "Die Eigenschaften von Schleife und Auto-Shuttle bearbeiten\nSchleife/Auto-Shuttle"},
      {32893, "Einfügen eines Tempowechsels\nTempo einfügen"},
      {33151, "Das Einzählen in Takten angeben\nEinzählen in Takten"},
      {33152, "Das Einzählen in Schlägen angeben\nEinzählen in Schlägen"},
      {33137, "Das Metronom bei der Wiedergabe spielen\nMetronom bei Wiedergabe"},
      {33138, "Das Metronom bei der Aufnahme spielen\nMetronom bei Aufnahme"},
      {33139, "Den ersten Schlag jedes Takts betonen\nErsten Schlag betonen"},
      {33147, "Das Metronom über den PC-Lautsprecher spielen\nMetronom über PC-Lautsprecher"},
      {33148, "Das Metronom über einen MIDI-Ausgang spielen\nMIDI-Metronom"},
      {33149, "Die Einstellungen des Metronoms bearbeiten\nMetronomeinstellungen"},
      {32976, "Die Punch-Zeiten auf die Auswahl setzen\nPunch-Zeiten setzen"},
      {32899, "Noten Schritt für Schritt aufnehmen\nSchrittweise Aufnahme"},
      {32901, "Die Aufnahmeoptionen bearbeiten\nAufnahmeoptionen"},
      {18173, "Video"},
  };
  kv::RegisterStringTable(nullptr, kStrings);

  using kv::ui::MenuTemplateItem;
  auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
  const MenuTemplateItem separator{};
  std::vector<MenuTemplateItem> hardware;
  const int systems = std::min(CQuadexConsoleView::CountSystems(), static_cast<int>(CCoolMenuManager::kHardwareMixerLast - CCoolMenuManager::kHardwareMixerFirst + 1));
  for (int i = 0; i < systems; ++i) {
    CLSID clsid{};
    if (FAILED(CQuadexConsoleView::GetSystemClsid(i, &clsid))) continue;
    char name[256] = {};
    std::string text = SUCCEEDED(CQuadexConsoleView::GetSystemName(clsid, name, sizeof name)) ? name : kv::GuidToString(clsid);
    hardware.push_back(item(text.c_str(), CCoolMenuManager::kHardwareMixerFirst + static_cast<UINT>(i)));
  }
  MenuTemplateItem file{"&Datei", 0, 0, {item("&Neu...\tStrg+N", 57600), item("Ö&ffnen...\tStrg+O", 57601), separator,
                                         item("D&ruckereinrichtung...", 57606), separator, item("&Beenden", 57665)}};
  MenuTemplateItem bars{"&Symbolleisten", 0, 0,
                        {item("&Standard", 32946), item("&Transport", 32944), item("Transport (&groß)", 32968),
                         item("&Ansichten", 32945), item("&Markierungen", 32973), item("A&ufnehmen", 32974),
                         item("T&empo", 32975), item("Sc&hleife", 33023), item("Aus&wählen", 33024), item("&Position", 33025),
                         item("Metr&onom", 33150), item("Wiederga&bestatus", 33285)}};
  MenuTemplateItem view{"&Ansicht", 0, 0, {bars, item("&Event-Liste", ID_VIEW_EVENTLIST), item("&Piano Roll", ID_VIEW_PIANOROLL),
                                          item("Pa&rtitur", ID_VIEW_STAFF), item("&Gesangstext", ID_VIEW_LYRICS),
                                          item("&Markierungen", ID_VIEW_MARKERS), item("Takt/T&onart", ID_VIEW_METERKEY),
                                          item("&Konsole\tAlt+3", ID_VIEW_CONSOLE), item("&Wiedergabeliste", ID_VIEW_PLAYLIST),
                                          item("&Consolux", ID_VIEW_PANEL), item("&Tempo\tAlt+9", ID_VIEW_TEMPO),
                                          item("S&ysex", ID_VIEW_SYSX), item("Schlei&fen-Manager", ID_VIEW_LOOPCONSTR),
                                          item("Sc&hleifen-Explorer", ID_VIEW_LOOPEXPLORER), item("&Video\tAlt+6", ID_VIEW_VIDEO),
                                          separator, item("&Layouts...", 32777)}};
  // One entry per installed hardware system, after the console's; the list is read once.
  const auto console =
      std::find_if(view.popup.begin(), view.popup.end(), [](const MenuTemplateItem& m) { return m.id == ID_VIEW_CONSOLE; });
  view.popup.insert(console + 1, hardware.begin(), hardware.end());
  MenuTemplateItem options{"&Optionen", 0, 0,
                           {item("&Globale Optionen...", 33015), item("MIDI-&Geräte...", 32933), item("A&udio-Optionen...", 32935),
                            item("&Instrumente...", 32936), item("&Farben...", 32881),
                            item("Initia&lisierungsdatei...", 32967)}};
  MenuTemplateItem help{"&Hilfe", 0, 0, {item("Schnell&einstieg...", CMainFrame::kCmdQuickStart),
                                         item("Tip &des Tages...", CKorvantaApp::kCmdTipOfTheDay), item("&Tastora\tStrg+K", 32972), separator,
                                         item("Korvanta im &Internet...", 32984), separator,
                                         item("&Korvanta-System-Reporter", 33405)}};
  // The U-8 entries go with the whole pop-up while the U-8 is not there.
  MenuTemplateItem u8{"Roland U-&8", 0, 0,
                      {item("Hardware-M&ixer...", 33421), item("&Effekte...", 33422), item("U-&8 Consolux-Panel...", 33420),
                       separator, item("EZ Recording: &Start...", 33419), item("EZ Recording: &Gitarre/Instrument...", 33416),
                       item("EZ Recording: &Mikrofon...", 33417), item("EZ Recording: &Abmischen...", 33418)}};
  MenuTemplateItem extras{"E&xtras", 0, 0, {item("Audio-&Festplatte aufräumen...", CCleanAudioDiskDlg::kCommandId), u8}};
  kv::ui::RegisterMenuTemplate(nullptr, CMainFrame::kResourceId, {file, view, options, extras, help});
  // The project's menu: the edit menu comes right after the file menu.
  MenuTemplateItem docFile{"&Datei", 0, 0, {item("&Neu...\tStrg+N", 57600), item("Ö&ffnen...\tStrg+O", 57601),
                                            item("Schl&ießen", 57602), item("&Speichern\tStrg+S", 57603),
                                            item("Speichern &unter...", 57604), separator,
                                            item("Datei-Inf&ormation", ID_FILE_INFO), item("&Video-Datei...", 33134),
                                            item("Video als &AVI exportieren...", 33135), separator,
                                            item("&Drucken...", 57607),
                                            item("Druck&vorschau", 57609), separator, item("&Beenden", 57665)}};
  MenuTemplateItem edit{"&Bearbeiten", 0, 0,
                        {item("&Rückgängig\tStrg+Z", 57643), item("&Wiederholen", 57644), separator,
                         item("&Ausschneiden\tStrg+X", 57635), item("&Kopieren\tStrg+C", 57634),
                         item("&Einfügen\tStrg+V", 57637), item("L&öschen...", 32800), separator,
                         item("Drag-und-Drop-Opt&ionen...", 32788), separator,
                         {"A&uswählen", 0, 0, {item("&Alles\tStrg+Ziffernblock5", 32844), item("&Nichts", 32845),
                                              item("&Zeitbereich...\tUmschalt+F9", 32847), item("&Von = Jetzt\tF9", 32848),
                                              item("&Bis = Jetzt\tF10", 32849)}},
                         separator, item("&Verschieben...", 32835), item("&Quantisieren...", 32865),
                         item("&Transponieren...", 32870), item("Umke&hren", 32869), item("T&onstärke skalieren...", 32871),
                         item("&Controller...", 32897), item("Clips erzeugen", 32852)}};
  // The track commands, in the order of the document's command map.
  MenuTemplateItem track{"Sp&ur", 0, 0,
                         {item("&Name...", 32915), item("&Status", 32916), item("Po&rt...", 32918), item("&Kanal...", 32919),
                          item("&MIDI-Note+...", 32920), item("T&onstärke+...", 32921), item("&Zeit+...", 32922),
                          item("&Bank...", 32923), item("Patc&h...", 32924), item("&Lautstärke...", 32925),
                          item("&Pan...", 32926), item("E&vents löschen", 32931), separator, item("&Stumm", 32993),
                          item("S&olo", 32927), item("&Archiv", 32917), item("&Bereit für Aufnahme", 32994),
                          item("Be&reit für Automation", 33572), separator, item("&Eingang (In)...", 33028),
                          item("&Duplizieren...", 32929), item("&Sortieren...", 32932),
                          item("Alle ausgewählten Spuren löschen", 32930)}};
  // A project adds its clock source to the options.
  MenuTemplateItem clock{"S&ynchronisation", 0, 0,
                         {item("&Internal", 32949), item("&MIDI", 32950), item("&Audio", 32951), item("&SMPTE", 32952),
                          item("&Quadex-Sync", 33319)}};
  MenuTemplateItem docOptions = options;
  docOptions.popup.insert(docOptions.popup.begin() + 1, item("&Projektoptionen...", 32914));
  docOptions.popup.insert(docOptions.popup.begin() + 2, item("SoundFon&ts...", 32843));
  docOptions.popup.push_back(item("A&uto-Shuttle...", 32900));
  docOptions.popup.push_back(separator);
  docOptions.popup.push_back(clock);
  MenuTemplateItem project{"&Projekt", 0, 0,
                           {item("&MIDI-&Controller in Hüllkurven konvertieren...", 32948), separator,
                            item("&Interpolieren...", 32867), item("&Groove-Quantisierung...", 32866),
                            item("&Suchen...", 32912), item("&Weitersuchen", 32913),
                            item("&Bank/Patch-Wechsel...", 32891), item("&Filter...", 32846),
                            item("KAL-Programm ausf&ühren...", CKeyBindings::kRunScriptCommand),
                            item("MIDI-Effekte anwenden", 33154), item("Audio-Effekte anwenden", 33286), separator,
                            item("Audio-Datei e&xportieren...", 33323), item("In Spur(en&) abmischen...", 33322),
                            separator, item("&Graphischer EQ...", 32857), item("&Parametrischer EQ...", 32858),
                            item("&Stille entfernen...", 32854), item("&Timing extrahieren...", 32855),
                            item("&Blende/Hüllkurve...", 32862), item("&Überblendung...", 32863),
                            item("&Verbinden...", 32853), item("Tonhöhenerkennung", 32856), separator, item("Auftei&len...", 32786),
                            item("&Zeit/Takte...", 33055), item("L&änge...", 32868),
                            item("An &Zeit anpassen...", 32872), item("&Improvisation anpassen", 32873),
                            separator, item("&Schrittweise Aufnahme...", 32899)}};
  MenuTemplateItem insert{"E&infügen", 0, 0, {item("&Tempowechsel...", 32893), item("Tem&pi...", 32898),
                                                   item("&Markierung...", 32895), item("Ta&kt/Tonartwechsel...", 32894)}};
  kv::ui::RegisterMenuTemplate(nullptr, CKorvantaDocTemplate::kResourceId,
                               {docFile, edit, view, insert, project, track, docOptions, extras, help});
  // The bar list of the frame's context menu.
  MenuTemplateItem barList{"Symbolleisten", 0, 0,
                           {item("&Symbolleisten...", 33218), item("Standard", 32946), item("Schleife", 33023),
                            item("Markierungen", 32973), item("Metronom", 33150), item("Position", 33025),
                            item("Aufnehmen", 32974), item("Auswählen", 33024), item("Sync", 33011), item("Tempo", 32975),
                            item("Transport", 32944), item("Transport (groß)", 32968), item("Ansichten", 32945),
                            item("Wiedergabestatus", 33285), item("Automation", 33443)}};
  kv::ui::RegisterMenuTemplate(nullptr, CMainFrame::kBarMenuId, {barList});
  // R records and the space bar plays or stops, as the transport buttons' tips tell; Ctrl+A redoes,
  // as the redo item's text says.
  kv::ui::RegisterAcceleratorTable(nullptr, 200, {{FVIRTKEY | FCONTROL, 'N', 57600}, {FVIRTKEY | FCONTROL, 'O', 57601},
                                                  {FVIRTKEY | FCONTROL, 'S', 57603}, {FVIRTKEY | FCONTROL, 'Z', 57643},
                                                  {FVIRTKEY | FCONTROL, 'A', 57644},
                                                  {FVIRTKEY, 'R', 32796},
                                                  {FVIRTKEY, VK_SPACE, 32797}, {FVIRTKEY | FCONTROL, VK_NUMPAD0 + 5, 32844},
                                                  {FVIRTKEY, VK_NUMPAD0 + 5, 32845}, {FVIRTKEY | FCONTROL, 'C', 57634},
                                                  {FVIRTKEY | FCONTROL, 'X', 57635}, {FVIRTKEY | FCONTROL, 'V', 57637},
                                                  {FVIRTKEY | FSHIFT, VK_F9, 32847},
                                                  {FVIRTKEY, VK_F9, 32848}, {FVIRTKEY, VK_F10, 32849},
                                                  {FVIRTKEY | FALT, '3', ID_VIEW_CONSOLE}, {FVIRTKEY | FALT, '9', ID_VIEW_TEMPO},
                                                  {FVIRTKEY | FALT, '6', ID_VIEW_VIDEO}});
}

}  // namespace kv::zarvost

using namespace kv::zarvost;

namespace {

CKorvantaApp* g_app = nullptr;

int ShowBox(LPCSTR text, UINT type, UINT helpId) {
  CWnd* main = AfxGetMainWnd();
  (void)helpId;
  return ::MessageBoxA(main != nullptr ? main->m_hWnd : nullptr, text, "ZARVO Start", type);
}

}  // namespace

int AppMessageBox(LPCSTR text, UINT type, UINT helpId) { return ShowBox(text, type, helpId != 0 ? helpId : 105); }
int AppMessageBoxOkCancel(LPCSTR text, UINT type, UINT helpId) {
  return ShowBox(text, (type & ~0x0Fu) | MB_OKCANCEL, helpId != 0 ? helpId : 106);
}
int AppMessageBoxYesNo(LPCSTR text, UINT type, UINT helpId) {
  return ShowBox(text, (type & ~0x0Fu) | MB_YESNO, helpId != 0 ? helpId : 107);
}
int AppMessageBoxYesNoCancel(LPCSTR text, UINT type, UINT helpId) {
  return ShowBox(text, (type & ~0x0Fu) | MB_YESNOCANCEL, helpId != 0 ? helpId : 108);
}

namespace {

// The instrument code's host: the status line is the main frame's, changes reach every document.
class CKorvantaInstrHost final : public CInstrMgrHostApp {
 public:
  void SetStatusText(LPCSTR format, ...) override {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr) return;
    if (format == nullptr) {
      frame->SetStatusText(nullptr);
      return;
    }
    char buffer[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    frame->SetStatusText("%s", buffer);
  }
  void InstrumentsChanged() override { CKorvantaDoc::NotifyAllDocuments(23, std::monostate{}); }
};

CKorvantaInstrHost& InstrHost() {
  static CKorvantaInstrHost host;
  return host;
}

// The music font beside the program: added when present, skipped while absent.
std::string NoteFontPath() { return ProgramFolder() + "/QVSNOTE.TTR"; }

}  // namespace

CKorvantaApp* GetKorvantaApp() { return g_app; }

void ShowStatusText(LPCSTR format, ...) {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  char buffer[256] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    frame->SetStatusText("%s", buffer);
  } else {
    frame->SetStatusText(nullptr);
  }
}

// ---- CCommandLineInfoExt -----------------------------------------------------------------------

void CCommandLineInfoExt::ParseParam(const char* param, BOOL flag, BOOL /*last*/) {
  if (param == nullptr) return;
  if (flag) {
    if (std::strcmp(param, "DefaultToolBars") == 0) m_bRestoreDefaultToolBars = TRUE;
    if (strcasecmp(param, "Embedding") == 0 || strcasecmp(param, "Automation") == 0) {
      m_bShowSplash = FALSE;
      m_bRunEmbedded = strcasecmp(param, "Embedding") == 0;
      m_bRunAutomated = !m_bRunEmbedded;
      m_nShellCommand = FileNothing;
    }
    if (strcasecmp(param, "nologo") == 0) m_bShowSplash = FALSE;
    return;
  }
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    m_nShellCommand = FileOpen;
  }
}

void CCommandLineInfoExt::Parse(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    const char* p = argv[i];
    // A switch is one word after '/' or '-'; an absolute path (a folder in it, or an existing
    // file) is a file to open.
    BOOL flag = (p[0] == '/' || p[0] == '-') && p[1] != '\0' ? TRUE : FALSE;
    if (flag && p[0] == '/') {
      std::error_code ec;
      if (std::strchr(p + 1, '/') != nullptr || std::filesystem::exists(p, ec)) flag = FALSE;
    }
    ParseParam(flag ? p + 1 : p, flag, i + 1 == argc);
  }
}

// ---- CKorvantaApp ------------------------------------------------------------------------------

CKorvantaApp::CKorvantaApp() {
  g_app = this;
  keyBindings_ = new CKeyBindings();
}

CKorvantaApp::~CKorvantaApp() {
  delete keyBindings_;
  if (g_app == this) g_app = nullptr;
}

void CKorvantaApp::SetArguments(int argc, const char* const* argv) {
  args_.assign(argv, argv + argc);
}

CMainFrame* CKorvantaApp::GetMainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

void CKorvantaApp::ShowWarning(LPCSTR text, UINT helpId) {
  if (warningSink_) {
    warningSink_(text != nullptr ? text : "");
    return;
  }
  AppMessageBox(text, MB_ICONEXCLAMATION, helpId);
}

void CKorvantaApp::ShowWarningId(UINT stringId, UINT helpId) { ShowWarning(LoadStringRing(nullptr, stringId).GetString(), helpId); }

BOOL CKorvantaApp::OpenEngines() {
  RegisterShippedFilters();
  // The first start takes over an earlier installation's settings. The audio folders that are
  // still unset default to the user's data folder.
  CRegKeyBase machine("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", TRUE, HKEY_LOCAL_MACHINE);
  if (machine.GetDword("Migrated Existing Preferences", 0) == 0) {
    RunFirstStartMigration();
    machine.SetDword("Migrated Existing Preferences", 1);
    CString projectDir;
    CRegKeyBase maker("Software\\Korvanta Music Software", TRUE, HKEY_LOCAL_MACHINE);
    maker.GetString("ProjectDir", "", projectDir);
    std::string dir = projectDir.GetString();
    if (dir.empty()) {
      const char* data = std::getenv("XDG_DATA_HOME");
      const char* home = std::getenv("HOME");
      dir = data != nullptr && *data ? std::string(data) + "/korvanta" : std::string(home != nullptr ? home : "/tmp") + "/.local/share/korvanta";
    }
    const std::string ini = "AUD.INI";
    char value[1024] = {};
    ::GetPrivateProfileStringA("Aud", "DataDir", "", value, sizeof value, ini.c_str());
    if (value[0] == '\0') ::WritePrivateProfileStringA("Aud", "DataDir", (dir + "/Audio Data").c_str(), ini.c_str());
    ::GetPrivateProfileStringA("Aud", "PictureDir", "", value, sizeof value, ini.c_str());
    if (value[0] == '\0') ::WritePrivateProfileStringA("Aud", "PictureDir", (dir + "/Picture Cache").c_str(), ini.c_str());
  }
  const int core = SelectCoreSetting();
  // The engine asks and shows its wave profiler through the program's windows (the device set's
  // first run on a core).
  InstallWaveProfilerUi(kv::audio::WaveProfilerWindows());
  // The MIDI engine opens and closes the audio engine with it.
  kv::midi::SetAudioHost(AudGetMidiHost());
  // The engine and its core reach the program's windows through the window layer's poster.
  kv::midi::SetWindowPoster(PostMessageA);
  const int result = OpenMidiEngine(core, 8, 4, 2, 1, 0, 0, 1, 0);
  engineOpen_ = result != kMidiEngineAlreadyOpen;
  const EngineOpenOutcome outcome = ClassifyEngineOpen(result);
  if (outcome.warningId != 0) ShowWarningId(outcome.warningId, 0);
  if (outcome.fatal) return FALSE;
  const DWORD latency = machine.GetDword("TimeCriticalLatency", 30);
  if (IAudConfig* config = AudGetAudioConfig()) {
    config->SetTimeCriticalLatency(static_cast<int>(latency));
    config->Release();
  }
  unnamedOutputs_ = kv::zarvost::OpenCoreOutputsWhenNoneNamed();
  StartActivityMonitorAtStartup();
  return TRUE;
}

BOOL CKorvantaApp::InitApplication() {
  RegisterProgramResources();
  InstallShellHooks();
  kv::app::InstallUiServices();
  SetIniFile("KORVANTA.INI", "WINKORV");
  m_pszRegistryKey = "Korvanta Music Software\\Korvanta ZARVO Start";
  m_pszProfileName = "1.0";
  m_pszAppName = "ZARVO Start";
  CString install;
  CRegKeyBase shared("Software\\Korvanta Music Software\\Shared Utilities", FALSE, HKEY_LOCAL_MACHINE);
  if (shared.IsOpen() && shared.GetString("InstallDirectory", "", install)) {
    std::string dir = install.GetString();
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    m_strInstallDir = dir.c_str();
  }
  CString language;
  CRegKeyBase machine("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", TRUE, HKEY_LOCAL_MACHINE);
  machine.GetString("Language", "English", language);
  static const char* const kLanguages[] = {"English", "Japanese", "German", "French", "Spanish", "Portuguese", "Italian"};
  m_nLanguage = 0;
  for (int i = 0; i < 7; ++i) {
    if (strcasecmp(language.GetString(), kLanguages[i]) == 0) m_nLanguage = i;
  }
  if (!comInitialised_) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      ShowWarningId(891, 0);
      return FALSE;
    }
    comInitialised_ = true;
  }
  // The automation server is built into the program: its classes are served without a
  // registration.
  ServeAutomationClasses(&automationClasses_);
  // Absent unless its outside object is installed; the shell then offers none of its entries.
  CreateU8Control();
  SetControlSurfaceProbe([] { return IsU8Present(); });
  // Before the engines open: the MIDI engine's open tells of kernel streaming through it.
  SetInstrMgrHostApp(&InstrHost());
  if (!OpenEngines()) return FALSE;
  m_nCharset = m_nLanguage == 1 ? 128 : 0;
  kv::app::Settings() = kv::app::AppSettings::Defaults(m_nLanguage);
  CreateAppFonts(m_nLanguage == 1 ? 9 : 8, static_cast<BYTE>(m_nCharset), 600);
  CreateAppPalette();
  if (std::filesystem::exists(NoteFontPath())) {
    noteFontAdded_ = ::AddFontResourceA(NoteFontPath().c_str()) > 0;
    if (!noteFontAdded_) ShowWarningId(16546, 0);
  }
  m_cmdInfo.Parse(static_cast<int>(args_.size()), [&] {
    static std::vector<const char*> ptrs;
    ptrs.clear();
    for (const std::string& a : args_) ptrs.push_back(a.c_str());
    return ptrs.data();
  }());
  m_bRestoreDefaultToolBars = m_cmdInfo.m_bRestoreDefaultToolBars;
  for (CPlugInManager* plugIns : PlugInManagers()) {
    if (!plugIns->Initialize()) return FALSE;
  }
  if (!RegisterViewFactories()) return FALSE;
  // New fades and crossfades of the clips pane take the curves the main frame's commands chose.
  kv::clips::InstallCurveSource([] {
    const CKorvantaApp* app = GetKorvantaApp();
    return app != nullptr ? kv::clips::DefaultCurves{app->m_nFadeIn, app->m_nFadeOut, app->m_nXFadeIn, app->m_nXFadeOut}
                          : kv::clips::DefaultCurves{};
  });
  return TRUE;
}

void CKorvantaApp::ReadAppSettings() {
  m_bPatchCachingOff = GetIniInt("CachePatches", 1) == 0;
  m_nNewTimeUpdateDeltaMs = GetIniInt("NewTimeUpdateDeltaMs", 40);
  CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  m_nNonZarvoOffsetMode = static_cast<int>(key.GetDword("NonZarvoOffsetMode", static_cast<DWORD>(m_nNonZarvoOffsetMode)));
  m_nAutoSaveMinutes = static_cast<int>(key.GetDword("AutoSaveMinutes", static_cast<DWORD>(m_nAutoSaveMinutes)));
  m_nAutoSaveChanges = static_cast<int>(key.GetDword("AutoSaveChanges", static_cast<DWORD>(m_nAutoSaveChanges)));
  m_bAutoCrossfade = key.GetDword("AutoCrossfade", 0) != 0;
  g_bAutoCrossfade = m_bAutoCrossfade;
  m_bWinEat1stClick = key.GetDword("WinEat1stClick", 1) != 0;
  m_bAskSysxAutoSend = key.GetDword("AskSysxAutoSend", 1) != 0;
  m_bAllowUnarmedRecord = key.GetDword("AllowUnArmedRecord", 0) != 0;
  TransportFlags().m_bAllowUnarmedRecord = m_bAllowUnarmedRecord;
  m_bReleaseWaveForOtherApps = key.GetDword("ReleaseWaveForOtherApps", 0) != 0;
  kv::app::AppSettings& s = kv::app::Settings();
  s.gainShapeScaling = static_cast<int>(key.GetDword("GainShapeScaling", 0));
  s.baseOctave = static_cast<int>(key.GetDword("BaseOctave", static_cast<DWORD>(m_nLanguage == 1 ? -1 : 0)));
  s.rpnMsbLsb = GetIniInt("RPN_MSB_LSB", m_nLanguage == 1 ? 1 : 0) > 0;
  m_nAuditionDuration = static_cast<int>(key.GetDword("AuditionDuration", static_cast<DWORD>(m_nAuditionDuration)));
  s.displayTimeMBT = key.GetDword("DisplayTimeMBT", 1) != 0;
  m_nSmpteSwitchMode = static_cast<int>(key.GetDword("SmpteSwitchMode", static_cast<DWORD>(m_nSmpteSwitchMode)));
  m_nSmpteOnPlaySwitchMode = static_cast<int>(key.GetDword("SmpteOnPlaySwitchMode", static_cast<DWORD>(m_nSmpteOnPlaySwitchMode)));
  COurToolTipCtrl::SetToolTipsEnabled(key.GetDword("ToolTips", 1) != 0 ? TRUE : FALSE);
  CCommand::SetAuditionDuration(m_nAuditionDuration);
  s.midiPanEnvelopeLeftOnTop =
      CRegKeyBase(AppRegistryKeyPath().c_str(), "Envelopes", FALSE, -2).GetDword("DisplayLeftOnTopForMIDIPanEnvelopes", 1) != 0;
  LoadKeyBindings();
}

void CKorvantaApp::LoadKeyBindings() {
  // One value per bound key, named by its slot, holding the binding value (a command's index).
  CRegKeyBase bindings(AppRegistryKeyPath().c_str(), "Key Bindings", FALSE, -2);
  for (int slot = 0; slot < CKeyBindings::kSlotCount; ++slot) {
    const std::string name = std::to_string(slot);
    keyBindings_->SetSlot(slot, bindings.GetDword(name.c_str(), CKeyBindings::kEmptySlot));
  }
}

BOOL CKorvantaApp::ApplyKeyBinding(const MSG& msg) {
  if (keyBindings_ == nullptr) return FALSE;
  ACCEL key{};
  key.fVirt = FVIRTKEY;
  if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0) key.fVirt |= FCONTROL;
  if ((::GetKeyState(VK_SHIFT) & 0x8000) != 0) key.fVirt |= FSHIFT;
  if ((::GetKeyState(VK_MENU) & 0x8000) != 0) key.fVirt |= FALT;
  key.key = static_cast<WORD>(msg.wParam);
  UINT command = 0;
  if (!keyBindings_->LookupKey(key, &command)) return FALSE;
  keyBindings_->ExecuteBinding(static_cast<DWORD>(CKeyBindings::IndexOfCommand(command)));
  return TRUE;
}

namespace {
struct OptionMember {
  const char* name;
  int CKorvantaApp::*value;
};
// The application's copies of what the options sheets change.
const OptionMember* FindOptionMember(const char* name) {
  static const OptionMember kMembers[] = {{"AutoSaveMinutes", &CKorvantaApp::m_nAutoSaveMinutes},
                                          {"AutoSaveChanges", &CKorvantaApp::m_nAutoSaveChanges},
                                          {"AuditionDuration", &CKorvantaApp::m_nAuditionDuration},
                                          {"NonZarvoOffsetMode", &CKorvantaApp::m_nNonZarvoOffsetMode},
                                          {"AutoCrossfade", &CKorvantaApp::m_bAutoCrossfade},
                                          {"ReleaseWaveForOtherApps", &CKorvantaApp::m_bReleaseWaveForOtherApps},
                                          {"AskSysxAutoSend", &CKorvantaApp::m_bAskSysxAutoSend},
                                          {"AllowUnarmedRecord", &CKorvantaApp::m_bAllowUnarmedRecord}};
  for (const OptionMember& member : kMembers) {
    if (strcasecmp(member.name, name) == 0) return &member;
  }
  return nullptr;
}
}  // namespace

bool CKorvantaApp::GetOptionValue(const char* name, int* value) const {
  const OptionMember* member = FindOptionMember(name);
  if (member == nullptr) return false;
  if (value != nullptr) *value = this->*member->value;
  return true;
}

void CKorvantaApp::SetOptionValue(const char* name, int value) {
  const OptionMember* member = FindOptionMember(name);
  if (member == nullptr) return;
  this->*member->value = value;
  if (strcasecmp(name, "AutoCrossfade") == 0) g_bAutoCrossfade = value != 0 ? TRUE : FALSE;
  if (strcasecmp(name, "AllowUnarmedRecord") == 0) TransportFlags().m_bAllowUnarmedRecord = value != 0 ? TRUE : FALSE;
}

BOOL CKorvantaApp::InitInstance() {
  // Controls repaint at once on this thread and post their values from any other; without
  // both, a slider moved by the mouse, a key or an envelope kept its old picture.
  SetUserInterfaceThread(TRUE);
  if (CDeferredNotify::GetInstance() == nullptr) deferredNotify_ = std::make_unique<CDeferredNotify>();
  ReadAppSettings();
  LoadRecentFileList();
  CKorvantaDocTemplate* tpl = CKorvantaDocTemplate::Get();
  (void)tpl;
  // The installed plug-ins are listed once; those installed later show at the next start.
  for (CPlugInManager* plugIns : PlugInManagers()) {
    if (!plugIns->EnumPlugIns()) return FALSE;
  }
  ReadWindowLayoutSettings();
  InstallAudioFileImport();
  if (!CBaseAppViewFactory::InitFactories()) return FALSE;
  // Asked to end during the start-up's boxes: no window comes, the program ends.
  if (EndRequested()) return FALSE;
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(CMainFrame::kResourceId, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    delete frame;
    return FALSE;
  }
  m_pMainWnd = frame;
  m_hMainWnd = frame->m_hWnd;
  endWindow_.store(m_hMainWnd);
  kv::midi::RegisterInstrumentStrings();
  kv::midi::ReadStartupInstrumentFiles((ProgramFolder() + "/MASTER.INS").c_str());
  InitSoundFonts();
  InstallCompressedExportSteps(&ExportMixdownToRealAudio, &ExportMixdownToWindowsMedia);
  if (!m_cmdInfo.m_bRunEmbedded && !m_cmdInfo.m_bRunAutomated) {
    if (m_cmdInfo.m_nShellCommand == CCommandLineInfoExt::FileOpen) {
      OpenAnyDocumentFile(m_cmdInfo.m_strFileName.GetString());
    }
    frame->RestorePlacement();
    frame->UpdateWindow();
    // The greeting's dialogs stand in the middle of the window as the window manager shows it.
    kv::ui::AwaitPlaced(frame->m_hWnd);
    ConnectU8Control();
    // Only a plain start greets: not one that opens a file, nor one asked not to (/nologo).
    if (m_cmdInfo.m_bShowSplash && m_cmdInfo.m_nShellCommand == CCommandLineInfoExt::FileNew) {
      CloseSplash(false);
      ShowTipOfTheDay(true);
      // With the window shown: the warnings when no MIDI output or input is in use.
      CheckMidiPortsAtStartup(frame);
      ShowQuickStart(false);
    }
  }
  // Short enough for the message pane.
  if (unnamedOutputs_.size() == 1) {
    frame->SetStatusText("%s", "1 MIDI-Ausgang geöffnet (keiner eingestellt)");
  } else if (!unnamedOutputs_.empty()) {
    frame->SetStatusText("%d MIDI-Ausgänge geöffnet (keine eingestellt)", static_cast<int>(unnamedOutputs_.size()));
  }
  CKorvantaDocTemplate::SetSingleDocMode(TRUE);
  return TRUE;
}

int CKorvantaApp::Run() {
  ddeStarted_ = StartDdeServer();
  // Suspend and resume reach the main frame as power messages (it lets the hardware go first).
  const bool power = kv::ui::StartPowerNotifications("ZARVO Start", "Audio- und MIDI-Geräte vor dem Ruhezustand freigeben");
  // Asked to end while the main window did not exist yet.
  if (EndRequested()) EndOnRequest();
  running_ = true;
  const int code = CBaseApp::Run();
  running_ = false;
  if (power) kv::ui::StopPowerNotifications();
  if (ddeStarted_) StopDdeServer();
  ddeStarted_ = false;
  return code;
}

BOOL CKorvantaApp::PreTranslateMessage(MSG* msg) {
  if (g_bPlaying && msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == SC_CLOSE && m_pMainWnd != nullptr &&
      msg->hwnd == m_pMainWnd->m_hWnd) {
    return TRUE;
  }
  if (msg->hwnd == nullptr && DispatchThreadMessageEx(msg)) return TRUE;
  // Registered thread messages reach their objects: the controls' values, the panels' MIDI input
  // and the projects' changes from other threads.
  if (msg->hwnd == nullptr && CThreadMsg::Dispatch(msg)) return TRUE;
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (m_pMainWnd != nullptr &&
      HandleAppHotKey(*msg, m_pMainWnd->m_hWnd, ctrl, shift, [this] {
        CSeq* seq = GetActiveSeq();
        return !m_bPatchCachingOff && seq != nullptr && patchCacheTest_ && patchCacheTest_(seq);
      })) {
    return TRUE;
  }
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && m_pMainWnd != nullptr) {
    // The user's key bindings, then the main window's table (200) for keys of its own windows.
    if (m_hAccel == nullptr) m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(200));
    const HWND main = m_pMainWnd->m_hWnd;
    // Plain keys typed into a text field are its text, not commands.
    char focusClass[16] = {};
    const bool plain = !ctrl && (::GetKeyState(VK_MENU) & 0x8000) == 0;
    const bool typing = plain && msg->hwnd != nullptr && ::GetClassNameA(msg->hwnd, focusClass, sizeof focusClass) > 0 &&
                        (::strcasecmp(focusClass, "Edit") == 0 || ::strcasecmp(focusClass, "ComboBox") == 0);
    const bool ours = !typing && msg->hwnd != nullptr && (msg->hwnd == main || ::IsChild(main, msg->hwnd));
    if (ours && ApplyKeyBinding(*msg)) return TRUE;
    // A document window's own keys come before the main window's: its table is meant for the
    // window the user works in (the play list's space bar plays the list, not the project).
    if (ours) {
      for (HWND h = msg->hwnd; h != nullptr && h != main; h = ::GetParent(h)) {
        if (auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(h))) {
          if (child->PreTranslateMessage(msg)) return TRUE;
          break;
        }
      }
    }
    if (m_hAccel != nullptr && ours && ::TranslateAcceleratorA(main, m_hAccel, msg)) return TRUE;
  }
  return CBaseApp::PreTranslateMessage(msg);
}

BOOL CKorvantaApp::IsIdleMessage(MSG* msg) {
  if (!idleGate_.Accept(msg->message, ::GetTickCount())) return FALSE;
  return CBaseApp::IsIdleMessage(msg);
}

namespace {
constexpr int kHintNowTime = 13;
}

BOOL CKorvantaApp::RefreshNowTime() {
  CMainFrame* frame = GetMainFrame();
  CKorvantaDoc* active = frame != nullptr ? dynamic_cast<CKorvantaDoc*>(frame->GetActiveDocument()) : nullptr;
  CKorvantaDoc* playing = g_bPlaying ? CKorvantaDoc::FromSeq(CTransport::GetTransportSeq()) : active;
  BOOL refreshed = FALSE;
  if (playing != nullptr && playing->GetSeq() != nullptr) {
    bool read = true;
    if (g_bPlaying) {
      const DWORD now = ::GetTickCount();
      const DWORD interval = static_cast<DWORD>(std::max(0, m_nNewTimeUpdateDeltaMs));
      // A clock that went backwards refreshes too; exactly the interval is not enough.
      read = now < lastRefresh_ || now - lastRefresh_ > interval;
      if (read) {
        lastRefresh_ = now;
        refreshed = TRUE;
      }
    }
    if (read) {
      const long t = playing->GetSeq()->GetNow();
      if (t != lastNow_) {
        if (!g_bPlaying) refreshed = TRUE;
        lastNow_ = t;
        if (frame != nullptr) frame->UpdateNowDisplays(t, playing->GetSeq());
        playing->NotifyViews(nullptr, kHintNowTime, static_cast<LONG>(t));
      }
    }
  }
  if (active != nullptr && active != playing && active->GetSeq() != nullptr) {
    const long t = active->GetSeq()->GetNow();
    if (t != lastActiveNow_) {
      lastActiveNow_ = t;
      active->NotifyViews(nullptr, kHintNowTime, static_cast<LONG>(t));
    }
  }
  return refreshed;
}

bool CKorvantaApp::ListenForEndRequests() {
  if (listening_) return true;
  // The signals are heard on a thread of their own: the modal loops of this thread end, and the
  // main window, once there, hears the request.
  kv::EnsureThreadQueue();
  const DWORD ui = ::GetCurrentThreadId();
  const UINT endMessage = CMainFrame::EndRequestMessage();
  listening_ = kv::StartTerminationRequests([this, ui, endMessage](int signal) {
    kv::ui::EndModalLoops(ui);
    if (const HWND main = endWindow_.load()) ::PostMessageA(main, endMessage, static_cast<WPARAM>(signal), 0);
  });
  return listening_;
}

void CKorvantaApp::StopListeningForEndRequests() {
  if (!listening_) return;
  kv::StopTerminationRequests();
  listening_ = false;
}

bool CKorvantaApp::EndRequested() { return kv::ui::ModalLoopsEnd(); }

void CKorvantaApp::EndOnRequest() {
  endRequested_ = true;
  ::EndMenu();
  StopTransport(TRUE);
  CloseOnRequest();
}

void CKorvantaApp::CloseOnRequest() {
  if (!endRequested_ || endClosePosted_ || m_pMainWnd == nullptr || m_pMainWnd->m_hWnd == nullptr) return;
  // A modal dialog or box keeps the main window disabled; idle time tries again once it has gone.
  if (!::IsWindowEnabled(m_pMainWnd->m_hWnd)) return;
  endClosePosted_ = true;
  m_pMainWnd->PostMessage(WM_CLOSE);
}

BOOL CKorvantaApp::SaveAllModified() {
  // Asked to end from outside nobody answers questions: each modified project's autosave copy
  // is written now, so that it keeps the unsaved work whatever the autosave settings.
  if (endRequested_) {
    for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments())
      if (doc->IsModified()) doc->Autosave();
    return TRUE;
  }
  // One Cancel keeps the program and every document as they are.
  for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) {
    if (!doc->SaveModified()) return FALSE;
  }
  return TRUE;
}

BOOL CKorvantaApp::OnIdle(LONG count) {
  const BOOL more = CBaseApp::OnIdle(count);
  // The time server's one-shot callbacks (a remote control's touch time-out among them) fire
  // only here, on this thread.
  GetCallbackTimers().OnIdle();
  CMainFrame* frame = GetMainFrame();
  // While playing, the frame's play timer does the idle work: the loop does not spin.
  if (frame != nullptr) frame->SyncPlayTimer();
  if (count < 0) return more;
  if (count == 0) {
    if (frame != nullptr && !g_bPlaying) {
      frame->GetStatusBar().CheckDropout();
      frame->ReconnectAudioAtIdle();
    }
    OnTransportIdle(::GetTickCount());
    RefreshNowTime();
    if (!g_bPlaying) CKorvantaDoc::RunPendingAutosaves();
    CloseOnRequest();
  }
  return more;
}

BOOL CKorvantaApp::ProcessMessageFilter(int code, LPMSG msg) {
  if (code == 0x8001 && msg != nullptr) {
    ::TranslateMessage(msg);
    ::DispatchMessageA(msg);
    return TRUE;
  }
  return CBaseApp::ProcessMessageFilter(code, msg);
}

CKorvantaDoc* CKorvantaApp::OpenDocumentFile(LPCSTR path) {
  CDocument* doc = CKorvantaDocTemplate::Get()->OpenDocumentFile(path, TRUE);
  auto* kdoc = dynamic_cast<CKorvantaDoc*>(doc);
  if (kdoc != nullptr && !g_bPlaying) SetActiveHardwareDoc(kdoc);
  return kdoc;
}

namespace {
// Script files open in the script editor, made on first use.
CMultiDocTemplate* KalTemplate() {
  static CMultiDocTemplate* kal = kv::kal::MakeKalDocTemplate();
  return kal;
}
// Play lists (".SET") open in the play list window, made on first use.
CMultiDocTemplate* PlayListTemplate() {
  static CMultiDocTemplate* playList = kv::playlist::MakePlayListDocTemplate();
  return playList;
}
}  // namespace

CDocument* CKorvantaApp::OpenAnyDocumentFile(LPCSTR path) {
  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length >= 4 && strcasecmp(path + length - 4, ".kal") == 0) return KalTemplate()->OpenDocumentFile(path, TRUE);
  if (length >= 4 && strcasecmp(path + length - 4, ".set") == 0) return PlayListTemplate()->OpenDocumentFile(path, TRUE);
  return OpenDocumentFile(path);
}

int CKorvantaApp::ExitInstance() {
  // The chord library lives as long as the program.
  GetChordLibraryState().Reset();
  ExitActivityMonitor();
  InstallAppProgressAdvise({});
  if (GetInstrMgrHostApp() == &InstrHost()) SetInstrMgrHostApp(nullptr);
  if (noteFontAdded_) ::RemoveFontResourceA(NoteFontPath().c_str());
  noteFontAdded_ = false;
  if (GetU8Link().control != nullptr) ShutdownU8Control();
  ShutdownSoundFonts();
  if (engineOpen_) {
    CloseMidiEngine();
    engineOpen_ = false;
  }
  CBaseAppViewFactory::ExitFactories();
  for (CPlugInManager* plugIns : PlugInManagers()) plugIns->Terminate();
  DestroyPasteDialog();
  RevokeAutomationClasses(&automationClasses_);
  if (comInitialised_) ::CoUninitialize();
  comInitialised_ = false;
  deferredNotify_.reset();
  endWindow_.store(nullptr);
  return CBaseApp::ExitInstance();
}

// ---- the shell's hooks -------------------------------------------------------------------------

namespace {

constexpr const char* kRecentKey = "Recent File List";
constexpr int kHintHardware = 27;

CMainFrame* MainFrame() { return g_app != nullptr ? g_app->GetMainFrame() : nullptr; }

CKorvantaDoc* ActiveProject() {
  CMainFrame* frame = MainFrame();
  return frame != nullptr ? dynamic_cast<CKorvantaDoc*>(frame->GetActiveDocument()) : nullptr;
}

}  // namespace

// The script language's settings ("KAL View") and how its runs talk to the user.
void kv::zarvost::InstallScriptServices() {
  CBaseApp* app = GetBaseApp();
  kv::kal::KalSettings settings;
  if (app != nullptr) {
    settings.maxEvalStack = app->GetIniInt("MaxEvalStack", 32, "KAL View");
    settings.heapInitSize = app->GetIniInt("HeapInitSize", 4096, "KAL View");
    settings.sendMidiRaw = app->GetIniInt("KalSendMIDIRaw", 0, "KAL View") != 0;
    CString folder;
    app->GetIniString(folder, "DllFolder", "", "KAL View");
    settings.dllFolder = folder.GetString();
  }
  const CUserPath kalFolder(0, "KalFolder", nullptr);
  settings.kalFolder = kalFolder.GetStoredPath().GetString();
  settings.kalFolderInUse = kalFolder.GetWorkingPath().GetString();
  kv::kal::KalLoadSettings(settings);
  kv::kal::KalUi ui;
  ui.warning = [](UINT id, const std::string& text) { AppMessageBox(text.c_str(), MB_ICONEXCLAMATION, id); };
  ui.errorBox = [](const std::string& text) { AppMessageBox(text.c_str(), MB_ICONEXCLAMATION); };
  ui.statusText = [](const std::string& text) { ShowStatusText(text.empty() ? nullptr : "%s", text.c_str()); };
  ui.okCancel = [](const std::string& text) { return AppMessageBoxOkCancel(text.c_str(), MB_ICONINFORMATION) == IDOK; };
  ui.escapeBox = [] { AppMessageBoxOkCancel("", 0); };
  // A look at the queue brings in the display's input: an Escape waiting first is taken, one held
  // down shows in the key state.
  ui.escapePressed = [] {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && msg.wParam == VK_ESCAPE) {
      PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
      return true;
    }
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
  };
  ui.beep = [] { MessageBeep(0); };
  kv::kal::InstallKalUi(std::move(ui));
  kv::kal::KalDocumentHooks documents;
  documents.open = [](const std::string& path) {
    return dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
  };
  documents.newFromTemplate = [](const std::string& name) -> CKorvantaDoc* {
    auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(nullptr, TRUE));
    if (doc == nullptr) return nullptr;
    CString path = CUserPath(0, "TplFolder", nullptr).GetStoredPath() + "/" + name.c_str();
    kv::files::ApplyFileExtension(path, ".kvt", false);
    doc->NewFromTemplate(path.GetString());
    return doc;
  };
  kv::kal::InstallDocumentHooks(std::move(documents));
  kv::kal::ReloadKalFolder();
  kv::kal::KalFileHooks fileHooks;
  fileHooks.closeSplash = [] { CloseSplash(true); };
  kv::kal::InstallKalFileHooks(std::move(fileHooks));
  // A bound script runs on the active project.
  CKeyBindings::SetScriptRunner([](CBaseDocument*, const char* path) { kv::kal::KalRunFile(ActiveProject(), path); });
  kv::kal::InstallMenuSender([](CKorvantaDoc*, UINT id) {
    CWnd* main = AfxGetMainWnd();
    CCanDoCmdUI probe;
    if (main == nullptr || !main->IsWindowEnabled() || !probe.CanDo(id)) return 0;
    main->SendMessage(WM_COMMAND, id, 0);
    return 1;
  });
  // "KAL-Programm ausführen..." asks for the script file; every other request of the project's
  // commands goes on as before.
  kv::doccmd::Services withScripts = kv::doccmd::GetServices();
  withScripts.run = [others = withScripts.run](CKorvantaDoc* doc, UINT id) {
    if (id == CKeyBindings::kRunScriptCommand) {
      kv::kal::KalRunFile(doc, nullptr);
    } else if (others) {
      others(doc, id);
    }
  };
  kv::doccmd::SetServices(std::move(withScripts));
}

namespace {

void SaveRecentFileList(const std::vector<std::string>& files) {
  CRegKeyBase key((AppRegistryKeyPath() + "\\" + kRecentKey).c_str(), TRUE, HKEY_CURRENT_USER);
  for (int i = 0; i < CKorvantaApp::kRecentFileCount; ++i) {
    const std::string name = "File" + std::to_string(i + 1);
    key.SetString(name.c_str(), i < static_cast<int>(files.size()) ? files[i].c_str() : "");
  }
}

CString EngineAudioDataFolder() {
  char value[1024] = {};
  ::GetPrivateProfileStringA("Aud", "DataDir", "", value, sizeof value, "AUD.INI");
  return value;
}

}  // namespace

void CKorvantaApp::InstallProjectCloseHook() {
  // A closing project hides the workspace bar and hands the hardware on (or leaves it unowned).
  CKorvantaDoc::InstallCloseHook([this](CKorvantaDoc* doc) {
    if (CMainFrame* frame = GetMainFrame()) frame->ShowWorkspaceBar(FALSE);
    OnHardwareDocClosing(doc);
    // The transport lets go of the sequence that goes with the project.
    if (doc->GetSeq() != nullptr && CTransport::GetTransportSeq() == doc->GetSeq()) CTransport::SetActiveSeq(nullptr, TRUE);
  });
}

void CKorvantaApp::InstallShellHooks() {
  // Before any engine reads a file into a sequence (a MIDI effect opening a MIDI file).
  kv::projfile::InstallProjectFiles();
  kv::doc::InstallAudioFormatCommands();
  InstallSelectFilter();
  // The engine's long operations show their progress in the shared window.
  InstallAppProgressAdvise(ShowEngineProgress);
  // The audio export's default MP3 encoder lies beside the program.
  kv::edit::SetProgramFolderText(ProgramFolder());
  CKorvantaDoc::InstallProjectInfoPrompt(RunProjInfoPrompt);
  InstallProjectCloseHook();
  CCommand::InstallDropoutQuery([this]() -> BOOL {
    CMainFrame* frame = GetMainFrame();
    return frame != nullptr && frame->GetStatusBar().IsDropoutShown();
  });
  // The main frame keeps its per-project panels in the project.
  CKorvantaDoc::InstallPanelStateHooks(
      [this](CKorvantaDoc* doc) {
        if (CMainFrame* frame = GetMainFrame()) frame->LoadExplorerState(doc);
      },
      [this](CKorvantaDoc* doc) {
        if (CMainFrame* frame = GetMainFrame()) frame->SaveExplorerState(doc);
      });
  AppCommandHooks files;
  files.openNewDocument = []() -> CDocument* { return CKorvantaDocTemplate::Get()->OpenDocumentFile(nullptr, TRUE); };
  files.isProjectDocument = [](CDocument* doc) { return dynamic_cast<CKorvantaDoc*>(doc) != nullptr; };
  files.fillFromTemplate = [](CDocument* doc, const CString& path) {
    return static_cast<CKorvantaDoc*>(doc)->NewFromTemplate(path.GetString()) != FALSE;
  };
  files.initNewAutomation = [](CDocument* doc) { static_cast<CKorvantaDoc*>(doc)->InitNewAutomation(); };
  files.activeDocument = []() -> CDocument* { return ActiveProject(); };
  files.openDocumentFile = [this](const CString& path) -> CDocument* { return OpenAnyDocumentFile(path.GetString()); };
  files.templateFolder = [] { return CUserPath(0, "TplFolder", nullptr).GetWorkingPath(); };
  files.programFolder = [] { return CString(ProgramFolder().c_str()); };
  files.applyExtension = [](CString& path, const char* extension, bool replace) { kv::files::ApplyFileExtension(path, extension, replace); };
  files.runNewDialog = [this](const CString&, const CString& audioDataFolder, NewProjectChoice& choice) {
    CFileNewDlg dialog(m_pMainWnd);
    if (dialog.DoModal() != IDOK) return false;
    choice.name = dialog.m_strName;
    choice.audioDataFolder = audioDataFolder;
    return true;
  };
  files.engineAudioDataFolder = [] { return EngineAudioDataFolder(); };
  files.audioDataFolder = [](CDocument*) { return EngineAudioDataFolder(); };
  files.setWriterVersion = [](CDocument* doc, const CString& version) {
    if (CSeq* seq = static_cast<CKorvantaDoc*>(doc)->GetSeq()) seq->SetFileVersion(version.GetString());
  };
  files.runOpenDialog = [this](CString& path, int& filter) {
    CFileOpenDlg dialog(nullptr, m_pMainWnd);
    if (dialog.DoModal() != IDOK) return false;
    path = dialog.GetPathName();
    filter = static_cast<int>(dialog.m_ofn.nFilterIndex);
    return !path.IsEmpty();
  };
  files.rememberFolder = [](OpenedKind kind, const CString& folder) {
    const char* name = kind == OpenedKind::kTemplate ? "TplFolder" : kind == OpenedKind::kPanel ? "PanelFolder" : "WorkFolder";
    CUserPath(0, name, nullptr).SetPath(folder.GetString(), TRUE);
  };
  files.clearLayoutName = [] { SetCurrentLayoutName(""); };
  files.openPanelView = [](CDocument* doc) {
    if (auto* project = dynamic_cast<CBaseDocument*>(doc)) CAppView::OpenView(project, ID_VIEW_PANEL, FALSE);
  };
  files.warn = [this](const char* text) { ShowWarning(text, 0); };
  SetAppCommandHooks(std::move(files));

  DdeServerHooks dde;
  dde.isPlaying = [] { return g_bPlaying != FALSE; };
  dde.isScriptRunning = [] { return kv::kal::KalIsBusy(); };
  dde.runScript = [](const std::string& text, char* returnMessage, std::size_t size) {
    CKorvantaDoc* doc = ActiveProject();
    return doc != nullptr &&
           kv::kal::KalRunText(doc, text, returnMessage, size, nullptr, nullptr, kv::kal::KalSourceKind::kSocket);
  };
  dde.hasActiveDocument = [] { return ActiveProject() != nullptr; };
  dde.invoke = [](const std::string& request) {
    auto* doc = dynamic_cast<CKorvantaDoc*>(ActiveProject());
    return doc != nullptr ? kv::docauto::InvokeFrame(doc, request) : std::string("NOTPROCESSED");
  };
  SetDdeServerHooks(std::move(dde));

  // The project document's command map; status text and messages go through the main window.
  kv::doccmd::Services commands;
  commands.statusText = [](const std::string& text) {
    if (CMainFrame* frame = MainFrame()) frame->SetStatusText("%s", text.c_str());
  };
  commands.markerDialog = [](CSeq* seq, Marker& marker) { return EditMarkerWithDialog(seq, marker); };
  kv::doccmd::SetServices(std::move(commands));
  // The tempo dialog and the series of tempos live with the tempo view.
  kv::doccmd::Services withTempo = kv::doccmd::GetServices();
  withTempo.run = [others = withTempo.run](CKorvantaDoc* doc, UINT id) {
    if (id == 32893) {
      InsertOrChangeTempo(doc, CTempoDlg::kChangeCurrent);
    } else if (id == 32898) {
      InsertSeriesOfTempos(doc);
    } else if (id == 32894) {
      InsertMeterKeyChange(doc);
    } else if (others) {
      others(doc, id);
    }
  };
  kv::doccmd::SetServices(std::move(withTempo));
  kv::zarvost::InstallScriptServices();
  // "&Projektoptionen..." opens the sheet on the page last left, the metronome button on its first.
  kv::doccmd::Services withOptions = kv::doccmd::GetServices();
  withOptions.run = [others = withOptions.run](CKorvantaDoc* doc, UINT id) {
    if (id == 32914 || id == 33149) {
      ShowProjectOptions(doc, id == 32914 ? -1 : 0);
    } else if (id == 32843) {
      RunSoundFontsDlg(doc);
    } else if (id == 32777) {
      OnViewWindowLayouts(doc);
    } else if (id == 33416) {
      RunEzrGuitarWizard(doc);
    } else if (id == 33417) {
      RunEzrMicWizard(doc);
    } else if (id == 33418) {
      RunEzrMixdownWizard(doc);
    } else if (others) {
      others(doc, id);
    }
  };
  // "SoundFon&ts..." needs a device.
  withOptions.isEnabled = [others = withOptions.isEnabled](CKorvantaDoc* doc, UINT id) -> BOOL {
    if (id == 32843) return IsSoundFontDeviceSelected() ? TRUE : FALSE;
    return others ? others(doc, id) : FALSE;
  };
  kv::doccmd::SetServices(std::move(withOptions));
  // The video file import lives with the video view.
  kv::doccmd::Services withVideo = kv::doccmd::GetServices();
  withVideo.run = [others = withVideo.run](CKorvantaDoc* doc, UINT id) {
    if (id == 33134) {
      OnImportVideoCommand(doc);
    } else if (id == 33135) {
      ExportVideoAVI(doc);
    } else if (others) {
      others(doc, id);
    }
  };
  withVideo.isEnabled = [others = withVideo.isEnabled](CKorvantaDoc* doc, UINT id) -> BOOL {
    if (id == 33135) return CanExportVideo(doc);
    return others ? others(doc, id) : FALSE;
  };
  kv::doccmd::SetServices(std::move(withVideo));
  kv::doccmd::InstallDocumentCommands();

  HardwareSwitchHooks hardware;
  hardware.isPlaying = [] { return g_bPlaying != FALSE; };
  hardware.activeDocument = []() -> CDocument* { return ActiveProject(); };
  hardware.isTransportSequence = [](CDocument* doc) {
    auto* project = dynamic_cast<CKorvantaDoc*>(doc);
    return project != nullptr && project->GetSeq() != nullptr && project->GetSeq() == CTransport::GetTransportSeq();
  };
  hardware.takeHardware = [](CDocument* doc) {
    auto* project = dynamic_cast<CKorvantaDoc*>(doc);
    if (project == nullptr || project->GetSeq() == nullptr) return;
    CTransport::SetActiveSeq(project->GetSeq(), TRUE);
    project->NotifyViews(nullptr, kHintHardware, 0);
    kv::sysx::AutoSendBanks(project);
    LoadSequenceSoundFonts(project->GetPathName(), project->GetSeq());
  };
  hardware.releaseSoundFonts = [](CDocument* doc) {
    auto* project = dynamic_cast<CKorvantaDoc*>(doc);
    return project != nullptr && UnloadSequenceSoundFonts(project->GetSeq()) ? 1 : 0;
  };
  hardware.acknowledgeDropout = [] {
    if (CMainFrame* frame = MainFrame()) frame->GetStatusBar().AcknowledgeDropout();
  };
  SetHardwareSwitchHooks(std::move(hardware));

  kv::sysx::Services sysx;
  sysx.statusText = [](LPCSTR text) {
    if (CMainFrame* frame = MainFrame()) {
      if (text != nullptr) frame->SetStatusText("%s", text);
      else frame->SetMessageText(AFX_IDS_IDLEMESSAGE);
    }
  };
  sysx.messageBox = [](LPCSTR text, UINT type) { return AppMessageBox(text, type); };
  sysx.askSettingChanged = [this](bool ask) { m_bAskSysxAutoSend = ask ? TRUE : FALSE; };
  kv::sysx::SetServices(std::move(sysx));
  CKorvantaDoc::InstallAutoSendQuestion([](CKorvantaDoc* doc) { kv::sysx::AskAutoSend(doc); });

  ActivityMonitorHooks activity;
  activity.activityState = [](int residue) { return GetMidiActivityState(residue); };
  SetActivityMonitorHooks(std::move(activity));
}

BOOL CKorvantaApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (nID == ID_VIEW_PLAYLIST && (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI)) {
    if (nCode == CN_UPDATE_COMMAND_UI) static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
    else if (pHandlerInfo == nullptr) PlayListTemplate()->OpenDocumentFile(nullptr, TRUE);
    return TRUE;
  }
  if (nID == kCmdTipOfTheDay && (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI)) {
    if (nCode == CN_UPDATE_COMMAND_UI) static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
    else if (pHandlerInfo == nullptr) ShowTipOfTheDay(false);
    return TRUE;
  }
  if (nID == ID_FILE_PRINT_SETUP && (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI)) {
    if (nCode == CN_UPDATE_COMMAND_UI) static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
    else if (pHandlerInfo == nullptr) OnFilePrintSetup();
    return TRUE;
  }
  const bool recent = nID >= kCmdRecentFirst && nID < kCmdRecentFirst + kRecentFileCount;
  if (nID == ID_FILE_NEW_DEFAULT || nID == ID_FILE_NEW_DIALOG || nID == ID_FILE_OPEN_PROJECT || recent) {
    if (recent && nID - kCmdRecentFirst >= recentFiles_.size()) return CBaseApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(IsFileCommandEnabled(CKorvantaDocTemplate::GetSingleDocMode() != FALSE, g_bPlaying != FALSE));
      return TRUE;
    }
    if (nCode != CN_COMMAND) return CBaseApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if (pHandlerInfo != nullptr) return TRUE;
    if (!IsFileCommandEnabled(CKorvantaDocTemplate::GetSingleDocMode() != FALSE, g_bPlaying != FALSE)) return TRUE;
    if (nID == ID_FILE_NEW_DEFAULT) OnFileNewDefault();
    else if (nID == ID_FILE_NEW_DIALOG) OnFileNewFromDialog();
    else if (nID == ID_FILE_OPEN_PROJECT) OnFileOpenProject();
    else {
      const std::string path = recentFiles_[nID - kCmdRecentFirst];
      // A file that no longer opens leaves the list.
      if (OpenAnyDocumentFile(path.c_str()) == nullptr && !std::filesystem::exists(path)) {
        recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), path), recentFiles_.end());
        SaveRecentFileList(recentFiles_);
      }
    }
    return TRUE;
  }
  return CBaseApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CKorvantaApp::ShowQuickStart(bool always) {
  CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  const DWORD shown = key.GetDword("ShowQuickStart", 1);
  if (!always && shown == 0) return;
  std::vector<CString> recent;
  for (const std::string& path : recentFiles_) recent.emplace_back(path.c_str());
  CQuickStartDlg dialog(ID_FILE_NEW_DIALOG, kQuickStartHelpContext, m_pMainWnd);
  dialog.SetRecentFiles(&recent);
  dialog.m_bShowAtStart = shown != 0 ? TRUE : FALSE;
  RunU8QuickStart(dialog);
  key.SetDword("ShowQuickStart", dialog.m_bShowAtStart ? 1 : 0);
}

void CKorvantaApp::ShowTipOfTheDay(bool atStartUp) {
  // Built also when not shown: each start moves on to the next tip.
  CTipDlg tip(m_pMainWnd);
  if (!atStartUp || tip.m_bStartUp) tip.DoModal();
}

void CKorvantaApp::LoadRecentFileList() {
  recentFiles_.clear();
  CRegKeyBase key((AppRegistryKeyPath() + "\\" + kRecentKey).c_str(), TRUE, HKEY_CURRENT_USER);
  for (int i = 0; i < kRecentFileCount; ++i) {
    CString value;
    const std::string name = "File" + std::to_string(i + 1);
    if (key.GetString(name.c_str(), "", value) && !value.IsEmpty()) recentFiles_.push_back(value.GetString());
  }
}

void CKorvantaApp::AddToRecentFileList(LPCSTR path) {
  if (path == nullptr || *path == '\0') return;
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).string();
  if (ec) full = path;
  recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), full), recentFiles_.end());
  recentFiles_.insert(recentFiles_.begin(), full);
  if (recentFiles_.size() > static_cast<std::size_t>(kRecentFileCount)) recentFiles_.resize(kRecentFileCount);
  SaveRecentFileList(recentFiles_);
}

void CKorvantaApp::UpdateRecentFileMenu(HMENU menuBar) const {
  if (menuBar == nullptr) return;
  for (int top = 0; top < ::GetMenuItemCount(menuBar); ++top) {
    HMENU file = ::GetSubMenu(menuBar, top);
    if (file == nullptr) continue;
    int exitAt = -1;
    for (int i = ::GetMenuItemCount(file) - 1; i >= 0; --i) {
      const UINT id = ::GetMenuItemID(file, i);
      if (id >= kCmdRecentFirst && id < kCmdRecentFirst + kRecentFileCount) ::DeleteMenu(file, static_cast<UINT>(i), MF_BYPOSITION);
    }
    for (int i = 0; i < ::GetMenuItemCount(file); ++i) {
      if (::GetMenuItemID(file, i) == 57665) exitAt = i;
    }
    if (exitAt < 0) continue;
    // Items, then a separator, before "Beenden"; doubled separators are merged by the pruning.
    UINT at = static_cast<UINT>(exitAt);
    for (std::size_t i = 0; i < recentFiles_.size(); ++i) {
      const std::string& path = recentFiles_[i];
      const std::size_t slash = path.find_last_of('/');
      const std::string text = "&" + std::to_string(i + 1) + " " + (slash == std::string::npos ? path : path.substr(slash + 1));
      ::InsertMenuA(file, at++, MF_BYPOSITION | MF_STRING, kCmdRecentFirst + i, text.c_str());
    }
    if (!recentFiles_.empty()) ::InsertMenuA(file, at, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return;
  }
}
