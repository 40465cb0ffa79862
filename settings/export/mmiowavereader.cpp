#include "settings/export/mmiowavereader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr WORD kPcm = 1;
}  // namespace

const tWAVEFORMATEX* CMmioWaveReader::GetFormat() const {
  return m_file != nullptr && m_format.size() >= sizeof(tWAVEFORMATEX) ? reinterpret_cast<const tWAVEFORMATEX*>(m_format.data())
                                                                        : nullptr;
}

int CMmioWaveReader::Open(const char* path) {
  Close();
  m_file = ::mmioOpen(path, nullptr, MMIO_READ | MMIO_ALLOCBUF);
  if (m_file == nullptr) return -1;
  MMCKINFO riff{};
  riff.fccType = kWave;
  bool ok = ::mmioDescend(m_file, &riff, nullptr, MMIO_FINDRIFF) == 0;
  bool haveFormat = false, haveData = false, haveCount = false;
  const std::uint64_t riffEnd = static_cast<std::uint64_t>(riff.dwDataOffset) + riff.cksize;
  while (ok) {
    MMCKINFO chunk{};
    if (::mmioDescend(m_file, &chunk, &riff, 0) != 0) {
      // The end of the walk, unless a header inside the form could not be entered: that chunk
      // runs past the form's end.
      const LONG at = ::mmioSeek(m_file, 0, SEEK_CUR);
      ok = at >= 0 && static_cast<std::uint64_t>(at) + 8 > riffEnd;
      break;
    }
    if (static_cast<std::uint64_t>(chunk.dwDataOffset) + chunk.cksize > riffEnd) {
      ok = false;
      break;
    }
    if (chunk.ckid == kFmt && !haveFormat) {
      if (chunk.cksize > kMaxFormatSize) {
        ok = false;
        break;
      }
      m_format.assign(std::max<DWORD>(chunk.cksize, sizeof(tWAVEFORMATEX)), 0);
      const LONG got = ::mmioRead(m_file, reinterpret_cast<char*>(m_format.data()), static_cast<LONG>(chunk.cksize));
      if (got != static_cast<LONG>(chunk.cksize)) {
        ok = false;
        break;
      }
      auto* format = reinterpret_cast<tWAVEFORMATEX*>(m_format.data());
      if (format->wFormatTag == kPcm) format->cbSize = 0;
      haveFormat = true;
    } else if (chunk.ckid == kData && !haveData) {
      m_dataOffset = chunk.dwDataOffset;
      m_dataSize = chunk.cksize;
      haveData = true;
    } else if (chunk.ckid == kFact && !haveCount && chunk.cksize >= 4) {
      BYTE count[4] = {};
      if (::mmioRead(m_file, reinterpret_cast<char*>(count), 4) != 4) {
        ok = false;
        break;
      }
      m_sampleCount = static_cast<DWORD>(count[0]) | (static_cast<DWORD>(count[1]) << 8) | (static_cast<DWORD>(count[2]) << 16) |
                      (static_cast<DWORD>(count[3]) << 24);
      haveCount = true;
    }
    if (::mmioAscend(m_file, &chunk, 0) != 0) {
      ok = false;
      break;
    }
  }
  if (ok && haveFormat && haveData && m_dataSize != 0) {
    const WORD align = reinterpret_cast<const tWAVEFORMATEX*>(m_format.data())->nBlockAlign;
    if (haveCount || align != 0) {
      if (!haveCount) m_sampleCount = m_dataSize / align;
      return 1;
    }
  }
  Close();
  return -1;
}

int CMmioWaveReader::Read(DWORD offset, DWORD length, void* buffer) {
  if (m_file == nullptr || buffer == nullptr) return -1;
  const std::uint64_t at = static_cast<std::uint64_t>(m_dataOffset) + offset;
  if (at > 0x7FFFFFFF || ::mmioSeek(m_file, static_cast<LONG>(at), SEEK_SET) != static_cast<LONG>(at)) return -1;
  return ::mmioRead(m_file, static_cast<char*>(buffer), static_cast<LONG>(length)) == static_cast<LONG>(length) ? 1 : -1;
}

void CMmioWaveReader::Close() {
  m_format.clear();
  m_format.shrink_to_fit();
  if (m_file != nullptr) ::mmioClose(m_file, 0);
  m_file = nullptr;
  m_dataOffset = 0;
  m_dataSize = 0;
  m_sampleCount = 0;
}
