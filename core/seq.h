// CSeq: the sequence of one project, the root of the in-memory model.
//
// The sequence owns its tracks in a dictionary keyed by track index, the MIDI effect inserts of
// the track indexes, the soft-synth outputs, the marker map, the settings objects, the metronome,
// the data bags and the descriptive texts, and holds counted references to its time server, its
// pitch markers, its MIDI automation host and its MIDI effect context. It also owns the project's
// audio document and the bridge that mirrors model changes onto it; both are null for a sequence
// made while no audio engine is open, and every engine step is then skipped. It is always an
// orphan at time zero with an open-ended length.
//
// A sequence made with New shares its time server, filter graph, automation document and MIDI
// automation host with its source; a Clone shares only the MIDI automation host.
//
// The sequence keeps the counts of soloed, armed and muted tracks for its tracks' strips, and is
// the strips' view of the sequence (IStripSeq). It installs the time code's view of sequences
// (ISeqTimeServices) when the first sequence is created.
//
// Threads: created, changed and destroyed on the user-interface thread; the MIDI play thread reads
// and clears the now-changed flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/base/audseqdoc.h"
#include "base/collections.h"
#include "core/metronome.h"
#include "core/midiecho.h"
#include "base/persist.h"
#include "core/seqbag.h"
#include "core/seqcont.h"
#include "core/seqsettings.h"
#include "core/striplinks.h"
#include "platform/mfc/cstring.h"
#include "core/loadstate.h"

class CAudDocument;
class CFile;
class CEvent;
class CMarkerMap;
class CMeterMap;
class CMidiAutomationHost;
class CMidiOutSoftware;
class CPitchMarkers;
class CSeqAudBridge;
class CStream;
class CSysxBank;
class CTempoMap;
class CTrack;
class IClip;
class IFxLoop;
class IFxMaster;
class ITimeServer;

// The class key of an event for SplitStreamsByClass. Mode 0: controllers, RPN and NRPN by number
// and channel, system-exclusive kinds 8, audio 4, shapes 10, everything else 0; other modes only
// 4, 10 and 0.
DWORD ClassifyEventForSplit(const CEvent* event, int mode);

// Raised around bulk insertions (a file being read, shape events being inserted) and lowered
// afterwards, both interlocked; while it is above 0 insertions may take their bulk path.
inline std::atomic<LONG> g_BulkLoadCount{0};

// Holds g_BulkLoadCount raised for a scope.
class CBulkLoadScope {
 public:
  CBulkLoadScope() { g_BulkLoadCount.fetch_add(1); }
  ~CBulkLoadScope() { g_BulkLoadCount.fetch_sub(1); }
  CBulkLoadScope(const CBulkLoadScope&) = delete;
  CBulkLoadScope& operator=(const CBulkLoadScope&) = delete;
};

// The process-wide limit on audio tracks (0x7FFFFFFF: none); the application sets it from the
// engine-open parameters.
inline int MaxAudioTracks = 8;

class CSeq : public CXContainer<CTrack>,
             public kv::audio::ISoftSynthAdvise,
             public IStripSeq,
             public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1002;

  // The clock sources.
  enum Clock { kClockInternal = 0, kClockMidiSync = 1, kClockSmpte = 2, kClockAudio = 3, kClockAudioHardware = 4 };
  // A problem code gathered while loading.
  using FileResult = std::int32_t;
  // The file format a sequence was loaded from; it chooses the writer on save.
  enum LoadFormat {
    kFormatProject = 0,
    kFormatWorkFile = 1,
    kFormatMidi0 = 2,
    kFormatMidi1 = 3,
    kFormatRiffMidi0 = 4,
    kFormatRiffMidi1 = 5,
    kFormatDmStyle = 6,
    kFormatDmSegment = 7,
    kFormatKaraoke = 8,
  };

  // Builds the container on the time server (stored without a reference of its own) and sets
  // the server's timebase to 960.
  explicit CSeq(ITimeServer* timeServer);

  // A complete sequence: with a source, on the source's time server, filter graph, automation
  // document and MIDI automation host; without, on new ones, and the transport's active sequence
  // while the transport is stopped. Null on failure, with nothing left behind.
  static CSeq* Create(CSeq* source);
  CSeq* New() { return Create(this); }
  // An independent copy: its own engine document, time server, markers, tracks with copied
  // events under the same indexes, bags and soft-synth outputs. Null on failure.
  CSeq* Clone();
  // Destroys the sequence and all it owns. Refused while the transport runs with this sequence
  // as its active one: 0 then (nothing changes), else 1 (also for null).
  static int Destroy(CSeq* seq);
  // Copies the settings (not the tracks, the channel-to-track settings, the sound-font banks,
  // the bags, the record and punch settings, the subtitle or the file version).
  void CopySettingsTo(CSeq* target);
  // Exchanges the settings and the now times of two sequences.
  void SwapSettings(CSeq* other);
  void DestroyAudioBridge();

  // ---- accessors ----
  ITimeServer* GetTimeServer() const { return m_pTimeServer; }
  CTempoMap* GetTempoMap() const;
  CMeterMap* GetMeterMap() const;
  CMidiAutomationHost* GetMidiAutomationHost() const { return m_pMidiAutomationHost; }
  // The context handed to the sequence's soft synths (its IUnknown).
  IUnknown* GetMidiFxContext() const { return m_pMidiFxContext; }
  // The number of MIDI effects in all the sequence's chains; the chains keep it.
  int GetMidiFxCount() const { return m_nMidiFxCount.load(); }
  void AddMidiFxCount(int delta) { m_nMidiFxCount += delta; }
  CMarkerMap* GetMarkerMap() const { return m_pMarkerMap; }
  CPitchMarkers* GetPitchMarkers() const { return m_pPitchMarkers; }
  KVArray<CMidiOutSoftware*>& GetSoftSynthOutputs() { return m_softSynths; }
  // The number of streams of the track whose clip has the GUID; 0 without such a track.
  int CountClipsWithGuid(int trackIndex, const GUID& clipGuid);
  // The track of an index, null when there is none.
  CTrack* GetTrack(int index) const;
  // The system-exclusive bank of a number, null when there is none.
  CSysxBank* GetSysxBank(int number) const;

  // The now time as UTicks on the time server (zero without one), and setting it; a move to
  // another tick sets the now-changed flag.
  CXTime GetNowTime() override;
  void SetNowTime(const CXTime& now);

  // ---- time, transport and engine operations (seq_engine.cpp) ----
  // The now time rounded to ticks; 0 without a time server.
  TIME GetNow();
  void SetNow(TIME ticks);
  // To the loop start (rewind on stop, or a stop-at-end loop), else to 0; not while playing.
  void Rewind();
  // The latest track end (and video end), in UTicks; zero ticks without either.
  CXTime GetEndTime(int byContainer);
  TIME GetEndTick(int byContainer);
  TIME GetLastTick();
  // Ignored while the transport plays this sequence.
  void SetClock(int clock);
  int GetClock() const { return m_nClock; }
  HRESULT SetTimebase(int timebase);
  // The nearest allowed timebase (48 .. 960).
  static int NormalizeTimebase(int timebase);
  // The supported timebase nearest to a MIDI file's division.
  static int GetTimebaseForDivision(WORD division) { return NormalizeTimebase(division); }
  // Scales every stored tick position from the sequence's timebase to the new one: node
  // lengths in ticks and a work file's pending clip envelopes included.
  void ChangeTimebase(int timebase, BOOL quiet);
  void SetFileVersion(const char* text);
  CString GetFileVersion() const { return m_fileVersion; }
  int GetMediaPlayerMark() const { return m_bMediaPlayerMark; }
  void SetMediaPlayerMark(BOOL mark) { m_bMediaPlayerMark = mark ? 1 : 0; }
  void SetPunchIn(LONGLONG uticks);
  void SetPunchOut(LONGLONG uticks);
  BOOL HasAudio();
  BOOL GetFxLoop(int index, IFxLoop** loop, IFxChain** chain, int unused);
  BOOL GetFxMaster(int index, IFxMaster** master, IFxChain** chain, int unused);
  int GetFxMasterCount();
  LONG GetSampleRate();
  int GetBitDepth();
  // -1 for a MIDI port (0 or above) or without an audio document.
  int GetCurrentCtrlValue(int port, int a, int b);
  int CountAudioTracks();
  BOOL CanAddAudioTrack();
  // Sends every bank whose automatic-send flag is set, in key order.
  void SendAutoSysxBanks();
  // Lets the MIDI outputs on the port (-1: every port) resend their state. Declared for the senders
  // of system-exclusive banks; the MIDI outputs do not keep a state to resend yet.
  void RefreshPortState(int port);

  // ---- MIDI ports (seq_engine_midi.cpp): hardware ports first, then the soft-synth outputs ----
  // Null for an index outside the outputs.
  CMidiOutSoftware* GetSoftSynthOutput(int index);
  // The port of the synth's output; -1 when the synth has none.
  int GetSoftSynthPort(IUnknown* synth);
  // Has the connections of the tracks on the port (every port when negative) and of the MIDI
  // automation host hand their current values out again.
  void ResendPortConnectionValues(int port);
  // Whether some hardware output device caches patches.
  static BOOL AnyPortCachesPatches();
  // Caches the patches and drum keys the tracks use on every caching device; 1 when every
  // device accepted them.
  BOOL CachePatches();

  // ---- settings ----
  const CSeqShuttleProps& GetShuttleProps() const { return m_shuttle; }
  const CSeqInputProps& GetInputProps() const { return m_input; }
  const CSeqOutputProps& GetOutputProps() const { return m_output; }
  void SetShuttleProps(const CSeqShuttleProps& props);
  void SetInputProps(const CSeqInputProps& props);
  void SetOutputProps(const CSeqOutputProps& props);

  // ---- counters ----
  void CountSolo(BOOL more) override { m_nSoloCount += more ? 1 : -1; }
  void CountArmed(BOOL more) override { m_nArmedCount += more ? 1 : -1; }
  void CountMuted(BOOL more) override { m_nMutedCount += more ? 1 : -1; }
  BOOL HasSoloTracks() override { return m_nSoloCount != 0 ? TRUE : FALSE; }
  int GetSoloCount() const { return m_nSoloCount; }
  int GetArmedCount() const { return m_nArmedCount; }
  int GetMutedCount() const { return m_nMutedCount; }

  // ---- MIDI effect inserts, one per track index ----
  // Looks the index up, making the insert with create. With insert, handed out with a reference
  // added; with chain, the result is whether the insert has a chain, else 1.
  BOOL GetMidiFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, BOOL create) override;
  // 0 when there is no insert under the old index (nothing is made), else the result of the move.
  BOOL RekeyMidiFxInsert(int oldIndex, int newIndex);
  BOOL RemoveMidiFxInsert(int trackIndex);

  // ---- soft synths (the engine calls these) ----
  void OnSoftSynthCreated(const char* name, IUnknown* synth, const GUID& clsid) override;
  void OnSoftSynthDestroyed(IUnknown* synth) override;
  // Hands every soft synth of the sequence its context (ConnectHost, a reference for each) or
  // takes it back (DisconnectHost): the transport does as the sequence becomes or stops being its.
  void ConnectSoftSynths(bool connect);
  void ConnectSoftSynth(IUnknown* synth, bool connect);

  // ---- IStripSeq ----
  CSeq* AsSeq() override { return this; }
  // A soft-synth port's output's instrument (null past the outputs), else the instrument map's.
  IInstrument* GetInstrument(int port, int channel) override;
  // Record enabling of the automation groups whose connections match the attributes: E_POINTER
  // for a missing GUID attribute, E_FAIL without connection groups, S_FALSE when none match.
  HRESULT EnableParamRecord(BOOL enable, GUID* connectionType, GUID* containerId, INT containerNum,
                            GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                            ULONG parameterNum, LPWSTR parameterName, ULONG* count) override;
  HRESULT IsParamRecordEnabled(BOOL* enabled, GUID* connectionType, GUID* containerId, INT containerNum,
                               GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                               ULONG parameterNum, LPWSTR parameterName, ULONG* count) override;
  // Whether a connection group matching the attributes is record-enabled (GUID_NULL and -1 match
  // anything); FALSE when none matches or there are no groups.
  BOOL IsAnyGroupRecordEnabled(GUID* connectionType, GUID* containerId, INT containerNum, GUID* containerGuid,
                               GUID* categoryId, GUID* categoryClsid, GUID* parameterType, ULONG parameterNum);
  // Enables or disables recording of every matching group: E_FAIL without groups, S_FALSE when
  // none matches, else the last group's answer.
  HRESULT EnableGroupsRecord(BOOL enable, GUID* connectionType, GUID* containerId, INT containerNum,
                             GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                             ULONG parameterNum);
  // 21 and codes below 12 come back as they are; any other code is kept and 21 comes back.
  int ReportLoadProblem(int code) override;
  // The bridge as the strips see it; null without a bridge.
  ISeqAudBridge* GetAudBridge() override;

  // ---- files (defined by the project-file library, projfile/) ----
  // Recognises the file's format from its first bytes, reads it and brings the sequence into
  // shape; the load status (21 success, 12..20 recorded as warnings and 21 returned, below 12 a
  // failure). path: the file's name for the bundle and work file readers, may be null.
  int LoadFile(CFile* file, const char* path);
  // Standard MIDI files only; warnings are returned, not recorded.
  int LoadMidiFile(CFile* file);
  // Writes the sequence in its load format; 21, or a failure status.
  int SaveFile(CFile* file);
  // The same into the file at the path, which is replaced only by a complete, flushed file; a
  // failure keeps the old file (status 5, or the writer's failure status).
  int SaveFile(const char* path);
  // The sequence LoadFile is reading, null outside a load.
  static CSeq* GetLoadingSeq() { return IsLoadingProjectFile(); }
  int GetLoadFormat() const { return m_nLoadFormat; }
  void SetLoadFormat(int format) { m_nLoadFormat = format; }
  // The warnings (12..20) of the last load.
  const CSet<FileResult>& GetLoadWarnings() const { return m_loadProblems; }
  int RecordLoadWarning(int status) { return ReportLoadProblem(status); }
  const CString& GetLoadMessage() const { return m_loadMessage; }

  // ---- legacy load fix-up (legacy_split.cpp) ----
  // Regroups the streams of every track so that each holds one class of content (audio clips,
  // shapes, the rest; on audio tracks also one stream per controller, RPN and NRPN number and
  // channel, and one for system-exclusive data). S_OK, or the first failing split's result, the
  // tracks after it left as loaded.
  HRESULT SplitMixedStreams();
  // Moves the events of the working set's streams so that all events of one class end in one
  // owner stream (ClassifyEventForSplit with the mode). Empties the set on S_OK; E_FAIL when the
  // owner dictionary cannot grow while seeding (nothing moved), E_OUTOFMEMORY when a stream
  // cannot be made while moving (events moved so far stay where they went).
  HRESULT SplitStreamsByClass(CSet<CStream*>* workingSet, int mode);
  // Before an older file's audio events become clips: every stream holding audio events gets a
  // store of its own in this sequence, and each of its audio events must carry its clip.
  // E_UNEXPECTED for an audio event without one (nothing after it is touched).
  HRESULT PrepareAudioStreams();

  // Version 1 (seq_persist.cpp): the whole project model in one fixed order; loading also
  // gathers the problems found on the way (ReportLoadProblem). Storing version 0 writes nothing;
  // a version-0 body (no bus configurations) loads. What was read before a failure stays.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // ---- container overrides: always an orphan at zero, open-ended ----
  CBaseSeqCont* GetParent() const override { return nullptr; }
  CBaseSeqCont* SetParent(CBaseSeqCont*) override { return nullptr; }
  BOOL IsOrphan() const override { return TRUE; }
  const CXTime& GetStart() override { return m_seqStart; }
  const CXTime& GetStartOffset() override { return m_seqStart; }
  const CXTime& GetOffsetStart() override { return m_seqStart; }
  CXTime* GetRelStart(CXTime* out) override;
  // S_OK for zero, else E_FAIL; nothing is stored.
  HRESULT SetStart(const CXTime& start) override;
  const CXTime& GetLength() override { return m_seqLength; }
  // E_INVALIDARG for null or a converter that is not a time server, S_FALSE for the current
  // server; else the sequence, its document, its tracks and their streams move to the new one.
  HRESULT SetTimeConverter(ITimeConvert* converter) override;
  void InvalidateTimes() override;
  CTypedCollection<CTrack*>* GetChildren() override { return &m_tracks; }

  // ---- fields read and written directly by the other parts of the model ----
  CSeqAudBridge* m_pAudBridge = nullptr;  // owned
  CAudDocument* m_pAudDoc = nullptr;      // owned
  CDict<int, IFxInsert*> m_midiFxInserts;  // owned (one reference each)
  CDict<int, CTrack*> m_tracks;            // owned
  CDict<int, CSysxBank*> m_sysxBanks;      // owned; keyed by bank number
  CSeqChan2Track m_chan2Track;
  CMetronome m_metronome;
  CMidiEcho m_midiEcho;
  std::atomic<int> m_bNowChanged{1};
  int m_nClock = kClockInternal;
  int m_nTimebase = 960;
  int m_bOptionFlag = 0;
  int m_bMediaPlayerMark = 0;
  CString m_title{"untitled"};
  CString m_subtitle;
  CString m_instructions;
  CString m_author;
  CString m_copyright;
  CString m_keywords;
  CString m_description;
  CString m_fileVersion{"not available"};
  int m_fileVersionNumbers[4] = {-1, -1, -1, -1};
  int m_bCopyrightFromFile = 0;  // show the file information on opening; a file's copyright sets it
  CSoundFontBanks m_soundFonts;
  CSeqBagSet m_bags;
  int m_bRecordReplace = 0;
  int m_bTakesInOwnTracks = 0;
  int m_bAutoPunch = 0;
  LONGLONG m_punchIn = 0;
  LONGLONG m_punchOut = 0;
  CTrack* m_pAutoArmedTrack = nullptr;
  int m_nPlaybackValue = 0;
  CDict<const void*, CStream*> m_audEventStreams;  // keyed by the engine's CAudEvent
  CGuidDict<IClip*> m_clips;
  CSet<CStream*> m_discardSet;
  CSet<FileResult> m_loadProblems;
  LONGLONG m_audioChunkPosition = 0;
  CString m_loadMessage;  // warnings of the last load, shown when it ends
  int m_nLoadFormat = kFormatProject;
  // The timebase a loaded file declared (its MIDI division, a work file's timebase); 0 unknown.
  int m_nFileTimebase = 0;
  // Streams whose observers are told once loading is over (NotifyPendingStreams).
  KVArray<CStream*> m_pendingNotify;

 private:
  ~CSeq() override;

  // Releases what Create or Clone made so far, in reverse order, and deletes the sequence;
  // advised: the document was told about the sequence's soft-synth sink.
  void ReleasePartlyMade(bool advised);
  // Gives the host the document's automation document when it has none yet.
  void ShareAutomationDocument();
  // Whether the transport runs with this sequence as its active one.
  bool IsPlaying() const;

  CMarkerMap* m_pMarkerMap = nullptr;           // owned
  ITimeServer* m_pTimeServer;                   // counted
  CPitchMarkers* m_pPitchMarkers = nullptr;     // counted
  CSeqShuttleProps m_shuttle;
  CSeqInputProps m_input;
  CSeqOutputProps m_output;
  int m_nArmedCount = 0;
  int m_nMutedCount = 0;
  int m_nSoloCount = 0;
  CMidiAutomationHost* m_pMidiAutomationHost = nullptr;  // counted
  KVArray<CMidiOutSoftware*> m_softSynths;               // owned
  IUnknown* m_pMidiFxContext = nullptr;                  // counted
  std::atomic<int> m_nMidiFxCount{0};
  CXTime m_seqStart;
  CXTime m_seqLength;
};
