// The chord library: named groups of chord events kept in a project file. Every track is a group
// named like the track; the chord events of its one clip are the group's chords, sorted by name.
#pragma once

#include <functional>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CEvent;
class CSeq;
class CStream;
class CTrack;

// Names compare character by character with "#" as 127 and "b" as -1: 0 when equal, else the
// difference at the first mismatch.
int CompareChordNames(const char* a, const char* b);
// The index of the first chord whose name does not compare below the name (the event count when
// every chord does; 0 for an empty or missing clip).
int FindChordInsertPos(CStream* clip, const char* name);
// The same strings, frets and, per string, both fingers above 0 or equal fingers.
BOOL ChordGridsEqual(const CEvent& a, const CEvent& b);

// A new library sequence on the active document's sequence, loaded from the file when it exists;
// null without an active document. damaged (may be null) tells whether an existing file failed to
// load: the sequence given back is then empty.
CSeq* LoadChordLibrary(const char* path, bool* damaged = nullptr);
// Writes the library through the project save dispatcher; TRUE on success.
BOOL SaveChordLibrary(CSeq* library, const char* path);

// The group's clip: the one clip of the track, null unless the track has exactly one.
CStream* GetChordGroupClip(CTrack* track);
// The track named exactly like the group, null when there is none.
CTrack* FindChordGroup(CSeq* library, const char* name);
// A new group at the first unused track index, named, with one clip; null (nothing left) on failure.
CTrack* MakeChordGroup(CSeq* library, const char* name);
// Stores a copy of the chord at time 0 among the chords of its name: a chord of equal name and grip
// is replaced, else the copy goes after the chords of that name. 0 when the insertion failed.
int StoreChordInGroup(CStream* clip, const CEvent& chord);
// Merges every chord with strings of the imported library's one-clip tracks into the groups of the
// same name (made when missing). progress(done, total) every total/100 events; false cancels.
// 1 when all was merged, 0 on a failure or a cancel (the library then holds a part).
int MergeChordLibrary(CSeq* library, CSeq* imported, const std::function<bool(int, int)>& progress);

// The program-wide state of the library and of the chord editor's preview.
struct ChordLibraryState {
  CSeq* library = nullptr;
  // The file was there and did not load: it is kept as it was (with a numbered backup) and nothing
  // is written to it while the program runs.
  bool readOnly = false;
  bool toldReadOnly = false;
  CStream* group = nullptr;
  CTrack* previewTrack = nullptr;
  int* previewHighlight = nullptr;
  int highlight[6] = {};
  int lastPreviewString = -1;
  CString defaultGroup;
  char path[260] = {};
  char importFolder[260] = {};
  bool inNameEdit = false;
  bool inGroupEdit = false;

  // Destroys the library (it is loaded again on the next use); the read-only mark of a damaged
  // file stays for the run unless forgotten (a new run in tests).
  void Reset(bool forgetReadOnly = false);
  // The library loaded from the configuration root's CHORDS.LIW on first use. A file that fails to
  // load is backed up and kept, the library stays read-only and the user is told once. False when
  // no library can be made.
  bool Ensure();
  // Saves the library to its file; false (nothing written) while it is read-only.
  bool Save();
};
ChordLibraryState& GetChordLibraryState();
