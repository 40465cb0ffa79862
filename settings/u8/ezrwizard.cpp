#include "settings/u8/ezrwizard.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/shell/ddeserver.h"
#include "app/shell/hwswitch.h"
#include "app/transport/loopcmds.h"
#include "audio/base/audchannels.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/wavedevapi.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/inputmonitor.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "settings/u8/ezrtracks.h"
#include "settings/u8/u8control.h"

namespace {

using kv::ui::DialogItemTemplate;
using kv::ui::DialogTemplate;

constexpr int kFirstChoice = 1701;
constexpr int kEffectControlId = 1625;
constexpr DWORD kEffectControlStyle = 0x50810000;

void SelectScene(LONG group, LONG item) {
  if (IU8Control* control = GetU8Link().control) control->SelectScene(group, item);
}

// A page of the wizards: the U-8's button labels on the left, the instructions on the right, then
// the page's own controls. Each page is 480 x 188 dialog units.
struct PageText {
  UINT id;
  const char* caption;
  std::vector<const char*> texts;
  // "Weiter" or, on the start page, "Beenden"; "Zurück" from a wizard's second page on.
  const char* forward;
  bool back;
  bool select;
};

DialogTemplate PageTemplate(const PageText& page) {
  DialogTemplate t;
  t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  t.caption = page.caption;
  t.cx = 480, t.cy = 188;
  int y = 20;
  auto label = [&](const char* text) {
    t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", text, SS_LEFT, 7, y, 100, 10));
    y += 14;
  };
  label("Abbrechen");
  label(page.forward);
  if (page.back) label("Zurück");
  if (page.select) label("Anwählen");
  y = 7;
  for (const char* text : page.texts) {
    const int lines = static_cast<int>(std::strlen(text) / 80) + 1;
    t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", text, SS_LEFT, 120, y, 350, 10 * lines));
    y += 10 * lines + 4;
  }
  return t;
}

// A group of radio buttons from `first` on, one under the other.
void AddRadios(DialogTemplate& t, int first, std::initializer_list<const char*> labels, int x, int y, int width = 200) {
  int id = first;
  for (const char* text : labels) {
    const DWORD style = BS_AUTORADIOBUTTON | (id == first ? WS_GROUP | WS_TABSTOP : 0);
    t.items.push_back(MakeDialogItem(static_cast<UINT>(id++), "BUTTON", text, style, x, y, width, 10));
    y += 13;
  }
}

int NextY(const DialogTemplate& t) {
  int y = 7;
  for (const DialogItemTemplate& item : t.items)
    if (item.x >= 120) y = std::max(y, item.y + item.cy + 4);
  return y;
}

void Register(DialogTemplate t, UINT id) { kv::ui::RegisterDialogTemplate(nullptr, id, std::move(t)); }

CEzrGt5PropPage::MeterSource g_meterSource = nullptr;

CGt5EventObserver*& LevelObserver() {
  static CGt5EventObserver* observer = nullptr;
  return observer;
}

bool IsCheckedButton(CWnd* page, int id) { return ::IsDlgButtonChecked(page->GetSafeHwnd(), id) == BST_CHECKED; }

// The radio button of a click among `count` from the first choice on; -1 for anything else.
int ClickedChoice(WPARAM wParam, int count, int first = kFirstChoice) {
  if (HIWORD(wParam) != BN_CLICKED) return -1;
  const int id = LOWORD(wParam);
  return id >= first && id < first + count ? id - first : -1;
}

// A placeholder's rectangle in page coordinates; the placeholder goes.
RECT TakePlaceholder(CWnd* page, int id) {
  RECT r{0, 0, 0, 0};
  HWND placeholder = ::GetDlgItem(page->GetSafeHwnd(), id);
  if (placeholder == nullptr) return r;
  ::GetWindowRect(placeholder, &r);
  ::MapWindowPoints(nullptr, page->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
  ::DestroyWindow(placeholder);
  return r;
}

// The project's main audio document, where the engine's meters are.
CAudDocument* AudioOf(CKorvantaDoc* doc) {
  return doc != nullptr ? kv::transportcmd::EngineDocument(doc->GetSeq()) : nullptr;
}

}  // namespace

void RegisterEzrTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* kNext = "Weiter";
  {
    DialogTemplate t = PageTemplate({CEzrStartPropPage::kTemplateId, "EZ Recording Wizard - Start",
                                     {"Willkommen zum EZ Recording Wizard!"}, "Beenden", false, true});
    AddRadios(t, kFirstChoice, {"Ein &neues Projekt erzeugen", "Ein vorhandenes Projekt &öffnen", "&Ihr letztes Projekt öffnen"},
              120, NextY(t));
    t.items.push_back(MakeDialogItem(2076, "STATIC", "", SS_LEFT, 132, NextY(t), 330, 10));
    Register(std::move(t), CEzrStartPropPage::kTemplateId);
  }
  {
    DialogTemplate t = PageTemplate({CEzrGt1PropPage::kTemplateId, "EZ Recording Wizard - Eingangseinstellungen",
                                     {"Wählen Sie die INPUT-Buchsen für das aufzunehmende Instrument"}, kNext, false, true});
    AddRadios(t, kFirstChoice, {"&Gitarre", "&Mono-Instrument", "&Stereo-Instrument"}, 120, NextY(t));
    Register(std::move(t), CEzrGt1PropPage::kTemplateId);
  }
  {
    DialogTemplate t = PageTemplate({CEzrMic1PropPage::kTemplateId, "EZ Recording Wizard - Eingangseinstellungen",
                                     {"Geben Sie an, wie das Mikrofon angeschlossen ist"}, kNext, false, true});
    AddRadios(t, kFirstChoice, {"&Ein Mikrofon", "Zwei Mikrofone (&stereo)", "Zwei Mikrofone (&gemischt)"}, 120, NextY(t));
    Register(std::move(t), CEzrMic1PropPage::kTemplateId);
  }
  {
    DialogTemplate t = PageTemplate({CEzrMix1PropPage::kTemplateId, "EZ Mixdown Wizard - Ziel für Abmischung",
                                     {"Geben Sie an, vohin Sie abmischen möchten:"}, kNext, false, true});
    const int y = NextY(t);
    AddRadios(t, kFirstChoice, {"Abmischen in &Audiospur", "Abmischen auf &externes"}, 120, y, 110);
    t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", "Aufnahmegerät", SS_LEFT, 232, y + 13, 80, 10));
    Register(std::move(t), CEzrMix1PropPage::kTemplateId);
  }
  auto trackPage = [&](UINT id, const char* caption, std::vector<const char*> texts, const char* heading) {
    DialogTemplate t = PageTemplate({id, caption, std::move(texts), kNext, true, true});
    const int y = NextY(t);
    t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", heading, SS_LEFT, 120, y, 100, 10));
    for (int i = 0; i < 8; ++i) {
      const std::string label = "&" + std::to_string(i + 1);
      const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
      t.items.push_back(MakeDialogItem(static_cast<UINT>(kFirstChoice + i), "BUTTON", label.c_str(), style, 120 + 30 * i,
                                       y + 13, 28, 10));
    }
    Register(std::move(t), id);
  };
  trackPage(CEzrGt2PropPage::kRecordTemplateId, "EZ Recording Wizard - Spur aufnehmen",
            {"Wählen Sie mit den Pfeiltasten oder den Track-Status-Tasten des U-8 die Audiospur, in die Sie aufnehmen möchten."},
            "Track Status");
  trackPage(CEzrGt2PropPage::kMixdownTemplateId, "EZ Mixdown Wizard - Spurauswahl",
            {"Wählen Sie mit den Cursor-Tasten die Audiospur aus, in die Sie abmischen möchten.",
             "Tips und Hinweise zum Abmischen finden Sie unter Hilfe."},
            "Zielspur");
  Register(PageTemplate({CEzrGt3PropPage::kTemplateId, "EZ Recording Wizard - Eingangslautstärke einstellen",
                         {"Drehen Sie nun den Eingangspegelregler am U-8 (INPUT SENS), um den Pegel des Eingangssignals einzustellen.",
                          "Wenn Sie ein Stereogerät angeschlossen haben, regeln Sie die Lautstärke des linken Kanals mit dem Knopf A, "
                          "die Lautstärke des rechten Kanals mit dem Knopf B.",
                          "Nehmen Sie die Einstellung so vor, daß der Eingangsspitzenpegel (Peak) nur bei sehr lautem Signal manchmal "
                          "aufleuchtet."},
                         kNext, true, false}),
           CEzrGt3PropPage::kTemplateId);
  {
    DialogTemplate t = PageTemplate({CEzrGt4PropPage::kRecordTemplateId, "EZ Recording Wizard - Effekteinstellung",
                                     {"Wählen Sie einen Effekt:"}, kNext, true, false});
    int y = NextY(t);
    t.items.push_back(MakeDialogItem(CEzrGt4PropPage::kPlaceholderId, "STATIC", "", SS_LEFT, 120, y, 200, 80));
    int ty = y;
    for (const char* text : {"Patch auswählen: Aufwärt/Abwärts bewegen, Links/Rechts Bank öffnen/schließen", "Patch laden",
                             "Insert-Effekt"}) {
      t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", text, SS_LEFT, 330, ty, 140, 20));
      ty += 24;
    }
    t.items.push_back(MakeDialogItem(CEzrGt4PropPage::kInsertId, "BUTTON", "&Insert-Effekt anwenden",
                                     BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 120, y + 86, 150, 10));
    Register(std::move(t), CEzrGt4PropPage::kRecordTemplateId);
  }
  {
    DialogTemplate t = PageTemplate({CEzrGt4PropPage::kMixdownTemplateId, "EZ Mixdown Wizard - Effektauswahl",
                                     {"Wählen Sie einen Effekt:"}, kNext, true, false});
    const int y = NextY(t);
    t.items.push_back(MakeDialogItem(CEzrGt4PropPage::kPlaceholderId, "STATIC", "", SS_LEFT, 120, y, 200, 80));
    int ty = y;
    for (const char* text : {"Oben/unten:", "Patch auswählen", "Links/rechts:", "Reduzieren/Erweitern", "Patch auswählen",
                             "Effekt auswählen", "Insert-Effekt anwenden"}) {
      t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", text, SS_LEFT, 330, ty, 140, 10));
      ty += 12;
    }
    Register(std::move(t), CEzrGt4PropPage::kMixdownTemplateId);
  }
  {
    DialogTemplate t = PageTemplate({CEzrGt5PropPage::kTemplateId, "EZ Recording Wizard - Aufnahmepegel einstellen",
                                     {"Stellen Sie den Aufnahmepegel mit dem Lautstärkeregler der Audiospur 1 ein.",
                                      "Spielen Sie das Instrument (oder singen Sie in Ihr Mikrofon) und stellen Sie den Pegel so "
                                      "ein, daß der rote Bereich der Aufnahmepegelanzeige nur manchmal aufleuchtet."},
                                     kNext, true, false});
    const int y = NextY(t);
    t.items.push_back(MakeDialogItem(0xFFFF, "BUTTON", "Aufnahmepegel", BS_GROUPBOX, 120, y, 80, 100));
    t.items.push_back(MakeDialogItem(CEzrGt5PropPage::kMeterId, "STATIC", "", SS_LEFT, 130, y + 12, 60, 82));
    Register(std::move(t), CEzrGt5PropPage::kTemplateId);
  }
  Register(PageTemplate({CEzrGt6PropPage::kTemplateId, "EZ Recording Wizard - Beenden und Aufnahme vorbereiten",
                         {"Sie sind für die Aufnahme vorbereitet!",
                          "Drücken Sie den Knop [2]/Next am U-8, um diesen Wizard zu schließen. Klicken Sie schließlich die "
                          "Aufnahmetaste in Korvanta, um die Aufnahme zu starten.",
                          "Alternativ können Sie die Taste REC am U-8 drücken, um diesen Wizard zu schließen und die Aufnahme "
                          "zu starten."},
                         kNext, true, false}),
           CEzrGt6PropPage::kTemplateId);
  {
    DialogTemplate t = PageTemplate({CEzrMix3PropPage::kTemplateId, "EZ Mixdown Wizard - Effektauswahl",
                                     {"Wählen Sie den Effekttyp, den Sie beim Abmischen verwenden möchten"}, kNext, true, true});
    const int y = NextY(t);
    AddRadios(t, kFirstChoice, {"&Kein Effekt", "&Systemeffekt anwenden", "&Insert-Effekt anwenden"}, 120, y);
    AddRadios(t, kFirstChoice + 3,
              {"Gitarre/Mic/Instrument-Eingang (INST)", "AUX/Digital-Eingang (AUX)", "Wave-Eingang (WAVE2 EFFECTS)"}, 140, y + 54,
              280);
    // The frame after the buttons it surrounds, so that clicks reach them.
    t.items.push_back(MakeDialogItem(0xFFFF, "BUTTON", "Eingang für Insert-Effekt", BS_GROUPBOX | WS_GROUP, 130, y + 42, 300, 50));
    Register(std::move(t), CEzrMix3PropPage::kTemplateId);
  }
  Register(PageTemplate({CEzrMix4PropPage::kTemplateId, "EZ Mixdown Wizard - Beenden und Abmischung vorbereiten",
                         {"Sie sind für die Abmischung vorbereitet!",
                          "Wenn Sie in eine Spur abmischen, klicken Sie die Aufnahme-Taste am U-8, um mit dem Abmischen zu "
                          "beginnen.",
                          "Wenn Sie auf ein externes Gerät abmischen, klicken Sie die Start-Taste am U-8, um die Abmischung zu "
                          "beginnen."},
                         kNext, true, false}),
           CEzrMix4PropPage::kTemplateId);
}

// ---- pages ------------------------------------------------------------------------------------

CEzrPropPage::CEzrPropPage(UINT templateId, DWORD buttons) : CGenPropertyPage(templateId), m_buttons(buttons) {
  RegisterEzrTemplates();
}

BOOL CEzrPropPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(m_buttons);
  return CGenPropertyPage::OnSetActive();
}

CEzrStartPropPage::CEzrStartPropPage(std::vector<std::string> recentFiles)
    : CEzrPropPage(kTemplateId, PSWIZB_FINISH), m_recent(std::move(recentFiles)) {
  AddProperty(kFirstChoice, &m_choice);
}

BOOL CEzrStartPropPage::OnInitDialog() {
  CEzrPropPage::OnInitDialog();
  if (!m_recent.empty() && !m_recent.front().empty()) {
    // Shown relative to the current folder when it lies inside it.
    std::string name = m_recent.front();
    char cwd[PATH_MAX] = {};
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
      const std::string prefix = std::string(cwd) + "/";
      if (name.compare(0, prefix.size(), prefix) == 0) name = name.substr(prefix.size());
    }
    SetDlgItemText(2076, name.c_str());
  }
  return TRUE;
}

BOOL CEzrStartPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (const int choice = ClickedChoice(wParam, 3); choice >= 0) m_choice.Set(static_cast<EStartChoice>(choice));
  return CEzrPropPage::OnCommand(wParam, lParam);
}

CEzrInputPropPage::CEzrInputPropPage(UINT templateId, LONG sceneGroup, LONG firstScene)
    : CEzrPropPage(templateId, PSWIZB_NEXT), m_group(sceneGroup), m_first(firstScene) {}

BOOL CEzrInputPropPage::OnInitDialog() {
  CEzrPropPage::OnInitDialog();
  SelectScene(m_group, m_first);
  return TRUE;
}

BOOL CEzrInputPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (const int choice = ClickedChoice(wParam, 3); choice >= 0) SelectScene(m_group, m_first + choice);
  return CEzrPropPage::OnCommand(wParam, lParam);
}

CEzrGt1PropPage::CEzrGt1PropPage() : CEzrInputPropPage(kTemplateId, 2, 2) { AddProperty(kFirstChoice, &m_jack); }

CEzrMic1PropPage::CEzrMic1PropPage() : CEzrInputPropPage(kTemplateId, 4, 7) { AddProperty(kFirstChoice, &m_mics); }

CEzrMix1PropPage::CEzrMix1PropPage() : CEzrPropPage(kTemplateId, PSWIZB_NEXT) { AddProperty(kFirstChoice, &m_dest); }

BOOL CEzrMix1PropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ClickedChoice(wParam, 2) >= 0) m_dest.Set(IsCheckedButton(this, kFirstChoice) ? kIntoTrack : kExternal);
  return CEzrPropPage::OnCommand(wParam, lParam);
}

LRESULT CEzrMix1PropPage::OnWizardNext() {
  // An outside recorder needs no track: straight on to the effect type, whose Back comes here.
  const bool external = m_dest.Get() == kExternal;
  if (m_pEffectType != nullptr) m_pEffectType->m_backTarget = external ? kTemplateId : 0;
  return external ? CEzrMix3PropPage::kTemplateId : 0;
}

CEzrGt2PropPage::CEzrGt2PropPage(UINT templateId, IU8TrackArm* arm, CKorvantaDoc* doc)
    : CEzrPropPage(templateId, PSWIZB_BACK | PSWIZB_NEXT), m_pArm(arm), m_pDoc(doc) {
  AddProperty(kFirstChoice, &m_track);
}

BOOL CEzrGt2PropPage::OnInitDialog() {
  const int free = FindFreeEzrTrack(m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr);
  if (free >= 0) m_track.m_value = free;
  return CEzrPropPage::OnInitDialog();
}

void CEzrGt2PropPage::DoDataExchange(CDataExchange* dx) {
  CEzrPropPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate || m_pArm == nullptr || !m_pArm->RecordsIntoTrack()) return;
  ClearTrackArms(m_pDoc);
  ArmTrackForRecording(m_pDoc, m_track.m_value, m_pArm->GetInputOffset());
}

CEzrGt3PropPage::CEzrGt3PropPage() : CEzrPropPage(kTemplateId, PSWIZB_BACK | PSWIZB_NEXT) {}

CEzrGt4PropPage::CEzrGt4PropPage(bool recording)
    : CEzrPropPage(recording ? kRecordTemplateId : kMixdownTemplateId, PSWIZB_BACK | PSWIZB_NEXT), m_bRecording(recording) {
  if (recording) AddProperty(kInsertId, &m_insert);
}

BOOL CEzrGt4PropPage::OnInitDialog() {
  CEzrPropPage::OnInitDialog();
  const RECT r = TakePlaceholder(this, kPlaceholderId);
  if (IU8Control* control = GetU8Link().control)
    control->CreateEffectControl(GetSafeHwnd(), kEffectControlId, kEffectControlStyle, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, 0);
  if (m_bRecording) SelectScene(3, 5);
  return TRUE;
}

BOOL CEzrGt4PropPage::OnSetActive() {
  GetU8Link().effectPage = 1;
  return CEzrPropPage::OnSetActive();
}

BOOL CEzrGt4PropPage::OnKillActive() {
  GetU8Link().effectPage = 0;
  return CEzrPropPage::OnKillActive();
}

BOOL CEzrGt4PropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (m_bRecording && LOWORD(wParam) == kInsertId && HIWORD(wParam) == BN_CLICKED)
    SelectScene(3, IsCheckedButton(this, kInsertId) ? 6 : 5);
  return CEzrPropPage::OnCommand(wParam, lParam);
}

LRESULT CEzrGt4PropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DESTROY) return CEzrPropPage::WindowProc(message, wParam, lParam);
  const LRESULT result = CEzrPropPage::WindowProc(message, wParam, lParam);
  GetU8Link().effectPage = 0;
  if (IU8Control* control = GetU8Link().control) control->DestroyEffectControl();
  return result;
}

CEzrGt5PropPage::CEzrGt5PropPage(CKorvantaDoc* doc) : CEzrPropPage(kTemplateId, PSWIZB_BACK | PSWIZB_NEXT), m_pDoc(doc) {}

CEzrGt5PropPage::~CEzrGt5PropPage() {
  ReleaseLevel();
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->DestroyWindow();
}

BOOL CEzrGt5PropPage::OnInitDialog() {
  CEzrPropPage::OnInitDialog();
  const RECT r = TakePlaceholder(this, kMeterId);
  auto meter = std::make_unique<CVerticalMeterCtrl>(nullptr, this);
  if (meter->Create(nullptr, "", WS_CHILD, r, this, kMeterId)) {
    meter->SetRangeDb(60);
    meter->SetStereo(TRUE);
    meter->m_dwDisplayFlags = CMeterCtrl::kShowScale | CMeterCtrl::kShowHeldPeak;
    meter->ShowWindow(SW_SHOW);
    meter->ResetPeaks();
    m_pMeter = std::move(meter);
  }
  return TRUE;
}

IVUMeter* CEzrGt5PropPage::GetVUMeter() {
  if (m_pLevel != nullptr) m_pLevel->AddRef();
  return m_pLevel;
}

BOOL CEzrGt5PropPage::OnSetActive() {
  const BOOL result = CEzrPropPage::OnSetActive();
  if (m_pDoc != nullptr) SetActiveHardwareDoc(m_pDoc);
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (seq != nullptr && m_pLevel == nullptr) {
    CTypedCollection<CTrack*>* tracks = seq->GetChildren();
    for (int i = 0; i < tracks->GetCount(); ++i) {
      CTrack* track = tracks->GetItem(i);
      // Audio inputs count from 0 here; -1 is none.
      if (track->GetStrip().GetArm() == 0 || track->GetStrip().GetInput() < 0) continue;
      IVUMeter* level = nullptr;
      const LONG got = g_meterSource != nullptr
                           ? g_meterSource(AudioOf(m_pDoc), kVUTrackSource2, track->GetTrackIndex(), &level)
                           : CAudChannels::GetVUMeter(AudioOf(m_pDoc), kVUTrackSource2, track->GetTrackIndex(), &level);
      if (got >= 0 && level != nullptr) {
        m_pLevel = level;
        level->IsEnabled(&m_savedModes);
        level->Enable(CMeterCtrl::kPeakMetering | CMeterCtrl::kRmsMetering);
      }
      break;
    }
  }
  m_timer = SetTimer(kTimerId, 5, nullptr);
  if (LevelObserver() == nullptr) {
    LevelObserver() = new CGt5EventObserver();
    CMidiInputMonitor::AddObserver(LevelObserver());
  }
  return result;
}

void CEzrGt5PropPage::DropObserver() {
  if (LevelObserver() == nullptr) return;
  // The monitor's lock is taken by the removal: no event is being handed to it afterwards.
  CMidiInputMonitor::RemoveObserver(LevelObserver());
  delete LevelObserver();
  LevelObserver() = nullptr;
}

void CEzrGt5PropPage::ReleaseLevel() {
  if (m_pLevel == nullptr) return;
  m_pLevel->Enable(m_savedModes);
  m_pLevel->Release();
  m_pLevel = nullptr;
}

BOOL CEzrGt5PropPage::OnKillActive() {
  DropObserver();
  if (m_timer != 0) KillTimer(kTimerId);
  m_timer = 0;
  ReleaseLevel();
  return CEzrPropPage::OnKillActive();
}

LRESULT CEzrGt5PropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    if (m_pMeter != nullptr) m_pMeter->Update();
    return 0;
  }
  if (message == WM_DESTROY) {
    DropObserver();
    if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->DestroyWindow();
    m_pMeter.reset();
  }
  return CEzrPropPage::WindowProc(message, wParam, lParam);
}

void CEzrGt5PropPage::SetMeterSourceForTesting(MeterSource source) { g_meterSource = source; }

CGt5EventObserver* GetEzrLevelObserver() { return LevelObserver(); }

CEzrGt6PropPage::CEzrGt6PropPage() : CEzrPropPage(kTemplateId, PSWIZB_BACK | PSWIZB_FINISH) {}

CEzrMix3PropPage::CEzrMix3PropPage() : CEzrPropPage(kTemplateId, PSWIZB_BACK | PSWIZB_NEXT) {
  AddProperty(kFirstChoice, &m_type);
  AddProperty(kFirstChoice + 3, &m_point);
}

void CEzrMix3PropPage::EnablePoints(BOOL enable) {
  for (int id = kFirstChoice + 3; id <= kFirstChoice + 5; ++id)
    if (HWND button = ::GetDlgItem(GetSafeHwnd(), id)) ::EnableWindow(button, enable);
}

BOOL CEzrMix3PropPage::OnInitDialog() {
  m_type.Set(kNoEffect);
  CEzrPropPage::OnInitDialog();
  SelectScene(5, 12);
  EnablePoints(FALSE);
  return TRUE;
}

BOOL CEzrMix3PropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  static constexpr LONG kTypeScene[3] = {12, 10, 11};
  if (const int type = ClickedChoice(wParam, 3); type >= 0) {
    m_type.Set(static_cast<EEffectType>(type));
    EnablePoints(type == kInsertEffect ? TRUE : FALSE);
    SelectScene(5, kTypeScene[type]);
  } else if (const int point = ClickedChoice(wParam, 3, kFirstChoice + 3); point >= 0) {
    SelectScene(6, 13 + point);
  }
  return CEzrPropPage::OnCommand(wParam, lParam);
}

LRESULT CEzrMix3PropPage::OnWizardNext() {
  // Without an effect there is nothing to pick: straight to the last page, whose Back comes here.
  const bool none = m_type.Get() == kNoEffect;
  if (m_pFinal != nullptr) m_pFinal->m_backTarget = none ? kTemplateId : 0;
  return none ? CEzrMix4PropPage::kTemplateId : 0;
}

LRESULT CEzrMix3PropPage::OnWizardBack() { return m_backTarget; }

CEzrMix4PropPage::CEzrMix4PropPage() : CEzrPropPage(kTemplateId, PSWIZB_BACK | PSWIZB_FINISH) {}

LRESULT CEzrMix4PropPage::OnWizardBack() { return m_backTarget; }

// ---- runners ----------------------------------------------------------------------------------

namespace {

// The sheet of a wizard: the main window as its parent, no caption of its own (each page's).
class CEzrSheet final : public CGenPropertySheet {
 public:
  CEzrSheet() : CGenPropertySheet("", AfxGetMainWnd(), 0) { SetWizardMode(); }
};

constexpr UINT kCmdNewFromTemplate = 32947;
constexpr UINT kCmdFileOpen = 57601;

void PostCommand(CWnd* window, UINT command) {
  if (window != nullptr && window->GetSafeHwnd() != nullptr)
    ::PostMessage(window->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(command, 1), 0);
}

// Guitar and microphone: the first page, track, input level, effect, record level, end.
void RunRecordingWizard(CKorvantaDoc* doc, CEzrPropPage* first, IU8TrackArm* arm, std::int32_t mode) {
  const CEzrArmSnapshot before(doc != nullptr ? doc->GetSeq() : nullptr);
  CEzrGt2PropPage track(CEzrGt2PropPage::kRecordTemplateId, arm, doc);
  CEzrGt3PropPage input;
  CEzrGt4PropPage effect(true);
  CEzrGt5PropPage level(doc);
  CEzrGt6PropPage end;
  CEzrSheet sheet;
  for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{first, &track, &input, &effect, &level, &end})
    sheet.AddPage(page);
  SelectScene(0, 0);
  SetU8SurfaceMode(mode);
  const INT_PTR result = sheet.DoModal();
  const bool cancelled = result == IDCANCEL;
  SelectScene(1, cancelled ? 0 : 1);
  SetU8SurfaceMode(kU8ModeNone);
  if (cancelled) {
    // The arms and inputs the tracks had before the wizard, not none at all.
    before.Restore(doc);
  } else {
    CEzrWizardStep::Record(doc, before, "EZ Recording Wizard");
    const bool insert = effect.m_insert.m_value != 0;
    SendU8Parameter(0x200247, insert ? 3 : 2);
    SendU8Parameter(0x200270, insert ? 6 : 0);
  }
  UpdateU8SurfaceStatus(doc, TRUE);
}

}  // namespace

void RunEzrStart(CWnd* mainFrame, const std::vector<std::string>& recentFiles) {
  CEzrStartPropPage start(recentFiles);
  CEzrSheet sheet;
  sheet.AddPage(&start);
  SetU8SurfaceMode(kU8ModeQuickStart);
  const INT_PTR result = sheet.DoModal();
  SetU8SurfaceMode(kU8ModeNone);
  if (result == IDCANCEL) return;
  switch (start.m_choice.Get()) {
    case CEzrStartPropPage::kNew: PostCommand(mainFrame, kCmdNewFromTemplate); break;
    case CEzrStartPropPage::kOpen: PostCommand(mainFrame, kCmdFileOpen); break;
    case CEzrStartPropPage::kLast:
      if (!recentFiles.empty() && !recentFiles.front().empty() && mainFrame != nullptr && mainFrame->GetSafeHwnd() != nullptr) {
        // The main frame owns the text once the message is posted.
        auto* path = new std::string(recentFiles.front());
        if (!::PostMessage(mainFrame->GetSafeHwnd(), WM_KV_OPENFILE, 0, reinterpret_cast<LPARAM>(path))) delete path;
      }
      break;
  }
}

void RunEzrGuitarWizard(CKorvantaDoc* doc) {
  CEzrGt1PropPage first;
  RunRecordingWizard(doc, &first, &first, kU8ModeGuitar);
}

void RunEzrMicWizard(CKorvantaDoc* doc) {
  CEzrMic1PropPage first;
  RunRecordingWizard(doc, &first, &first, kU8ModeMic);
}

void RunEzrMixdownWizard(CKorvantaDoc* doc) {
  const CEzrArmSnapshot before(doc != nullptr ? doc->GetSeq() : nullptr);
  CEzrMix1PropPage destination;
  CEzrGt2PropPage track(CEzrGt2PropPage::kMixdownTemplateId, &destination, doc);
  CEzrMix3PropPage type;
  CEzrGt4PropPage effect(false);
  CEzrMix4PropPage end;
  destination.m_pEffectType = &type;
  type.m_pFinal = &end;
  CEzrSheet sheet;
  for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&destination, &track, &type, &effect, &end})
    sheet.AddPage(page);
  SelectScene(0, 0);
  SetU8SurfaceMode(kU8ModeMixdown);
  const INT_PTR result = sheet.DoModal();
  const bool finished = result != IDCANCEL;
  SelectScene(1, finished ? 1 : 0);
  SetU8SurfaceMode(kU8ModeNone);
  if (!finished) {
    // The track page may have armed a destination on the way: a cancel changes no track.
    before.Restore(doc);
  } else {
    if (destination.m_dest.Get() == CEzrMix1PropPage::kExternal) ClearTrackArms(doc);
    switch (type.m_type.Get()) {
      case CEzrMix3PropPage::kNoEffect: SendU8Parameter(0x200247, 0); break;
      case CEzrMix3PropPage::kSystemEffect: SendU8Parameter(0x200247, 3); break;
      case CEzrMix3PropPage::kInsertEffect:
        if (type.m_point.Get() != CEzrMix3PropPage::kWave) RouteTracksToU8Master(doc);
        SendU8Parameter(0x200247, 1);
        break;
    }
    CEzrWizardStep::Record(doc, before, "EZ Mixdown Wizard");
  }
  UpdateU8SurfaceStatus(doc, TRUE);
}
