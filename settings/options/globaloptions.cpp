#include "settings/options/globaloptions.h"

#include <algorithm>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/document/doctemplate.h"
#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/colormenu.h"
#include "edit/tools/waveopen.h"
#include "app/framework/userpath.h"
#include "app/shell/activitymonitor.h"
#include "app/undo/command.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "midi/seqengine.h"
#include "midi/transport.h"
#include "base/waitcursor.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"
#include "platform/win/profile.h"
#include "projfile/midifile.h"
#include "app/framework/appregkey.h"

namespace kv::settings {
namespace {

GlobalOptionsHost& Host() {
  static GlobalOptionsHost host;
  return host;
}
int g_rememberedGlobalPage = 0;

void RegisterOptionStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {17222, "Globale Optionen"},
        {17068, "Ungültiger Ordner für %s: \"%s\".\nNach einem gültigen Ordner suchen?"},
        {17139, "Projektdateien (.KVP,.KVB,.KVW,.MID,.KVN)"},
        {17206, "Schablonen (.KVT,.TPL)"},
        {17135, "Fenster-Layouts"},
        {17138, "Wave-Dateien (.WAV)"},
        {17351, "Video-Dateien (.AVI, .MPG, .MOV)"},
        {17247, "Folgende Einstellungen konnten nicht gespeichert werden:\n%s"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}


int Clamp(int value, const CPropInt& range) { return std::clamp(value, range.m_min, range.m_max); }

void HintDocumentOfActiveSeq(int hint) {
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(GetActiveSeq())) doc->NotifyViews(nullptr, hint, LONG{-1});
}

void HintEveryDocument(int hint) {
  for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) doc->NotifyViews(nullptr, hint, LONG{-1});
}


constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

kv::ui::DialogItemTemplate Check(int id, const char* text, int y, int x = 7, int cx = 280) {
  return MakeDialogItem(id, "BUTTON", text, kCheck, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Edit(int id, int x, int y, int cx) { return MakeDialogItem(id, "EDIT", "", kEdit, x, y, cx, 12); }

}  // namespace

void InstallGlobalOptionsHost(GlobalOptionsHost host) { Host() = std::move(host); }

int AppValue(const char* name, int fallback) {
  int value = fallback;
  if (Host().appValue && Host().appValue(name, &value)) return value;
  return static_cast<int>(CAppRegKey("", FALSE).GetDword(name, static_cast<DWORD>(fallback)));
}

void ApplyToApp(const char* name, int value) {
  if (Host().applyValue) Host().applyValue(name, value);
}

void ResetRememberedPagesForTesting() { g_rememberedGlobalPage = 0; }

DWORD& DefaultReceiveMask() {
  static DWORD mask = CSeqInputProps().m_dwReceiveMask;
  return mask;
}

void CStoreLog::Dword(const char* name, DWORD value, const char* subKey) {
  CAppRegKey key(subKey != nullptr ? subKey : "", TRUE);
  if (!key.SetDword(name, value)) Failed(name);
}

void CStoreLog::CheckSeqOption(const char* name, int value) {
  // The owners write QVSSEQ.INI without a result: what reads back is what was stored.
  const int sentinel = value == -1 ? -2 : -1;
  if (static_cast<int>(GetPrivateProfileIntA("Options", name, sentinel, kSeqIniName)) != value) Failed(name);
}

void CStoreLog::Report() const {
  if (m_failed.empty()) return;
  std::string names;
  for (const std::string& name : m_failed) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  CString text;
  text.Format(kv::ui::LoadResString(17247).GetString(), names.c_str());
  AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
}

}  // namespace kv::settings

using kv::settings::CStoreLog;

namespace {

// ---- templates ----

UINT GeneralTemplate() {
  using namespace kv::settings;
  RegisterDialogTemplateOnce(
      CGeneralPropPage::kTemplateId, "Allgemein", 300, 220,
      {Check(1618, "&Tooltips zeigen", 7), Check(1617, "&Statusleiste zeigen", 19),
       Check(1616, "&MIDI-Aktivität in der Task-Leiste von Windows zeigen", 31),
       Check(1615, "Alle &Zeiten als SMPTE anzeigen", 43),
       Check(1620, "Bei MIDI-Pan-H&üllkurven die linke Seite oben anzeigen", 55),
       Check(2083, "&Hüllkurven mit Prozentskala anzeigen", 67), Check(2084, "Fremddateien im &Offset-Modus laden", 79),
       Check(1273, "Immer nur ein ge&öffnetes Projekt zulassen", 79),
       Check(1623, "MIDI-Au&fnahme ohne aufnahmebereite Spur zulassen", 91),
       Check(1619, "&Vor dem Senden von Sysex-Daten nachfragen (beim Öffnen eines Projekts)", 103),
       Check(1622, "In MIDI-&Dateien immer Sysex-Bänke verwenden (anstelle von Sysex-Daten)", 115),
       Check(1624, "&Cable Meta Events in MIDI-Dateien schreiben (Port-Auswahl)", 127), Check(1621, "", 139),
       Check(static_cast<int>(-1), "&Automatisch speichern alle", 151, 7, 100), Edit(1613, 110, 150, 30),
       Label("Minuten oder", 144, 152, 50), Edit(1614, 196, 150, 30), Label("Änderungen.", 230, 152, 60),
       Label("&Basisoktave für Tonhöhen:", 7, 170, 100), Edit(1675, 110, 168, 30), Label("B&efehle", 7, 188, 40),
       Edit(1147, 50, 186, 30), Label("Sekunden vorhören.", 84, 188, 100)});
  return CGeneralPropPage::kTemplateId;
}

UINT MidiTemplate() {
  using namespace kv::settings;
  RegisterDialogTemplateOnce(CMidiPropPage::kTemplateId, "MIDI", 300, 200,
                             {Check(1125, "&Noten", 7, 7, 120), Check(1126, "&Key Aftertouch", 19, 7, 120),
                              Check(1127, "&Controller", 31, 7, 120), Check(1128, "&Patch-Wechsel", 43, 7, 120),
                              Check(1129, "Channel &Aftertouch", 55, 7, 120), Check(1130, "Pitch &Wheel", 67, 7, 120),
                              Check(1131, "System-E&xclusive", 79, 7, 120), Label("An&zahl der Puffer:", 19, 93, 80),
                              Edit(1132, 100, 91, 30), Check(1799, "&Echo von System-Exclusive", 107, 19, 150),
                              Label("Mit Puffern von", 7, 127, 60), Edit(1148, 70, 125, 40),
                              Label("Millisekunden vorbereiten", 114, 127, 120),
                              Label("(Bei zu kleinen Werten kann die Wiedergabe aussetzen.)", 7, 141, 250)});
  return CMidiPropPage::kTemplateId;
}

struct FolderRow {
  int edit;
  int browse;
  const char* label;
  const char* value;
  UINT name;
};
constexpr FolderRow kFolderRows[CFoldersPropPage::kRows] = {
    {1463, 1464, "&Songs (.KVP,.KVB,.KVW,.MID,.KVN):", "WorkFolder", 17139},
    {1465, 1466, "Scha&blonen (.KVT,.TPL):", "TplFolder", 17206},
    {1469, 1470, "Fenster-&Layouts:", "LayoutFolder", 17135},
    {1471, 1472, "&Wave-Dateien:", "WavFileFolder", 17138},
    {1485, 1486, "&Video-Dateien:", "VideoFileFolder", 17351}};

UINT FoldersTemplate() {
  using namespace kv::settings;
  std::vector<kv::ui::DialogItemTemplate> items;
  int y = 7;
  for (const FolderRow& row : kFolderRows) {
    items.push_back(Label(row.label, 7, y + 2, 120));
    items.push_back(Edit(row.edit, 130, y, 140));
    items.push_back(MakeDialogItem(row.browse, "BUTTON", "...", WS_TABSTOP, 274, y, 18, 12));
    y += 16;
  }
  RegisterDialogTemplateOnce(CFoldersPropPage::kTemplateId, "Ordner", 300, y + 7, std::move(items));
  return CFoldersPropPage::kTemplateId;
}

UINT EditTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = CDragDropPropPage::TemplateItems();
  items.push_back(kv::settings::Check(CEditPropPage::kCrossfadeId, "&Audio-Clips bei Überlappung überblenden", 104, 7, 180));
  RegisterDialogTemplateOnce(CEditPropPage::kTemplateId, "Bearbeiten", 200, 126, std::move(items));
  return CEditPropPage::kTemplateId;
}

void Hide(CWnd* page, int id) {
  if (CWnd* control = page->GetDlgItem(id)) control->ShowWindow(SW_HIDE);
}

}  // namespace

// ---- CDropOptionProps ----

CDropOptionProps::CDropOptionProps() = default;
CDropOptionProps::~CDropOptionProps() = default;

// ---- Allgemein ----

CGeneralPropPage::CGeneralPropPage() : CGenPropertyPage(GeneralTemplate()) {
  AddProperty(1618, &m_toolTips);
  AddProperty(1617, &m_statusBar);
  AddProperty(1616, &m_activity);
  AddProperty(1615, &m_smpte);
  AddProperty(1620, &m_panLeftOnTop);
  AddProperty(2083, &m_gainShape);
  AddProperty(2084, &m_nonZarvoOffset);
  AddProperty(1623, &m_allowUnarmed);
  AddProperty(1619, &m_askSysx);
  AddProperty(1622, &m_sysxBanks);
  AddProperty(1624, &m_cableMeta);
  AddProperty(1613, &m_autoSaveMinutes);
  AddProperty(1614, &m_autoSaveChanges);
  AddProperty(1675, &m_baseOctave);
  AddProperty(1147, &m_audition);
  AddProperty(-1, &m_singleDoc);
  LoadValues();
}

void CGeneralPropPage::LoadValues() {
  using kv::settings::AppValue;
  const kv::app::AppSettings& s = kv::app::Settings();
  auto flag = [](int v) { return v != 0 ? 1 : 0; };
  m_toolTips.m_value = flag(COurToolTipCtrl::GetToolTipsEnabled());
  m_statusBar.m_value = kv::settings::Host().statusBarShown ? flag(kv::settings::Host().statusBarShown()) : 1;
  m_activity.m_value = flag(IsActivityMonitorRunning());
  m_smpte.m_value = flag(!s.displayTimeMBT);
  m_panLeftOnTop.m_value = flag(s.midiPanEnvelopeLeftOnTop);
  m_gainShape.m_value = flag(s.gainShapeScaling);
  m_nonZarvoOffset.m_value = flag(AppValue("NonZarvoOffsetMode", 0));
  m_allowUnarmed.m_value = flag(AppValue("AllowUnarmedRecord", 0));
  m_askSysx.m_value = flag(AppValue("AskSysxAutoSend", 1));
  m_sysxBanks.m_value = flag(CSysxBank::GetAlwaysUseSysxBanks());
  m_cableMeta.m_value = flag(GetUseCableMetaEvents());
  m_singleDoc.m_value = flag(CKorvantaDocTemplate::GetSingleDocMode());
  m_autoSaveMinutes.m_value = kv::settings::Clamp(AppValue("AutoSaveMinutes", 0), m_autoSaveMinutes);
  m_autoSaveChanges.m_value = kv::settings::Clamp(AppValue("AutoSaveChanges", 0), m_autoSaveChanges);
  m_baseOctave.m_value = kv::settings::Clamp(s.baseOctave, m_baseOctave);
  m_audition.m_value = kv::settings::Clamp(CCommand::GetAuditionDuration(), m_audition);
  m_opened = {m_toolTips.m_value,        m_statusBar.m_value,       m_activity.m_value,   m_smpte.m_value,
              m_panLeftOnTop.m_value,    m_gainShape.m_value,       m_nonZarvoOffset.m_value, m_allowUnarmed.m_value,
              m_askSysx.m_value,         m_sysxBanks.m_value,       m_cableMeta.m_value,  m_autoSaveMinutes.m_value,
              m_autoSaveChanges.m_value, m_baseOctave.m_value,      m_audition.m_value};
}

BOOL CGeneralPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  Hide(this, 2084);
  Hide(this, 1273);
  Hide(this, 1621);
  return TRUE;
}

void CGeneralPropPage::Store(CStoreLog& log) {
  kv::settings::GlobalOptionsHost& host = kv::settings::Host();
  kv::app::AppSettings& s = kv::app::Settings();
  if (m_toolTips.m_value != m_opened.toolTips) {
    COurToolTipCtrl::SetToolTipsEnabled(m_toolTips.m_value);
    log.Dword("ToolTips", static_cast<DWORD>(m_toolTips.m_value));
    if (host.refreshToolTips) {
      kv::CWaitCursorScope wait;
      host.refreshToolTips();
    }
  }
  if (m_activity.m_value != m_opened.activity) {
    ToggleMidiActivityMonitor();
    if (CAppRegKey("MIDI Activity Monitor", FALSE).GetDword("Enabled", 1) != static_cast<DWORD>(m_activity.m_value)) {
      log.Failed("Enabled");
    }
  }
  if (m_smpte.m_value != m_opened.smpte) {
    s.displayTimeMBT = m_smpte.m_value == 0;
    log.Dword("DisplayTimeMBT", m_smpte.m_value != 0 ? 0 : 1);
    if (host.postToTrackRulers) host.postToTrackRulers(m_smpte.m_value != 0 ? 32832 : 32831);
  }
  if (m_statusBar.m_value != m_opened.statusBar && host.showStatusBar) host.showStatusBar(m_statusBar.m_value != 0);
  if (m_askSysx.m_value != m_opened.askSysx) {
    kv::settings::ApplyToApp("AskSysxAutoSend", m_askSysx.m_value);
    log.Dword("AskSysxAutoSend", static_cast<DWORD>(m_askSysx.m_value));
  }
  if (m_sysxBanks.m_value != m_opened.sysxBanks) {
    CSysxBank::SetAlwaysUseSysxBanks(m_sysxBanks.m_value);
    log.CheckSeqOption("AlwaysUseSysxBanks", m_sysxBanks.m_value);
  }
  if (m_cableMeta.m_value != m_opened.cableMeta) {
    SetUseCableMetaEvents(m_cableMeta.m_value);
    log.CheckSeqOption("UseCableMetaEvents", m_cableMeta.m_value);
  }
  m_singleDoc.m_value = 1;
  CKorvantaDocTemplate::SetSingleDocMode(TRUE);
  if (CAppRegKey("", FALSE).GetDword("SingleDocMode", 0) != 1) log.Failed("SingleDocMode");
  if (m_autoSaveMinutes.m_value != m_opened.autoSaveMinutes || m_autoSaveChanges.m_value != m_opened.autoSaveChanges) {
    kv::settings::ApplyToApp("AutoSaveMinutes", m_autoSaveMinutes.m_value);
    kv::settings::ApplyToApp("AutoSaveChanges", m_autoSaveChanges.m_value);
    log.Dword("AutoSaveMinutes", static_cast<DWORD>(m_autoSaveMinutes.m_value));
    log.Dword("AutoSaveChanges", static_cast<DWORD>(m_autoSaveChanges.m_value));
  }
  if (m_nonZarvoOffset.m_value != m_opened.nonZarvoOffset) {
    kv::settings::ApplyToApp("NonZarvoOffsetMode", m_nonZarvoOffset.m_value);
    log.Dword("NonZarvoOffsetMode", static_cast<DWORD>(m_nonZarvoOffset.m_value));
  }
}

void CGeneralPropPage::StoreRest(CStoreLog& log) {
  kv::app::AppSettings& s = kv::app::Settings();
  if (m_audition.m_value != m_opened.audition) {
    CCommand::SetAuditionDuration(m_audition.m_value);
    kv::settings::ApplyToApp("AuditionDuration", m_audition.m_value);
    log.Dword("AuditionDuration", static_cast<DWORD>(m_audition.m_value));
  }
  if (m_baseOctave.m_value != m_opened.baseOctave) {
    s.baseOctave = m_baseOctave.m_value;
    log.Dword("BaseOctave", static_cast<DWORD>(m_baseOctave.m_value));
    kv::settings::HintDocumentOfActiveSeq(14);
  }
  if (m_allowUnarmed.m_value != m_opened.allowUnarmed) {
    kv::settings::ApplyToApp("AllowUnarmedRecord", m_allowUnarmed.m_value);
    log.Dword("AllowUnarmedRecord", static_cast<DWORD>(m_allowUnarmed.m_value));
  }
  if (m_panLeftOnTop.m_value != m_opened.panLeftOnTop) {
    s.midiPanEnvelopeLeftOnTop = m_panLeftOnTop.m_value != 0;
    log.Dword("DisplayLeftOnTopForMIDIPanEnvelopes", static_cast<DWORD>(m_panLeftOnTop.m_value), "Envelopes");
    kv::settings::HintDocumentOfActiveSeq(30);
  }
  if (m_gainShape.m_value != m_opened.gainShape) {
    s.gainShapeScaling = m_gainShape.m_value;
    log.Dword("GainShapeScaling", static_cast<DWORD>(m_gainShape.m_value));
    kv::settings::HintEveryDocument(30);
  }
}

// ---- MIDI ----

CMidiPropPage::CMidiPropPage() : CGenPropertyPage(MidiTemplate()) {
  AddProperty(1125, &m_notes);
  AddProperty(1126, &m_keyAftertouch);
  AddProperty(1127, &m_controllers);
  AddProperty(1128, &m_patches);
  AddProperty(1129, &m_channelAftertouch);
  AddProperty(1130, &m_wheel);
  AddProperty(1131, &m_sysxRecord);
  AddProperty(1132, &m_sysxBuffers);
  AddProperty(1799, &m_sysxEcho);
  AddProperty(1148, &m_pumpMsec);
  LoadValues();
}

void CMidiPropPage::LoadValues() {
  CSeq* seq = GetActiveSeq();
  const DWORD mask = seq != nullptr ? seq->GetInputProps().m_dwReceiveMask : kv::settings::DefaultReceiveMask();
  auto bit = [&](DWORD bits) { return (mask & bits) != 0 ? 1 : 0; };
  m_notes.m_value = bit(CSeqInputProps::kReceiveNotes);
  m_keyAftertouch.m_value = bit(CSeqInputProps::kReceiveKeyAftertouch);
  m_controllers.m_value = bit(CSeqInputProps::kReceiveControllers);
  m_patches.m_value = bit(CSeqInputProps::kReceivePatches);
  m_channelAftertouch.m_value = bit(CSeqInputProps::kReceiveChannelAftertouch);
  m_wheel.m_value = bit(CSeqInputProps::kReceiveWheel);
  m_sysxRecord.m_value = CSysxBank::GetSysxRecordEnabled() != 0 ? 1 : 0;
  m_sysxEcho.m_value = CSysxBank::GetSysxEchoEnabled() != 0 ? 1 : 0;
  m_sysxBuffers.m_value = kv::settings::Clamp(CSysxBank::GetSysxRecordBuffers(), m_sysxBuffers);
  m_pumpMsec.m_value = kv::settings::Clamp(CTransport::GetPumpDataMsec(), m_pumpMsec);
  m_openedBuffers = m_sysxBuffers.m_value;
  m_openedEcho = m_sysxEcho.m_value;
  m_openedRecord = m_sysxRecord.m_value;
}

DWORD CMidiPropPage::Mask() const {
  DWORD mask = 0;
  if (m_notes.m_value) mask |= CSeqInputProps::kReceiveNotes;
  if (m_keyAftertouch.m_value) mask |= CSeqInputProps::kReceiveKeyAftertouch;
  if (m_controllers.m_value) mask |= CSeqInputProps::kReceiveControllers;
  if (m_patches.m_value) mask |= CSeqInputProps::kReceivePatches;
  if (m_channelAftertouch.m_value) mask |= CSeqInputProps::kReceiveChannelAftertouch;
  if (m_wheel.m_value) mask |= CSeqInputProps::kReceiveWheel;
  return mask;
}

BOOL CMidiPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  EnableSysx();
  return TRUE;
}

void CMidiPropPage::EnableSysx() {
  const BOOL on = IsDlgButtonChecked(1131) != 0 ? TRUE : FALSE;
  if (CWnd* control = GetDlgItem(1132)) control->EnableWindow(on);
  if (CWnd* control = GetDlgItem(1799)) control->EnableWindow(on);
}

BOOL CMidiPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
  if (LOWORD(wParam) == 1131 && HIWORD(wParam) == BN_CLICKED) EnableSysx();
  return result;
}

void CMidiPropPage::Store(CStoreLog& log) {
  const DWORD mask = Mask();
  log.Dword("RxEventMask", mask);
  kv::settings::DefaultReceiveMask() = mask;
  if (CSeq* seq = GetActiveSeq()) {
    CSeqInputProps props = seq->GetInputProps();
    props.m_dwReceiveMask = mask;
    seq->SetInputProps(props);
  }
  if (m_sysxBuffers.m_value != m_openedBuffers) {
    CSysxBank::SetSysxRecordBuffers(m_sysxBuffers.m_value);
    log.CheckSeqOption("SysxRecordBuffers", m_sysxBuffers.m_value);
  }
  if (m_sysxEcho.m_value != m_openedEcho) {
    CSysxBank::SetSysxEchoEnabled(m_sysxEcho.m_value);
    log.CheckSeqOption("SysxEchoEnabled", m_sysxEcho.m_value);
  }
  if (m_sysxRecord.m_value != m_openedRecord) {
    CSysxBank::SetSysxRecordEnabled(m_sysxRecord.m_value);
    log.CheckSeqOption("SysxRecordEnabled", m_sysxRecord.m_value);
  }
  CTransport::SetPumpDataMsec(m_pumpMsec.m_value);
  log.CheckSeqOption("PumpDataMsec", m_pumpMsec.m_value);
}

// ---- Ordner ----

CFoldersPropPage::CFoldersPropPage() : CGenPropertyPage(FoldersTemplate()) {
  for (int i = 0; i < kRows; ++i) {
    m_folders[i].m_maxLength = 4095;
    AddProperty(kFolderRows[i].edit, &m_folders[i]);
  }
  LoadValues();
}

void CFoldersPropPage::LoadValues() {
  for (int i = 0; i < kRows; ++i) m_folders[i].m_text = CUserPath(0, kFolderRows[i].value, nullptr).GetStoredPath();
}

void CFoldersPropPage::Store() {
  for (int i = 0; i < kRows; ++i) CUserPath(0, kFolderRows[i].value, nullptr).SetPath(m_folders[i].m_text, TRUE);
}

BOOL CFoldersPropPage::OnKillActive() {
  if (!CGenPropertyPage::OnKillActive()) return FALSE;
  kv::settings::RegisterOptionStrings();
  bool repaired = false;
  for (int i = 0; i < kRows; ++i) {
    const FolderRow& row = kFolderRows[i];
    std::string text = m_folders[i].m_text.GetString();
    if (CUserPath::IsExistingFolder(text)) continue;
    CString question;
    question.Format(kv::ui::LoadResString(17068).GetString(), kv::ui::LoadResString(row.name).GetString(),
                    m_folders[i].m_text.GetString());
    bool found = false;
    if (AfxMessageBox(question.GetString(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
      CString path = m_folders[i].m_text;
      if (BrowseFolder(this, row.name, path, 0)) {
        std::string chosen = path.GetString();
        if (CUserPath::IsExistingFolder(chosen)) {
          m_folders[i].m_text = chosen.c_str();
          SetDlgItemText(row.edit, chosen.c_str());
          found = true;
          repaired = true;
        }
      }
    }
    if (!found) {
      if (CWnd* edit = GetDlgItem(row.edit)) edit->SetFocus();
      return FALSE;
    }
  }
  // The user sees the repaired folders before OK takes them.
  return repaired ? FALSE : TRUE;
}

BOOL CFoldersPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    for (const FolderRow& row : kFolderRows) {
      if (LOWORD(wParam) != row.browse) continue;
      kv::settings::RegisterOptionStrings();
      char text[4096] = {};
      GetDlgItemText(row.edit, text, sizeof text);
      CString path = text;
      if (BrowseFolder(this, row.name, path, 0)) SetDlgItemText(row.edit, path.GetString());
      return TRUE;
    }
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

// ---- Bearbeiten ----

CEditPropPage::CEditPropPage(CDropOptionProps* props)
    : CDragDropPropPage(EditTemplate(), props, CDragDropPropPage::kSettings, false) {
  AddProperty(kCrossfadeId, &props->autoCrossfade);
}

// ---- the sheet ----

BOOL ShowGlobalOptions(int startPage) {
  kv::settings::RegisterOptionStrings();
  LoadDragDropOptions();
  CDropOptionProps drop;
  static_cast<DragDropOptions&>(drop) = DragDropOptions::Global();
  drop.autoCrossfade.m_value = g_bAutoCrossfade ? 1 : 0;
  const int openedCrossfade = drop.autoCrossfade.m_value;

  CGeneralPropPage general;
  CMidiPropPage midi;
  CFoldersPropPage folders;
  CEditPropPage edit(&drop);
  const int first = startPage == -1 ? kv::settings::g_rememberedGlobalPage : startPage;
  kv::settings::CRememberingSheet sheet(kv::ui::LoadResString(17222).GetString(), AfxGetMainWnd(), static_cast<UINT>(std::max(0, first)));
  sheet.AddPage(&general);
  sheet.AddPage(&midi);
  sheet.AddPage(&folders);
  sheet.AddPage(&edit);
  const INT_PTR result = sheet.DoModal();
  if (startPage == -1) kv::settings::g_rememberedGlobalPage = std::max(0, sheet.LastActive());
  if (result != IDOK) return FALSE;

  CStoreLog log;
  general.Store(log);
  if (drop.autoCrossfade.m_value != openedCrossfade) {
    g_bAutoCrossfade = drop.autoCrossfade.m_value != 0 ? TRUE : FALSE;
    kv::settings::ApplyToApp("AutoCrossfade", drop.autoCrossfade.m_value);
    log.Dword("AutoCrossfade", static_cast<DWORD>(drop.autoCrossfade.m_value));
  }
  general.StoreRest(log);
  midi.Store(log);
  folders.Store();
  for (int i = 0; i < CFoldersPropPage::kRows; ++i) {
    CString stored;
    CAppRegKey("UserPaths", FALSE).GetString(kFolderRows[i].value, "\x01", stored);
    if (stored != CUserPath(0, kFolderRows[i].value, nullptr).GetStoredPath()) log.Failed(kFolderRows[i].value);
  }
  DragDropOptions::Global() = drop;
  SaveDragDropOptions(CDragDropPropPage::kSettings, false);
  const DragDropOptions& saved = DragDropOptions::Global();
  CAppRegKey dragDrop("DragDrop", FALSE);
  const std::pair<const char*, int> dropValues[] = {{"DropBehavior", static_cast<int>(saved.behavior.Get())},
                                                    {"MeasureAlign", saved.measureAlign.m_value},
                                                    {"AskEveryTime", saved.askEveryTime.m_value},
                                                    {"LinkedClipsWhenPossible", saved.linkedClips.m_value}};
  for (const auto& [name, value] : dropValues) {
    if (dragDrop.GetDword(name, 0xFFFFFFFFu) != static_cast<DWORD>(value)) log.Failed(name);
  }
  log.Report();
  return TRUE;
}
