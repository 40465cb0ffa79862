#include <functional>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/transport/loopcmds.h"
#include "app/transport/recording.h"
#include "app/transport/recordopts.h"
#include "app/transport/transportcmds.h"
#include "app/shell/transportflags.h"
#include "platform/ui/cmdtarget.h"

namespace kv::transportcmd {

namespace {

struct FrameCommand {
  UINT id;
  void (*run)();
  // Enabled, checked (-1: no check mark).
  std::function<void(CCmdUI* ui)> update;
};

void Empty() {}

const FrameCommand* Find(UINT id) {
  static const FrameCommand commands[] = {
      {32797, OnPlay,
       [](CCmdUI* ui) {
         ui->Enable(CanPlay());
         ui->SetCheck(g_bPlaying ? 1 : 0);
       }},
      {33652, OnMtcPlay,
       [](CCmdUI* ui) {
         ui->Enable(CanPlay());
         ui->SetCheck(g_bPlaying ? 1 : 0);
       }},
      {32799, OnStop, [](CCmdUI* ui) { ui->Enable(CanStop()); }},
      {32798, OnRewind, [](CCmdUI* ui) { ui->Enable(GetActiveSeq() != nullptr ? TRUE : FALSE); }},
      {32796, OnRecord,
       [](CCmdUI* ui) {
         ui->Enable(CanRecord());
         ui->SetCheck(g_bRecording || g_bWidgetTouch ? 1 : 0);
       }},
      {32901, [] { OnRecordOptions(); }, [](CCmdUI* ui) { ui->Enable(CanRecordOptions()); }},
      {32954, OnPunchToggle,
       [](CCmdUI* ui) {
         ui->Enable(CanPunchToggle());
         ui->SetCheck(IsPunchOn() ? 1 : 0);
       }},
      {32976, OnPunchFromSelection, [](CCmdUI* ui) { ui->Enable(CanRecordOptions()); }},
      {32902, OnDeleteLastLoopTake, [](CCmdUI* ui) { ui->Enable(CanDeleteLastLoopTake()); }},
      {33549, OnRecordAutomation,
       [](CCmdUI* ui) {
         ui->Enable(CanRecordAutomation());
         ui->SetCheck(IsRecordAutomationChecked() ? 1 : 0);
       }},
      {33547, [] { OnAutomationRecordOptions(); }, nullptr},
      {33436, OnAutomationSnapshot, [](CCmdUI* ui) { ui->Enable(CanAutomationSnapshot()); }},
      {33440, OnArmAllAutomation, [](CCmdUI* ui) { ui->Enable(CanArmAllAutomation()); }},
      {33439, OnDisarmAllAutomation, [](CCmdUI* ui) { ui->Enable(CanArmAllAutomation()); }},
      {33444, OnAutomationPlayback,
       [](CCmdUI* ui) {
         ui->Enable(CanArmAllAutomation());
         ui->SetCheck(IsAutomationPlaybackOn() ? 1 : 0);
       }},
      {33618, OnAutomationPunchFromSelection, nullptr},
      {32822, OnPanic, nullptr},
      {32823, OnPrevMarker, [](CCmdUI* ui) { ui->Enable(CanJumpToMarker()); }},
      {32824, OnNextMarker, [](CCmdUI* ui) { ui->Enable(CanJumpToMarker()); }},
      {32953, OnLoopToggle,
       [](CCmdUI* ui) {
         ui->Enable(CanEditLoop());
         ui->SetCheck(IsLoopOn() ? 1 : 0);
       }},
      {33022, OnLoopFromSelection, [](CCmdUI* ui) { ui->Enable(CanEditLoop()); }},
      // The active document's command; it reaches the frame when no document handles it.
      {32900, [] { OnLoopAutoShuttle(CKorvantaDoc::FromSeq(GetActiveSeq())); },
       [](CCmdUI* ui) { ui->Enable(CanLoopAutoShuttle(CKorvantaDoc::FromSeq(GetActiveSeq()))); }},
      {33614, OnAudioEngine,
       [](CCmdUI* ui) {
         const BOOL running = IsAudioRunning();
         ui->Enable(CanSwitchAudioEngine());
         ui->SetCheck(running ? 1 : 0);
         ui->SetText(running ? "Audio stoppen" : "Audio starten");
       }},
      {32774, Empty,
       [](CCmdUI* ui) {
         ui->Enable(CanSetTempoFactor());
         ui->SetCheck(IsTempoFactor(0) ? 1 : 0);
       }},
      {32775, Empty,
       [](CCmdUI* ui) {
         ui->Enable(CanSetTempoFactor());
         ui->SetCheck(IsTempoFactor(1) ? 1 : 0);
       }},
      {32776, Empty,
       [](CCmdUI* ui) {
         ui->Enable(CanSetTempoFactor());
         ui->SetCheck(IsTempoFactor(2) ? 1 : 0);
       }},
  };
  for (const FrameCommand& c : commands) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace

BOOL RouteFrameCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  const FrameCommand* command = Find(id);
  if (command == nullptr) return FALSE;
  if (code == CN_COMMAND) {
    if (handlerInfo == nullptr) command->run();
    return TRUE;
  }
  if (code == CN_UPDATE_COMMAND_UI && extra != nullptr) {
    auto* ui = static_cast<CCmdUI*>(extra);
    if (command->update) {
      command->update(ui);
    } else {
      ui->Enable(TRUE);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace kv::transportcmd
