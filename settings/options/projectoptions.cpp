#include "settings/options/projectoptions.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "base/strres.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/midiports.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"
#include "settings/options/globaloptions.h"

namespace {

constexpr int kTimebases[15] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480, 600, 720, 960};
int g_rememberedProjectPage = 0;

constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;

kv::ui::DialogItemTemplate Check(int id, const char* text, int x, int y, int cx = 120) {
  return MakeDialogItem(id, "BUTTON", text, kCheck, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Radio(int id, const char* text, int x, int y, bool first, int cx = 60) {
  return MakeDialogItem(id, "BUTTON", text, first ? kFirstRadio : BS_AUTORADIOBUTTON, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Edit(int id, int x, int y, int cx = 40) { return MakeDialogItem(id, "EDIT", "", kEdit, x, y, cx, 12); }
kv::ui::DialogItemTemplate Group(const char* text, int x, int y, int cx, int cy) {
  return MakeDialogItem(static_cast<UINT>(-1), "BUTTON", text, BS_GROUPBOX, x, y, cx, cy);
}

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{17162, "Projektoptionen"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

UINT ClockTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items{Group("Ticks pro Viertelnote", 7, 7, 230, 90)};
  for (int i = 0; i < 15; ++i) {
    items.push_back(Radio(CClockPropPage::kFirstButtonId + i, std::to_string(kTimebases[i]).c_str(), 15 + (i / 5) * 70,
                          20 + (i % 5) * 14, i == 0));
  }
  RegisterDialogTemplateOnce(CClockPropPage::kTemplateId, "Zeitgeber", 250, 110, std::move(items));
  return CClockPropPage::kTemplateId;
}

UINT MetroTemplate() {
  RegisterDialogTemplateOnce(
      CMetroPropPage::kTemplateId, "Metronom", 280, 180,
      {Check(1067, "&Wiedergabe", 7, 7), Check(1068, "&Aufnahme", 7, 19), Check(1069, "&1. Schlag betonen", 7, 31),
       Label("&Einzählen:", 7, 47, 50), Edit(1070, 60, 45), Radio(1747, "Ta&kte", 105, 47, true, 40),
       Radio(1748, "Schl&äge", 150, 47, false, 50), Check(1071, "P&C-Lautsprecher", 7, 65),
       Check(1072, "&MIDI-Note", 7, 77), Label("&Port:", 7, 93, 30), Edit(1073, 40, 91, 30), Label("Kana&l:", 80, 93, 30),
       Edit(1074, 112, 91, 30), Label("Ton&dauer:", 150, 93, 40), Edit(1075, 195, 91, 40),
       Group("Erster Schlag:", 7, 110, 125, 50), Label("&Taste:", 14, 124, 45), Edit(1076, 65, 122, 50),
       Label("T&onstärke:", 14, 140, 45), Edit(1077, 65, 138, 50), Group("Andere Schläge:", 140, 110, 125, 50),
       Label("Ta&ste:", 147, 124, 45), Edit(1078, 198, 122, 50), Label("To&nstärke:", 147, 140, 45),
       Edit(1079, 198, 138, 50)});
  return CMetroPropPage::kTemplateId;
}

UINT MidiInputTemplate() {
  using P = CMidiInputPropPage;
  std::vector<kv::ui::DialogItemTemplate> items{Group("Aufnahme und Echo von MIDI-Kanälen", 7, 7, 270, 44)};
  for (int i = 0; i < 16; ++i) {
    const std::string text = i == 0 ? "&1" : std::to_string(i + 1);
    items.push_back(Check(P::kFirstChannelId + i, text.c_str(), 14 + (i % 8) * 32, 19 + (i / 8) * 14, 30));
  }
  for (auto&& item : {Group("Echo-Modus", 7, 56, 90, 50), Radio(P::kIdDisabled, "&Deaktiviert", 14, 68, true),
                      Radio(P::kIdManual, "&Manuell", 14, 80, false), Radio(P::kIdAuto, "&Auto", 14, 92, false),
                      Group("Echo-Zuordnung", 105, 56, 172, 70), Label("&Port:", 112, 68, 40), Edit(P::kIdPort, 160, 66),
                      Label("&Kanal:", 112, 82, 40), Edit(P::kIdChannel, 160, 80), Label("&Note+:", 112, 96, 40),
                      Edit(P::kIdKeyOffset, 160, 94), Label("&Tonstärke+:", 112, 110, 45),
                      Edit(P::kIdVelocityOffset, 160, 108), Label("&Local Control ein Port:", 7, 134, 90),
                      Edit(P::kIdLocalOn, 105, 132)}) {
    items.push_back(item);
  }
  RegisterDialogTemplateOnce(P::kTemplateId, "MIDI-Eingabe", 285, 150, std::move(items));
  return P::kTemplateId;
}

UINT MidiOutTemplate() {
  RegisterDialogTemplateOnce(CMidiOutPropPage::kTemplateId, "MIDI-Out", 285, 50,
                             {Check(1140, "Nach Beenden der Wiedergabe Controller &zurücksetzen", 7, 7, 270),
                              Check(1141, "&Patch/Controller-Einstellung vor Wiedergabebeginn", 7, 21, 270)});
  return CMidiOutPropPage::kTemplateId;
}

int Clamp(int value, const CPropInt& range) { return std::clamp(value, range.m_min, range.m_max); }
int Bool(std::int32_t stored) { return stored != 0 ? 1 : 0; }

int CurrentTimebase(CSeq* seq) {
  ITimeServer* server = seq->GetTimeServer();
  return server != nullptr ? server->GetTimebase() : seq->m_nTimebase;
}

// What the pages show, in one row, to tell what the user changed.
struct Shown {
  int timebaseIndex = 0;
  std::vector<int> metronome, channels, echo;
  int resetAfterStop = 0, chaseBeforePlay = 0;
};

Shown Read(const CClockPropPage& clock, const CMetroPropPage& m, const CMidiInputPropPage& in, const CMidiOutPropPage& out) {
  Shown s;
  s.timebaseIndex = static_cast<int>(clock.m_timebase.Get());
  s.metronome = {m.m_playback.m_value,      m.m_recording.m_value,  m.m_accent.m_value,          m.m_countIn.m_value,
                 m.m_countInUnit.Get(),     m.m_pcSpeaker.m_value,  m.m_midiNote.m_value,        m.m_port.m_value,
                 m.m_channel.m_value,       m.m_duration.m_value,   m.m_firstKey.m_value & 0x7F, m.m_firstVelocity.m_value,
                 m.m_otherKey.m_value & 0x7F, m.m_otherVelocity.m_value};
  for (const CPropBool& box : in.m_channels) s.channels.push_back(box.m_value);
  s.echo = {in.m_echoMode.Get(), in.m_echoPort.m_value, in.m_echoChannel.m_value, in.m_keyOffset.m_value,
            in.m_velocityOffset.m_value, in.m_localOnPort.m_value};
  s.resetAfterStop = out.m_resetAfterStop.m_value;
  s.chaseBeforePlay = out.m_chaseBeforePlay.m_value;
  return s;
}

// A value the user left as it was shown keeps what was stored, so a stored value outside the
// page's range is never replaced by its shown form.
template <class T>
void Take(T& stored, int opened, int now, T value) {
  if (opened != now) stored = value;
}

}  // namespace

// ---- pages ----

CClockPropPage::CClockPropPage() : CGenPropertyPage(ClockTemplate()) {
  AddProperty(kFirstButtonId, &m_timebase);
  AddProperty(-1, &m_clock);
  AddProperty(-1, &m_smpteFormat);
  AddProperty(-1, &m_smpteOffset);
}

int CClockPropPage::IndexOfTimebase(int timebase) {
  for (int i = 0; i < 15; ++i) {
    if (kTimebases[i] == timebase) return i;
  }
  return kTimebase120;
}

int CClockPropPage::TimebaseOfIndex(int index) { return index >= 0 && index < 15 ? kTimebases[index] : 120; }

CMetroPropPage::CMetroPropPage() : CGenPropertyPage(MetroTemplate()) {
  AddProperty(1067, &m_playback);
  AddProperty(1068, &m_recording);
  AddProperty(1069, &m_accent);
  AddProperty(1070, &m_countIn);
  AddProperty(1747, &m_countInUnit);
  AddProperty(1071, &m_pcSpeaker);
  AddProperty(1072, &m_midiNote);
  AddProperty(1073, &m_port);
  AddProperty(1074, &m_channel);
  AddProperty(1075, &m_duration);
  AddProperty(1076, &m_firstKey);
  AddProperty(1077, &m_firstVelocity);
  AddProperty(1078, &m_otherKey);
  AddProperty(1079, &m_otherVelocity);
}

CMidiInputPropPage::CMidiInputPropPage() : CGenPropertyPage(MidiInputTemplate()) {
  for (int i = 0; i < 16; ++i) AddProperty(kFirstChannelId + i, &m_channels[i]);
  AddProperty(kIdDisabled, &m_echoMode);
  AddProperty(kIdPort, &m_echoPort);
  AddProperty(kIdChannel, &m_echoChannel);
  AddProperty(kIdKeyOffset, &m_keyOffset);
  AddProperty(kIdVelocityOffset, &m_velocityOffset);
  AddProperty(kIdLocalOn, &m_localOnPort);
}

BOOL CMidiInputPropPage::OnInitDialog() {
  const BOOL result = CGenPropertyPage::OnInitDialog();
  EnableEchoFields();
  return result;
}

BOOL CMidiInputPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  if (id == kIdDisabled || id == kIdManual || id == kIdAuto) EnableEchoFields();
  return handled;
}

void CMidiInputPropPage::EnableEchoFields() {
  const BOOL manual = IsDlgButtonChecked(kIdManual) == BST_CHECKED ? TRUE : FALSE;
  for (int id : {kIdPort, kIdChannel, kIdKeyOffset, kIdVelocityOffset}) {
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(manual);
  }
}

CMidiOutPropPage::CMidiOutPropPage() : CGenPropertyPage(MidiOutTemplate()) {
  AddProperty(1140, &m_resetAfterStop);
  AddProperty(1141, &m_chaseBeforePlay);
  for (CProperty* carried : std::initializer_list<CProperty*>{&m_songPosition, &m_syncSwitchA, &m_syncSwitchB, &m_syncPort,
                                                              &m_syncDelay, &m_sendMmc, &m_mmcDeviceId}) {
    AddProperty(-1, carried);
  }
}

// ---- the settings and their undo ----

namespace kv::settings {

ProjectSettings ProjectSettings::Of(CSeq* seq) {
  ProjectSettings s;
  s.timebase = CurrentTimebase(seq);
  s.metronome = seq->m_metronome;
  s.input = seq->GetInputProps();
  s.output = seq->GetOutputProps();
  const CMidiEcho& echo = seq->m_midiEcho;
  s.echoMode = echo.GetMode();
  s.echoPort = echo.GetPort();
  s.echoChannel = echo.GetChannel();
  s.echoKeyOffset = echo.GetKeyOffset();
  s.echoVelocityOffset = echo.GetVelocityOffset();
  s.localOnPort = CMidiEcho::GetLocalOnPort();
  return s;
}

CProjectOptionsChange::CProjectOptionsChange(CKorvantaDoc* doc, ProjectSettings before, ProjectSettings after)
    : m_pDoc(doc), m_before(std::move(before)), m_after(std::move(after)) {}

std::string CProjectOptionsChange::GetName() { return kv::ui::LoadResString(17162).GetString(); }

BOOL CProjectOptionsChange::Do() {
  Apply(m_after, m_before);
  m_state = kDone;
  return TRUE;
}

BOOL CProjectOptionsChange::Undo() {
  if (m_state != kDone) return FALSE;
  Apply(m_before, m_after);
  m_state = kUndone;
  return TRUE;
}

BOOL CProjectOptionsChange::Redo() {
  if (m_state != kUndone) return FALSE;
  Apply(m_after, m_before);
  m_state = kDone;
  return TRUE;
}

void CProjectOptionsChange::Apply(const ProjectSettings& to, const ProjectSettings& from) {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (seq == nullptr) return;
  const int old = CurrentTimebase(seq);
  if (to.timebase != old) {
    seq->SetTimebase(to.timebase);
    const int now = CurrentTimebase(seq);
    m_pDoc->NotifyViews(nullptr, kv::hint::kTimebaseChanged,
                        static_cast<LONG>((static_cast<std::uint32_t>(now) << 16) | (static_cast<std::uint32_t>(old) & 0xFFFF)));
  }
  seq->SetInputProps(to.input);
  CMidiEcho& echo = seq->m_midiEcho;
  echo.SetMode(to.echoMode, 1);
  echo.SetPort(to.echoPort, 1);
  echo.SetChannel(to.echoChannel, 1);
  echo.SetKeyOffset(to.echoKeyOffset, 1);
  echo.SetVelocityOffset(to.echoVelocityOffset, 1);
  // The Local-On port is the program's, written to QVSSEQ.INI: only a change touches it.
  if (to.localOnPort != from.localOnPort) echo.SetLocalOnPort(to.localOnPort, 1);
  m_pDoc->UpdateMidiEchoTrack(m_pDoc->GetCurrentTrack());
  seq->SetOutputProps(to.output);
  seq->m_metronome = to.metronome;
  m_pDoc->SetModifiedFlag(TRUE);
}

void ResetProjectOptionsPageForTesting() { g_rememberedProjectPage = 0; }

}  // namespace kv::settings

// ---- the sheet ----

BOOL ShowProjectOptions(CKorvantaDoc* doc, int startPage) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  RegisterStrings();
  using kv::settings::ProjectSettings;
  const ProjectSettings before = ProjectSettings::Of(seq);
  const int outPorts = std::max(0, GetMidiOutDeviceCount());
  const int portMax = std::max(1, outPorts);

  CClockPropPage clock;
  clock.m_timebase.Set(static_cast<CClockPropPage::ETimebase>(CClockPropPage::IndexOfTimebase(before.timebase)));
  clock.m_clock.Set(static_cast<CSeq::Clock>(std::clamp(seq->GetClock(), 0, 3)));
  if (CTempoMap* tempo = seq->GetTempoMap()) {
    clock.m_smpteFormat.Set(static_cast<SmpteFormat>(std::clamp(tempo->GetSmpteFormat(), 0, 3)));
    clock.m_smpteOffset.m_value = std::max(0, tempo->GetSmpteOffset());
  }

  const CMetronome& metro = before.metronome;
  CMetroPropPage m;
  m.m_playback.m_value = Bool(metro.m_bDuringPlayback);
  m.m_recording.m_value = Bool(metro.m_bDuringRecording);
  m.m_accent.m_value = Bool(metro.m_bAccentFirstBeat);
  m.m_countIn.m_value = Clamp(metro.m_nCountIn, m.m_countIn);
  m.m_countInUnit.Set(metro.m_nCountInUnit == 1 ? CMetroPropPage::kBeats : CMetroPropPage::kMeasures);
  m.m_pcSpeaker.m_value = Bool(metro.m_bPcSpeaker);
  m.m_midiNote.m_value = Bool(metro.m_bMidiNote);
  m.m_port.SetRange(1, portMax);
  m.m_port.m_value = outPorts > 0 ? std::max(0, metro.m_nPort) % outPorts + 1 : 1;
  m.m_channel.m_value = Clamp(metro.m_nChannel + 1, m.m_channel);
  m.m_duration.m_value = Clamp(metro.m_nDuration, m.m_duration);
  m.m_firstKey.m_value = std::clamp(metro.m_nFirstBeatKey, 0, 127);
  m.m_firstVelocity.m_value = Clamp(metro.m_nFirstBeatVelocity, m.m_firstVelocity);
  m.m_otherKey.m_value = std::clamp(metro.m_nOtherBeatsKey, 0, 127);
  m.m_otherVelocity.m_value = Clamp(metro.m_nOtherBeatsVelocity, m.m_otherVelocity);

  CMidiInputPropPage in;
  for (int i = 0; i < 16; ++i) in.m_channels[i].m_value = (before.input.m_dwChannelMask >> i) & 1u;
  in.m_echoMode.Set(static_cast<CMidiEcho::Mode>(std::clamp(before.echoMode, 0, 2)));
  in.m_echoPort.SetRange(1, portMax);
  in.m_echoPort.m_value = std::clamp(before.echoPort + 1, 1, portMax);
  in.m_echoChannel.m_value = Clamp(before.echoChannel + 1, in.m_echoChannel);
  in.m_keyOffset.m_value = Clamp(before.echoKeyOffset, in.m_keyOffset);
  in.m_velocityOffset.m_value = Clamp(before.echoVelocityOffset, in.m_velocityOffset);
  in.m_localOnPort.SetRange(0, outPorts);
  in.m_localOnPort.m_value = std::clamp(before.localOnPort + 1, 0, outPorts);

  const CSeqOutputProps& output = before.output;
  CMidiOutPropPage out;
  out.m_resetAfterStop.m_value = Bool(output.m_bResetAfterStop);
  out.m_chaseBeforePlay.m_value = Bool(output.m_bChaseBeforePlay);
  out.m_songPosition.m_value = Bool(output.m_bSongPosition);
  out.m_syncSwitchA.m_value = Bool(output.m_bSyncSwitchA);
  out.m_syncSwitchB.m_value = Bool(output.m_bSyncSwitchB);
  out.m_sendMmc.m_value = Bool(output.m_bSendMmc);
  out.m_syncPort.m_value = output.m_nSyncPort < 0 ? 0 : output.m_nSyncPort + 1;
  out.m_syncDelay.m_value = static_cast<std::int32_t>(output.m_dwSyncDelay);
  out.m_mmcDeviceId.m_value = static_cast<std::int32_t>(output.m_dwMmcDeviceId);

  const Shown opened = Read(clock, m, in, out);
  const int first = startPage == -1 ? g_rememberedProjectPage : startPage;
  kv::settings::CRememberingSheet sheet(kv::ui::LoadResString(17162).GetString(), AfxGetMainWnd(),
                                        static_cast<UINT>(std::clamp(first, 0, 3)));
  sheet.AddPage(&clock);
  sheet.AddPage(&m);
  sheet.AddPage(&in);
  sheet.AddPage(&out);
  const INT_PTR result = sheet.DoModal();
  if (startPage == -1) g_rememberedProjectPage = std::max(0, sheet.LastActive());
  if (result != IDOK) return FALSE;

  const Shown now = Read(clock, m, in, out);
  ProjectSettings after = before;
  if (now.timebaseIndex != opened.timebaseIndex) after.timebase = CClockPropPage::TimebaseOfIndex(now.timebaseIndex);

  if (now.channels != opened.channels) {
    DWORD mask = 0;
    for (int i = 0; i < 16; ++i) mask |= now.channels[i] != 0 ? 1u << i : 0u;
    after.input.m_dwChannelMask = mask;
  }
  const std::vector<int>& e0 = opened.echo;
  const std::vector<int>& e1 = now.echo;
  Take(after.echoMode, e0[0], e1[0], e1[0]);
  Take(after.echoPort, e0[1], e1[1], e1[1] - 1);
  Take(after.echoChannel, e0[2], e1[2], e1[2] - 1);
  Take(after.echoKeyOffset, e0[3], e1[3], e1[3]);
  Take(after.echoVelocityOffset, e0[4], e1[4], e1[4]);
  Take(after.localOnPort, e0[5], e1[5], e1[5] - 1);

  Take(after.output.m_bResetAfterStop, opened.resetAfterStop, now.resetAfterStop, now.resetAfterStop);
  Take(after.output.m_bChaseBeforePlay, opened.chaseBeforePlay, now.chaseBeforePlay, now.chaseBeforePlay);

  const std::vector<int>& m0 = opened.metronome;
  const std::vector<int>& m1 = now.metronome;
  CMetronome& mt = after.metronome;
  std::int32_t* const fields[14] = {&mt.m_bDuringPlayback, &mt.m_bDuringRecording, &mt.m_bAccentFirstBeat, &mt.m_nCountIn,
                                    &mt.m_nCountInUnit,    &mt.m_bPcSpeaker,       &mt.m_bMidiNote,        &mt.m_nPort,
                                    &mt.m_nChannel,        &mt.m_nDuration,        &mt.m_nFirstBeatKey,    &mt.m_nFirstBeatVelocity,
                                    &mt.m_nOtherBeatsKey,  &mt.m_nOtherBeatsVelocity};
  for (int i = 0; i < 14; ++i) Take(*fields[i], m0[i], m1[i], m1[i]);
  // Port and channel are shown 1-based; the port is always written back in its shown form.
  mt.m_nPort = m1[7] - 1;
  Take(mt.m_nChannel, m0[8], m1[8], m1[8] - 1);

  auto* change = new kv::settings::CProjectOptionsChange(doc, before, std::move(after));
  change->Do();
  if (!doc->GetUndoHistory().Add(change)) delete change;
  return TRUE;
}
