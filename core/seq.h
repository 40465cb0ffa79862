// CSeq: the sequence of one project, the root of the in-memory model.
//
// The sequence owns its tracks in a dictionary keyed by track index and holds a counted reference
// to its time server, which every time of the model converts through. It also holds the project's
// audio document and the bridge that mirrors model changes onto it (both null for a sequence made
// without audio). It is always an orphan at time zero with an open-ended length.
//
// This is the part of the sequence that tracks and streams rely on: creation on a new or shared
// time server, the track dictionary, the container overrides and the clip count. Settings,
// markers, the engine objects, persistence and the transport operations grow on it.
//
// Threads: created, changed and destroyed on the user-interface thread.
#pragma once

#include "core/collections.h"
#include "core/seqcont.h"

class CAudDocument;
class CMeterMap;
class CSeqAudBridge;
class CTempoMap;
class CTrack;
class ITimeServer;

class CSeq : public CXContainer<CTrack> {
 public:
  static constexpr WORD kClassId = 0x1002;

  // Builds the container on the time server (stored without a reference of its own) and sets
  // the server's timebase to 960.
  explicit CSeq(ITimeServer* timeServer);

  // A sequence with a time server: the source's, shared, or a new one. Null on failure.
  static CSeq* Create(CSeq* source);
  CSeq* New() { return Create(this); }
  // Destroys the tracks, the bridge and the audio document, and releases the time server.
  static void Destroy(CSeq* seq);

  ITimeServer* GetTimeServer() const { return m_pTimeServer; }
  CTempoMap* GetTempoMap() const;
  CMeterMap* GetMeterMap() const;
  // The number of streams of the track whose clip has the GUID; 0 without such a track.
  int CountClipsWithGuid(int trackIndex, const GUID& clipGuid);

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
  // E_INVALIDARG for null, S_FALSE for the current server; else the sequence, its tracks and
  // their streams move to the new converter.
  HRESULT SetTimeConverter(ITimeConvert* converter) override;
  void InvalidateTimes() override;
  CTypedCollection<CTrack*>* GetChildren() override { return &m_tracks; }

  // Read and written directly by the other parts of the model.
  CSeqAudBridge* m_pAudBridge = nullptr;  // owned
  CAudDocument* m_pAudDoc = nullptr;      // owned
  CDict<int, CTrack*> m_tracks;           // owned

 private:
  ~CSeq() override;

  ITimeServer* m_pTimeServer;  // counted
  CXTime m_seqStart;
  CXTime m_seqLength;
};
