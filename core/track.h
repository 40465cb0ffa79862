// CTrack: one track of a sequence, the container and owner of its clip and envelope streams.
//
// A track is identified in its sequence by its index, which is its container id and its key in
// the sequence's track dictionary; it is in exactly one sequence's dictionary from Create to
// Destroy. It owns its streams (in its stream list), its strip settings (CXStrip: port, channel,
// mute, solo, arm, offsets, patch...), its notation layouts, its description and its MIDI-side
// connection set. The track's time converter is its sequence's time server. The track caches the
// sum of its streams' event counts (-1 when unknown); every change of the streams or of their
// event counts sets it to -1.
//
// A negative strip port makes an audio track, mirrored by an engine track through the
// sequence's audio bridge; the port changes between MIDI and audio only while the track has no
// streams. The document's one hidden track sits at index 2047 and is never an audio track.
//
// Threads: created, changed and destroyed on the user-interface thread; the MIDI play thread reads
// the stream list and the strip while it plays. No lock of its own.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/persist.h"
#include "core/seqcont.h"
#include "core/striplinks.h"
#include "core/trackstrip.h"
#include "platform/mfc/cstring.h"

class CFile;
class CMidiEventQueue;
class CPercLayout;
class CSeq;
class CStream;
class CTabLayout;
class CTrackConnections;
class CTrackParamConnection;

class CTrack : public CXContainer<CStream>, public IStripTrack, public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1003;
  // The index of the document's hidden track.
  static constexpr int kHiddenIndex = 2047;
  // Staff clef of a track whose staff layout was not chosen yet.
  static constexpr int kNoClef = -127;

  // Null for a null sequence, a negative index, an index in use, or a failure; the dictionary
  // then holds no entry for the track.
  static CTrack* Create(CSeq* seq, int index, int port);
  // The only way a track ends: the sequence's counts, engine track, effect inserts, layouts and
  // streams go with it.
  static void Destroy(CTrack* track);
  // Moves the track, keeping its index, into another sequence. 0 (nothing changes) when the
  // index is in use there, else 1.
  int MoveToSequence(CSeq* seq);
  // A copy in the target sequence (events mode 0 none, 1 linked clips, else copied events;
  // properties mode 1 all properties, else the port; index mode 1 this index, else `index`).
  // A nonzero copyEffects copies the effect insert first (track_dup.cpp). Null on failure, with
  // the new track destroyed.
  CTrack* Duplicate(CSeq* target, int eventsMode, int propertiesMode, int indexMode, int index, int copyEffects);
  // Name, description, hidden flag, strip settings, port, solo, mute, arm, staff and layouts.
  void CopyPropertiesTo(CTrack* destination);

  // Re-keys the track in its sequence: E_FAIL for a negative index, an index in use, the hidden
  // track (other than 2047), or a dictionary that does not map the current index to this track;
  // S_FALSE for the current index.
  HRESULT SetId(int index) override;
  HRESULT SetOrphan(BOOL) override { return E_NOTIMPL; }
  HRESULT SetStart(const CXTime&) override { return E_NOTIMPL; }
  HRESULT SetStartOffset(const CXTime&) override { return S_OK; }
  HRESULT SetLength(const CXTime&) override { return S_OK; }
  void InvalidateTimes() override;
  // SortStreams; 1.
  HRESULT Sort() override;
  // Time zero without a converter.
  CXTime* GetLowTime(CXTime* out) override;
  CXTime* GetHighTime(CXTime* out) override;
  CTypedCollection<CStream*>* GetChildren() override { return &m_streams; }

  // ---- streams (track_streams.cpp) ----
  KVArray<CStream*>* GetStreams() { return &m_streams; }
  // By offset start; among equal starts the longer first. Then the engine track is sorted.
  void SortStreams();
  // The streams with start <= t < end (range mode 0: event bounds, 1: container bounds) of the
  // content type (-1 any) into out; 1 when any was found.
  int GetStreamsAt(const LONGLONG* uticks, KVArray<CStream*>* out, int rangeMode, int contentType);
  // The stream containing t, else the nearest within one measure; null when none fits.
  CStream* FindStreamAt(const LONGLONG* uticks, int contentType);
  CXTime* GetEndTime(CXTime* out, int byContainer);
  TIME* GetEndTick(TIME* out);
  TIME* GetLastTick(TIME* out, int inClip);
  int GetLinkedStreams(const GUID* clipId, KVArray<CStream*>* out);
  // The last stream whose envelope connection is the connection (COM identity).
  CStream* FindStreamByConnection(IUnknown* connection);
  // Moves the matching events of [from, to) out of the MIDI streams into a new stream.
  CStream* ExtractEvents(int kind, int controller, int channel, const CXTime& from, const CXTime& to);

  // ---- properties ----
  CSeq* GetSeq() const;
  CXStrip& GetStrip() { return m_strip; }
  const CXStrip& GetStrip() const { return m_strip; }
  // 1 for a negative port on a track that is not the hidden one.
  int IsAudio() const;
  int GetPort() const { return m_strip.GetPort(); }
  // Ignored for the hidden track, and across kinds (MIDI, audio) while the track has streams.
  void SetPort(int port);
  int IsHidden() const { return m_bHidden; }
  // The hidden flag is only for index 2047: 0 (nothing changes) when asked for another index.
  int SetHidden(int hidden);
  HRESULT ChangeMuteFlags(BYTE set, BYTE clear) { return m_strip.ChangeMuteFlags(set, clear); }
  // The recomputed mute flags.
  BYTE* GetMuteFlags(BYTE* out);
  void SetMute(int on);
  void SetTabLayout(CTabLayout* layout);
  CTabLayout* GetTabLayout() const { return m_pTabLayout; }
  void SetPercLayout(CPercLayout* layout);
  CPercLayout* GetPercLayout() const { return m_pPercLayout; }
  CTrackConnections* GetConnections() const { return m_pConnections; }
  // The connection set renders its output connections (into the queue and/or the stream) and its
  // automated mute for the ticks [from, to); S_FALSE without a set.
  HRESULT RenderAll(LONG from, LONG to, CMidiEventQueue* queue, CStream* stream, LONG timeOffset);
  HRESULT RenderMute(LONG from, LONG to, CMidiEventQueue* queue);
  // The sum of the streams' event counts, cached.
  int GetEventCount();
  void SetEventCountUnknown() { m_nEventCount = -1; }
  int GetCachedEventCount() const { return m_nEventCount; }

  // ---- IStripTrack ----
  CTrack* AsTrack() override { return this; }
  int GetTrackIndex() override { return m_nId; }
  int IsHiddenTrack() override { return m_bHidden; }
  IStripSeq* GetStripSeq() override;
  HRESULT SetConnectionSetPort(int port) override;
  // Null without a bridge or without an engine track.
  CAudTrack* GetAudTrack() override;
  // The groups of the track's parameters (trackmixer.cpp), with a reference added; null and
  // S_FALSE when the connection or its group is missing. Mute: the automated-mute connection of
  // an audio track, else the connection set's mute connection. Key and velocity offset: looked
  // up once found, then cached.
  HRESULT GetVolumeParamGroup(IParamConnectionGroup** group) override;
  HRESULT GetPanParamGroup(IParamConnectionGroup** group) override;
  HRESULT GetMuteParamGroup(IParamConnectionGroup** group) override;
  HRESULT GetKeyOffsetParamGroup(IParamConnectionGroup** group) override;
  HRESULT GetVelOffsetParamGroup(IParamConnectionGroup** group) override;
  HRESULT GetControllerParamGroup(IParamConnectionGroup** group, int controller) override;

  // ---- mixer parameter connections of an audio track (trackmixer.cpp) ----
  // Volume, pan, automated mute and a gain and pan per aux bus, bound to their groups. E_FAIL
  // without an audio document; S_FALSE when made already. A failure that leaves the flag 0
  // releases what was made, so a retry starts clean.
  HRESULT CreateMixerConnections();
  // Unadvises and releases every mixer connection and clears the flag.
  HRESULT ReleaseMixerConnections();
  // Detaches (0) the mixer connections, keeping their groups' values, or re-attaches them and
  // restores those values. S_FALSE for a MIDI track or the hidden track.
  HRESULT SyncAutomation(int attach);
  // The group of one of the track's parameters into an empty slot (reference added); a filled
  // slot is left alone. The first group with several connections wins, else the last found.
  HRESULT FindParamGroup(IParamConnectionGroup** slot, const GUID* parameterType, int parameterNumber);
  // The display name of a named GUID from the automation server.
  static HRESULT GetNamedGuidName(const GUID* id, CString* out);
  HRESULT EnableCcGroup(int controller);
  HRESULT IsCcGroupEnabled(int controller);
  int HasMixerConnections() const { return m_bMixerConnectionsMade; }
  int GetAuxSendConnectionCount() const { return m_auxSends.GetCount(); }

  // ---- duplication and property exchange (track_dup.cpp) ----
  // The effects of this track's insert into the destination's (made when missing), each with
  // its saved state; 1 on success and when this track has none, 0 at the first failure.
  int CopyEffectsTo(CTrack* destination);
  // Enable state, value and offset of each parameter group of this track onto the destination's
  // group of the same parameter. E_FAIL without connection groups.
  HRESULT CopyAutomationStateTo(CTrack* destination);
  // Exchanges names, hidden flags, strip settings, connection sets, ports, solo, arm, staff and
  // layouts, and the engine tracks' properties.
  void SwapPropertiesWith(CTrack* other);

  // ---- legacy work files (legacy_envelopes.cpp) ----
  // Reads the envelope block of the audio event at eventIndex of audioStream and turns each
  // envelope into a new shape stream: volume envelopes become clip envelopes of the gain on the
  // receiving track, pan envelopes deactivated track envelopes of the pan on the audio stream's
  // track. This track supplies only the time converter. 1 on success; 0 when the file is short
  // or holds a value that is not a number, *status (when given) then 4. Streams made for the
  // envelopes before the failure stay.
  int ImportLegacyEnvelopes(CStream* audioStream, int eventIndex, CFile* file, CTrack* holdingTrack,
                            int* status = nullptr);

  // Version 0 (track_persist.cpp): hidden flag, strip, name, description, staff pair, layouts,
  // connection set and every stream as its own chunk. Loading fills a fresh track from
  // CTrack::Create and then re-applies the port and the stored bank select method.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_nStaffClef = kNoClef;
  std::int32_t m_nStaffSplitKey = 0;
  CString m_description;

 private:
  CTrack(ITimeConvert* converter, int port);
  ~CTrack() override;

  static HRESULT NoGroup(IParamConnectionGroup** group) {
    if (group == nullptr) return E_POINTER;
    *group = nullptr;
    return S_FALSE;
  }

  CXStrip m_strip;
  CPercLayout* m_pPercLayout = nullptr;  // owned
  CTabLayout* m_pTabLayout = nullptr;    // owned
  int m_bHidden = 0;
  int m_nEventCount = -1;
  CTrackConnections* m_pConnections = nullptr;  // owned
  // Mixer parameter connections (counted) and the cached offset groups (counted).
  CTrackParamConnection* m_pVolumeConn = nullptr;
  CTrackParamConnection* m_pPanConn = nullptr;
  CTrackParamConnection* m_pMuteConn = nullptr;
  CSet<CTrackParamConnection*> m_auxSends;
  int m_bMixerConnectionsMade = 0;
  IParamConnectionGroup* m_pKeyOffsetGroup = nullptr;
  IParamConnectionGroup* m_pVelOffsetGroup = nullptr;
  KVArray<CStream*> m_streams{128, 0, TRUE};
};
