#include "edit/doccmds/tracktoggles.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/selection/selection.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/script/kal.h"

namespace {

// The sequence's tracks in ascending index order.
std::vector<CTrack*> TracksOf(CSeq* seq) {
  std::vector<CTrack*> tracks;
  if (seq == nullptr) return tracks;
  auto* children = seq->GetChildren();
  for (int i = 0; i < children->GetCount(); ++i) {
    if (CTrack* track = children->GetItem(i)) tracks.push_back(track);
  }
  std::sort(tracks.begin(), tracks.end(), [](CTrack* a, CTrack* b) { return a->GetId() < b->GetId(); });
  return tracks;
}

// The selected tracks and the current track, selected or not.
std::vector<CTrack*> Targets(CSelection* selection) {
  std::vector<CTrack*> targets;
  if (selection == nullptr) return targets;
  CKorvantaDoc* doc = selection->GetDocument();
  const int current = doc != nullptr ? doc->GetCurrentTrack() : -1;
  for (CTrack* track : TracksOf(selection->GetSeq())) {
    if (track->GetId() == current || selection->IsTrackSelectedEx(track->GetId(), FALSE)) targets.push_back(track);
  }
  return targets;
}

BOOL AllTargets(CSelection* selection, const std::function<bool(CTrack*)>& has) {
  const std::vector<CTrack*> targets = Targets(selection);
  if (targets.empty()) return FALSE;
  for (CTrack* track : targets) {
    if (!has(track)) return FALSE;
  }
  return TRUE;
}

void Notify(CSelection* selection, LONG parameter) {
  if (CKorvantaDoc* doc = selection->GetDocument()) doc->NotifyViews(nullptr, kv::hint::kTrackChanged, parameter);
}

bool UserMuted(CTrack* track) {
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  return (flags & CXStrip::kMuteUser) != 0;
}
bool Archived(CTrack* track) { return track->GetStrip().GetArchive() != 0; }
bool Soloed(CTrack* track) { return track->GetStrip().GetSolo() != 0; }
bool Armed(CTrack* track) { return track->GetStrip().GetArm() != 0; }
bool AutomationArmed(CTrack* track) {
  return !track->IsHidden() && track->GetStrip().IsAutomationRecordEnabled() != 0;
}

// Changes the selected tracks by `value` (0 on, 1 off, -1 toggle).
void SetSelected(CSelection* selection, int value, bool (*has)(CTrack*), void (CXStrip::*set)(int)) {
  if (selection == nullptr || !selection->IsAnythingSelected()) return;
  bool changed = false;
  for (CTrack* track : TracksOf(selection->GetSeq())) {
    if (!selection->IsTrackSelectedEx(track->GetId(), FALSE)) continue;
    const int on = value == -1 ? (has(track) ? 0 : 1) : (value == 0 ? 1 : 0);
    (track->GetStrip().*set)(on);
    changed = true;
  }
  // The views redraw their strips from the hint.
  if (changed) Notify(selection, -1);
}

// Gives every target the opposite of `all`, reports each and sends hint 6 with -1 at the end.
void Toggle(CSelection* selection, BOOL all, void (*set)(CTrack*, int), const char* statement) {
  if (selection == nullptr) return;
  const int on = all ? 0 : 1;
  for (CTrack* track : Targets(selection)) {
    set(track, on);
    if (statement != nullptr) ScriptEcho(statement, track->GetId());
  }
  Notify(selection, -1);
}

}  // namespace

BOOL AllTargetsMuted(CSelection* selection) { return AllTargets(selection, UserMuted); }
BOOL AllTargetsArchived(CSelection* selection) { return AllTargets(selection, Archived); }
BOOL AllTargetsSoloed(CSelection* selection) { return AllTargets(selection, Soloed); }
BOOL AllTargetsArmed(CSelection* selection) { return AllTargets(selection, Armed); }
BOOL AllTargetsAutomationArmed(CSelection* selection) { return AllTargets(selection, AutomationArmed); }

void ToggleTracksMute(CSelection* selection) {
  Toggle(selection, AllTargetsMuted(selection), [](CTrack* t, int on) { t->SetMute(on); }, "(TrackActive -1 %d)");
}

void ToggleTracksArchive(CSelection* selection) {
  const int on = AllTargetsArchived(selection) ? 0 : 1;
  for (CTrack* track : Targets(selection)) {
    track->GetStrip().SetArchive(on);
    ScriptEcho("(TrackArchive -1 %d)", track->GetId());
    Notify(selection, track->GetId());
  }
}

void ToggleTracksSolo(CSelection* selection) {
  Toggle(selection, AllTargetsSoloed(selection), [](CTrack* t, int on) { t->GetStrip().SetSolo(on); },
         "(TrackSolo -1 %d)");
}

void ToggleTracksArm(CSelection* selection) {
  Toggle(selection, AllTargetsArmed(selection), [](CTrack* t, int on) { t->GetStrip().SetArm(on); },
         "(TrackRecordEnable -1 %d)");
}

void ToggleTracksAutomationArm(CSelection* selection) {
  Toggle(selection, AllTargetsAutomationArmed(selection), [](CTrack* t, int on) {
    if (!t->IsHidden()) t->GetStrip().SetAutomationRecord(on);
  }, nullptr);
}

void SetSelectedTracksSolo(CSelection* selection, int value) { SetSelected(selection, value, Soloed, &CXStrip::SetSolo); }

void SetSelectedTracksArm(CSelection* selection, int value) { SetSelected(selection, value, Armed, &CXStrip::SetArm); }
