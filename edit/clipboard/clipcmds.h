// Copy, cut and delete through the program's sequence clipboard, and paste's identity. Copy only
// reads the project; cut and delete are undoable commands on the working copy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/properties/property.h"
#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "core/xtime.h"
#include "edit/clipboard/clipboardcopy.h"

class CEvent;
class CSeq;
class CTrkEvtSelection;

// True for an audio event and for an envelope segment of positive length.
BOOL EventHasExtent(const CEvent& event);
// The measure of a tick (written when `measure` is not null); true when the tick starts it.
BOOL GetMeasureAtTicks(CSeq* seq, TIME tick, int* measure);
// The same for a time, rounded to whole ticks first.
BOOL GetMeasureAtTime(CSeq* seq, const CXTime& time, int* measure);
// Whether every stream of the selected tracks that meets the range is selected as a time range.
BOOL IsTimeRangeSelection(CSelection* selection);

// Which container an envelope stream drives.
enum class EnvelopeTarget { kNone, kTrack, kAux, kMain, kClip };
EnvelopeTarget EnvelopeTargetOf(CStream* stream);

// The clipboard streams a drag copy made whole, and their clips; paste and the drop read them.
std::set<CStream*>& DragStreams();
std::set<void*>& DragClips();
void ClearDragCopies();

// The copy options: seven switches, all on.
class CCmdCopyProps {
 public:
  enum Option { kEvents, kTempo, kMeter, kMarkers, kLinkClips, kClipAutomation, kTrackAutomation, kCount };
  CCmdCopyProps();
  bool On(int option) const { return m_options[option].m_value != 0; }
  void Set(int option, bool on) { m_options[option].m_value = on ? 1 : 0; }
  std::array<CPropBool, kCount> m_options;
  // Lives for the whole run; the copy dialog works on it, so choices carry over.
  static CCmdCopyProps& Global();
};

class CCmdCopy : public CCommand,
                 public CCmdCopyProps,
                 public IForEachEvent,
                 public IForEachTrack,
                 public IForEachTempo,
                 public IForEachMeter,
                 public IForEachMarker {
 public:
  explicit CCmdCopy(CSeq* seq);
  std::string GetScriptName() override { return "EditCopy40"; }
  UINT GetCommandId() override { return 57634; }
  // The dialog when the selection asks for it, then the copy; 1 when the clipboard was filled.
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  // Fills the clipboard; never a snapshot, never an undo entry.
  BOOL Execute(CSelection* selection) override;
  BOOL ExecuteForDrag(CSelection* selection, const std::set<int>* trackFilter, BOOL eventByEvent);
  BOOL Undo() override { return FALSE; }
  BOOL Redo() override { return FALSE; }
  BOOL CanUndo() override { return FALSE; }
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CTrack* track) override;
  int Visit(CSelection* selection, int index) override;
  // Keeps an option on only where the global options have it on as well (after the dialog's OK).
  void MergeGlobalOptions();

  // Copies a selected track into the clipboard sequence once (cut shares it).
  static int CopyTrack(CTrack* track);

 private:
  enum class Walk { kTempo, kMeter, kMarker };
  int OnNewStream(CTrkEvtSelection* selection, CStream* stream);
  // Finishes the clipboard stream the events went to.
  BOOL LeaveStream();

  CSeq* m_pSeq;
  CXTime m_from;
  CXTime m_thru;
  CXTime m_clipEnd;
  BOOL m_bCopied = FALSE;
  std::map<CStream*, CStream*>* m_pStreamMap = nullptr;
  const std::set<int>* m_pTrackFilter = nullptr;
  BOOL m_bDrag = FALSE;
  BOOL m_bEventByEvent = FALSE;
  CStream* m_pSource = nullptr;
  CStream* m_pClipStream = nullptr;
  kv::clipboard::CClipAppender m_appender;
  Walk m_walk = Walk::kTempo;
};

// Nine switches: on, on, on, on, on, on, off, on, off.
class CCmdCutOrDeleteProps {
 public:
  enum Option {
    kEvents,
    kTempo,
    kMeter,
    kMarkers,
    kClipAutomation,
    kTrackAutomation,
    kCloseGap,
    kIncludeOverlaps,
    kWholeMeasures,
    kCount
  };
  CCmdCutOrDeleteProps();
  bool On(int option) const { return m_options[option].m_value != 0; }
  void Set(int option, bool on) { m_options[option].m_value = on ? 1 : 0; }
  std::array<CPropBool, kCount> m_options;
  // The dialog's lasting choices.
  static CCmdCutOrDeleteProps& Global();
};

class CCmdCutOrDelete : public CCommand,
                        public CCmdCutOrDeleteProps,
                        public IForEachEvent,
                        public IForEachStream,
                        public IForEachTrack,
                        public IForEachTempo,
                        public IForEachMeter,
                        public IForEachMarker {
 public:
  CCmdCutOrDelete(BOOL cut, CSeq* seq);
  // Delete's dialog keeps the cut dialog's template but has a help page of its own.
  static constexpr UINT kDeleteHelpId = 538;
  // The dialog, then the command; FALSE when cancelled or nothing is chosen.
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL ExecuteForDrag(CSelection* selection, const std::set<int>* trackFilter, BOOL eventByEvent);
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // Only envelopes change when every selected stream is one: a clip-level change, swapped in
  // while the transport plays.
  BOOL CanSwapWhilePlaying(CSelection* selection) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  int Visit(CSelection* selection, CTrack* track) override;
  int Visit(CSelection* selection, int index) override;
  BOOL IsCut() const { return m_bCut; }
  BOOL GetSwapFlag() const { return m_bSwapFlag; }

  BOOL m_bCut;

 protected:
  BOOL m_bEventByEvent = FALSE;

 private:
  enum class Walk { kTempoCopy, kTempoRemove, kMeterCopy, kMeterRemove, kMarker };
  // Track, aux and main bus envelopes, and envelopes that name no container.
  bool IsTrackEnvelope(CStream* stream);
  int OnNewStream(CTrkEvtSelection* selection, CStream* stream);
  int OnEventRemove(CTrkEvtSelection* selection, CStream* stream, int index);
  BOOL CloseGap(CSeq* seq);
  void Fail();

  CSeq* m_pSeq;
  CXTime m_from;
  CXTime m_thru;
  CXTime m_clipEnd;
  CXTime m_gapStart;
  CXTime m_gapEnd;
  BOOL m_bCopied = FALSE;
  BOOL m_bSort = FALSE;
  BOOL m_bWholeCopy = FALSE;
  BOOL m_bGapActive = FALSE;
  std::map<CStream*, CStream*> m_copies;
  std::set<CStream*> m_removals;
  std::set<CStream*> m_created;
  // Streams of a clip split together with an earlier stream of it.
  std::set<CStream*> m_split;
  CStream* m_pSource = nullptr;
  CStream* m_pClipStream = nullptr;
  kv::clipboard::CClipAppender m_appender;
  const std::set<int>* m_pTrackFilter = nullptr;
  BOOL m_bDrag = FALSE;
  BOOL m_bSkipStream = FALSE;
  Walk m_walk = Walk::kTempoCopy;
};

class CCmdCut : public CCmdCutOrDelete {
 public:
  explicit CCmdCut(CSeq* seq) : CCmdCutOrDelete(TRUE, seq) {}
  std::string GetScriptName() override { return "EditCut40"; }
  UINT GetCommandId() override { return 57635; }
};

class CCmdDelete : public CCmdCutOrDelete {
 public:
  explicit CCmdDelete(CSeq* seq) : CCmdCutOrDelete(FALSE, seq) {}
  std::string GetScriptName() override { return "EditDelete40"; }
  UINT GetCommandId() override { return 32800; }
  // Another command's deletion step: the nine options as given.
  BOOL ExecuteWithOptions(CSelection* selection, const CCmdCutOrDeleteProps& options);
  // A view's direct deletion of the selected events; filed in the document's history.
  static BOOL RunWithoutDialog(CSelection* selection, BOOL eventByEvent);
};

// One new clip per track for the selected events of that track; emptied clips go.
class CCmdCreateClips : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  explicit CCmdCreateClips(CSeq* seq);
  UINT GetCommandId() override { return 32852; }
  // Keeps the selection and the snapshot it is given.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;

 private:
  // A part of a split audio event left outside the range stays on the track in its clip.
  void KeepPart(CStream* part);

  std::map<int, CStream*> m_newClips;
  CDuperSwapper* m_pCheckedSnapshot = nullptr;
  CSelection* m_pSelection = nullptr;
  BOOL m_bSort = FALSE;
  CXTime m_from;
  CXTime m_thru;
  int m_pass = 0;
};

// Makes room for pasted or dropped material on the affected tracks: a wipe (no slide amount)
// empties [start, end); a slide moves everything from the start on later by the amount.
class CCmdSlideOrWipe : public CCommand, public IForEachStream, public IForEachTrack {
 public:
  // With the clip-level flag clips straddling an edge are split as clips; without it only the
  // events inside them change.
  CCmdSlideOrWipe(CSeq* seq, const CXTime& start, const CXTime& end, const CXTime* slideAmount, BOOL clipLevel);
  // A step of paste's composite, named after it.
  UINT GetCommandId() override { return 57637; }
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;
  int Visit(CSelection* selection, CTrack* track) override;
  bool IsWipe() const { return m_amount.GetUTicks() == 0; }

  // Splits the audio or envelope event at the index at the time; true when split. The part
  // after the time follows in the stream, or, for audio outside a groove clip, goes into a new
  // clip on the track returned through `newClip` (without a place it is dropped: false).
  static BOOL SplitEventAt(CStream* stream, int index, const CXTime& time, CStream** newClip);

  // The track indices the creator fills.
  std::set<int> m_tracks;

 private:
  void WipeEvents(CStream* stream);
  void SlideEvents(CStream* stream);

  CSeq* m_pSeq;
  CXTime m_start;
  CXTime m_end;
  CXTime m_amount;
  BOOL m_bClipLevel;
  std::set<const void*> m_stores;
  // The streams of a clip split together with an earlier stream of it.
  std::set<CStream*> m_handled;
  // Window lengths before the step: moving shared events may stretch a linked copy's window.
  std::map<CStream*, CXTime> m_lengths;
};

class CCmdPasteImp;
class CUndoComposite;

// Every paste option but the sequence; the defaults are the edit menu's.
struct PasteOptions {
  // Where the clipboard's start lands; none: time zero.
  std::optional<CXTime> time;
  int track = 0;
  int existing = 0;
  bool oneTrack = false;
  int repetitions = 1;
  bool align = false;
  // Between the starts of two copies; none: zero.
  std::optional<CXTime> interval;
  int method = 0;
  bool events = true;
  bool clipAutomation = true;
  bool trackAutomation = true;
  bool tempos = true;
  bool meters = true;
  bool markers = true;
  bool chromatic = false;
  int transpose = 0;
  // Filled with clipboard track id to destination index; when given it decides the destinations.
  std::map<int, int>* trackMap = nullptr;
  bool linkRepetitions = true;
  bool ask = true;
  bool autoCrossfade = false;
  int fadeOutCurve = 1;
  int fadeInCurve = 1;
  bool linkToSource = false;
  // Every clip merges into existing clips; making room then works event by event.
  bool eventLevel = false;
};

// Paste is an undo action of its own: the room made for it and the insert, undone together.
class CCmdPaste : public CUndoAction {
 public:
  enum Existing { kBlend = 0, kReplace = 1, kSlide = 2 };
  enum Method { kNewClips = 0, kExistingClips = 1 };
  // Options 2 to 28 as whole numbers (the pointer options only as null).
  static constexpr int kOptionCount = 27;
  // The menu's start values, in the constructor's order.
  static constexpr std::array<int, kOptionCount> kMenuOptions = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1,
                                                                 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
  CCmdPaste(CSeq* seq, const std::array<int, kOptionCount>& options);
  CCmdPaste(CSeq* seq, const PasteOptions& options);
  ~CCmdPaste() override;
  static PasteOptions FromArray(const std::array<int, kOptionCount>& options);

  std::string GetName() override;
  // Shows the paste dialog when asked and pastes; FALSE when cancelled or failed.
  virtual BOOL Run(CSelection* selection);
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  // The drop's paste: no dialog, the constructor's options; the pasted material is selected.
  BOOL RunWithoutDialog(CSelection* selection, BOOL select);
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL CanUndo() override;
  BOOL CanRedo() override;
  const PasteOptions& GetOptions() const { return m_options; }
  CCmdPasteImp* GetImp() const { return m_pImp.get(); }

 private:
  // Replace or slide: the wipe or slide of the destination tracks, into the composite.
  BOOL MakeRoom(CSelection* selection);
  BOOL Insert(CSelection* selection);
  // Takes the dialog's values; `fromScript` keeps the automation options and the clipboard's
  // content as they are.
  void TakeDialog(bool fromScript);

  CSeq* m_pSeq;
  PasteOptions m_options;
  std::unique_ptr<CUndoComposite> m_pComposite;
  std::unique_ptr<CCmdPasteImp> m_pImp;
};

// The inserting step of a paste on the working copy.
class CCmdPasteImp : public CCommand {
 public:
  CCmdPasteImp(CSeq* seq, const PasteOptions& options);
  UINT GetCommandId() override { return 57637; }
  BOOL IsClipLevelChange();
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  // The destination index of one clipboard track, once the clipboard's first track is read.
  int MapTrack(CTrack* boardTrack);
  void ReadBoardTracks();

  PasteOptions m_options;
  bool m_bBus = false;
  int m_bus = 0;
  int m_highest = 0;
  bool m_bSelectPasted = false;
  std::set<CStream*> m_pasted;

 private:
  BOOL PasteTrack(CSeq* seq, CTrack* boardTrack, CStream* oneClip, LONGLONG offset, LONGLONG interval);
  BOOL PasteNewClips(CTrack* dest, CStream* stream, LONGLONG offset, LONGLONG interval);
  BOOL PasteIntoExisting(CTrack* dest, CStream* stream, LONGLONG offset, LONGLONG interval);
  BOOL PasteMaps(CSeq* seq, LONGLONG point, LONGLONG interval);
  // Merges a clipboard track or bus envelope into the destination's matching envelope, made
  // when there is none, moved by `shift` from its clipboard place.
  BOOL PasteEnvelope(CTrack* boardTrack, CTrack* dest, CStream* source, LONGLONG shift);
  void Transpose(CSeq* seq, CStream* stream);

  CSeq* m_pSeq;
  CSelection* m_pSelection = nullptr;
  int m_firstBoardTrack = 0;
};

// What a pasted track or bus envelope drives, as the paste compares it: the parameter kind (null:
// any), its index (-1: any) and the container kind.
struct EnvelopeParam {
  GUID type = GUID_NULL;
  int index = -1;
  GUID container = GUID_NULL;
  bool operator==(const EnvelopeParam&) const = default;
};
enum class PasteTrackKind { kAudio, kMidi, kBus };
// Whether `wanted` takes `other` in: the kinds equal or `wanted`'s null, the indices equal or
// `wanted`'s -1, the containers equal or either the clip's.
bool EnvelopeParamMatches(const EnvelopeParam& wanted, const EnvelopeParam& other);
// Whether an existing envelope's parameter stands for the source's on another kind of track or
// bus (volume and pan across audio tracks, MIDI tracks, main and aux buses).
bool EnvelopeParamsRelated(const EnvelopeParam& source, const EnvelopeParam& existing);
// The parameter of a new envelope pasted from a track of one kind onto one of another; the
// source's own for the same kind or when no row translates it. An index of -1 becomes 0.
EnvelopeParam TranslateEnvelopeParam(const EnvelopeParam& source, PasteTrackKind from, PasteTrackKind to);

// The distance from the bar line before `time` to the bar line after `time + length` (at least
// one bar): copies laid at it start on successive bar lines.
CXTime AlignedInterval(CSeq* seq, const CXTime& time, const CXTime& length);
// Pastes one note by amount steps (chromatic: semitones) in the key at its time.
void TransposeNote(CEvent* note, int amount, bool chromatic, int keySignature);

namespace kv::edit {
// Whether the clipboard holds sequence data the selection can take. The default asks the
// sequence clipboard's owner; tests and the clipboard layer install theirs.
BOOL IsPasteEnabled(CSelection* selection);
void InstallCanPaste(BOOL (*test)(CSelection* selection));
// The current track of the document's focused track view (else the given track); none: not asked.
std::function<int(CSeq*, int)>& CurrentTrackQuery();
// The aux buses of the effect factory, as the audio engine counts them; none until installed.
int AuxBusCount();
void InstallAuxBusCount(std::function<int()> count);
}  // namespace kv::edit
