// The work file's records of the song as a whole: transport, output and input settings, clock
// and timebase, metronome, MIDI echo, punch and loop times, texts, comments, data bags,
// sound-font banks, the version text and the revision.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "base/strres.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/tempomap.h"
#include "projfile/loadflags.h"
#include "projfile/messages.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

// Output values 1 to 9 as the records number them: 1 the settings sent before playback, 4 the
// controller reset after stop, 6 the sync port, 7 the sync delay, 8 and 9 machine control; 2, 3
// and 5 the song-position and the two sync switches.
std::int32_t& OutputValue(CSeqOutputProps& props, int n) {
  static std::int32_t none = 0;
  switch (n) {
    case 1:
      return props.m_bChaseBeforePlay;
    case 2:
      return props.m_bSongPosition;
    case 3:
      return props.m_bSyncSwitchA;
    case 4:
      return props.m_bResetAfterStop;
    case 5:
      return props.m_bSyncSwitchB;
    case 6:
      return props.m_nSyncPort;
    case 7:
      return reinterpret_cast<std::int32_t&>(props.m_dwSyncDelay);
    case 8:
      return props.m_bSendMmc;
    case 9:
      return reinterpret_cast<std::int32_t&>(props.m_dwMmcDeviceId);
    default:
      none = 0;
      return none;
  }
}

// Input values 1 and 2 in their stored order.
DWORD& InputValue(CSeqInputProps& props, int n) { return n == 1 ? props.m_dwReceiveMask : props.m_dwChannelMask; }

void SetTempoPresets(CSeq* seq, const std::int32_t presets[3], int selected) {
  CTempoMap* tempo = seq->GetTempoMap();
  if (tempo == nullptr) return;
  for (int i = 0; i < 3; ++i) tempo->SetTempoFactor(i, presets[i]);
  tempo->SelectTempoFactor(selected);
}

std::int32_t Le32(const BYTE* b) {
  return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}
int Le16(const BYTE* b) { return b[0] | (b[1] << 8); }

constexpr int kKeyOfPitchClass[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

int ClockOfCode(int code) {
  switch (code) {
    case 1:
      return CSeq::kClockMidiSync;
    case 3:
      return CSeq::kClockSmpte;
    case 4:
      return CSeq::kClockAudio;
    default:
      return CSeq::kClockInternal;
  }
}

// A named data bag of the bytes; status 0 when it cannot be made or the name is taken.
void AddBag(CSeq* seq, const char* name, const std::vector<BYTE>& bytes, int* status) {
  CSeqBag* bag = CSeqBag::Create();
  if (bag == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  bag->SetName(name);
  if (bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0 || seq->m_bags.Add(bag) == 0) {
    CSeqBag::Destroy(bag);
    FailWork(status, kWorkStatusNoMemory);
  }
}

// The rest of the record as bytes; empty (status 4) when it cannot be read.
std::vector<BYTE> RestOf(CWorkRecord& record) {
  std::vector<BYTE> bytes(static_cast<size_t>(record.Remaining()));
  if (!bytes.empty() && !record.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) bytes.clear();
  return bytes;
}

// Bytes as a text up to the first zero.
std::string TextOf(const std::vector<BYTE>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// One 16-bit word per field (null: a word not used), signed from index signedFrom on; stored
// only when every word was read. The count-in unit becomes measures.
void ReadMetronomeWords(CFile* file, CSeq* seq, int* status, std::initializer_list<std::int32_t CMetronome::*> fields,
                        size_t signedFrom) {
  CWorkRecord record(file, status);
  if (IsGated() || !record.Ok()) return;
  std::vector<int> words;
  for (size_t i = 0; i < fields.size(); ++i) words.push_back(i >= signedFrom ? record.I16() : record.U16());
  if (*status != kWorkStatusOk) return;
  size_t i = 0;
  for (std::int32_t CMetronome::*field : fields) {
    if (field != nullptr) seq->m_metronome.*field = words[i];
    ++i;
  }
  seq->m_metronome.m_nCountInUnit = 0;
}

}  // namespace

void ReadWorkSongSettings1(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (IsGated() || !record.Ok()) return;
  BYTE b[89] = {};
  if (!record.Read(b, sizeof b)) return;

  seq->SetNow(static_cast<TIME>(Le32(b)));
  CurrentLoad().work.keySignature = b[12] < 12 ? kKeyOfPitchClass[b[12]] : 0;
  seq->SetClock(ClockOfCode(b[13]));

  CSeqOutputProps output = seq->GetOutputProps();
  OutputValue(output, 7) = Le16(b + 15);
  OutputValue(output, 2) = b[17];
  OutputValue(output, 3) = b[18];
  OutputValue(output, 5) = b[19] == 0 ? 1 : 0;
  OutputValue(output, 1) = b[20];
  seq->SetOutputProps(output);

  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bStopAtEnd = b[21];
  shuttle.m_llLoopEnd = WorkTicksToUTicks(seq, Le32(b + 22));
  shuttle.m_bRewindOnStop = b[26];
  shuttle.m_llLoopStart = WorkTicksToUTicks(seq, Le32(b + 27));
  shuttle.m_bEndlessLoop = b[57];
  seq->SetShuttleProps(shuttle);

  CMetronome& metronome = seq->m_metronome;
  metronome.m_bDuringPlayback = b[31];
  metronome.m_bDuringRecording = b[32];
  metronome.m_bAccentFirstBeat = b[33];
  metronome.m_nCountIn = b[34];
  metronome.m_nCountInUnit = 0;

  CSeqInputProps input = seq->GetInputProps();
  InputValue(input, 2) = static_cast<DWORD>(Le16(b + 35));
  if (Le16(b + 38) != 0) InputValue(input, 1) = static_cast<DWORD>(Le16(b + 38));
  seq->SetInputProps(input);

  const std::int32_t presets[3] = {b[59], b[60], b[61]};
  SetTempoPresets(seq, presets, std::min<int>(b[58], 2));

  seq->m_chan2Track.m_bEnabled = b[40];
  std::copy(b + 41, b + 57, seq->m_chan2Track.m_abChannelTable);

  if (b[77] == 0xFE || b[77] == 0xFF) {
    CSeqOutputProps again = seq->GetOutputProps();
    OutputValue(again, 4) = b[77] & 1;
    seq->SetOutputProps(again);
  }
}

void ReadWorkSongSettings2(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  std::int32_t v[33] = {};
  for (std::int32_t& value : v) value = record.I32();
  const std::int32_t* next = v;

  seq->SetClock(*next++);
  seq->SetTimebase(*next++);
  CSeqOutputProps output;
  for (int n : {1, 2, 3, 4, 5, 7}) OutputValue(output, n) = *next++;
  seq->SetOutputProps(output);

  CSeqShuttleProps shuttle;
  shuttle.m_bStopAtEnd = *next++;
  shuttle.m_bRewindOnStop = *next++;
  shuttle.m_bEndlessLoop = *next++;
  shuttle.m_llLoopStart = static_cast<std::int64_t>(*next++) * kUTicksPerTick;
  shuttle.m_llLoopEnd = static_cast<std::int64_t>(*next++) * kUTicksPerTick;
  seq->SetShuttleProps(shuttle);

  CMetronome& m = seq->m_metronome;
  for (std::int32_t* field : {&m.m_bDuringPlayback, &m.m_bDuringRecording, &m.m_nCountIn, &m.m_nCountInUnit,
                              &m.m_bAccentFirstBeat, &m.m_bPcSpeaker, &m.m_bMidiNote, &m.m_nPort, &m.m_nChannel,
                              &m.m_nFirstBeatKey, &m.m_nFirstBeatVelocity, &m.m_nOtherBeatsKey,
                              &m.m_nOtherBeatsVelocity, &m.m_nDuration}) {
    *field = *next++;
  }

  CSeqInputProps input;
  InputValue(input, 2) = static_cast<DWORD>(*next++);
  InputValue(input, 1) = static_cast<DWORD>(*next++);
  seq->SetInputProps(input);

  const std::int32_t presets[3] = {next[0], next[1], next[2]};
  SetTempoPresets(seq, presets, next[3]);
}

void ReadWorkTimebase(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (IsGated() || !record.Ok()) return;
  const int timebase = record.U16();
  if (*status != kWorkStatusOk) return;
  // Every later tick of the file is divided by it.
  if (timebase == 0) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  seq->ChangeTimebase(timebase, TRUE);
  seq->m_nFileTimebase = timebase;
}

void ReadWorkSmpte(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int fps = record.I16();
  const std::int32_t offset = record.I32();
  CTempoMap* tempo = seq->GetTempoMap();
  if (tempo == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  tempo->SetSmpteFormat(fps == 24 ? 0 : fps == 25 ? 1 : fps == 29 ? 2 : 3);
  tempo->SetSmpteOffset(offset);
}

void ReadWorkMidiEcho(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int mode = record.U16();
  const auto port = static_cast<std::int8_t>(record.U8());
  const auto channel = static_cast<std::int8_t>(record.U8());
  const auto key = static_cast<std::int8_t>(record.U8());
  const auto velocity = static_cast<std::int8_t>(record.U8());
  CMidiEcho& echo = seq->m_midiEcho;
  echo.SetMode(mode <= 2 ? mode : 0, 0);
  echo.SetPort(port, 0);
  echo.SetChannel(channel, 0);
  echo.SetKeyOffset(key, 0);
  echo.SetVelocityOffset(velocity, 0);
}

void ReadWorkMetronome1(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (IsGated() || !record.Ok()) return;
  const int port = record.I16();
  const int channel = record.I16();
  const int key = record.I16();
  const int velocity = record.I16();
  const int duration = record.U16();
  if (*status != kWorkStatusOk) return;
  CMetronome& m = seq->m_metronome;
  m.m_nPort = port;
  m.m_nChannel = channel;
  m.m_nFirstBeatKey = m.m_nOtherBeatsKey = key;
  m.m_nFirstBeatVelocity = m.m_nOtherBeatsVelocity = velocity;
  m.m_nDuration = duration;
}

void ReadWorkMetronome2(CFile* file, CSeq* seq, int* status) {
  using M = CMetronome;
  ReadMetronomeWords(file, seq, status,
                     {&M::m_bDuringPlayback, &M::m_bDuringRecording, &M::m_nCountIn, &M::m_bAccentFirstBeat, nullptr,
                      nullptr, &M::m_bPcSpeaker, &M::m_bMidiNote, &M::m_nFirstBeatKey, &M::m_nFirstBeatVelocity,
                      &M::m_nOtherBeatsKey, &M::m_nOtherBeatsVelocity, &M::m_nPort, &M::m_nChannel},
                     8);
}

void ReadWorkMetronome3(CFile* file, CSeq* seq, int* status) {
  using M = CMetronome;
  ReadMetronomeWords(file, seq, status,
                     {&M::m_bDuringPlayback, &M::m_bDuringRecording, &M::m_nCountIn, &M::m_bAccentFirstBeat,
                      &M::m_bPcSpeaker, &M::m_bMidiNote, &M::m_nFirstBeatKey, &M::m_nFirstBeatVelocity,
                      &M::m_nOtherBeatsKey, &M::m_nOtherBeatsVelocity, &M::m_nDuration, &M::m_nPort, &M::m_nChannel},
                     10);
}

void ReadWorkCountIn(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (IsGated() || !record.Ok()) return;
  const int length = record.U16();
  const int unit = record.U16();
  if (*status != kWorkStatusOk) return;
  seq->m_metronome.m_nCountIn = length;
  seq->m_metronome.m_nCountInUnit = unit;
}

void ReadWorkRecordMode(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  seq->m_bRecordReplace = record.I16();
  seq->m_bTakesInOwnTracks = record.I16();
}

void ReadWorkPunchTimes(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  record.U32();
  const std::int32_t in = record.I32();
  const std::int32_t out = record.I32();
  seq->SetPunchIn(WorkTicksToUTicks(seq, in));
  seq->SetPunchOut(WorkTicksToUTicks(seq, out));
}

void ReadWorkLoopPunchTimes(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  std::int64_t v[4] = {};
  for (std::int64_t& value : v) value = record.I64();
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_llLoopStart = v[0];
  shuttle.m_llLoopEnd = v[1];
  seq->SetShuttleProps(shuttle);
  seq->SetPunchIn(v[2]);
  seq->SetPunchOut(v[3]);
}

void ReadWorkNowTime(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  seq->SetNow(static_cast<TIME>(record.U32()));
}

void ReadWorkMediaPlayerMark(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int size = record.U16();
  if (*status != kWorkStatusOk) return;
  if (size != 6) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  record.U16();
  const int mark = record.U16();
  if (*status == kWorkStatusOk) seq->SetMediaPlayerMark(mark);
}

void ReadWorkOutputWords(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int mmc = record.U16();
  const int device = record.U16();
  if (*status != kWorkStatusOk) return;
  CSeqOutputProps output = seq->GetOutputProps();
  OutputValue(output, 8) = mmc;
  OutputValue(output, 9) = device;
  seq->SetOutputProps(output);
}

void ReadWorkOutputWord(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int port = record.I16();
  CSeqOutputProps output = seq->GetOutputProps();
  OutputValue(output, 6) = port;
  seq->SetOutputProps(output);
}

void ReadWorkGroovePitch(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::int32_t pitch = record.I32();
  CMarkerMap* markers = seq->GetMarkerMap();
  if (markers == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  markers->SetDefaultPitch(pitch);
}

void ReadWorkAudioDocSetting(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int value = record.I16();
  if (*status == kWorkStatusOk && seq->m_pAudDoc != nullptr) seq->m_pAudDoc->SetEQAutoPatch(value);
}

void ReadWorkAudioLevels(CFile* file, CSeq*, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t value = record.U32();
  if (*status == kWorkStatusOk) CurrentLoad().levelsConverted = static_cast<int>(value);
}

void ReadWorkRevision(CFile* file, CSeq*, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t value = record.U32();
  if (*status == kWorkStatusOk) CurrentLoad().workFileRevision = static_cast<int>(value);
}

void ReadWorkVersionText(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  WorkString text;
  ReadWorkString(record, &text, status);
  const std::string version = WorkTextToUtf8(text.text);
  seq->SetFileVersion(version.c_str());
  WorkLoadState& work = CurrentLoad().work;
  work.versionMajor = std::atoi(version.c_str());
  const size_t last = version.rfind('.');
  work.versionBuild = std::atoi(version.c_str() + (last == std::string::npos ? 0 : last + 1));
  const std::string cut = last == std::string::npos ? version : version.substr(0, last);
  const size_t before = cut.rfind('.');
  work.versionMinor = std::atoi(cut.c_str() + (before == std::string::npos ? 0 : before + 1));
  if (work.versionMajor == 10 && work.versionMinor == 1 && work.versionBuild < 101) {
    seq->m_loadMessage.Format(LoadStringRing(nullptr, kMsgPreReleaseVersion).GetString(), version.c_str());
    *status = kWorkStatusPreRelease;
  }
}

void ReadWorkComments(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint16_t length = record.U16();
  if (*status != kWorkStatusOk) return;
  if (length > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  std::string text(length, '\0');
  if (length > 0 && !record.Read(text.data(), length)) return;
  text.resize(std::min(text.size(), text.find('\0')));
  const bool show = !text.empty() && text[0] == '@';
  if (show) text.erase(0, 1);
  std::string lines;
  lines.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  seq->m_description = WorkTextToUtf8(lines, true).c_str();
  seq->m_bOptionFlag = show ? 1 : 0;
}

void ReadWorkSongStrings(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  char field[CSeqBag::kNameSize + 1] = {};
  if (!record.Read(field, CSeqBag::kNameSize)) return;
  const std::string name(field);
  const std::vector<BYTE> rest = RestOf(record);
  if (*status != kWorkStatusOk) return;
  static const struct {
    const char* name;
    CString CSeq::*text;
  } kTexts[] = {{"Title", &CSeq::m_title},         {"Subtitle", &CSeq::m_subtitle},
                {"Instructions", &CSeq::m_instructions}, {"Author", &CSeq::m_author},
                {"Copyright", &CSeq::m_copyright}, {"Keywords", &CSeq::m_keywords}};
  for (const auto& known : kTexts) {
    if (name == known.name) {
      seq->*known.text = WorkTextToUtf8(TextOf(rest)).c_str();
      return;
    }
  }
  if (!rest.empty()) AddBag(seq, name.c_str(), rest, status);
}

void ReadWorkFaderLayout(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::vector<BYTE> body = RestOf(record);
  if (*status == kWorkStatusOk && !body.empty()) AddBag(seq, "FADERS", body, status);
}

void ReadWorkSoundFontBank(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::int32_t bank = record.I32();
  WorkString name;
  ReadWorkString(record, &name, status);
  if (*status == kWorkStatusOk) seq->m_soundFonts.SetBank(bank, WorkTextToUtf8(name.text).c_str());
}

}  // namespace kv::projfile
