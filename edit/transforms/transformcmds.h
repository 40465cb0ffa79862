// The process menu's transforms, the insert commands and the selection's clip commands as the
// document builds them: identities, start values and least behaviour. Their dialogs and working
// code come with the edit commands.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "base/collections.h"
#include "core/xtime.h"
#include "edit/filter/interpolate.h"
#include "edit/transforms/eventwrite.h"
#include "edit/transforms/quantize.h"

class CSeq;

// GUIDs of the command preset categories.
namespace kv::edit {
inline constexpr GUID kPresetsQuantize = {0x23E18F61, 0xFCEC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
inline constexpr GUID kPresetsGrooveQuantize = {0x1EAD77C0, 0xFCEC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}  // namespace kv::edit

// A command whose parameter dialog is not there yet: the stand-in answers Cancel.
class CDialogCommand : public CCommand {
 public:
  BOOL RunInteractive(CSelection* selection) override;
};

// The slide parameters: an amount in measures, ticks of the project's timebase, seconds or SMPTE
// frames, and whether events and markers move.
class CCmdSlideProps {
 public:
  enum Units : std::int32_t { kMeasures = 0, kTicks = 1, kSeconds = 2, kFrames = 3 };
  CCmdSlideProps();
  CPropInt m_amount;
  CPropEnum<Units> m_units;
  CPropBool m_option1;  // events
  CPropBool m_option2;  // markers
};
// The values the slide dialog edits, kept while the program runs.
CCmdSlideProps& SlideParams();

// Asks whether the protected markers that move (those of the selection's range, or with a time
// those at or after it) move too, when there are any: false for Cancel, else the answer (1 move
// them) in `answer`.
bool AskMoveProtectedMarkers(CSelection* selection, std::uint32_t* answer, const CXTime* from = nullptr);
// Moves the marker by the offset in its own time format; a protected one only when told.
void MoveMarkerBy(CSelection* selection, int markerIndex, const CXTime& offset, bool moveProtected);

// Moves the selected events, whole clips and the markers of the range earlier or later.
class CCmdSlide : public CCommand, public CCmdSlideProps, public IForEachEvent, public IForEachMarker, public IForEachStream {
 public:
  explicit CCmdSlide(CSeq* seq);
  UINT GetCommandId() override { return 32835; }
  std::string GetScriptName() override { return "EditSlide40"; }
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, int markerIndex) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CXTime m_time1;  // the offset
  CXTime m_time2;  // the selection's from time
  std::uint32_t m_word = 0;  // protected markers move too
  kv::edit::CEventWriter m_writer;
};

class CCmdQuantize : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32865; }
  std::string GetScriptName() override { return "EditQuantize40"; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsQuantize; }
  BOOL CanAudition() override { return m_bAudition; }
  // The preset sheet with the quantize page; on OK the command runs.
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL DoIt(CSelection* working) override;
  // An older preset block of 20-byte control rows into the current preset form.
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  BOOL m_bAudition = TRUE;
  kv::edit::CEventWriter m_writer;
};

// Moves the selected events towards the points of a groove from a groove file or the clipboard:
// start, duration and velocity each by its own strength.
class CCmdGrooveQuantize : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32866; }
  std::string GetScriptName() override { return "EditGrooveQuantize40"; }
  GUID GetPresetCategory() override { return kv::edit::kPresetsGrooveQuantize; }
  BOOL CanAudition() override { return m_bAudition; }
  // The preset sheet with the groove quantize page; on OK the groove is found and the command runs.
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL DoIt(CSelection* working) override;
  // An older 200-byte preset block into the twelve values of the current preset form.
  int WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  // The groove the command applies: found from the remembered file and name, else taken from
  // the clipboard; false (17146 shown) when there is none.
  BOOL ExecuteWithGroove(CSelection* selection);
  std::array<std::uint32_t, 3> m_words{};  // selection start, end, window in ticks
  BOOL m_bAudition = TRUE;
  CSeq* m_pSeq = nullptr;
  kv::edit::CEventWriter m_writer;

 private:
  int m_mode = 0;
  bool m_bChanged = false;
};

class CCmdTranspose : public CCommand, public IForEachEvent {
 public:
  UINT GetCommandId() override { return 32870; }
  // The program's transpose dialog, told whether the selection holds audio (which clears its
  // diatonic value); on OK its three values become the command's and the command runs.
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  std::string GetScriptName() override { return "EditTranspose40"; }
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // The key moved by `amount` steps, chromatically or in the key signature, folded into 0..127.
  static int TransposeKey(int key, int amount, bool diatonic, int keySignature, int spelling);
  CPropPitchOfs m_amount{0, -127, 127};
  CPropBool m_option1{0};  // diatonic
  CPropBool m_option2{0};  // audio too
  CSeq* m_pSeq = nullptr;
  kv::edit::CEventWriter m_writer;
};

// Scales the selected material in time by a percentage about the selection's start: start
// times, durations, audio (stretched) and envelope shapes; the clips follow.
class CCmdLength : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  explicit CCmdLength(CSeq* seq);
  UINT GetCommandId() override { return 32868; }
  std::string GetScriptName() override { return "EditLength40"; }
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CPropInt m_percent{100, 1, 2147483647};
  CPropBool m_option1{1};  // start times
  CPropBool m_option2{1};  // durations
  CPropBool m_option3{0};  // stretch audio
  CXTime m_time1;  // selection start
  CXTime m_time2;  // selection end
  std::map<CStream*, CXTime> m_starts;  // recorded lengths
  std::map<CStream*, CXTime> m_ends;    // selected spans

 private:
  // The time scaled about the selection start.
  CXTime Scaled(const CXTime& time) const;
  int VisitShape(CSelection* selection, CStream* stream, int index);
  kv::edit::CEventWriter m_writer;
  bool m_bRecording = false;
};

// Mirrors the MIDI events of the selection in time; each clip keeps its window. Runs without a
// dialog.
class CCmdRetrograde : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  explicit CCmdRetrograde(CSeq* seq);
  UINT GetCommandId() override { return 32869; }
  std::string GetScriptName() override { return "EditRetrograde40"; }
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CXTime m_time1;  // from
  CXTime m_time2;  // thru
  std::map<CStream*, CXTime> m_starts;
  std::map<CStream*, CXTime> m_ends;

 private:
  kv::edit::CEventWriter m_writer;
  bool m_bRecording = false;
};

// Sets the velocities of the selected notes along a line from begin to end over the range, in
// values or in percent of each velocity.
class CCmdVelocityScale : public CCommand, public IForEachEvent {
 public:
  UINT GetCommandId() override { return 32871; }
  std::string GetScriptName() override { return "EditVelocityScale40"; }
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  // The velocity a note of velocity v at tick t gets over from..thru.
  int Scaled(int v, LONGLONG t) const;
  CPropInt m_begin{100};
  CPropInt m_end{100};
  CPropBool m_option{0};  // percent
  std::array<std::uint32_t, 2> m_words{};  // from and thru in ticks
  kv::edit::CEventWriter m_writer;
};

// Rebuilds the tempo map so that every beat of a freely played reference part falls on a beat,
// and moves the other material so that it keeps its place in real time. Runs without a dialog.
class CCmdFitImprovisation : public CCommand, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32873; }
  std::string GetScriptName() override { return "EditFitImprov40"; }
  // Finds the reference (the first stream holding selected events) and runs on every other
  // track's material.
  BOOL Execute(CSelection* selection) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CStream* m_pReference = nullptr;

 private:
  std::vector<TIME> m_beats;  // the reference's event ticks
  TIME m_beat = 960;
  kv::edit::CEventWriter m_writer;
};

// The time scaled about the origin by the factor, in UTicks, truncated.
CXTime ScaleTimeAbout(const CXTime& time, const CXTime& origin, double factor);

// Makes the selected region end at a new time: by rewriting the tempo map over it, or by scaling
// the events' times and durations about the selection start.
class CCmdFitToTime : public CCommand, public IForEachEvent, public IForEachStream {
 public:
  explicit CCmdFitToTime(CSeq* seq);
  UINT GetCommandId() override { return 32872; }
  std::string GetScriptName() override { return "EditFitToTime40"; }
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream, int index) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CPropXTime m_target;     // the new end
  CPropBool m_option1{0};  // event times (off: the tempo map)
  CPropBool m_option2{0};  // stretch audio
  std::array<CXTime, 4> m_times;  // selection start and end, old and new length

 private:
  BOOL FitTempoMap(CSeq* seq);
  struct ClipRecord {
    CXTime start;
    CXTime from;
    CXTime to;
  };
  std::map<CStream*, ClipRecord> m_clips;
  int m_pass = 0;
  double m_factor = 1.0;
  kv::edit::CEventWriter m_writer;
};

// What insert time moves and by how much: an amount in measures, ticks of the project's
// timebase, seconds or SMPTE frames.
class CCmdInsertTimeProps {
 public:
  enum Units : std::int32_t { kMeasures = 0, kTicks = 1, kSeconds = 2, kFrames = 3 };
  explicit CCmdInsertTimeProps(CSeq* seq);
  CPropXTime m_position;
  CPropInt m_amount{0, 0, 2147483647};
  CPropEnum<Units> m_units{kMeasures, kMeasures, kFrames};
  CPropBool m_option1{1};  // events
  CPropBool m_option2{0};  // markers
  CPropBool m_option3{0};  // meters and keys
  CPropBool m_option4{0};  // tempos
};

// Opens a gap from the insertion time on: the chosen tracks' clips (split where they straddle
// it), markers, meters and tempos move later.
class CCmdInsertTime : public CCommand, public IForEachStream, public IForEachMarker, public CCmdInsertTimeProps {
 public:
  explicit CCmdInsertTime(CSeq* seq);
  UINT GetCommandId() override { return 33055; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;
  int Visit(CSelection* selection, int markerIndex) override;
  CXTime m_time;  // the insertion length
  std::uint32_t m_word = 0;  // protected markers move too

 private:
  // The clip cut between its events before and from the insertion time.
  int CutAndMove(CStream* stream);
};

// Fills a time range with a ramp of wheel, controller, RPN or NRPN events on one channel of the
// selected tracks (or the current track), replacing the events of that kind in the range.
class CCmdInsertControllers : public CCommand, public IForEachTrack {
 public:
  enum EType : std::int32_t { kWheel = 0, kController = 1, kRpn = 2, kNrpn = 3 };
  UINT GetCommandId() override { return 32897; }
  std::string GetScriptName() override { return "EditControlFill"; }
  BOOL RunInteractive(CSelection* selection) override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CTrack* track) override { return OnTrack(selection, track); }
  int OnTrack(CSelection* selection, CTrack* track);
  // The value range of a type.
  static void TypeRange(int type, int* minimum, int* maximum);
};

// The parameters of the controller series, kept while the program runs.
struct InsertControllersParamBlock {
  CPropTime from{0};
  CPropTime thru{0};
  CPropInt number{7};
  CPropInt channel{1, 1, 16};
  CPropInt begin{0, -8192, 8191};
  CPropInt end{0, -8192, 8191};
  CPropEnum<CCmdInsertControllers::EType> type{CCmdInsertControllers::kController, CCmdInsertControllers::kWheel,
                                                CCmdInsertControllers::kNrpn};
  int rangeType = 1;
  std::array<int, 4> begins{};
  std::array<int, 4> ends{};
};
InsertControllersParamBlock& InsertControllersParams();

// Cuts the selected clips at one time, every so many measures, at every marker or at pauses.
class CCmdSplitClips : public CCommand, public IForEachStream {
 public:
  enum ESplitType : std::int32_t { kAtTime = 0, kRepeatedly = 1, kAtMarkers = 2, kAtPauses = 3 };
  UINT GetCommandId() override { return 32786; }
  std::string GetName() override;
  BOOL RunInteractive(CSelection* selection) override;
  // The clips pane's split where the user points: the defaults for this run only; with a time,
  // every clip of the stream's track spanning it is split there too.
  BOOL RunAt(CSelection* selection, const CXTime* time);
  // The clips pane's lasso: the selected clips split at both times of the range (two values), or
  // at the now time without one; no dialog.
  BOOL RunOnRange(CSelection* selection, const CXTime* range);
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;

 private:
  int SplitAtPauses(CStream* stream);
  // The range of a lasso run: the later time is cut first, so the first piece keeps its clip.
  const CXTime* m_pRange = nullptr;
};

// The split's parameters, one block on the sequence's time converter kept while the program
// runs.
struct SplitClipsParamBlock {
  explicit SplitClipsParamBlock(CSeq* seq);
  CPropEnum<CCmdSplitClips::ESplitType> type{CCmdSplitClips::kAtTime, CCmdSplitClips::kAtTime,
                                             CCmdSplitClips::kAtPauses};
  CPropXTime time;
  CPropXTime secondTime;
  CPropInt startMeasure{1, 1, 2147483647};
  CPropInt every{8, 1, 2147483647};
  CPropInt minimumPause{1, 1, 2147483647};
  CPropBool trim{1};
  CPropBool wholeTrack{0};
  int timeFormat = 0;
};
// The block in use (made on first use for the sequence); null without memory.
SplitClipsParamBlock* SplitClipsParams(CSeq* seq);
// Puts another block in place (null: none); the one in place before.
SplitClipsParamBlock* ExchangeSplitClipsParams(SplitClipsParamBlock* block);

// Splits the clip and its companions at the time: 1, or 2 when no copy can be made.
int SplitStreamAt(CCommand* command, CStream* stream, const CXTime& time);

// Dissolves the links of the selected linked clips: method 0 gives them one store of their own,
// method 1 makes every one independent.
class CCmdUnlinkClips : public CCommand, public IForEachStream {
 public:
  UINT GetCommandId() override { return 32790; }
  std::string GetName() override;
  BOOL RunInteractive(CSelection* selection) override;
  BOOL DoIt(CSelection* working) override;
  int Visit(CSelection* selection, CStream* stream) override;
  CPropEnum<std::int32_t> m_method{0, 0, 1};
};
