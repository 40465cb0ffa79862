#include <functional>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/transport/loopcmds.h"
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
