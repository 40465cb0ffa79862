#include "core/trackstrip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/base/audchannels.h"
#include "audio/base/audtrack.h"
#include "audio/mix/fxinsert.h"
#include "core/event.h"
#include "base/kvcomptr.h"
#include "core/strip_services.h"
#include "core/transport_services.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/olestreamfile.h"
#include "core/loadstate.h"
#include "core/model_records.h"

namespace {

using GroupPtr = KVComPtr<IParamConnectionGroup>;

// Takes over the reference that a group getter handed out.
GroupPtr Adopt(IParamConnectionGroup* group) {
  GroupPtr held;
  held.Attach(group);
  return held;
}

// The connection a strip names when it notifies a group while the transport runs: all bits set,
// never a real connection, so the group tells every one of its connections.
IParamConnection* PlaybackConnection() {
  return reinterpret_cast<IParamConnection*>(~std::uintptr_t{0});
}

constexpr int kVolumeController = 7;
constexpr int kPanController = 10;

}  // namespace

CXStrip::CXStrip(IStripTrack* owner, int port)
    : CQVSPersistObject(MakePersistId(kClassId, VersionForPort(port))), m_nPort(port), m_pTrack(owner) {
  std::fill(std::begin(m_aAuxSendLevel), std::end(m_aAuxSendLevel), std::int16_t{0});
  std::fill(std::begin(m_aAuxSendPan), std::end(m_aAuxSendPan), std::int16_t{64});
}

CXStrip::CXStrip(const CXStrip& source) : CXStrip(nullptr, 0) { source.CopyTo(*this); }

void CXStrip::CopyTo(CXStrip& destination) const {
  destination.m_nChannel = m_nChannel;
  destination.m_nTimeOffset = m_nTimeOffset;
  destination.m_bArchive = m_bArchive;
  destination.m_nInterleave = m_nInterleave;
  destination.m_nKeyOffset = m_nKeyOffset;
  destination.m_nVelocityOffset = m_nVelocityOffset;
  destination.m_dTrim = m_dTrim;
  destination.m_nBankSelMethod = m_nBankSelMethod;
  destination.m_nPatch = m_nPatch;
  destination.m_nBank = m_nBank;
  destination.m_nInput = m_nInput;
  destination.m_dwInputFlags = m_dwInputFlags;
}

// ---- neighbours ---------------------------------------------------------------------------

IStripSeq* CXStrip::Seq() const { return m_pTrack != nullptr ? m_pTrack->GetStripSeq() : nullptr; }

ISeqAudBridge* CXStrip::Bridge() const {
  IStripSeq* seq = Seq();
  return seq != nullptr ? seq->GetAudBridge() : nullptr;
}

CTrack* CXStrip::Track() const { return m_pTrack != nullptr ? m_pTrack->AsTrack() : nullptr; }

int CXStrip::TrackIndex() const { return m_pTrack != nullptr ? m_pTrack->GetTrackIndex() : -1; }

bool CXStrip::IsHidden() const { return m_pTrack != nullptr && m_pTrack->IsHiddenTrack() != 0; }

bool CXStrip::IsActiveSeq() const {
  IStripSeq* seq = Seq();
  CSeq* self = seq != nullptr ? seq->AsSeq() : nullptr;
  return self != nullptr && kv::midi::TransportServices().GetActiveSeq() == self;
}

void CXStrip::SendLiveTrackState() {
  if (CTrack* track = Track()) kv::midi::StripMidiServices().SendLiveTrackState(track);
}

// ---- output and MIDI settings -----------------------------------------------------------------

void CXStrip::SetPort(int port) {
  if (m_pTrack != nullptr) m_pTrack->SetConnectionSetPort(port);
  m_nPort = port;
  SetPersistVersion(VersionForPort(port));
  if (ISeqAudBridge* bridge = Bridge()) bridge->UpdatePort(Track());
  if (port < 0) SetTimeOffset(0);
  m_nBankSelMethod = kv::midi::StripMidiServices().GetPortBankSelMethod(port, m_nChannel);
}

void CXStrip::SetChannel(int channel) {
  m_nChannel = channel;
  m_nBankSelMethod = kv::midi::StripMidiServices().GetPortBankSelMethod(m_nPort, channel);
}

void CXStrip::SetTimeOffset(TIME offset) { m_nTimeOffset = offset; }

void CXStrip::SetBankSelMethod(int method) {
  m_nBankSelMethod = method;
  kv::midi::StripMidiServices().SetPortBankSelMethod(m_nPort, m_nChannel, method);
  ResendPatch();
}

void CXStrip::SetPatch(int patch) {
  m_nPatch = patch;
  ResendPatch();
}

void CXStrip::SetBank(int bank) {
  m_nBank = bank;
  ResendPatch();
}

// A patch change with its bank goes out at once while the sequence plays, so the listener hears
// the new sound; a project being loaded sends its patches when it starts playing.
void CXStrip::ResendPatch() {
  if (m_nBank == -1 || !IsActiveSeq()) return;
  if (IsLoadingProjectFile() == Seq()->AsSeq()) return;
  CEvent patch(CEvent::kPatch, m_nBank, m_nPatch);
  patch.SetDataByte(1, static_cast<BYTE>(m_nBankSelMethod));
  kv::midi::StripMidiServices().PreviewMidiEvent(Track(), &patch, 0, 0);
}

void CXStrip::SetKeyOffset(int value) {
  if (value < -127 || value > 127) return;
  m_nKeyOffset = value;
  SendLiveTrackState();
}

void CXStrip::SetVelocityOffset(int value) {
  if (value < -127 || value > 127) return;
  m_nVelocityOffset = value;
  SendLiveTrackState();
}

IInstrument* CXStrip::GetInstrument() {
  IStripSeq* seq = Seq();
  return seq != nullptr ? seq->GetInstrument(m_nPort, m_nChannel) : nullptr;
}

int CXStrip::GetFxInsert(IFxInsert** insert, IFxChain** chain, int create, IStripSeq* seq) {
  if (insert != nullptr) *insert = nullptr;
  if (chain != nullptr) *chain = nullptr;
  if (m_nPort < 0) {
    ISeqAudBridge* bridge = Bridge();
    return bridge != nullptr && bridge->GetFxInsert(TrackIndex(), insert, chain, create) != 0 ? 1 : 0;
  }
  IStripSeq* owner = seq != nullptr ? seq : Seq();
  return owner != nullptr && owner->GetMidiFxInsert(TrackIndex(), insert, chain, create) ? 1 : 0;
}

// ---- mute, solo, arm, archive, input ----------------------------------------------------------

void CXStrip::SetArchive(int flag) {
  m_bArchive = flag != 0 ? 1 : 0;
  if (ISeqAudBridge* bridge = Bridge()) bridge->UpdateArchive(Track());
}

// The flag is compared after it is made 0 or 1, so a repeated solo with another nonzero value is
// no change and the sequence's count stays right.
void CXStrip::SetSolo(int flag) {
  const int wasSolo = m_bSolo;
  m_bSolo = flag != 0 ? 1 : 0;
  IStripSeq* seq = Seq();
  if (seq == nullptr) return;
  if (m_bSolo != wasSolo) seq->CountSolo(m_bSolo);
  if (ISeqAudBridge* bridge = seq->GetAudBridge()) bridge->UpdateSolo(Track());
  kv::midi::StripMidiServices().RefreshLiveTracks(seq->AsSeq());
}

int CXStrip::IsSoloMuted() {
  IStripSeq* seq = Seq();
  return seq != nullptr && seq->HasSoloTracks() && m_bSolo == 0 ? 1 : 0;
}

HRESULT CXStrip::ChangeMuteFlags(BYTE set, BYTE clear) {
  const BYTE wasUserMuted = m_bMuteFlags & kMuteUser;
  m_bMuteFlags = static_cast<BYTE>((m_bMuteFlags | set) & ~clear);
  m_bMuteFlags = static_cast<BYTE>(IsSoloMuted() ? (m_bMuteFlags | kMuteSolo) : (m_bMuteFlags & ~kMuteSolo));

  HRESULT hr = S_OK;
  if (((set | clear) & kMuteAutomation) != 0) {
    IParamConnectionGroup* raw = nullptr;
    if (m_pTrack != nullptr) m_pTrack->GetMuteParamGroup(&raw);
    GroupPtr group = Adopt(raw);
    if (group) {
      group->PunchIn(nullptr, 0, PUNCH_NOW);
      hr = group->Notify(nullptr, (m_bMuteFlags & kMuteAutomation) != 0 ? 1.0 : 0.0);
      group->PunchOut(nullptr, 0, PUNCH_NOW);
    } else {
      hr = E_FAIL;
    }
  }

  if (IStripSeq* seq = Seq()) {
    if (ISeqAudBridge* bridge = seq->GetAudBridge()) bridge->UpdateMute(Track());
    SendLiveTrackState();
    const BYTE userMuted = m_bMuteFlags & kMuteUser;
    if (userMuted != wasUserMuted) seq->CountMuted(userMuted != 0);
  }
  return hr;
}

int CXStrip::GetMuteAutomationState(const CXTime& time) {
  IParamConnectionGroup* raw = nullptr;
  if (m_pTrack != nullptr) m_pTrack->GetMuteParamGroup(&raw);
  GroupPtr group = Adopt(raw);
  if (!group) return 1;
  double value = 0.0;
  group->GetValueAt(time.GetRefTime(), &value);
  return value > 0.5 ? 1 : 0;
}

void CXStrip::UpdateMuteState(BYTE* flags) {
  IStripSeq* seq = Seq();
  const CXTime now = seq != nullptr ? seq->GetNowTime() : CXTime();
  BYTE value = m_bMuteFlags;
  value = static_cast<BYTE>(IsSoloMuted() ? (value | kMuteSolo) : (value & ~kMuteSolo));
  value = static_cast<BYTE>(GetMuteAutomationState(now) ? (value | kMuteAutomation) : (value & ~kMuteAutomation));
  m_bMuteFlags = value;
  if (flags != nullptr) *flags = value;
}

// Compared as 0 or 1 before and after, so the armed count follows the real change, also when an
// arm is refused for lack of an input.
void CXStrip::SetArm(int flag) {
  const int wasArmed = m_bArm;
  m_bArm = flag != 0 ? 1 : 0;
  const bool hasInput = m_dwInputFlags != 0 || m_nInput != -1;
  if (m_bArm != 0 && !hasInput) {
    if (m_nPort >= 0) {
      ChangeInputFlags(kInputFlagArmedWithoutInput, 0);
    } else {
      // Hard right records from input 1, hard left from input 0, anything between from input 2.
      const double pan = GetPan();
      const int input = pan == 1.0 ? 1 : (pan == 0.0 ? 0 : 2);
      if (input < CAudChannels::GetInputCount()) {
        SetInput(input);
      } else {
        m_bArm = 0;
      }
    }
  }
  if (m_nPort < 0) {
    if (ISeqAudBridge* bridge = Bridge()) bridge->UpdateArm(Track());
  }
  if (m_bArm != wasArmed) {
    if (IStripSeq* seq = Seq()) seq->CountArmed(m_bArm);
  }
  SendLiveTrackState();
}

void CXStrip::SetInput(int input) {
  const int count = CAudChannels::GetInputCount();
  // "None" stays none: taken modulo one input, or on a device without inputs, it became input 0.
  m_nInput = input == -1 ? -1 : (count > 0 ? input % count : 0);
  if (m_nInput == -1 && m_dwInputFlags == 0) SetArm(0);
  if (ISeqAudBridge* bridge = Bridge()) bridge->UpdateInput(Track());
}

void CXStrip::ChangeInputFlags(DWORD set, DWORD clear) {
  m_dwInputFlags = (m_dwInputFlags & ~clear) | set;
  if (m_nInput == -1 && m_dwInputFlags == 0) SetArm(0);
}

HRESULT CXStrip::SetAutomationRecord(int flag) {
  IStripSeq* seq = Seq();
  if (seq == nullptr || IsHidden()) return S_FALSE;
  GUID connectionType = GUID_NULL;
  GUID containerId = CONTAINER_TRACK;
  GUID containerGuid = GUID_NULL;
  GUID categoryId = CATEGORY_MIXER;
  GUID categoryClsid = GUID_NULL;
  GUID parameterType = GUID_NULL;
  return seq->EnableParamRecord(flag, &connectionType, &containerId, TrackIndex(), &containerGuid, &categoryId,
                                &categoryClsid, &parameterType, kAnyParameter, nullptr, nullptr);
}

int CXStrip::IsAutomationRecordEnabled() {
  IStripSeq* seq = Seq();
  if (seq == nullptr || IsHidden()) return 0;
  GUID connectionType = GUID_NULL;
  GUID containerId = CONTAINER_TRACK;
  GUID containerGuid = GUID_NULL;
  GUID categoryId = CATEGORY_MIXER;
  GUID categoryClsid = GUID_NULL;
  GUID parameterType = GUID_NULL;
  BOOL enabled = 0;
  seq->IsParamRecordEnabled(&enabled, &connectionType, &containerId, TrackIndex(), &containerGuid, &categoryId,
                            &categoryClsid, &parameterType, kAnyParameter, nullptr, nullptr);
  return enabled != 0 ? 1 : 0;
}

// ---- volume, pan, trim, interleave, aux sends -------------------------------------------------

HRESULT CXStrip::GetLevelGroup(bool pan, IParamConnectionGroup** group, bool* controller) {
  *group = nullptr;
  *controller = false;
  if (m_pTrack == nullptr) return S_FALSE;
  if (m_nPort < 0 && !IsHidden()) {
    return pan ? m_pTrack->GetPanParamGroup(group) : m_pTrack->GetVolumeParamGroup(group);
  }
  *controller = true;
  return m_pTrack->GetControllerParamGroup(group, pan ? kPanController : kVolumeController);
}

double CXStrip::GetVolume() {
  IParamConnectionGroup* raw = nullptr;
  bool controller = false;
  GetLevelGroup(false, &raw, &controller);
  GroupPtr group = Adopt(raw);
  double value = 0.0;
  if (group) group->GetCurrentValue(&value);
  return value;
}

double CXStrip::GetPan() {
  IParamConnectionGroup* raw = nullptr;
  bool controller = false;
  GetLevelGroup(true, &raw, &controller);
  GroupPtr group = Adopt(raw);
  double value = 0.0;
  if (group) group->GetCurrentValue(&value);
  return value;
}

void CXStrip::SetVolume(double value) { SetLevel(false, value); }

void CXStrip::SetPan(double value) { SetLevel(true, value); }

void CXStrip::SetLevel(bool pan, double value) {
  if (IsHidden() || !(value >= 0.0 && value <= 1.0)) return;
  IParamConnectionGroup* raw = nullptr;
  bool controller = false;
  GetLevelGroup(pan, &raw, &controller);
  GroupPtr group = Adopt(raw);
  if (!group) return;
  // A MIDI controller group starts disabled until the track first sets its value.
  if (controller && group->IsGroupEnabled() == S_FALSE) group->EnableGroup(1);
  group->Notify(kv::midi::TransportServices().IsRunning() ? PlaybackConnection() : nullptr, value);
}

void CXStrip::SetTrim(double value) {
  if (std::isnan(value)) return;
  m_dTrim = std::clamp(value, 0.0, 1.0);
  if (ISeqAudBridge* bridge = Bridge()) bridge->UpdateTrim(Track());
}

int CXStrip::SetInterleave(int mode) {
  CAudTrack* engineTrack = m_pTrack != nullptr ? m_pTrack->GetAudTrack() : nullptr;
  if (engineTrack == nullptr) {
    m_nInterleave = mode;
    return 1;
  }
  const int accepted = engineTrack->SetUserInterleaveMode(mode, 1);
  if (accepted != 0) m_nInterleave = mode;
  return accepted;
}

void CXStrip::SetUseAuxBus(int aux, int flag) {
  if (m_nPort >= 0) return;
  if (ISeqAudBridge* bridge = Bridge()) bridge->SetUseAuxBus(Track(), aux, flag);
}

int CXStrip::GetUseAuxBus(int aux) {
  if (m_nPort >= 0) return 0;
  ISeqAudBridge* bridge = Bridge();
  return bridge != nullptr ? bridge->GetUseAuxBus(Track(), aux) : 0;
}

void CXStrip::SetPostFaderSend(int aux, int flag) {
  if (m_nPort >= 0 || m_pTrack == nullptr) return;
  if (CAudTrack* engineTrack = m_pTrack->GetAudTrack()) engineTrack->SetPostFaderSend(aux, flag);
}

int CXStrip::GetPostFaderSend(int aux) {
  if (m_nPort >= 0 || m_pTrack == nullptr) return 0;
  CAudTrack* engineTrack = m_pTrack->GetAudTrack();
  return engineTrack != nullptr ? engineTrack->GetPostFaderSend(aux) : 0;
}

// ---- automation values of the offsets ---------------------------------------------------------

// The group's 0..1 maps onto -127..127 with 0.5 at 0.
int CXStrip::OffsetAutomationAt(bool velocity, const CXTime& time) {
  if (m_pTrack == nullptr) return 0;
  IParamConnectionGroup* raw = nullptr;
  if (velocity) {
    m_pTrack->GetVelOffsetParamGroup(&raw);
  } else {
    m_pTrack->GetKeyOffsetParamGroup(&raw);
  }
  GroupPtr group = Adopt(raw);
  if (!group) return 0;
  double value = 0.0;
  group->GetValueAt(time.GetRefTime(), &value);
  const LONGLONG steps = std::clamp<LONGLONG>(kv::TruncToInt64(value * 254.0 + 0.5), 0, 254);
  return static_cast<int>(steps) - 127;
}

int CXStrip::GetKeyOffsetAutomationAt(const CXTime& time) { return OffsetAutomationAt(false, time); }

int CXStrip::GetVelOffsetAutomationAt(const CXTime& time) { return OffsetAutomationAt(true, time); }

int CXStrip::GetKeyOffsetAutomation() {
  IStripSeq* seq = Seq();
  return OffsetAutomationAt(false, seq != nullptr ? seq->GetNowTime() : CXTime());
}

int CXStrip::GetVelOffsetAutomation() {
  IStripSeq* seq = Seq();
  return OffsetAutomationAt(true, seq != nullptr ? seq->GetNowTime() : CXTime());
}

// ---- live MIDI messages -------------------------------------------------------------------------

void CXStrip::SendLiveRpn(int a, int b, int c) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveRpn(TrackIndex(), a, b, c);
}

void CXStrip::SendLiveNrpn(int a, int b, int c) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveNrpn(TrackIndex(), a, b, c);
}

void CXStrip::SendLiveNote(int a, int b, int c) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveNote(TrackIndex(), a, b, c);
}

void CXStrip::SendLiveKeyAftertouch(int a, int b, int c) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveKeyAftertouch(TrackIndex(), a, b, c);
}

void CXStrip::SendLiveController(int a, int b, int c) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveController(TrackIndex(), a, b, c);
}

void CXStrip::SendLiveChannelAftertouch(int a, int b) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveChannelAftertouch(TrackIndex(), a, b);
}

void CXStrip::SendLiveWheel(int a, int b) {
  if (IsActiveSeq()) kv::midi::StripMidiServices().SendLiveWheel(TrackIndex(), a, b);
}

// ---- persistence ------------------------------------------------------------------------------

HRESULT CXStrip::Persist(DWORD persistId, CPersistArchive* archive) {
  const WORD version = PersistIdVersion(persistId);
  if (version == 1) return PersistSends(archive);
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  const bool storing = archive->IsStoring() != FALSE;

  // What loading sets through the setters goes through temporaries.
  std::int32_t archived = m_bArchive;
  std::int32_t solo = m_bSolo;
  std::int32_t interleave = m_nInterleave;
  std::int32_t arm = m_bArm;
  BYTE muteFlags = m_bMuteFlags;
  std::int32_t keyOffset = m_nKeyOffset;
  std::int32_t velocityOffset = m_nVelocityOffset;
  double trim = m_dTrim;
  std::int32_t input = m_nInput;
  DWORD inputFlags = m_dwInputFlags;

  if (storing) {
    // The solo-muted bit is stored as the sequence's solo state makes it now, not as the last
    // recompute left it: the stored form must not depend on the order of earlier edits.
    muteFlags = static_cast<BYTE>(IsSoloMuted() ? (muteFlags | kMuteSolo) : (muteFlags & ~kMuteSolo));
    m_guidSynth = GUID_NULL;
    IStripSeq* seq = Seq();
    GUID synth = GUID_NULL;
    if (seq != nullptr && m_nPort >= 0 &&
        kv::midi::StripMidiServices().GetSoftSynthClassId(seq->AsSeq(), m_nPort, &synth)) {
      m_guidSynth = synth;
    }
  }

  HRESULT hr;
  if (FAILED(hr = archive->Transfer(4, &m_nPort))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nChannel))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nTimeOffset))) return hr;
  if (FAILED(hr = archive->TransferBool(&archived))) return hr;
  if (FAILED(hr = archive->TransferBool(&solo))) return hr;
  if (FAILED(hr = archive->Transfer(4, &interleave))) return hr;
  if (FAILED(hr = archive->TransferBool(&arm))) return hr;
  if (FAILED(hr = archive->Transfer(1, &muteFlags))) return hr;
  if (FAILED(hr = archive->Transfer(4, &keyOffset))) return hr;
  if (FAILED(hr = archive->Transfer(4, &velocityOffset))) return hr;
  if (FAILED(hr = archive->Transfer(8, &trim))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nBankSelMethod))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nPatch))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nBank))) return hr;
  if (FAILED(hr = archive->Transfer(4, &input))) return hr;
  if (FAILED(hr = archive->Transfer(4, &inputFlags))) return hr;
  if (FAILED(hr = archive->Transfer(16, &m_guidSynth))) return hr;

  if (!storing) {
    // Through the setters, so the sequence's counts and the engine follow the loaded strip.
    // Arming comes before the input is restored: an input-less strip picks an input (audio) or
    // flags bit 31 (MIDI) first.
    SetArchive(archived);
    SetSolo(solo);
    SetArm(arm);
    // The automation bit is derived from the mute group when read and is stored only as it stood:
    // applied, it would write that stale state into the group and mute the track for good.
    ChangeMuteFlags(static_cast<BYTE>(muteFlags & ~kMuteAutomation), 0);
    SetKeyOffset(keyOffset);
    SetVelocityOffset(velocityOffset);
    // The loaded port decides whether the sends' part that may follow is read.
    SetPersistVersion(VersionForPort(m_nPort));
    if (m_nPort < 0) {
      SetTrim(trim);
      SetInterleave(interleave);
      SetInput(input);
    } else {
      ChangeInputFlags(inputFlags, 0);
    }
  }
  return PersistFxInsert(archive);
}

// Version 1: the aux sends' on and post-fader switches, bit n for bus n. Older records have no
// such part and leave the engine's defaults.
HRESULT CXStrip::PersistSends(CPersistArchive* archive) {
  const bool storing = archive->IsStoring() != FALSE;
  DWORD on = 0;
  DWORD post = 0;
  if (storing) {
    for (int aux = 0; aux < kStoredSends; ++aux) {
      if (GetUseAuxBus(aux) != 0) on |= 1u << aux;
      if (GetPostFaderSend(aux) != 0) post |= 1u << aux;
    }
  }
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(4, &on))) return hr;
  if (FAILED(hr = archive->Transfer(4, &post))) return hr;
  if (!storing && m_nPort < 0) {
    for (int aux = 0; aux < kStoredSends; ++aux) {
      SetUseAuxBus(aux, static_cast<int>((on >> aux) & 1u));
      SetPostFaderSend(aux, static_cast<int>((post >> aux) & 1u));
    }
  }
  return S_OK;
}

HRESULT CXStrip::PersistFxInsert(CPersistArchive* archive) {
  const bool storing = archive->IsStoring() != FALSE;
  std::int32_t hasInsert = 0;
  if (storing) hasInsert = GetFxInsert(nullptr, nullptr, 0, nullptr);
  HRESULT hr = archive->TransferBool(&hasInsert);
  if (FAILED(hr) || hasInsert == 0) return hr;

  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;
  if (!GetFxInsert(&insert, &chain, 1, nullptr) || insert == nullptr) {
    if (insert != nullptr) insert->Release();
    return E_OUTOFMEMORY;
  }

  std::int32_t state = storing ? insert->GetUserData() : 0;
  hr = archive->TransferBool(&state);
  if (SUCCEEDED(hr)) {
    if (!storing) insert->SetUserData(state);
    COleStreamFile file(archive->GetStream());
    try {
      if (storing) {
        if (SaveFxChain(&file, chain, 0) == 0) hr = E_FAIL;
      } else {
        int status = LoadFxChain(&file, chain, 2, 1);
        if (IStripSeq* seq = Seq()) status = seq->ReportLoadProblem(status);
        if (status != kLoadStatusOk) hr = MakeHresult(0x8CA20000u | (static_cast<std::uint32_t>(status) & 0xFFFFu));
      }
    } catch (const CException& e) {
      hr = kv::HResultFromException(e);
    }
  }
  insert->Release();
  return hr;
}
