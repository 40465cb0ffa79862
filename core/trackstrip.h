// CXStrip: the mixer-strip settings of one track, stored with the project.
//
// A strip is a member of its track (built with it, never allocated alone) and is the one place
// where port, channel, offsets, patch and bank, mute, solo, arm, input, trim and interleave live.
// Its setters keep three other places in step at once: the sequence's counts of soloed, muted and
// armed tracks, the engine track through the sequence's audio bridge (audio tracks), and the live
// MIDI output while the sequence plays. Volume and pan are not kept here: they are the values of
// the track's automatable parameter groups, which the strip reads and writes.
//
// The counts change only when a value really changes, so every soloed, muted or armed strip is
// counted exactly once however often its setter is called.
//
// Not locked: the setters run on the thread that edits the project; the play thread reads the
// fields through the getters.
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "core/striplinks.h"
#include "core/xtime.h"

class CXStrip : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100B;
  // Version 1 adds a part with the aux sends' switches of the first 16 buses. Only audio strips
  // have sends: a MIDI strip keeps the form of version 0, as older files have it.
  static constexpr WORD kSendsVersion = 1;
  static constexpr int kStoredSends = 16;
  static constexpr WORD VersionForPort(int port) { return port < 0 ? kSendsVersion : 0; }

  // Bits of the mute flags.
  static constexpr BYTE kMuteUser = 0x01;        // muted by the user
  static constexpr BYTE kMuteAutomation = 0x02;  // the mute automation state (derived)
  static constexpr BYTE kMuteSolo = 0x04;        // another track is soloed (derived)
  static constexpr BYTE kMuteScrub = 0x10;       // muted while the track view scrubs
  // Input flag set when a MIDI track is armed without any input.
  static constexpr DWORD kInputFlagArmedWithoutInput = 0x80000000u;

  // The strip of a track (owner may be null only for a strip that no setter will reach).
  CXStrip(IStripTrack* owner, int port);
  // A holder of the source's copyable settings, for exchanging the settings of two tracks; its
  // port, solo, arm and owner are not used.
  explicit CXStrip(const CXStrip& source);
  CXStrip& operator=(const CXStrip&) = delete;
  ~CXStrip() override = default;

  // Copies the copyable settings (channel, time offset, archive, interleave, key and velocity
  // offsets, trim, bank-select method, patch, bank, input, input flags), without side effects.
  void CopyTo(CXStrip& destination) const;

  // ---- output and MIDI settings ----
  void SetPort(int port);
  void SetChannel(int channel);
  void SetTimeOffset(TIME offset);
  void SetBankSelMethod(int method);
  void SetPatch(int patch);
  void SetBank(int bank);
  // Values outside -127..127 are ignored.
  void SetKeyOffset(int value);
  void SetVelocityOffset(int value);
  IInstrument* GetInstrument();
  // 1 when the track's effect insert exists or was made (create nonzero), else 0. An audio track
  // asks the bridge; a MIDI track asks seq (the track's own sequence when null).
  int GetFxInsert(IFxInsert** insert, IFxChain** chain, int create, IStripSeq* seq);

  // ---- mute, solo, arm, archive, input ----
  void SetArchive(int flag);
  void SetSolo(int flag);
  // 1 when some track of the sequence is soloed and this one is not.
  int IsSoloMuted();
  // Clear bits win over set bits. E_FAIL when the automation bit is touched and the track has no
  // mute group (the flags change all the same); else S_OK or the group's answer.
  HRESULT ChangeMuteFlags(BYTE set, BYTE clear);
  // 1 when the mute group's value at the time is above 0.5; 1 without a mute group.
  int GetMuteAutomationState(const CXTime& time);
  // Recomputes the derived bits and hands out the whole byte (out may be null).
  void UpdateMuteState(BYTE* flags);
  void SetArm(int flag);
  // The input modulo the number of audio inputs (sign kept), 0 without inputs.
  void SetInput(int input);
  // Set bits win over clear bits.
  void ChangeInputFlags(DWORD set, DWORD clear);
  // Automation recording of the track's parameters; nothing for the hidden track. Returns the
  // sequence's answer (S_FALSE for the hidden track or without a sequence).
  HRESULT SetAutomationRecord(int flag);
  int IsAutomationRecordEnabled();

  // ---- volume, pan, trim, interleave, aux sends ----
  // 0..1; 0.0 without a group.
  double GetVolume();
  // Ignored for the hidden track and outside 0..1.
  void SetVolume(double value);
  double GetPan();
  void SetPan(double value);
  double GetTrim() const { return m_dTrim; }
  // Clamped to 0..1 (0.5 is 0 dB; the engine gets (trim - 0.5) x 36 dB); NaN is ignored.
  void SetTrim(double value);
  // The engine's answer (1 without an engine track); a refused mode leaves the setting.
  int SetInterleave(int mode);
  void SetUseAuxBus(int aux, int flag);
  int GetUseAuxBus(int aux);
  void SetPostFaderSend(int aux, int flag);
  int GetPostFaderSend(int aux);

  // ---- automation values of the offsets, -127..127 ----
  int GetKeyOffsetAutomation();
  int GetVelOffsetAutomation();
  int GetKeyOffsetAutomationAt(const CXTime& time);
  int GetVelOffsetAutomationAt(const CXTime& time);

  // ---- live MIDI messages (sent only while the track's sequence is the active one) ----
  void SendLiveRpn(int a, int b, int c);
  void SendLiveNrpn(int a, int b, int c);
  void SendLiveNote(int a, int b, int c);
  void SendLiveKeyAftertouch(int a, int b, int c);
  void SendLiveController(int a, int b, int c);
  void SendLiveChannelAftertouch(int a, int b);
  void SendLiveWheel(int a, int b);

  // Version 0: the stored fields, then the effect insert and its chain.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // ---- fields ----
  IStripTrack* GetTrack() const { return m_pTrack; }
  int GetPort() const { return m_nPort; }
  int GetChannel() const { return m_nChannel; }
  int GetTimeOffset() const { return m_nTimeOffset; }
  int GetArchive() const { return m_bArchive; }
  int GetSolo() const { return m_bSolo; }
  int GetInterleave() const { return m_nInterleave; }
  int GetArm() const { return m_bArm; }
  // The stored byte; the derived bits are a snapshot (UpdateMuteState recomputes them).
  BYTE GetMuteFlags() const { return m_bMuteFlags; }
  int GetKeyOffset() const { return m_nKeyOffset; }
  int GetVelocityOffset() const { return m_nVelocityOffset; }
  int GetBankSelMethod() const { return m_nBankSelMethod; }
  int GetPatch() const { return m_nPatch; }
  // For an audio track the audio material type that new audio events take.
  int GetBank() const { return m_nBank; }
  int GetInput() const { return m_nInput; }
  DWORD GetInputFlags() const { return m_dwInputFlags; }
  const GUID& GetSynthClassId() const { return m_guidSynth; }

  // Aux send levels (0..127) and pans (0..127, 64 centre) taken from a legacy work file, read by
  // the track view's audio strip; the strip's own operations neither copy nor store them.
  std::int16_t m_aAuxSendLevel[16];
  std::int16_t m_aAuxSendPan[16];
  // Set once the strip pushed them into the send parameters: a strip made again later (the pane
  // rebuilds its strips) must not put them over what the user has set since.
  bool m_bLegacySendsApplied = false;

 private:
  IStripSeq* Seq() const;
  ISeqAudBridge* Bridge() const;
  CTrack* Track() const;
  int TrackIndex() const;
  bool IsHidden() const;
  // Whether the track's sequence is the transport's active one.
  bool IsActiveSeq() const;
  void ResendPatch();
  void SendLiveTrackState();
  // The volume or pan group: the audio parameter of an audio track, else the MIDI controller's.
  HRESULT GetLevelGroup(bool pan, IParamConnectionGroup** group, bool* controller);
  void SetLevel(bool pan, double value);
  int OffsetAutomationAt(bool velocity, const CXTime& time);
  HRESULT PersistFxInsert(CPersistArchive* archive);
  HRESULT PersistSends(CPersistArchive* archive);

  int m_nPort;
  int m_nChannel = -1;
  int m_nTimeOffset = 0;
  int m_bArchive = 0;
  int m_bSolo = 0;
  int m_nInterleave = 0;  // 0 automatic, 1 mono, 2 stereo
  int m_bArm = 0;
  BYTE m_bMuteFlags = 0;
  int m_nKeyOffset = 0;
  int m_nVelocityOffset = 0;
  double m_dTrim = 0.5;
  int m_nBankSelMethod = 0;
  int m_nPatch = -1;
  int m_nBank = -1;
  int m_nInput = -1;
  DWORD m_dwInputFlags = 0;
  GUID m_guidSynth = GUID_NULL;
  IStripTrack* m_pTrack;
};
