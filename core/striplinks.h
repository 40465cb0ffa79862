// What the track strip (CXStrip) and the sequence's settings setters call on the objects around
// them: the strip's track (IStripTrack, implemented by CTrack), the track's sequence (IStripSeq,
// implemented by CSeq) and the sequence's audio bridge (ISeqAudBridge, implemented by
// CSeqAudBridge). Each operation is the one the track, the sequence or the bridge offers under
// that name; the interfaces only fix the calls, so the strip and the settings objects stand on
// their own.
//
// All of it runs on the thread that edits the project (the user-interface thread).
#pragma once

#include "automation/automation.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CAudTrack;
class CSeq;
class CSeqShuttleProps;
class CTrack;
class IFxChain;
class IFxInsert;
class IInstrument;
class IStripSeq;

// The operations of the sequence's audio bridge that the strip and the shuttle setter call. Each
// mirrors the named property of the track's strip onto the track's engine track.
class ISeqAudBridge {
 public:
  virtual void UpdatePort(CTrack* track) = 0;
  virtual void UpdateArchive(CTrack* track) = 0;
  virtual void UpdateSolo(CTrack* track) = 0;
  virtual void UpdateMute(CTrack* track) = 0;
  virtual void UpdateArm(CTrack* track) = 0;
  virtual void UpdateInput(CTrack* track) = 0;
  virtual void UpdateTrim(CTrack* track) = 0;
  virtual void SetUseAuxBus(CTrack* track, int aux, int flag) = 0;
  // 0 when the track has no engine track.
  virtual int GetUseAuxBus(CTrack* track, int aux) = 0;
  // 1 with the insert (reference added) and its chain (no reference added), when the engine has
  // or, with create, makes an insert for the track index; else 0.
  virtual int GetFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, int create) = 0;
  // Mirrors the loop range of the shuttle settings into the audio document.
  virtual void SetLoopFromShuttleProps(const CSeqShuttleProps& props) = 0;

 protected:
  ~ISeqAudBridge() = default;
};

// The strip's track.
class IStripTrack {
 public:
  // The track itself, as the bridge and the MIDI engine take it.
  virtual CTrack* AsTrack() = 0;
  // The track index (the container id).
  virtual int GetTrackIndex() = 0;
  // Nonzero only for the document's hidden track (index 2047).
  virtual int IsHiddenTrack() = 0;
  // The parent sequence, null while the track has none.
  virtual IStripSeq* GetStripSeq() = 0;
  // CTrackConnections::SetPort on the track's connection set; S_FALSE when it has none.
  virtual HRESULT SetConnectionSetPort(int port) = 0;
  // The engine track (CAudDocument::GetTrack without creating); null without one or without
  // a bridge.
  virtual CAudTrack* GetAudTrack() = 0;
  // The groups of the track's parameters, with a reference added; null when there is none.
  virtual HRESULT GetVolumeParamGroup(IParamConnectionGroup** group) = 0;
  virtual HRESULT GetPanParamGroup(IParamConnectionGroup** group) = 0;
  virtual HRESULT GetMuteParamGroup(IParamConnectionGroup** group) = 0;
  virtual HRESULT GetKeyOffsetParamGroup(IParamConnectionGroup** group) = 0;
  virtual HRESULT GetVelOffsetParamGroup(IParamConnectionGroup** group) = 0;
  virtual HRESULT GetControllerParamGroup(IParamConnectionGroup** group, int controller) = 0;

 protected:
  ~IStripTrack() = default;
};

// The track's sequence.
class IStripSeq {
 public:
  // The sequence itself, as the transport and the MIDI engine know it.
  virtual CSeq* AsSeq() = 0;
  // One more (nonzero) or one less (0) soloed, armed or muted track.
  virtual void CountSolo(BOOL more) = 0;
  virtual void CountArmed(BOOL more) = 0;
  virtual void CountMuted(BOOL more) = 0;
  virtual BOOL HasSoloTracks() = 0;
  // The now time as UTicks on the time server.
  virtual CXTime GetNowTime() = 0;
  // The instrument whose patch and note names apply to the port and channel; may be null.
  virtual IInstrument* GetInstrument(int port, int channel) = 0;
  // The MIDI effect insert of a track index (made with create); see CSeq::GetMidiFxInsert.
  virtual BOOL GetMidiFxInsert(int trackIndex, IFxInsert** insert, IFxChain** chain, BOOL create) = 0;
  // Automation recording of the parameters that the nine attributes select.
  virtual HRESULT EnableParamRecord(BOOL enable, GUID* connectionType, GUID* containerId, INT containerNum,
                                    GUID* containerGuid, GUID* categoryId, GUID* categoryClsid,
                                    GUID* parameterType, ULONG parameterNum, LPWSTR parameterName,
                                    ULONG* count) = 0;
  virtual HRESULT IsParamRecordEnabled(BOOL* enabled, GUID* connectionType, GUID* containerId, INT containerNum,
                                       GUID* containerGuid, GUID* categoryId, GUID* categoryClsid,
                                       GUID* parameterType, ULONG parameterNum, LPWSTR parameterName,
                                       ULONG* count) = 0;
  // 21 and codes below 12 come back as they are; other codes are kept as load problems and 21
  // comes back.
  virtual int ReportLoadProblem(int code) = 0;
  // Null for a sequence without audio.
  virtual ISeqAudBridge* GetAudBridge() = 0;

 protected:
  ~IStripSeq() = default;
};
