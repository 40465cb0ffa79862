// The track pane's edits of the track list: inserting, deleting, moving, hiding tracks, the
// properties dialog and the frame's track queries.
#include <cstdio>
#include <new>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/doccmds/tracklist.h"
#include "edit/script/kal.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midiports.h"
#include "midi/transportedit.h"
#include "platform/ui/commdlg.h"
#include "views/trackview/trackpropsdlg.h"
#include "views/trackview/tracktypedlg.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"
#include "views/trackview/strips/tvtrackstrip.h"

namespace {

CTrackView::PropertiesPrompt& StoredPropertiesPrompt() {
  static CTrackView::PropertiesPrompt prompt;
  return prompt;
}
CTrackView::TypePrompt& StoredTypePrompt() {
  static CTrackView::TypePrompt prompt;
  return prompt;
}

void Warn(const std::string& text) {
  if (CBaseApp* app = GetBaseApp())
    app->ShowWarning(text.c_str(), 0);
  else
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

std::string Name(UINT id, const char* fallback) { return kv::undo::ResourceName(id, fallback); }

}  // namespace

void CTrackView::InstallPropertiesPrompt(PropertiesPrompt prompt) { StoredPropertiesPrompt() = std::move(prompt); }
void CTrackView::InstallTypePrompt(TypePrompt prompt) { StoredTypePrompt() = std::move(prompt); }

int CTrackView::NextTrackIndex() {
  const auto tracks = Tracks();
  return tracks.empty() ? 0 : tracks.rbegin()->first + 1;
}

void CTrackView::OnLButtonDown(UINT, CPoint) {
  if (GetSafeHwnd() != nullptr && ::GetFocus() != m_hWnd) SetFocus();
  Default();
}

// ---- inserting -----------------------------------------------------------------------------------

void CTrackView::UseAudioClock() {
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr || g_bPlaying || seq->GetClock() != CSeq::kClockInternal) return;
  seq->SetClock(CSeq::kClockAudio);
  document->SetModifiedFlag(TRUE);
}

BOOL CTrackView::InsertTrackAt(int index, int port, CUndoComposite* composite) {
  CKorvantaDoc* document = Document();
  if (composite == nullptr || document == nullptr) return FALSE;
  CTransportEditGuard guard(document->GetSeq());
  auto rollBack = [composite] {
    composite->UndoAndClear();
    return FALSE;
  };
  auto* shift = new (std::nothrow) CCmdTrackShift(document, index, 1);
  if (shift == nullptr || !shift->Shift(index, 1) || !shift->CanUndo() || !composite->Add(shift)) {
    delete shift;
    return rollBack();
  }
  auto* portCommand = new (std::nothrow) CCmdTrackPort(index);
  CTrkEvtSelection* selection = Selection();
  if (portCommand == nullptr || selection == nullptr) {
    delete portCommand;
    return rollBack();
  }
  portCommand->m_audioPort = port;
  portCommand->m_midiPort = port;
  if (!portCommand->Execute(selection) || !portCommand->CanUndo() || !composite->Add(portCommand)) {
    if (portCommand->CanUndo()) portCommand->Undo();
    delete portCommand;
    return rollBack();
  }
  if (!document->GetUndoHistory().Add(composite)) return rollBack();
  document->RebuildTrackMap();
  document->SetCurrentTrack(index, TRUE);
  return TRUE;
}

void CTrackView::InsertAudioTrack() { InsertAudioTrack(NextTrackIndex(), -1); }

void CTrackView::InsertAudioTrack(int index, int port) {
  CKorvantaDoc* document = Document();
  if (document == nullptr) return;
  if (!document->CanAddAudioTrack()) {
    char text[512];
    std::snprintf(text, sizeof text,
                  Name(17335, "Die Audiobegrenzung wurde überschritten: überzählige Spuren werden "
                              "stummgeschaltet.\n\nEs können nicht mehr als %d Audiospuren wiedergegeben werden.")
                      .c_str(),
                  8);
    Warn(text);
    return;
  }
  if (index < 0 || index >= CTrack::kHiddenIndex) return;
  auto* composite = new (std::nothrow) CUndoComposite(Name(18225, "Audio-Spur einfügen"));
  if (composite == nullptr) return;
  // The clock follows only a track that was made.
  if (!InsertTrackAt(index, port, composite)) {
    delete composite;
    return;
  }
  UseAudioClock();
}

void CTrackView::InsertMidiTrack() { InsertMidiTrack(NextTrackIndex(), 0); }

void CTrackView::InsertMidiTrack(int index, int port) {
  if (index < 0 || index >= CTrack::kHiddenIndex || Document() == nullptr) return;
  auto* composite = new (std::nothrow) CUndoComposite(Name(18226, "MIDI-Spur einfügen"));
  if (composite != nullptr && !InsertTrackAt(index, port, composite)) delete composite;
}

void CTrackView::InsertTrack() {
  CKorvantaDoc* document = Document();
  if (document == nullptr || g_bRecording) return;
  const auto& map = document->GetTrackMap();
  const int current = document->GetCurrentTrack();
  if (current != -1 && current < static_cast<int>(map.size())) {
    CTrack* track = std::next(map.begin(), current)->second;
    if (track->IsAudio() && document->CanAddAudioTrack())
      InsertAudioTrack();
    else
      InsertMidiTrack();
    return;
  }
  int type = 0;
  BOOL ok = FALSE;
  if (const TypePrompt& prompt = StoredTypePrompt()) {
    ok = prompt(&type);
  } else {
    CInsertTrackTypeDlg dialog(this);
    ok = dialog.DoModal() == IDOK ? TRUE : FALSE;
    type = dialog.m_nType;
  }
  if (!ok) return;
  if (type == 0 && document->CanAddAudioTrack())
    InsertAudioTrack();
  else
    InsertMidiTrack();
}

// ---- deleting and moving -------------------------------------------------------------------------

void CTrackView::DeleteTracks() {
  CKorvantaDoc* document = Document();
  CTrkEvtSelection* selection = Selection();
  if (document == nullptr || selection == nullptr) return;
  if (g_bPlaying) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  kv::CWaitCursorScope wait;
  CTransportEditGuard guard(document->GetSeq());
  auto* composite = new (std::nothrow) CUndoComposite(Name(16550, "Spur löschen"));
  if (composite == nullptr) return;
  auto fail = [composite] {
    composite->UndoAndClear();
    delete composite;
  };
  const int current = document->GetCurrentTrack();
  if (document->GetTrackMap().count(current) != 0) {
    selection->SelectTrack(current, TRUE);
    // Hidden tracks are never deleted.
    if (CTVStateManager* manager = GetStateManager()) {
      const int count = static_cast<int>(document->GetTrackMap().size());
      for (int i = 0; i < count; ++i) {
        StripState state;
        if (manager->GetState(0, i, &state) == S_OK && !state.shown && selection->IsTrackSelected(i))
          selection->SelectTrack(i, FALSE);
      }
    }
    auto* kill = new (std::nothrow) CCmdTrackKill();
    if (kill == nullptr || !kill->Execute(selection) || !composite->Add(kill)) {
      if (kill != nullptr && kill->CanUndo()) kill->Undo();
      delete kill;
      fail();
      return;
    }
    selection->DeselectAll();
    NotifySelection();
  }
  // The gaps close one shift each, the map read afresh after each; a refused shift takes back the
  // whole delete.
  document->RebuildTrackMap();
  for (int position = 0; position < static_cast<int>(document->GetTrackMap().size()); ++position) {
    const int index = std::next(document->GetTrackMap().begin(), position)->first;
    if (index == position) continue;
    auto* shift = new (std::nothrow) CCmdTrackShift(document, index, position - index);
    if (shift == nullptr || !shift->Shift(index, position - index) || !composite->Add(shift)) {
      delete shift;
      fail();
      document->RebuildTrackMap();
      return;
    }
  }
  document->RebuildTrackMap();
  FixCurrentTrack();
  if (composite->GetCount() == 0 || !document->GetUndoHistory().Add(composite)) fail();
}

void CTrackView::MoveTrack(int from, int to) {
  m_moves.emplace_back(from, to);
  if (to < 0 || to > kLastOrdinaryTrack || from < 0 || from > kLastOrdinaryTrack || from == to) return;
  CKorvantaDoc* document = Document();
  if (document == nullptr) return;
  TrackTable table{};
  for (int i = 0; i < 2048; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  table[static_cast<std::size_t>(from)] = static_cast<std::int16_t>(to);
  if (to < from)
    for (int i = to; i < from; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
  else
    for (int i = from + 1; i <= to; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i - 1);
  CCmdMoveTrack::Create(document, table);
}

// ---- hiding --------------------------------------------------------------------------------------

void CTrackView::HideTracks() {
  CTVStateManager* manager = GetStateManager();
  CKorvantaDoc* document = Document();
  CTrkEvtSelection* selection = Selection();
  if (manager == nullptr || document == nullptr || selection == nullptr) return;
  kv::CWaitCursorScope wait;
  if (manager->PushUndo() != S_OK) return;
  const int current = document->GetCurrentTrack();
  const int count = manager->GetCount(0);
  for (int i = 0; i < count; ++i) {
    if (!selection->IsTrackSelected(i) && i != current) continue;
    if (FAILED(manager->SetShown(0, i, FALSE, document))) break;
    selection->SelectTrack(i, FALSE);
  }
  RebuildShownList();
  SetActiveStripAt(0);
  FixCurrentTrack();
  UpdateScrollRange();
  LayoutStrips(TRUE, 0, FALSE, FALSE);
  if (CTrackViewFrame* frame = GetTrackViewFrame()) frame->RefreshPanes();
}

// ---- properties ----------------------------------------------------------------------------------

BOOL CTrackView::EditTrackProperties() {
  CKorvantaDoc* document = Document();
  if (document == nullptr || document->GetTrackMap().empty()) return FALSE;
  const int index = document->GetCurrentTrack();
  CTrack* track = document->FindSeqTrack(index);
  if (track == nullptr || document->GetTrackMap().count(index) == 0) return FALSE;
  CXStrip& strip = track->GetStrip();
  CTrackPropsDlg dialog(document, track, this, this);
  dialog.m_nPort = strip.GetPort();
  dialog.m_nChannel = strip.GetChannel();
  dialog.m_nBank = strip.GetBank();
  dialog.m_nPatch = strip.GetPatch();
  dialog.m_keyOffset.m_value = strip.GetKeyOffset();
  dialog.m_timeOffset.m_value = strip.GetTimeOffset();
  dialog.m_name.m_text = track->GetName();
  dialog.m_nInput = strip.GetInput();
  dialog.m_nInputFlags = static_cast<int>(strip.GetInputFlags());
  dialog.m_nBankSelMethod = strip.GetBankSelMethod();
  BOOL ok = FALSE;
  if (const PropertiesPrompt& prompt = StoredPropertiesPrompt())
    ok = prompt(dialog);
  else
    ok = dialog.DoModal() == IDOK ? TRUE : FALSE;
  if (!ok) return FALSE;
  track->SetPort(dialog.m_nPort);
  if (dialog.m_nPort >= 0) {
    strip.SetChannel(dialog.m_nChannel);
    strip.SetBank(dialog.m_nBank);
    strip.SetPatch(dialog.m_nPatch);
  }
  strip.SetKeyOffset(dialog.m_keyOffset.m_value);
  strip.SetTimeOffset(dialog.m_timeOffset.m_value);
  track->SetName(dialog.m_name.m_text.GetString());
  if (!g_bPlaying) {
    if (dialog.m_nInput == -1) {
      strip.ChangeInputFlags(static_cast<DWORD>(dialog.m_nInputFlags), ~static_cast<DWORD>(dialog.m_nInputFlags));
      strip.SetInput(dialog.m_nInput);
    } else {
      strip.SetInput(dialog.m_nInput);
      strip.ChangeInputFlags(static_cast<DWORD>(dialog.m_nInputFlags), ~static_cast<DWORD>(dialog.m_nInputFlags));
    }
  }
  strip.SetBankSelMethod(track->IsAudio() ? 0 : dialog.m_nBankSelMethod);
  Echo("(TrackPort %d %d)", dialog.m_nPort, index);
  Echo("(TrackChannel %d %d)", dialog.m_nChannel, index);
  Echo("(TrackBank %d %d)", dialog.m_nBank, index);
  Echo("(TrackPatch %d %d)", dialog.m_nPatch, index);
  Echo("(TrackKey+ %d %d)", dialog.m_keyOffset.m_value, index);
  Echo("(TrackTime+ %d %d)", dialog.m_timeOffset.m_value, index);
  RepaintRow(index);
  if (track->IsAudio()) UseAudioClock();
  document->NotifyViews(nullptr, 6, LONG{index});
  for (int hint = 7; hint <= 11; ++hint) document->NotifyViews(this, hint, LONG{index});
  return TRUE;
}

void CTrackView::FormatPortName(int port, int channel, CString& text) {
  text.Format("%d-", port + 1);
  CKorvantaDoc* document = Document();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr || port < 0) return;
  CSeqPorts ports(seq);
  if (ports.IsHardwarePort(port) && channel != -1) {
    IInstrument* instrument = seq->GetInstrument(port, channel);
    if (instrument != nullptr && instrument != static_cast<IInstrument*>(CInstrument::GetDefault())) {
      text += instrument->GetName();
      return;
    }
  }
  if (ports.IsHardwarePort(port) || ports.IsSoftSynthPort(port)) text += ports.GetPortName(port);
}

// ---- queries -------------------------------------------------------------------------------------

BOOL CTrackView::EnsureTrack(int index, int port, CTrack** out, BOOL* created) {
  CKorvantaDoc* document = Document();
  if (out != nullptr) *out = nullptr;
  if (created != nullptr) *created = FALSE;
  if (document == nullptr || document->GetSeq() == nullptr) return FALSE;
  auto it = document->GetTrackMap().find(index);
  if (it != document->GetTrackMap().end()) {
    if (out != nullptr) *out = it->second;
    return TRUE;
  }
  CTrack* track = CTrack::Create(document->GetSeq(), index, port);
  if (track == nullptr) {
    Warn(Name(16408, "Neue Spur kann nicht zugeordnet werden"));
    return FALSE;
  }
  track->SetPort(port);
  track->SetMute(0);
  document->RebuildTrackMap();
  CreateStrip(index, track);
  document->UpdateMidiEchoTrack(document->GetCurrentTrack());
  document->NotifyViews(nullptr, 14, LONG{index});
  if (out != nullptr) *out = track;
  if (created != nullptr) *created = TRUE;
  return TRUE;
}

BOOL CTrackView::GetTracks(BOOL withSelected, CSet<CTrack*>& tracks) {
  CKorvantaDoc* document = Document();
  if (document == nullptr) return FALSE;
  const int current = document->GetCurrentTrack();
  CTrack* track = nullptr;
  BOOL created = FALSE;
  if (!EnsureTrack(current, 0, &track, &created)) return FALSE;
  if (created) LayoutStrips(TRUE, 0, FALSE, FALSE);
  if (track == nullptr || tracks.Add(track, TRUE) < 0) return FALSE;
  if (withSelected) {
    CTrkEvtSelection* selection = Selection();
    for (const auto& [index, other] : document->GetTrackMap())
      if (index != current && selection != nullptr && selection->IsTrackSelected(index)) tracks.Add(other, TRUE);
  }
  return TRUE;
}

std::string CTrackView::DumpTrackParameters() {
  // The parameter dump is the clips pane's list of every track's clips.
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? frame->GetClipsDump() : std::string();
}

// ---- command enabling ----------------------------------------------------------------------------

void CTrackView::OnUpdateInsertAudio(CCmdUI* ui) {
  CKorvantaDoc* document = Document();
  ui->Enable(!g_bRecording && document != nullptr && document->CanAddAudioTrack());
}

void CTrackView::OnUpdateInsertMidi(CCmdUI* ui) { ui->Enable(!g_bRecording && Document() != nullptr); }

void CTrackView::OnUpdateDeleteTracks(CCmdUI* ui) {
  CKorvantaDoc* document = Document();
  CTrkEvtSelection* selection = Selection();
  const bool any = selection != nullptr && selection->IsAnythingSelected();
  ui->Enable(!g_bRecording && document != nullptr &&
             (any || document->FindSeqTrack(document->GetCurrentTrack()) != nullptr));
}

void CTrackView::OnUpdateHideTracks(CCmdUI* ui) {
  CKorvantaDoc* document = Document();
  CTrkEvtSelection* selection = Selection();
  const bool any = selection != nullptr && selection->IsAnythingSelected();
  ui->Enable(document != nullptr && (any || document->FindSeqTrack(document->GetCurrentTrack()) != nullptr));
}

void CTrackView::OnUpdateTrackProperties(CCmdUI* ui) {
  CKorvantaDoc* document = Document();
  ui->Enable(document != nullptr && !document->GetTrackMap().empty());
}
