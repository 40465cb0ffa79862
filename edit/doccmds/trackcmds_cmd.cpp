#include "edit/doccmds/trackcmds.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "app/undo/duperswapper.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "app/dialogs/singlepropdlg.h"
#include "edit/dialogs/trackportdlg.h"
#include "edit/script/kal.h"
#include "core/audiobus.h"
#include "midi/midiports.h"

namespace kv::trackcmd {
namespace {
ValuePrompt& StoredValuePrompt() {
  static ValuePrompt prompt;
  return prompt;
}
PortPrompt& StoredPortPrompt() {
  static PortPrompt prompt;
  return prompt;
}
// The captions and prompts of the value dialogs.
void RegisterTrackStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {17163, "Spurname"},       {17164, "Name:"},       {17165, "Spur-MIDI-Note+"}, {17166, "Wert:"},
        {17167, "Spur-Tonstärke+"}, {17168, "Wert:"},       {17169, "Spur-Zeit+"},      {17170, "Wert:"},
        {17171, "Spurkanal"},      {17172, "Kanal:"},      {17173, "Spur-Bank"},       {17174, "Bank:"},
        {17175, "Spur-Patch"},     {17176, "Patch:"},      {17177, "Spurlautstärke"},  {17178, "Lautstärke:"},
        {17179, "Spur-Pan"},       {17180, "Pan:"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}
bool ValidIndex(int index) { return index >= 0 && index <= kLastTrackIndex; }
// The text of a menu command as an undo name.
std::string MenuName(UINT id) {
  return kv::undo::CleanMenuText(kv::undo::MainMenuText(id), kv::app::Settings().IsJapanese());
}
}  // namespace

void InstallValuePrompt(ValuePrompt prompt) { StoredValuePrompt() = std::move(prompt); }

BOOL AskValue(CProperty& property, UINT captionId, UINT promptId, UINT helpId) {
  if (const ValuePrompt& prompt = StoredValuePrompt()) return prompt(property, captionId, promptId, helpId);
  RegisterTrackStrings();
  CSinglePropDlg dialog(&property, captionId, promptId, helpId, nullptr);
  return dialog.DoModal() == IDOK ? TRUE : FALSE;
}
void InstallPortPrompt(PortPrompt prompt) { StoredPortPrompt() = std::move(prompt); }
}  // namespace kv::trackcmd

using kv::trackcmd::kNoPort;

// ---- the family ---------------------------------------------------------------------------------

int CCmdSetTrackProperty::TargetIndex(CSelection* selection) const {
  if (m_nTrack != -1) return m_nTrack;
  CKorvantaDoc* doc = selection->GetDocument();
  return doc != nullptr ? doc->GetCurrentTrack() : -1;
}

BOOL CCmdSetTrackProperty::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (selection == nullptr || snapshot == nullptr) return FALSE;
  if (m_nTrack == -1 && selection->IsAnythingSelected()) return TRUE;
  const int index = TargetIndex(selection);
  // The hidden track's index and above never take a property: 2048 and up lie beyond the tables.
  if (!kv::trackcmd::ValidIndex(index)) return FALSE;
  CTrack* track = selection->GetSeq() != nullptr ? selection->GetSeq()->GetTrack(index) : nullptr;
  if (track != nullptr && snapshot->DupeTrack(track) == nullptr) return FALSE;
  return TRUE;
}

BOOL CCmdSetTrackProperty::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  m_pDoc = working->GetDocument();
  if (m_nTrack == -1 && working->IsAnythingSelected()) {
    if (!working->ForEachSelectedTrack(this)) return FALSE;
  } else {
    const int index = TargetIndex(working);
    CSeq* seq = working->GetSeq();
    if (!kv::trackcmd::ValidIndex(index) || seq == nullptr) return FALSE;
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) {
      track = CTrack::Create(seq, index, 0);
      if (track == nullptr) return FALSE;
      AddNewTrack(track);
    }
    if (Visit(working, track) != kVisitNext) return FALSE;
  }
  if (m_pDoc != nullptr) {
    m_pDoc->NotifyViews(nullptr, kv::hint::kTrackChanged, LONG{-1});
    if (GetChangeHint() != 0) m_pDoc->NotifyViews(nullptr, GetChangeHint(), LONG{-1});
  }
  return TRUE;
}

BOOL CCmdSetTrackProperty::Undo() {
  if (!CCommand::Undo()) return FALSE;
  if (m_pDoc == nullptr) return TRUE;
  m_pDoc->NotifyViews(nullptr, kv::hint::kTrackChanged, LONG{-1});
  // The MIDI echo follows the restored port, channel, bank and patch.
  std::vector<int> midi;
  for (const auto& [index, track] : m_pDoc->GetTrackMap()) {
    if (track != nullptr && !track->IsAudio()) midi.push_back(index);
  }
  for (int index : midi) m_pDoc->UpdateMidiEchoTrack(index);
  return TRUE;
}

BOOL CCmdSetTrackProperty::Redo() {
  if (!CCommand::Redo()) return FALSE;
  if (m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, kv::hint::kTrackChanged, LONG{-1});
  return TRUE;
}

BOOL CCmdSetTrackProperty::RunInteractive(CSelection* selection) {
  if (selection == nullptr || !AskValue(selection)) return FALSE;
  Report();
  return Execute(selection);
}

BOOL CCmdSetTrackProperty::AskValue(CSelection*) { return TRUE; }

BOOL CCmdSetTrackProperty::Prompt(CProperty& property, UINT captionId, UINT promptId, UINT helpId) {
  return kv::trackcmd::AskValue(property, captionId, promptId, helpId);
}

kv::undo::ScriptValue CCmdSetTrackProperty::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                          void* context) {
  if (selection == nullptr || !BindScript(selection, argc, argv, context)) return {};
  // An index that names no ordinary track is refused before anything is created.
  if (m_nTrack != -1 && !kv::trackcmd::ValidIndex(m_nTrack)) return {};
  Execute(selection);
  return {};
}

BOOL CCmdSetTrackProperty::BindValueAndTrack(int argc, const void* argv, void* context, CProperty& value) {
  if (argc != 2 && argc != 3) {
    KalErrorWrongArgCount(context);
    return FALSE;
  }
  CPropInt track(-1);
  if (!KalArgsToProps(argc, argv, context, {&value, &track})) return FALSE;
  m_nTrack = track.m_value;
  return TRUE;
}

BOOL CCmdSetTrackProperty::BindScript(CSelection*, int argc, const void* argv, void* context) {
  CPropInt value(0);
  if (!BindValueAndTrack(argc, argv, context, value)) return FALSE;
  m_value = value.m_value;
  return TRUE;
}

void CCmdSetTrackProperty::GetTargetKinds(CSelection* selection, BOOL* hasAudio, BOOL* hasMidi) {
  *hasAudio = FALSE;
  *hasMidi = FALSE;
  if (selection == nullptr) return;
  if (selection->IsAnythingSelected()) {
    *hasAudio = selection->HasSelectedAudioTrack() ? TRUE : FALSE;
    *hasMidi = selection->HasSelectedMidiTrack() ? TRUE : FALSE;
    return;
  }
  CKorvantaDoc* doc = selection->GetDocument();
  if (doc == nullptr) return;
  for (const auto& [index, track] : doc->GetTrackMap()) {
    if (track == nullptr) continue;
    if (track->IsAudio()) {
      *hasAudio = TRUE;
    } else {
      *hasMidi = TRUE;
    }
    if (*hasAudio && *hasMidi) return;
  }
}

// ---- name ---------------------------------------------------------------------------------------

int CCmdTrackName::Visit(CSelection*, CTrack* track) {
  if (!track->IsHidden()) track->SetName(m_name.c_str());
  return kVisitNext;
}

BOOL CCmdTrackName::AskValue(CSelection*) {
  CPropText text("", INT32_MAX);
  if (!Prompt(text, 17163, 17164, 528)) return FALSE;
  m_name = text.m_text.GetString();
  return TRUE;
}

void CCmdTrackName::Report() { ScriptEcho("(TrackName \"%s\" -1)", m_name.c_str()); }

BOOL CCmdTrackName::BindScript(CSelection*, int argc, const void* argv, void* context) {
  CPropText text(m_name.c_str(), INT32_MAX);
  if (!BindValueAndTrack(argc, argv, context, text)) return FALSE;
  m_name = text.m_text.GetString();
  return TRUE;
}

// ---- mute and archive ---------------------------------------------------------------------------

int CCmdTrackMute::Visit(CSelection*, CTrack* track) {
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  const int before = (flags & CXStrip::kMuteUser) != 0 ? 1 : 0;
  int after = 0;
  switch (m_value) {
    case 0: after = 1; break;
    case 1: after = 0; break;
    case -1: after = before != 0 ? 0 : 1; break;
    default: return kVisitStop;
  }
  track->SetMute(after);
  m_mutes[track->GetId()] = {before, after};
  return kVisitNext;
}

void CCmdTrackMute::ApplyMutes(bool newState) {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (seq == nullptr) return;
  for (const auto& [index, change] : m_mutes) {
    if (CTrack* track = seq->GetTrack(index)) track->SetMute(newState ? change.after : change.before);
  }
}

BOOL CCmdTrackMute::Execute(CSelection* selection) {
  m_mutes.clear();
  if (!CCmdSetTrackProperty::Execute(selection)) return FALSE;
  ApplyMutes(true);
  return TRUE;
}

BOOL CCmdTrackMute::Undo() {
  if (!CCmdSetTrackProperty::Undo()) return FALSE;
  ApplyMutes(false);
  return TRUE;
}

BOOL CCmdTrackMute::Redo() {
  if (!CCmdSetTrackProperty::Redo()) return FALSE;
  ApplyMutes(true);
  return TRUE;
}

BOOL CCmdTrackMute::AskValue(CSelection*) {
  m_value = -1;
  return TRUE;
}

void CCmdTrackMute::Report() { ScriptEcho("(TrackActive -1 %d)", m_nTrack); }

int CCmdTrackArchive::Visit(CSelection*, CTrack* track) {
  CXStrip& strip = track->GetStrip();
  switch (m_value) {
    case 0: strip.SetArchive(1); return kVisitNext;
    case 1: strip.SetArchive(0); return kVisitNext;
    case -1: strip.SetArchive(strip.GetArchive() != 0 ? 0 : 1); return kVisitNext;
    default: return kVisitStop;
  }
}

BOOL CCmdTrackArchive::AskValue(CSelection*) {
  m_value = -1;
  return TRUE;
}

void CCmdTrackArchive::Report() { ScriptEcho("(TrackArchive -1 -1)"); }

// ---- port ---------------------------------------------------------------------------------------

int CCmdTrackPort::Visit(CSelection*, CTrack* track) {
  const std::int32_t port = track->IsAudio() ? m_audioPort : m_midiPort;
  if (port != kNoPort) track->SetPort(port);
  return kVisitNext;
}

BOOL CCmdTrackPort::AskValue(CSelection* selection) {
  GetTargetKinds(selection, &m_hasAudio, &m_hasMidi);
  const kv::trackcmd::PortPrompt& prompt = kv::trackcmd::StoredPortPrompt();
  if (prompt) return prompt(&m_audioPort, &m_midiPort, m_hasAudio, m_hasMidi);
  CTrackPortDlg dialog(&m_audioPort, &m_midiPort, m_hasAudio, m_hasMidi);
  return dialog.DoModal() == IDOK ? TRUE : FALSE;
}

void CCmdTrackPort::Report() {
  if (m_hasAudio) ScriptEcho("(TrackPort %d -1)", m_audioPort);
  if (m_hasMidi) ScriptEcho("(TrackPort %d -1)", m_midiPort);
}

BOOL CCmdTrackPort::BindScript(CSelection* selection, int argc, const void* argv, void* context) {
  CPropInt value(0);
  if (!BindValueAndTrack(argc, argv, context, value)) return FALSE;
  const std::int32_t port = kv::trackcmd::WrapScriptPort(selection->GetSeq(), value.m_value);
  // A script names one side; the other is left alone, as an unchosen list in the dialog.
  if (value.m_value >= 0) {
    m_midiPort = port;
    m_audioPort = kNoPort;
  } else {
    m_audioPort = port;
    m_midiPort = kNoPort;
  }
  return TRUE;
}

std::int32_t kv::trackcmd::WrapScriptPort(CSeq* seq, std::int64_t port) {
  if (port >= 0) {
    const int ports = CSeqPorts(seq).GetCount();
    return ports > 0 ? static_cast<std::int32_t>(port % ports) : 0;
  }
  const int buses = GetAudioBusPortSetting();
  return buses > 0 ? static_cast<std::int32_t>(-(((-port - 1) % buses) + 1)) : 0;
}

// ---- channel and MIDI values --------------------------------------------------------------------

int CCmdTrackChan::Visit(CSelection*, CTrack* track) {
  track->GetStrip().SetChannel(m_value);
  return kVisitNext;
}

BOOL CCmdTrackChan::AskValue(CSelection*) {
  CPropInt channel(0, 0, 16);
  if (!Prompt(channel, 17171, 17172, 532)) return FALSE;
  m_value = channel.m_value - 1;
  return TRUE;
}

void CCmdTrackChan::Report() { ScriptEcho("(TrackChannel %d -1)", m_value); }

int CCmdTrackKeyPlus::Visit(CSelection*, CTrack* track) {
  if (!track->IsAudio()) track->GetStrip().SetKeyOffset(m_value);
  return kVisitNext;
}

BOOL CCmdTrackKeyPlus::AskValue(CSelection*) { return AskNumber(CPropPitchOfs(0, -127, 127), 17165, 17166, 529); }

void CCmdTrackKeyPlus::Report() { ScriptEcho("(TrackKey+ %d -1)", m_value); }

int CCmdTrackVelPlus::Visit(CSelection*, CTrack* track) {
  if (!track->IsAudio()) track->GetStrip().SetVelocityOffset(m_value);
  return kVisitNext;
}

BOOL CCmdTrackVelPlus::AskValue(CSelection*) { return AskNumber(CPropInt(0, -127, 127), 17167, 17168, 530); }

void CCmdTrackVelPlus::Report() { ScriptEcho("(TrackVel+ %d -1)", m_value); }

int CCmdTrackTimePlus::Visit(CSelection*, CTrack* track) {
  if (!track->IsAudio()) track->GetStrip().SetTimeOffset(m_value);
  return kVisitNext;
}

BOOL CCmdTrackTimePlus::AskValue(CSelection*) { return AskNumber(CPropTimeOfs(0), 17169, 17170, 531); }

void CCmdTrackTimePlus::Report() { ScriptEcho("(TrackTime+ %ld -1)", static_cast<long>(m_value)); }

int CCmdTrackBank::Visit(CSelection*, CTrack* track) {
  if (!track->IsAudio()) track->GetStrip().SetBank(m_value);
  return kVisitNext;
}

BOOL CCmdTrackBank::AskValue(CSelection*) { return AskNumber(CPropInt(-1, -1, 16383), 17173, 17174, 533); }

void CCmdTrackBank::Report() { ScriptEcho("(TrackBank %d -1)", m_value); }

int CCmdTrackPatch::Visit(CSelection*, CTrack* track) {
  if (!track->IsAudio()) track->GetStrip().SetPatch(m_value);
  return kVisitNext;
}

BOOL CCmdTrackPatch::AskValue(CSelection*) { return AskNumber(CPropInt(-1, -1, 127), 17175, 17176, 534); }

void CCmdTrackPatch::Report() { ScriptEcho("(TrackPatch %d -1)", m_value); }

// ---- volume and pan -----------------------------------------------------------------------------

BOOL CTrackVolPanUndoAction::Run(CTrackVolPanUndoAction* action, CSelection* selection, UINT captionId, UINT promptId,
                                 UINT helpId) {
  CPropInt value(0, 0, 127);
  if (selection != nullptr && kv::trackcmd::AskValue(value, captionId, promptId, helpId)) {
    action->m_newValue = std::clamp(value.m_value / 127.0, 0.0, 1.0);
    ScriptEcho(action->Statement(), value.m_value);
    if (action->Do(selection)) {
      if (action->m_pDoc->GetUndoHistory().Add(action)) return TRUE;
      action->Undo();
    }
  }
  delete action;
  return FALSE;
}

BOOL CTrackVolPanUndoAction::RunVolume(CSelection* selection, void*) {
  return Run(new CCmdTrackVolume(), selection, 17177, 17178, 535);
}

BOOL CTrackVolPanUndoAction::RunPan(CSelection* selection, void*) {
  return Run(new CCmdTrackPan(), selection, 17179, 17180, 536);
}

BOOL CTrackVolPanUndoAction::CollectTracks(CSelection* selection) {
  m_oldValues.clear();
  const bool anySelected = selection->IsAnythingSelected() != FALSE;
  for (const auto& [index, track] : m_pDoc->GetTrackMap()) {
    if (!anySelected || selection->IsTrackSelected(index)) m_oldValues[index] = -1.0;
  }
  return TRUE;
}

void CTrackVolPanUndoAction::Apply(bool remember, bool restore) {
  CSeq* seq = m_pDoc->GetSeq();
  for (auto& [index, old] : m_oldValues) {
    CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr;
    if (track == nullptr) continue;
    if (restore) {
      SetValue(track->GetStrip(), old);
      continue;
    }
    if (remember) old = GetValue(track->GetStrip());
    SetValue(track->GetStrip(), m_newValue);
  }
  m_pDoc->NotifyViews(nullptr, 10, LONG{-1});
}

BOOL CTrackVolPanUndoAction::Do(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_pDoc = selection->GetDocument();
  if (m_pDoc == nullptr || !CollectTracks(selection)) return FALSE;
  Apply(true, false);
  m_state = kDone;
  return TRUE;
}

BOOL CTrackVolPanUndoAction::Undo() {
  if (m_pDoc == nullptr || m_state != kDone) return FALSE;
  Apply(false, true);
  m_state = kUndone;
  return TRUE;
}

BOOL CTrackVolPanUndoAction::Redo() {
  if (m_pDoc == nullptr || m_state != kUndone) return FALSE;
  Apply(true, false);
  m_state = kDone;
  return TRUE;
}

kv::undo::ScriptValue CTrackVolPanUndoAction::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                            void* context) {
  if (selection == nullptr) return {};
  if (argc != 2 && argc != 3) {
    KalErrorWrongArgCount(context);
    return {};
  }
  CPropInt value(0);
  CPropInt track(0);
  if (!KalArgsToProps(argc, argv, context, {&value, &track})) return {};
  m_newValue = std::clamp(value.m_value / 127.0, 0.0, 1.0);
  selection->DeselectAll();
  if (track.m_value != -1) selection->SelectTrack(track.m_value, TRUE);
  Do(selection);
  return {};
}

std::string CCmdTrackVolume::GetName() { return kv::trackcmd::MenuName(32925); }
double CCmdTrackVolume::GetValue(CXStrip& strip) { return strip.GetVolume(); }
void CCmdTrackVolume::SetValue(CXStrip& strip, double value) { strip.SetVolume(value); }

std::string CCmdTrackPan::GetName() { return kv::trackcmd::MenuName(32926); }
double CCmdTrackPan::GetValue(CXStrip& strip) { return strip.GetPan(); }
void CCmdTrackPan::SetValue(CXStrip& strip, double value) { strip.SetPan(value); }
