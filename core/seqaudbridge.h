// CSeqAudBridge: keeps a sequence's audio document in the engine in step with the model.
//
// The model holds audio material as audio events (kind 4) in the streams of its tracks; the
// engine holds the same CAudEvent objects as placements of engine tracks, stored in the audio
// document under the index of their model track. Every model operation that adds, removes, moves
// or re-times an audio event, or changes an audio property of a track, calls the bridge at once
// on the thread that made the change (the user-interface thread); nothing is queued. The bridge
// also hands the document to the engine transport, mirrors the loop range, turns recorded audio
// into take streams, looks up the document's effect holders and stores and reads the effect bus
// blocks of a project.
//
// The sequence owns its bridge (null for a sequence without audio, and every engine step is then
// skipped); the bridge owns nothing and holds only its sequence and that sequence's document.
// The mirroring entries are virtual so that tests of the streams and tracks can watch them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/striplinks.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CAudDocument;
class CAudTrack;
class CEvent;
class CFile;
class CSeq;
class CSeqShuttleProps;
class CStream;
class CTrack;
class IFxChain;
class IFxInsert;
class IFxLoop;
class IFxMaster;

class CSeqAudBridge : public ISeqAudBridge {
 public:
  // Tests may install a factory of their own bridges (null: the real bridge).
  using Factory = CSeqAudBridge* (*)(CSeq* seq);
  static void SetFactory(Factory factory);
  // A bridge for the sequence and its audio document; null on failure.
  static CSeqAudBridge* Create(CSeq* seq);
  // Deletes the bridge; null is ignored.
  static void Destroy(CSeqAudBridge* bridge) { delete bridge; }

  explicit CSeqAudBridge(CSeq* seq);
  virtual ~CSeqAudBridge() = default;
  CSeqAudBridge(const CSeqAudBridge&) = delete;
  CSeqAudBridge& operator=(const CSeqAudBridge&) = delete;

  CSeq* GetSeq() const { return m_pSeq; }
  CAudDocument* GetAudDocument() const { return m_pAudDoc; }

  // ---- document-wide ----
  // 1 when some engine track holds an audio event.
  int HasAudioEvents();
  // Makes this document the transport's play document; ClearPlayDocument: none.
  int SetPlayDocument(int flag);
  static int ClearPlayDocument();
  // After a project was read: with checkFormats, regions whose format differs from their
  // event's are released; every engine track is sorted.
  void FixUpAfterLoad(int checkFormats);
  // Rebuilds every engine track from the model and re-arms loop play (argument not read).
  virtual void ResyncAudTracks(int ignored);
  // Replaces every engine track by a freshly built one after event times were shifted.
  virtual void RebuildAllAudTracks();
  void SetLoopFromShuttleProps(const CSeqShuttleProps& props) override;
  // The audio recorded on each input becomes take streams of the armed tracks of that input
  // (three takes at one position get take numbers 0, 1, 2, kept as the recording pass). 1, or 0
  // when a take could not be inserted: the recorded clips of every such input are then kept,
  // appended to unplaced, or without it held for TakeUnplacedRecordings; never destroyed.
  static int TakeRecordedAudio(CSeq* seq, int ignored, std::vector<CAudTrack*>* unplaced = nullptr);
  // Hands over (appends) the recordings kept by failed takes whose caller gave no list.
  static void TakeUnplacedRecordings(std::vector<CAudTrack*>* out);

  // ---- track mirroring ----
  // The engine track of the track, made (with the strip's properties) when missing; 1 or 0.
  int GetOrCreateAudTrack(CTrack* track, CAudTrack** out = nullptr, int ignored = 0);
  virtual void EnsureAudTrack(CTrack* track);
  // The existing engine track, null when there is none.
  CAudTrack* FindAudTrack(CTrack* track);
  virtual void DestroyTrack(CTrack* track);
  virtual void RenumberTrack(int oldIndex, int newIndex);
  virtual void SwapTrackDocument(int trackIndex, CSeqAudBridge* other);
  void CopyAudTrackProps(CTrack* source, CTrack* destination);
  void SwapAudTrackProps(CTrack* a, CTrack* b);
  void UpdateMute(CTrack* track) override;
  void UpdateArchive(CTrack* track) override;
  void UpdateSolo(CTrack* track) override;
  void UpdatePort(CTrack* track) override;
  void UpdateInput(CTrack* track) override;
  void UpdateArm(CTrack* track) override;
  void UpdateTrim(CTrack* track) override;
  void SetUseAuxBus(CTrack* track, int aux, int flag) override;
  int GetUseAuxBus(CTrack* track, int aux) override;

  // ---- event mirroring ----
  // Registers one audio event of the stream with its track's engine track; 1 or 0.
  virtual int AddAudioEvent(CStream* stream, CEvent* event);
  virtual void RemoveAudioEvent(CStream* stream, CEvent* event);
  virtual void RemoveStreamAudioEvents(CStream* stream);
  // Registers every audio event of the stream at its current start (the time is not read).
  virtual void AddStreamAudioEvents(CStream* stream, const CXTime& start);
  // Re-sorts the engine track of the stream's track (skipped while this sequence loads).
  virtual void SortAudTrack(CStream* stream);

  // ---- effect holders (outputs untouched on 0) ----
  int GetFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, int create) override;
  int GetFxLoop(int index, IFxLoop** loop, IFxChain** chain);
  int GetFxMaster(int index, IFxMaster** master, IFxChain** chain);

  // ---- effect bus blocks of a project (busstore.cpp) ----
  // 1, or 0 when a chain cannot be written (the block then lacks its end marker).
  int SaveFxLoops(CFile* file, int flag);
  int SaveFxMasters(CFile* file, int flag);
  // Load status: 21, 14 (a holder could not be made), 8 (a loop beyond the configured ones
  // carried effects), or a chain's failure below 12.
  int LoadFxLoops(CFile* file, int flag);
  int LoadFxMasters(CFile* file, int flag);
  int LoadFxInserts(CFile* file, int flag);
  int LoadFxLoopsAndInserts(CFile* file, int flag);

  // The end marker of every block.
  static constexpr std::int32_t kEndOfBlock = 0x7FFFFFFF;

 protected:
  // For test bridges that only watch the calls: no sequence, no document.
  CSeqAudBridge() = default;

 private:
  // 1 when some stream of the track holds audio events; 0 otherwise or when a clip is missing.
  int RebuildAudTrack(CTrack* track, CAudTrack* engineTrack);
  // The engine track without creating, else, for an audio track, through GetOrCreateAudTrack.
  CAudTrack* AudTrackForAudioStrip(CTrack* track);

  CSeq* m_pSeq = nullptr;
  CAudDocument* m_pAudDoc = nullptr;
};
