// The commands that change which tracks exist and in what order: delete tracks, open or close a
// gap in the numbering, reorder by a table, sort, duplicate; and the two steps of an audio import
// (a new audio track with its clip, a clip in an existing track). Every renumbering also
// renumbers the tracks' automation containers, so automation stays with its track.
//
// Reorder tables hold 2048 entries: entry i is the new index of the track now at i.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/document/hints.h"
#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "app/undo/undoaction.h"
#include "core/xtime.h"

class CAudEvent;
class CKorvantaDoc;
class CStream;
class CTrack;
class CUndoComposite;

using TrackTable = kv::hint::TrackRemapTable;

// Deletes the selected tracks, else the current one; the indices stay free.
class CCmdTrackKill : public CCommand, public IForEachTrack {
 public:
  UINT GetCommandId() override { return 32930; }
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CTrack* track) override;
};

// The head of the renumbering actions: the document and the state word of CUndoAction.
class CTrackListAction : public CUndoAction {
 public:
  explicit CTrackListAction(CKorvantaDoc* document) : m_pDoc(document) {}
  CKorvantaDoc* m_pDoc;
};

// Opens (offset > 0) a gap of offset free indices at first, or closes (offset < 0) a gap of
// -offset free indices just below first.
class CCmdTrackShift : public CTrackListAction {
 public:
  CCmdTrackShift(CKorvantaDoc* document, int first, int offset)
      : CTrackListAction(document), m_nFirst(first), m_nOffset(offset) {}
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  // Nothing changes (0) without an automation document, when it refuses the containers, or when
  // some track's new index would still be taken or lie outside 0..2046 at its turn.
  BOOL Shift(int first, int offset);

  std::int32_t m_nFirst;
  std::int32_t m_nOffset;
};

class CCmdMoveTrack : public CTrackListAction {
 public:
  CCmdMoveTrack(CKorvantaDoc* document, const TrackTable& table) : CTrackListAction(document), m_table(table) {}
  // Applies the table and files the action; 0 when it could not be applied or filed.
  static BOOL Create(CKorvantaDoc* document, const TrackTable& table);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL Apply(const TrackTable& table);

  TrackTable m_table;
};

class CSortTracks : public CTrackListAction {
 public:
  CSortTracks(CKorvantaDoc* document, const TrackTable& table, int count)
      : CTrackListAction(document), m_table(table), m_nCount(count) {}
  static BOOL Create(CKorvantaDoc* document, const TrackTable& table, int count);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL Apply(const TrackTable& table);

  TrackTable m_table;
  std::int32_t m_nCount;
};

class CCloneTrack : public CTrackListAction {
 public:
  CCloneTrack(CKorvantaDoc* document, int index, CTrack* source, BOOL events, BOOL properties, BOOL effects, BOOL link)
      : CTrackListAction(document),
        m_nIndex(index),
        m_pSource(source),
        m_bEvents(events),
        m_bProperties(properties),
        m_bEffects(effects),
        m_bLink(link) {}
  static BOOL Create(CKorvantaDoc* document, int index, CTrack* source, BOOL events, BOOL properties, BOOL effects,
                     BOOL link);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

  std::int32_t m_nIndex;
  CTrack* m_pSource;
  std::int32_t m_bEvents, m_bProperties, m_bEffects, m_bLink;
};

namespace kv::tracklist {
// The sort options and the two clone option records, kept until the program ends.
enum ESortBy : std::int32_t { kByName = 0, kByMute, kByArchive, kBySelected, kBySize, kByPort, kByChannel };
enum EOrder : std::int32_t { kDescending = 0, kAscending = 1 };
struct CloneOptions {
  BOOL events = TRUE;
  BOOL properties = TRUE;
  BOOL effects = TRUE;
  BOOL link = FALSE;
};
// The dialogs, replaceable by tests: TRUE on OK after editing the values.
using SortPrompt = std::function<BOOL(std::int32_t* sortBy, std::int32_t* order)>;
using ClonePrompt = std::function<BOOL(CloneOptions* options)>;
void InstallSortPrompt(SortPrompt prompt);
void InstallClonePrompt(ClonePrompt prompt);
// The records themselves (tests reset them).
void GetSortOptions(std::int32_t* sortBy, std::int32_t* order);
void SetSortOptions(std::int32_t sortBy, std::int32_t order);
CloneOptions& MenuCloneOptions();
CloneOptions& ScriptCloneOptions();
// The first index above `current` without a track, searched up to 2046; 2047 when all are taken.
int NextFreeIndexAbove(CKorvantaDoc* document, int current);

// The two steps of a new track at `index`: the tracks from there on move up by one, then
// `portCommand` runs on the selection, which makes the track. Each done step goes into the
// composite, which owns the command from here on; when a step fails, what was not added is
// deleted and the composite's steps are undone and cleared (FALSE).
BOOL OpenPlaceAndRun(CKorvantaDoc* document, CUndoComposite* composite, int index, CCommand* portCommand,
                     CSelection* selection);

// The audio import's steps (app/framework/tools/audioimportsteps.h calls them).
BOOL InsertAudioTrack(CKorvantaDoc* document, CUndoComposite* composite, int index, const char* name, int port,
                      double volume, double pan, CAudEvent* audio, const CXTime& time);
BOOL AddAudioClip(CStream** clip, CTrack* track, CUndoComposite* composite, const char* name, CAudEvent* audio,
                  const CXTime& time);
}  // namespace kv::tracklist

void OnSortTracks(CKorvantaDoc* document);
void SortTracks(CKorvantaDoc* document, int sortBy, int order);
BOOL OnTrackClone(CKorvantaDoc* document);
void CloneTrack(CKorvantaDoc* document, BOOL events, BOOL properties, BOOL effects, BOOL link, int index);
// The script word "TrackClone": without arguments as the menu command, with them (events,
// properties) an error that ends the script.
kv::undo::ScriptValue CloneTrackScript(CKorvantaDoc* document, int count, const void* items, void* context);

