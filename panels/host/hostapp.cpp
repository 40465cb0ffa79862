#include "panels/host/hostapp.h"

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/undo/duperswapper.h"
#include "app/views/appviews.h"
#include "app/views/keybindings.h"
#include "app/views/shellwnds.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/kal/kalfiles.h"
#include "panels/host/panelview.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/touchrecord.h"
#include "panels/library/widget.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/commdlg.h"
#include "app/framework/appregkey.h"
#include "settings/u8/u8control.h"

namespace kv::panelhost {

BOOL IsWidgetTouchActive() { return g_bWidgetTouch; }
void SetWidgetTouchActive(BOOL on) { g_bWidgetTouch = on ? TRUE : FALSE; }
// The name a panel file is opened under is the program's current layout name, which the
// layouts dialog sets to the panel it loads.
void SetPanelOpenName(const char* name) { SetCurrentLayoutName(name); }
const char* GetPanelOpenName() { return GetCurrentLayoutName().GetString(); }

int ReadHostSetting(const char* name, int builtIn, BOOL createKey) {
  CAppRegKey key("", createKey);
  int value = key.IsOpen() ? static_cast<int>(key.GetDword(name, static_cast<DWORD>(builtIn))) : builtIn;
  if (CBaseApp* app = GetBaseApp()) value = app->GetIniInt(name, value);
  return value;
}

std::int32_t RoundUTicks(LONGLONG uticks) {
  return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

}  // namespace kv::panelhost

BOOL DupeAllTracks(CSelection* selection, CDuperSwapper* snapshot) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr || snapshot == nullptr) return FALSE;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    if (!seq->m_tracks.GetEntryAt(i, &index, &track) || track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    if (streams->GetCount() == 0 && snapshot->DupeTrack(track) == nullptr) return FALSE;
    for (int s = 0; s < streams->GetCount(); ++s) {
      if (snapshot->DupeStream(streams->GetItem(s)) == nullptr) return FALSE;
    }
  }
  return TRUE;
}

BOOL CCmdWidgetSnapShot::DoIt(CSelection* working) {
  if (m_pPanel == nullptr || m_pPanel->GetRootCluster() == nullptr) return TRUE;
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (seq == nullptr) return TRUE;
  m_pPanel->GetRootCluster()->SnapshotToTrack(seq, seq->GetNow());
  return TRUE;
}

std::string CCmdWidgetRecord::GetName() { return kv::doc::Text(17198, "Aufnehmen").GetString(); }

BOOL CCmdWidgetRecord::DoIt(CSelection* working) {
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  for (WidgetTouchRecord* record = m_pChain; record != nullptr; record = record->next) {
    if (!record->Commit(seq)) return FALSE;
  }
  return TRUE;
}

// ---- the host ----

CKorvantaDoc* CConsoluxHostApp::Doc() const { return m_pView != nullptr ? m_pView->GetProject() : nullptr; }

void CConsoluxHostApp::NotifyTrackChanged(int trackIndex) {
  CKorvantaDoc* doc = Doc();
  if (doc == nullptr) return;
  doc->NotifyViews(m_pView, 6, static_cast<LONG>(trackIndex));
  doc->NotifyViews(m_pView, 10, static_cast<LONG>(trackIndex));
}

void CConsoluxHostApp::RefreshFrameTitle() {
  if (m_pView == nullptr || m_pView->m_hWnd == nullptr) return;
  if (auto* frame = dynamic_cast<CPanelViewMDIFrame*>(m_pView->GetParentFrame())) frame->RefreshCaption();
}

void CConsoluxHostApp::StorePanelViewState() {
  CPanel* panel = m_pView != nullptr ? m_pView->GetPanel() : nullptr;
  if (panel == nullptr) return;
  CFrameWnd* frame = m_pView->m_hWnd != nullptr ? m_pView->GetParentFrame() : nullptr;
  if (frame != nullptr) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (frame->GetWindowPlacement(&placement)) {
      PanelPlacement stored{};
      static_assert(sizeof placement == sizeof stored);
      std::memcpy(stored.data(), &placement, sizeof stored);
      panel->SetPlacement(stored);
    }
  }
  panel->SetModes(m_pView->GetRecordMode(), m_pView->GetUpdateMode());
}

void CConsoluxHostApp::RestorePanelViewState() {
  if (m_pView == nullptr) return;
  m_pView->ReloadRecordMode(TRUE);
  m_pView->ReloadUpdateMode(TRUE);
  CPanel* panel = m_pView->GetPanel();
  CFrameWnd* frame = m_pView->m_hWnd != nullptr ? m_pView->GetParentFrame() : nullptr;
  if (panel == nullptr || frame == nullptr) return;
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, panel->GetPlacement().data(), sizeof placement);
  // A panel that never had a frame keeps the one it opens in.
  if (placement.length == sizeof placement) frame->SetWindowPlacement(&placement);
}

bool CConsoluxHostApp::MayRunOutsideCode() {
  if (!kv::panelhost::IsWidgetTouchActive() && PanelLib().pressedWidget == nullptr) return false;
  if (m_pView == nullptr || !m_pView->IsLoadedPanel()) return true;
  if (m_trust == 0) {
    CPanel* panel = m_pView->GetPanel();
    CString text;
    text.Format("Das Panel \"%s\" möchte Befehle oder Skripte ausführen. Zulassen?",
                panel != nullptr ? panel->GetTitle() : "");
    const HWND owner = m_pView->m_hWnd;
    m_trust = ::MessageBoxA(owner, text.GetString(), "Consolux", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK ? 1 : 2;
  }
  return m_trust == 1;
}

BOOL CConsoluxHostApp::MayRunPanelCommand(CPanel*, int) { return MayRunOutsideCode() ? TRUE : FALSE; }

int CConsoluxHostApp::RunScript(const char* text, char* message, int messageSize, const char* variableName,
                                std::int32_t* value) {
  CKorvantaDoc* doc = Doc();
  if (doc == nullptr || text == nullptr || !MayRunOutsideCode()) return 0;
  return kv::kal::KalRunText(doc, text, message, messageSize > 0 ? static_cast<std::size_t>(messageSize) : 0, variableName, value)
             ? 1
             : 0;
}

int CConsoluxHostApp::ExecuteCommand(std::int32_t* code) {
  if (code == nullptr || !MayRunOutsideCode()) return 0;
  return GetKeyBindings().Execute(static_cast<DWORD>(*code));
}

void CConsoluxHostApp::FillCommandList(HWND comboBox, const std::int32_t* current) {
  CComboBox box;
  if (comboBox == nullptr || !box.Attach(comboBox)) return;
  GetKeyBindings().FillBindingList(&box, current != nullptr ? static_cast<DWORD>(*current) : 0);
  box.Detach();
}

void CConsoluxHostApp::ReadCommandList(HWND comboBox, std::int32_t* chosen) {
  CComboBox box;
  if (comboBox == nullptr || !box.Attach(comboBox)) return;
  DWORD value = 0;
  GetKeyBindings().ReadBindingList(&box, &value);
  box.Detach();
  if (chosen != nullptr) *chosen = static_cast<std::int32_t>(value);
}

HWND CConsoluxHostApp::GetActiveWindow() { return ::GetActiveWindow(); }

int CConsoluxHostApp::GetCurrentTrack() {
  CKorvantaDoc* doc = Doc();
  return doc != nullptr ? doc->GetCurrentTrack() : -1;
}

BOOL CConsoluxHostApp::EnsureTrack(int trackIndex) {
  CKorvantaDoc* doc = Doc();
  if (doc == nullptr) return FALSE;
  return CKorvantaDoc::FindOrCreateTrackStream(doc->GetSeq(), trackIndex, 0, 1, 1, nullptr) != nullptr ? TRUE : FALSE;
}

void CConsoluxHostApp::SetProjectModified() {
  if (CKorvantaDoc* doc = Doc()) doc->SetModifiedFlag(TRUE);
}

BOOL CConsoluxHostApp::IsPlaying() { return g_bPlaying ? TRUE : FALSE; }
BOOL CConsoluxHostApp::IsRecording() { return g_bRecording ? TRUE : FALSE; }

// The main frame's menu loop and a learning property field are not reported to panels here; a
// wizard's effect page of the U-8 is.
int CConsoluxHostApp::GetInputState() { return GetU8Link().effectPage != 0 ? 2 : 0; }

void CConsoluxHostApp::SendSurfaceCommand(const char* name, std::int32_t value) { DoU8SurfaceCommand(name, value); }

const char* CConsoluxHostApp::GetPanelFolder() {
  m_folder = CUserPath(0, "PanelFolder", nullptr).GetWorkingPath().GetString();
  return m_folder.c_str();
}

int CConsoluxHostApp::GetMaxUndoSteps() {
  const int steps = kv::panelhost::ReadHostSetting("MaxUndoSteps", 128);
  return kv::panelhost::ReadHostSetting("MaxPanelUndoSteps", steps);
}

int CConsoluxHostApp::GetBaseOctave() {
  return std::clamp(kv::panelhost::ReadHostSetting("BaseOctave", 0), -8, 89);
}

BOOL CConsoluxHostApp::GetShowWidgetBitmaps() {
  return kv::panelhost::ReadHostSetting("PanelsShowWidgetBitmaps", 1) > 0 ? TRUE : FALSE;
}

BOOL CConsoluxHostApp::IsCompilationEnabled() {
  return kv::panelhost::ReadHostSetting("ConsoluxCompilationEnable", 0, TRUE) > 0 ? TRUE : FALSE;
}

void CConsoluxHostApp::RecordWidgetMoves(WidgetTouchRecord* chain) {
  if (chain != nullptr) RunCommand(new CCmdWidgetRecord(chain));
}

BOOL CConsoluxHostApp::ShowProgress(int done, int total, const char* text, int cancelAllowed) {
  return ShowPercentDone(nullptr, done, total, text, static_cast<UINT>(cancelAllowed));
}

void CConsoluxHostApp::SelectionTicks(bool end, std::int32_t* ticks) {
  CKorvantaDoc* doc = Doc();
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (ticks == nullptr || holder == nullptr || holder->GetSelection() == nullptr) return;
  CXTime time;
  CTrkEvtSelection* selection = holder->GetSelection();
  *ticks = kv::panelhost::RoundUTicks((end ? selection->GetEndTime(time) : selection->GetStartTime(time)).GetUTicks());
}

void CConsoluxHostApp::GetSelectionStart(std::int32_t* ticks) { SelectionTicks(false, ticks); }

void CConsoluxHostApp::GetSelectionEnd(std::int32_t* ticks) { SelectionTicks(true, ticks); }

void CConsoluxHostApp::RunCommand(CCommand* command) {
  CKorvantaDoc* doc = Doc();
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (command == nullptr) return;
  if (selection != nullptr && command->Execute(selection) && command->CanUndo() &&
      doc->GetUndoHistory().Add(command)) {
    return;
  }
  delete command;
}
