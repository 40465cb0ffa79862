#include "app/shell/waveinfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/media/mmio.h"

namespace {

WORD Le16(const unsigned char* b) { return static_cast<WORD>(b[0] | (b[1] << 8)); }
DWORD Le32(const unsigned char* b) {
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
}

struct MmioCloser {
  HMMIO file;
  ~MmioCloser() { mmioClose(file, 0); }
};

}  // namespace

const char* WaveFileInfo::NoteName(int index) {
  static const char* const kNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
  return index >= 0 && index < 12 ? kNames[index] : "";
}

bool WaveFileInfo::Read(const std::string& path) {
  WaveFileInfo info;
  HMMIO file = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (file == nullptr) return false;
  MmioCloser closer{file};

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return false;

  MMCKINFO chunk{};
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
  unsigned char fmt[18] = {};
  const LONG want = static_cast<LONG>(chunk.cksize < sizeof fmt ? chunk.cksize : sizeof fmt);
  if (want < 16 || mmioRead(file, reinterpret_cast<char*>(fmt), want) != want) return false;
  info.formatTag = Le16(fmt);
  info.channels = Le16(fmt + 2);
  info.sampleRate = Le32(fmt + 4);
  info.avgBytesPerSec = Le32(fmt + 8);
  info.blockAlign = Le16(fmt + 12);
  info.bitsPerSample = Le16(fmt + 14);
  info.extraSize = want >= 18 ? Le16(fmt + 16) : 0;
  if (mmioAscend(file, &chunk, 0) != MMSYSERR_NOERROR) return false;

  ACMFORMATTAGDETAILSA details{};
  details.cbStruct = sizeof details;
  details.dwFormatTag = info.formatTag;
  if (acmFormatTagDetails(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR) {
    info.formatName = details.szFormatTag;
    info.formatNameFound = true;
  }

  // The "acid" chunk is optional and may stand before or after "data".
  mmioSeek(file, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET);
  MMCKINFO acid{};
  acid.ckid = mmioFOURCC('a', 'c', 'i', 'd');
  unsigned char acidBytes[24] = {};
  if (mmioDescend(file, &acid, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
    const LONG n = static_cast<LONG>(acid.cksize < sizeof acidBytes ? acid.cksize : sizeof acidBytes);
    if (mmioRead(file, reinterpret_cast<char*>(acidBytes), n) != n) return false;
    if (mmioAscend(file, &acid, 0) != MMSYSERR_NOERROR) return false;
    info.hasAcid = true;
  }

  mmioSeek(file, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET);
  chunk = MMCKINFO{};
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;

  const DWORD bytesPerFrame = static_cast<DWORD>(info.bitsPerSample) * info.channels / 8;
  info.bytesPerFrame = bytesPerFrame < 1 ? 1 : bytesPerFrame;
  info.frames = chunk.cksize / info.bytesPerFrame;
  const DWORD rate = info.sampleRate < 1 ? 1 : info.sampleRate;
  info.hundredths = static_cast<DWORD>(static_cast<std::uint64_t>(info.frames) * 100 / rate);

  if (info.hasAcid) {
    const DWORD flags = Le32(acidBytes);
    info.oneShot = (flags & 1) != 0;
    info.rootNoteValid = (flags & 2) != 0;
    info.rootNoteIndex = (Le16(acidBytes + 4) + 3) % 12;
    info.beats = static_cast<LONG>(Le32(acidBytes + 12));
    // No frames or no rate: no tempo (nothing to divide by).
    if (info.frames > 0 && info.sampleRate > 0) {
      const double minutes = static_cast<double>(info.frames) / info.sampleRate / 60.0;
      const double bpm = std::round(info.beats / minutes);
      info.tempo = bpm > 0 && bpm < 2147483647.0 ? static_cast<LONG>(bpm) : 0;
    }
  }
  *this = info;
  return true;
}

std::string WaveFileInfo::Describe() const {
  char line[256];
  std::string text;
  if (formatNameFound) text = formatName + " ";
  std::snprintf(line, sizeof line, "%ld Hz, %d Bit, %s, %ld Samples (%ld.%.02d Sekunden)", static_cast<long>(sampleRate),
                static_cast<int>(bitsPerSample), channels == 1 ? "Mono" : "Stereo", static_cast<long>(frames),
                static_cast<long>(hundredths / 100), static_cast<int>(hundredths % 100));
  text += line;
  if (hasAcid && !oneShot && tempo >= 1) {
    std::snprintf(line, sizeof line, ", %d BPM", static_cast<int>(tempo));
    text += line;
  }
  if (hasAcid && rootNoteValid) text += std::string(", [") + NoteName(rootNoteIndex) + "]";
  return text;
}
