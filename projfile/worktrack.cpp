// The work file's track records: the three header forms, the single settings of one track and
// the lists that hold one value (or group) per track in ascending track index.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audtrack.h"
#include "core/audiotally.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "core/audiobus.h"
#include "core/seqhost.h"
#include "projfile/loadflags.h"
#include "projfile/projstream.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

// The track of a stored index, made when missing; status 0 when none can be had.
CTrack* TrackOf(CSeq* seq, int index, int* status) {
  // Indices past the hidden track's belong to no track a file can hold.
  if (index < 0 || index > CTrack::kHiddenIndex) {
    FailWork(status, kWorkStatusCannotRead);
    return nullptr;
  }
  CTrack* track = nullptr;
  if (!GetWorkTrack(seq, index, &track, true)) {
    FailWork(status, kWorkStatusNoMemory);
    return nullptr;
  }
  return track;
}

std::string NameOf(const WorkString& text) { return WorkTextToUtf8(text.text); }

// At most max characters of UTF-8 text, never cutting one in two.
std::string CutCharacters(const std::string& text, size_t max) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == max) return text.substr(0, i);
    ++characters;
  }
  return text;
}

void SetControllerAutomation(CTrack* track, int controller, bool on) {
  if (on) {
    track->EnableCcGroup(controller);
    return;
  }
  IParamConnectionGroup* group = nullptr;
  if (track->GetControllerParamGroup(&group, controller) == S_OK && group != nullptr) group->EnableGroup(0);
  if (group != nullptr) group->Release();
}

void TakeInstrumentBankSelect(CTrack* track) {
  IInstrument* instrument = track->GetStrip().GetInstrument();
  if (instrument != nullptr) track->GetStrip().SetBankSelMethod(instrument->GetBankSelMethod());
}

// Two stored values of the staff: a split key of 0 keeps one staff with the stored clef.
void SetStaff(CTrack* track, int splitKey, int clef) {
  if (splitKey == 0) {
    track->m_nStaffClef = clef;
    track->m_nStaffSplitKey = 0;
  } else {
    track->m_nStaffClef = CTrack::kNoClef;
    track->m_nStaffSplitKey = splitKey;
  }
}

// Runs a change that may make the track an audio track or end one; the file's tally of audio
// tracks follows it.
template <class Change>
void ChangeAudioState(CSeq* seq, CTrack* track, Change change) {
  const int wasAudio = track->IsAudio();
  change();
  if (kv::core::CLoadAudioTally* tally = kv::core::CLoadAudioTally::Of(seq)) tally->Changed(track, wasAudio);
}

// A stored negative port mirrored over the buses the pre-scan found; -1 when it names no bus, 0
// when the sequence can take no further audio track.
int AudioPortOf(CSeq* seq, CTrack* track, int port) {
  if (port >= 0) return port;
  const int highest = g_ProjMetrics.Get(CProjMetrics::kHighestMain);
  port = -1 - highest - port;
  if (PortToAudioBus(port) < 0) port = -1;
  if (MaxAudioTracks > 0 && track->GetPort() >= 0 && kv::core::CLoadAudioTally::Count(seq) >= MaxAudioTracks) port = 0;
  return port;
}

// Calls each(track, record) once per track of the sequence, ascending, while the record has
// room for one more entry of the size.
template <class Each>
void ForEachTrack(CSeq* seq, CWorkRecord& record, std::uint64_t entrySize, Each each) {
  const int count = seq->m_tracks.GetCount();
  for (int t = 0; t < count && record.Remaining() >= entrySize; ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track != nullptr) each(track, record);
  }
}

}  // namespace

void ReadWorkTrackHeader1(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  WorkString first;
  WorkString second;
  ReadWorkString(record, &first, status);
  ReadWorkString(record, &second, status);
  const int channel = static_cast<std::int8_t>(record.U8());
  const int keyOffset = static_cast<std::int8_t>(record.U8());
  const int velocityOffset = static_cast<std::int8_t>(record.U8());
  const int port = static_cast<std::int8_t>(record.U8());
  const int flags = record.U8();
  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr) return;
  std::string name;
  if (!first.text.empty() && !second.text.empty()) {
    name = NameOf(first) + " | " + NameOf(second);
  } else {
    name = NameOf(first.text.empty() ? second : first);
  }
  // Both names are kept whole above; only the joined result is held to the name's room.
  if (!name.empty()) track->SetName(CutCharacters(name, 127).c_str());
  CXStrip& strip = track->GetStrip();
  strip.SetChannel(channel);
  strip.SetKeyOffset(keyOffset);
  strip.SetVelocityOffset(velocityOffset);
  ChangeAudioState(seq, track, [&] { track->SetPort(port); });
  track->SetMute((flags & 0x02) != 0 ? 1 : 0);
  strip.SetArchive((flags & 0x10) != 0 ? 1 : 0);
  TakeInstrumentBankSelect(track);
}

// 0x24 (older revisions only) and 0x5C.
void ReadWorkTrackHeader(CFile* file, CSeq* seq, int* status, bool gated) {
  CWorkRecord record(file, status);
  if (!record.Ok() || (gated && IsGated())) return;
  const int index = record.U16();
  WorkString name;
  ReadWorkString(record, &name, status);
  const int patch = record.I16();
  const int bank = record.I16();
  const int volume = record.I16();
  const int pan = record.I16();
  const int keyOffset = static_cast<std::int8_t>(record.U8());
  const int velocityOffset = static_cast<std::int8_t>(record.U8());
  const auto timeOffset = static_cast<TIME>(record.U32());
  const int splitKey = record.U8();
  const int clef = static_cast<std::int8_t>(record.U8());
  WorkString unused;
  ReadWorkString(record, &unused, status);
  const int storedPort = static_cast<std::int8_t>(record.U8());
  const int channel = static_cast<std::int8_t>(record.U8());
  const BYTE mute = record.U8();
  const int archive = record.U8();

  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr) return;
  if (index == CTrack::kHiddenIndex) ChangeAudioState(seq, track, [&] { track->SetHidden(1); });
  const bool older = !IsGated();
  const bool volumeFlag = older && volume >= 0;
  const bool panFlag = older && pan >= 0;
  CXStrip& strip = track->GetStrip();
  track->SetName(NameOf(name).c_str());
  strip.SetTimeOffset(timeOffset);
  SetStaff(track, splitKey, clef);
  strip.SetChannel(channel);
  ChangeAudioState(seq, track, [&] { track->SetPort(AudioPortOf(seq, track, storedPort)); });
  strip.SetPatch(patch);
  strip.SetBank(bank);
  if (older) {
    strip.SetVolume((volume < 0 ? 127 : volume) / 127.0);
    strip.SetPan((pan < 0 ? 64 : pan) / 127.0);
  }
  // Setting a level switches a controller group on; only a stored level keeps it on.
  if (track->GetPort() >= 0 || track->IsHidden() != 0) {
    SetControllerAutomation(track, 7, volumeFlag);
    SetControllerAutomation(track, 10, panFlag);
  }
  strip.SetKeyOffset(keyOffset);
  if (older) {
    if (track->GetPort() < 0) {
      strip.SetTrim(velocityOffset / 254.0 + 0.5);
    } else {
      strip.SetVelocityOffset(velocityOffset);
    }
  }
  track->ChangeMuteFlags(mute, static_cast<BYTE>(~mute));
  strip.SetArchive(archive != 0 ? 1 : 0);
  TakeInstrumentBankSelect(track);
}

void ReadWorkTrackHeader2(CFile* file, CSeq* seq, int* status) { ReadWorkTrackHeader(file, seq, status, true); }
void ReadWorkTrackHeader3(CFile* file, CSeq* seq, int* status) { ReadWorkTrackHeader(file, seq, status, false); }

void ReadWorkTrackName(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  WorkString name;
  ReadWorkString(record, &name, status);
  if (*status != kWorkStatusOk) return;
  CTrack* track = TrackOf(seq, index, status);
  if (track != nullptr) track->SetName(NameOf(name).c_str());
}

void ReadWorkTrackStrip(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok() || record.U32() != 1) return;
  const int index = record.U16();
  const std::int64_t bits = record.I64();
  double value = 0;
  static_assert(sizeof value == sizeof bits);
  std::memcpy(&value, &bits, sizeof value);
  WorkString text;
  ReadWorkString(record, &text, status);
  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr) return;
  if (track->GetPort() < 0 && track->IsHidden() == 0) {
    track->GetStrip().SetTrim(value);
  } else if (value > -2147483648.0 && value < 2147483648.0) {
    track->GetStrip().SetVelocityOffset(static_cast<int>(value));
  }
  if (*status == kWorkStatusOk) track->m_description = NameOf(text).c_str();
}

namespace {

void ReadTrackOffset(CFile* file, CSeq* seq, int* status, bool wide) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const TIME offset = wide ? record.I32() : record.I16();
  CTrack* track = TrackOf(seq, index, status);
  if (track != nullptr) track->GetStrip().SetTimeOffset(offset);
}

// A track index and one 16-bit value given to the track's strip.
void ReadTrackWord(CFile* file, CSeq* seq, int* status, void (CXStrip::*set)(int)) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const int value = record.I16();
  CTrack* track = TrackOf(seq, index, status);
  if (track != nullptr) (track->GetStrip().*set)(value);
}

}  // namespace

void ReadWorkTrackOffset16(CFile* file, CSeq* seq, int* status) { ReadTrackOffset(file, seq, status, false); }
void ReadWorkTrackOffset32(CFile* file, CSeq* seq, int* status) { ReadTrackOffset(file, seq, status, true); }
void ReadWorkTrackPatch(CFile* file, CSeq* seq, int* status) { ReadTrackWord(file, seq, status, &CXStrip::SetPatch); }
void ReadWorkTrackBank(CFile* file, CSeq* seq, int* status) { ReadTrackWord(file, seq, status, &CXStrip::SetBank); }

void ReadWorkTrackStaff(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const int splitKey = record.U8();
  const int clef = static_cast<std::int8_t>(record.U8());
  record.U16();
  if (*status != kWorkStatusOk) return;
  CTrack* track = TrackOf(seq, index, status);
  if (track != nullptr) SetStaff(track, splitKey, clef);
}

void ReadWorkTrackRepeats(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  CDict<CTrack*, int>* table = CurrentLoad().loopTable;
  if (table == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const int index = record.U16();
  const int count = record.I16();
  if (*status != kWorkStatusOk) return;
  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr || count <= 1) return;
  int known = 0;
  if (table->Lookup(track, &known)) return;
  if (!table->SetAt(track, count)) FailWork(status, kWorkStatusNoMemory);
}

void ReadWorkTrackVolumePan(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const int volume = record.I16();
  const int pan = record.I16();
  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr) return;
  if (volume != -1) track->GetStrip().SetVolume(volume / 127.0);
  if (pan != -1) track->GetStrip().SetPan(pan / 127.0);
}

void ReadWorkTrackBankSelect(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t index = record.U32();
  const auto method = static_cast<int>(record.U32());
  if (*status != kWorkStatusOk) return;
  CTrack* track = TrackOf(seq, static_cast<int>(std::min<std::uint32_t>(index, 0xFFFF)), status);
  if (track != nullptr) track->GetStrip().SetBankSelMethod(method);
}

void ReadWorkTrackTabLayout(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t index = record.U32();
  if (*status != kWorkStatusOk) return;
  CTrack* track = TrackOf(seq, static_cast<int>(std::min<std::uint32_t>(index, 0xFFFF)), status);
  if (track == nullptr || track->GetTabLayout() == nullptr) return;
  // Nine words and one tuning per string (at most eight): the layout reads the file itself, so
  // the body must hold what it will take.
  if (record.Remaining() < 36) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  BYTE head[36] = {};
  record.Read(head, sizeof head);
  const std::uint32_t strings = head[32] | (head[33] << 8) | (head[34] << 16) | (static_cast<std::uint32_t>(head[35]) << 24);
  record.Unread(sizeof head);
  const std::uint64_t tunings = strings > CTabLayout::kMaxStrings ? CTabLayout::kMaxStrings : strings;
  if (record.Remaining() < 36 + 4 * tunings) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  int error = kWorkStatusOk;
  track->GetTabLayout()->LoadLegacy(file, &error);
  if (error != kWorkStatusOk) FailWork(status, error);
}

void ReadWorkTrackPercLayout(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  if (*status != kWorkStatusOk) return;
  std::vector<BYTE> block(static_cast<size_t>(record.Remaining()));
  if (!block.empty() && !record.Read(block.data(), static_cast<std::uint32_t>(block.size()))) return;
  CTrack* track = TrackOf(seq, index, status);
  if (track == nullptr) return;
  CPercLayout* layout = CPercLayout::Create();
  if (layout == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  if (layout->Unpack(block.data(), static_cast<std::uint32_t>(block.size())) == 0) {
    CPercLayout::Destroy(layout);
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  track->SetPercLayout(layout);
}

void ReadWorkHiddenFlags(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 4, [seq](CTrack* track, CWorkRecord& r) {
    const int hidden = r.U32() != 0 ? 1 : 0;
    ChangeAudioState(seq, track, [&] { track->SetHidden(hidden); });
  });
}

void ReadWorkTrackInputs(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int inputs = CAudChannels::GetInputCount();
  ForEachTrack(seq, record, 4, [inputs](CTrack* track, CWorkRecord& r) {
    const std::int32_t input = r.I32();
    if (input < inputs) track->GetStrip().SetInput(input);
  });
}

void ReadWorkTrackInputFlags(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 4, [](CTrack* track, CWorkRecord& r) { track->GetStrip().ChangeInputFlags(r.U32(), 0); });
}

void ReadWorkTrackInterleave(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 4, [](CTrack* track, CWorkRecord& r) {
    track->GetStrip().SetInterleave(static_cast<int>((r.U32() >> 8) & 0xFF));
  });
}

void ReadWorkAudioPhase(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 4, [](CTrack* track, CWorkRecord& r) {
    const auto value = static_cast<int>(r.U32());
    if (CAudTrack* audio = track->GetAudTrack()) audio->SetInPhase(value);
  });
}

void ReadWorkEqAutoPatch(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 4, [](CTrack* track, CWorkRecord& r) {
    const auto value = static_cast<int>(r.U32());
    CAudTrack* audio = track->GetAudTrack();
    if (audio == nullptr) return;
    const int before = audio->GetEQAutoPatch();
    audio->SetEQAutoPatch(value);
    if (before == 0 || value == 0) return;
    // The patch was made already: the chain's first effect is its EQ, once too many.
    IFxInsert* insert = nullptr;
    IFxChain* chain = nullptr;
    if (track->GetStrip().GetFxInsert(&insert, &chain, 1, nullptr) && chain != nullptr && chain->GetTag() == 0)
      chain->Remove(0);
    if (insert != nullptr) insert->Release();
  });
}

namespace {

// Sixteen values per track, one per aux bus, given to audio tracks only. With postFaderRule,
// a send to an aux bus that takes its sends after the fader is made post-fader.
void ReadAuxGroups(CFile* file, CSeq* seq, int* status, void (CXStrip::*set)(int, int), bool postFaderRule) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int loops = postFaderRule && seq->m_pAudDoc != nullptr ? CAudDocument::GetFxLoopCount() : 0;
  ForEachTrack(seq, record, 16 * 4, [set, loops, seq](CTrack* track, CWorkRecord& r) {
    for (int i = 0; i < 16; ++i) {
      const auto value = static_cast<int>(r.U32());
      if (track->GetPort() >= 0) continue;
      (track->GetStrip().*set)(i, value);
      IFxLoop* loop = i < loops ? seq->m_pAudDoc->GetFxLoop(i) : nullptr;
      if (loop != nullptr && loop->IsPostFader()) track->GetStrip().SetPostFaderSend(i, 1);
    }
  });
}

}  // namespace

void ReadWorkAuxRouting(CFile* file, CSeq* seq, int* status) {
  ReadAuxGroups(file, seq, status, &CXStrip::SetUseAuxBus, true);
}
void ReadWorkAuxSendPositions(CFile* file, CSeq* seq, int* status) {
  ReadAuxGroups(file, seq, status, &CXStrip::SetPostFaderSend, false);
}

void ReadWorkTrackDescriptions(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  ForEachTrack(seq, record, 1, [status](CTrack* track, CWorkRecord& r) {
    WorkString text;
    ReadWorkString(r, &text, status);
    if (*status == kWorkStatusOk) track->m_description = NameOf(text).c_str();
  });
}

void ReadWorkSoftSynthOutputs(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t count = record.U32();
  const int tracks = seq->m_tracks.GetCount();
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    GUID id{};
    if (!record.Read(&id, sizeof id)) return;
    if (id == GUID_NULL || n >= static_cast<std::uint32_t>(tracks)) continue;
    CTrack* track = seq->m_tracks.GetItem(static_cast<int>(n));
    KVArray<CMidiOutSoftware*>& outputs = seq->GetSoftSynthOutputs();
    for (int i = 0; i < outputs.GetCount(); ++i) {
      CMidiOutSoftware* output = outputs.GetItem(i);
      if (output == nullptr || output->GetClassId() != id) continue;
      if (track != nullptr) {
        const int port = kv::midi::TransportControl().GetMidiOutDeviceCount() + i;
        ChangeAudioState(seq, track, [&] { track->SetPort(port); });
      }
      break;
    }
  }
}

}  // namespace kv::projfile
