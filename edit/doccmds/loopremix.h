// The one undoable command for a groove clip's changes: looping, stretching to the project tempo,
// beats and tempo, reference note and pitch, timing markers and the clip's extent. It works on a
// working copy of the clip, so undo and redo exchange whole clips.
#pragma once

#include <cstdint>
#include <string>

#include "app/undo/command.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CStream;

struct LoopRemixParams {
  std::int32_t loopOn = 0;
  std::int32_t stretchOn = 0;
  std::int32_t followPitch = 0;
  std::int32_t beats = 0;
  double originalTempo = 0.0;
  std::int32_t refNote = 0;  // 0..11 from A
  double pitchRatio = 0.0;
  std::int32_t markerParam1 = 0;  // the slices a beat of the automatic markers
  std::int32_t markerParam2 = 0;  // their transient sensitivity
  std::int32_t markerIndex = -1;
  LONGLONG markerTime = -1;  // a marker's position, or (kind 6) the new start offset in UTicks
  LONGLONG start = -1;       // start plus start offset, UTicks
  LONGLONG length = -1;      // UTicks
  std::int32_t anchor = 0;
  std::string name;
  std::int32_t color = 0;
};

class CCmdLoopRemix : public CCommand {
 public:
  enum Kind : int {
    kAddMarker = 0,
    kDeleteMarker = 1,
    kDisableMarker = 2,
    kEnableMarker = 3,
    kMoveMarker = 4,
    kDefaultMarkers = 5,
    kExtent = 6,
    kLength = 7,
    kLooping = 8,
    kStretching = 9,
    kFollowPitch = 10,
    kBeatsAndTempo = 11,
    kReferenceNote = 12,
    kOriginalTempo = 13,
    kPitch = 14,
    kMarkerParams = 15,
    kAll = 16
  };
  // Without a record: the defaults with pitch ratio 1.
  CCmdLoopRemix(const LoopRemixParams* params, int kind);
  std::string GetName() override;
  UINT GetCommandId() override { return 0; }
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // Executes on the document's selection around a transport edit; FALSE when it did not end done.
  BOOL RunOnClip(CStream* clip, CKorvantaDoc* document);
  int GetKind() const { return m_kind; }

 private:
  void RefreshPitchAfterSwap();
  CStream* m_pClip = nullptr;
  CStream* m_pWork = nullptr;
  int m_kind;
  LoopRemixParams m_p;
};

// The creators: each builds and runs the command on the clip, files it in the document's history
// and selects the clip's events; 1 when the change was made and recorded, else 0 (nothing
// changed). A clip without audio is refused.
namespace kv::clips {
BOOL RunLoopRemix(CStream* clip, const LoopRemixParams& params, int kind, CKorvantaDoc* document);
BOOL AddTimingMarker(CStream* clip, LONG low, LONG high, CKorvantaDoc* document);
BOOL DeleteTimingMarker(CStream* clip, int index, CKorvantaDoc* document);
BOOL DisableTimingMarker(CStream* clip, int index, CKorvantaDoc* document);
BOOL EnableTimingMarker(CStream* clip, int index, CKorvantaDoc* document);
BOOL MoveTimingMarker(CStream* clip, int index, LONGLONG position, CKorvantaDoc* document);
BOOL SetDefaultTimingMarkers(CStream* clip, CKorvantaDoc* document);
BOOL SetLoopClipExtent(CStream* clip, LONGLONG offset, LONGLONG length, CKorvantaDoc* document);
BOOL SetLoopClipLength(CStream* clip, LONGLONG length, CKorvantaDoc* document);
BOOL SetClipStretching(CStream* clip, BOOL on, CKorvantaDoc* document);
BOOL SetGrooveBeatsAndTempo(CStream* clip, int beats, double tempo, CKorvantaDoc* document);
BOOL SetGrooveReferenceNote(CStream* clip, int note, CKorvantaDoc* document);
BOOL SetGrooveOriginalTempo(CStream* clip, double tempo, CKorvantaDoc* document);
BOOL SetGrooveMarkerParams(CStream* clip, int first, int second, CKorvantaDoc* document);
BOOL SetGrooveClipProperties(CStream* clip, const LoopRemixParams& params, CKorvantaDoc* document);
// A clip's anchor: its content's start against its visible start, in samples (0 for a clip
// without clip object or kept in UTicks). Setting it moves the start, the contents staying put;
// a clip that cannot take it stays as it is.
LONG GetClipAnchor(CStream* clip);
void SetClipAnchor(CStream* clip, LONG samples);
}  // namespace kv::clips
