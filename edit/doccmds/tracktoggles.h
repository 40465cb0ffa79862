// The track state switches: mute, archive, solo, record arm and automation arm of the target
// tracks (the selected ones and the current track), without an undo step. Each has a test of
// whether every target already has the state; the switch gives all targets the opposite.
#pragma once

#include "platform/win/types.h"

class CSelection;

BOOL AllTargetsMuted(CSelection* selection);
BOOL AllTargetsArchived(CSelection* selection);
BOOL AllTargetsSoloed(CSelection* selection);
BOOL AllTargetsArmed(CSelection* selection);
// False as soon as the hidden track is a target: it is never armed.
BOOL AllTargetsAutomationArmed(CSelection* selection);

void ToggleTracksMute(CSelection* selection);
void ToggleTracksArchive(CSelection* selection);
void ToggleTracksSolo(CSelection* selection);
void ToggleTracksArm(CSelection* selection);
void ToggleTracksAutomationArm(CSelection* selection);

// Script forms over the selected tracks: 0 switches on, 1 off, -1 toggles each track. Nothing
// without selected tracks; after a change hint 6 with -1 lets every view redraw its strips.
void SetSelectedTracksSolo(CSelection* selection, int value);
void SetSelectedTracksArm(CSelection* selection, int value);
