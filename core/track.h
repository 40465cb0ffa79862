// CTrack: one track of a sequence, the container and owner of its clip and envelope streams.
//
// A track is identified in its sequence by its index, which is its container id and its key in
// the sequence's track dictionary. Its streams live in its stream list, which owns them; the
// track's time converter is its sequence's time server. The track caches the sum of its streams'
// event counts (-1 when unknown); every change of the streams or of their event counts sets it to
// -1.
//
// This is the part of the track that streams rely on: identity, the stream list, the port rule of
// audio tracks and the cached event count. The strip settings, notation layouts, connections,
// persistence and duplication grow on it.
//
// Threads: created, changed and destroyed on the user-interface thread; no lock of its own.
#pragma once

#include "core/collections.h"
#include "core/seqcont.h"

class CSeq;
class CStream;

class CTrack : public CXContainer<CStream> {
 public:
  static constexpr WORD kClassId = 0x1003;
  // The index of the document's hidden track.
  static constexpr int kHiddenIndex = 2047;

  // Null for a negative index, an index in use, or a failure; the dictionary then holds no entry
  // for the track.
  static CTrack* Create(CSeq* seq, int index, int port);
  // Destroys every stream and takes the track out of its sequence.
  static void Destroy(CTrack* track);

  // Re-keys the track in its sequence: E_FAIL for a negative index, an index in use, the hidden
  // track, or a dictionary that does not map the current index to this track; S_FALSE for the
  // current index.
  HRESULT SetId(int index) override;
  HRESULT SetOrphan(BOOL) override { return E_NOTIMPL; }
  HRESULT SetStart(const CXTime&) override { return E_NOTIMPL; }
  HRESULT SetStartOffset(const CXTime&) override { return S_OK; }
  HRESULT SetLength(const CXTime&) override { return S_OK; }
  void InvalidateTimes() override;
  // Time zero without a converter.
  CXTime* GetLowTime(CXTime* out) override;
  CXTime* GetHighTime(CXTime* out) override;
  CTypedCollection<CStream*>* GetChildren() override { return &m_streams; }

  KVArray<CStream*>* GetStreams() { return &m_streams; }
  CSeq* GetSeq() const;
  // 1 for a negative port on a track that is not the hidden one.
  int IsAudio() const;
  int GetPort() const { return m_nPort; }
  // Ignored for the hidden track, and across kinds (MIDI, audio) while the track has streams.
  void SetPort(int port);
  int IsHidden() const { return m_bHidden; }
  // The sum of the streams' event counts, cached.
  int GetEventCount();
  void SetEventCountUnknown() { m_nEventCount = -1; }
  int GetCachedEventCount() const { return m_nEventCount; }

 private:
  CTrack(ITimeConvert* converter, int port);
  ~CTrack() override = default;

  // The strip's port until the strip settings are held here.
  int m_nPort;
  int m_bHidden = 0;
  int m_nEventCount = -1;
  KVArray<CStream*> m_streams{128, 0, TRUE};
};
