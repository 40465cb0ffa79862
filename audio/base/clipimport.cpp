// Wave files into clips and clips into wave files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/importer.h"
#include "audio/base/inifile.h"

namespace {

constexpr double kUTicksPerBeat = 62914560.0;

template <class T>
T At(const unsigned char* bytes, LONG offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

void TakeAcid(CAudClip* clip, const unsigned char* acid, LONG rate) {
  const auto flags = At<std::uint32_t>(acid, 0);
  const auto root = At<std::uint16_t>(acid, 4);
  const auto beats = At<std::uint32_t>(acid, 12);
  clip->SetStretchable((flags & 1u) == 0 ? 1 : 0);
  clip->SetTransposable((flags & 2u) != 0 ? 1 : 0);
  clip->SetBeats(beats);
  clip->SetRefPitch((root + 3u) % 12u);
  const LONG d = clip->GetDuration();
  if (d > 0 && rate > 0) {
    clip->SetOrigBPM(beats / (static_cast<double>(d) / rate * (1.0 / 60.0)));
    clip->SetUTicksPerSample(static_cast<double>(beats) / d * kUTicksPerBeat);
  }
}

void TakeStrc(CAudClip* clip, const unsigned char* strc, LONG size) {
  CAudEventImp* imp = clip->GetImp();
  imp->SetHasStretchHeader(1);
  imp->ClearTransientArray();
  if (size < 28) return;
  const auto count = At<std::uint32_t>(strc, 4);
  const auto v = At<std::int32_t>(strc, 24);
  // The entries stated must lie inside the chunk.
  const std::uint32_t fit = static_cast<std::uint32_t>((size - 28) / 32);
  const std::uint32_t entries = std::min(count, fit);
  CArray<LONG, LONG>& transients = *imp->GetTransientArray();
  for (std::uint32_t i = 0; i < entries; ++i) {
    const unsigned char* e = strc + 28 + 32 * static_cast<LONG>(i);
    const auto type = At<std::int32_t>(e, 0);
    const auto position = At<std::int32_t>(e, 8);
    const auto further = At<std::int32_t>(e, 16);
    if ((type == 0 || type == 2) && position != 0 && further != 0) transients.Add(position);
  }
  const double p = v >= -60 && v <= 60 ? std::ldexp(1.0, v - 2) : 0.0;
  if (count == 0 && p > 0) {
    const LONG slices = static_cast<LONG>(imp->GetBeats() * p + 0.5);
    const LONG d = clip->GetDuration();
    if (slices >= 1 && slices <= 2048) {
      for (LONG k = 0; k < slices; ++k) {
        const LONG at = static_cast<LONG>(static_cast<double>(k) / slices * d);
        if (at != 0) transients.Add(at);
      }
    }
  }
}

}  // namespace

BOOL CAudEventImp::Import(CAudDocument* document, IFileSys* fileSystem, int copy, const char* path, LONG offset,
                          CAudEvent* const clips[2], int mode, int forceLoop, const LONGLONG* maxDuration) {
  if (fileSystem == nullptr || path == nullptr || clips == nullptr || CAudClip::From(clips[0]) == nullptr) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  const int rate = document != nullptr ? document->GetSampleRate() : 44100;
  CWaveImporter importer(document);
  importer.m_pSourceFS = fileSystem;
  importer.m_pszSource = path;
  importer.m_lRiffOffset = offset;
  importer.m_pTargetFS = kv::audio::AudFileSys();
  importer.m_nTargetRate = rate;
  importer.m_nTargetBits = document != nullptr ? document->GetBitDepth() : 16;
  importer.m_bCopyRequired = copy != 0 ? TRUE : FALSE;
  importer.m_lFrameLimit = maxDuration != nullptr ? static_cast<LONG>(*maxDuration / 1000.0 * rate) : -1;
  importer.m_nChannelMode = clips[1] != nullptr ? 2 : mode == 0 ? 1 : 0;
  if (importer.m_pTargetFS == nullptr) importer.m_pTargetFS = fileSystem;
  if (FAILED(importer.Import())) return FALSE;
  const bool external = importer.m_szOutput[1][0] == 0 && std::strcmp(importer.m_szOutput[0], path) == 0;
  for (int i = 0; i < 2; ++i) {
    CAudClip* clip = CAudClip::From(clips[i]);
    if (clip == nullptr || importer.m_szOutput[i][0] == 0) continue;
    CRegion region;
    if (!region.Init(document, importer.m_szOutput[i])) {
      _theAudHR = AUDERR_FILEOPEN;
      return FALSE;
    }
    region.GetFileRef()->SetExternal(external ? TRUE : FALSE);
    if (importer.m_bSourceAcidized || forceLoop != 0) region.GetFileRef()->LoadToMem(0, region.GetLength());
    if (!clip->GetImp()->PasteRegion(region, 0)) {
      _theAudHR = E_OUTOFMEMORY;
      return FALSE;
    }
    if (importer.m_pAcid != nullptr && importer.m_cbAcid >= 24) {
      TakeAcid(clip, importer.m_pAcid, importer.m_nSourceRate);
      if (importer.m_pStrc != nullptr) TakeStrc(clip, importer.m_pStrc, importer.m_cbStrc);
    }
    if (forceLoop != 0) {
      clip->SetSamplesInPreview(clip->GetDuration());
      if (clip->GetStretchable() == 0) {
        clip->SetIsPseudoStretchable(1);
        clip->SetStretchable(1);
        clip->SetTransposable(0);
        clip->SetBeats(0);
      }
    }
  }
  return TRUE;
}

BOOL CAudEventImp::Import(CAudDocument* document, const char* path, CAudEvent* first, CAudEvent* second) {
  CAudEvent* const clips[2] = {first, second};
  return Import(document, kv::audio::AudFileSys(), 0, path, 0, clips, 0, 0, nullptr);
}

int CAudClip::ImportRiffWave(CAudDocument* document, const char* path, CAudEvent* second, LONG offset, int copy,
                             int forceLoop, LONGLONG* maxDuration) {
  CAudEvent* const clips[2] = {this, second};
  const int copyFiles = copy != 0 || theAudCfg.m_bCopyOnImport != 0 ? 1 : 0;
  return CAudEventImp::Import(document, kv::audio::AudFileSys(), copyFiles, path, offset, clips, 0, forceLoop,
                              maxDuration);
}

namespace {

// Sample i of a block in the file's own form, sign-extended.
std::int32_t SampleAt(const unsigned char* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<std::int32_t>(p[0]) - 128;
    case 2:
      return At<std::int16_t>(p, 0);
    case 3:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                       static_cast<std::uint32_t>(p[2]) << 24) >> 8;
    default:
      return At<std::int32_t>(p, 0);
  }
}

void PutSample(unsigned char* p, int bytes, std::int32_t v) {
  if (bytes == 1) {
    p[0] = static_cast<unsigned char>(v + 128);
    return;
  }
  for (int b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(v >> (8 * b));
}

}  // namespace

int CAudClip::ExportRiffWave(LONG sampleRate, const char* path, unsigned short channels) const {
  if (path == nullptr) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  tWAVEFORMATEX in{};
  if (!GetWaveFormat(&in, sizeof(in))) {
    _theAudHR = AUDERR_BADWAVEFILE;
    return FALSE;
  }
  if (in.wFormatTag == 0) {
    in.wFormatTag = 1;
    in.nChannels = 1;
    in.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    in.wBitsPerSample = 16;
    in.nBlockAlign = 2;
    in.nAvgBytesPerSec = 2 * in.nSamplesPerSec;
    in.cbSize = 0;
  }
  tWAVEFORMATEX out = in;
  const bool toStereo = channels == 2 && in.nChannels == 1;
  const bool toMono = channels == 1 && in.nChannels == 2;
  if (toStereo) {
    out.nChannels = 2;
    out.nBlockAlign = static_cast<WORD>(in.nBlockAlign * 2);
    out.nAvgBytesPerSec = in.nAvgBytesPerSec * 2;
  } else if (toMono) {
    out.nChannels = 1;
    out.nBlockAlign = static_cast<WORD>(in.nBlockAlign / 2);
    out.nAvgBytesPerSec = in.nAvgBytesPerSec / 2;
  }
  const int bytes = std::max((in.wBitsPerSample + 7) / 8, 1);
  constexpr LONG kBlock = 32768;
  const LONG duration = GetDuration();
  CRiffWaveFile file(path, AUDFILE_CREATE, out.nBlockAlign, duration);
  if (!file.IsOpen()) {
    _theAudHR = AUDERR_FILEREAD;
    return FALSE;
  }
  if (FAILED(file.SetWaveFormat(&out))) {
    file.Close();
    _theAudHR = AUDERR_FILEWRITE;
    return FALSE;
  }
  std::vector<unsigned char> block(static_cast<std::size_t>(kBlock) * std::max(in.nBlockAlign, out.nBlockAlign));
  std::vector<unsigned char> converted(static_cast<std::size_t>(kBlock) * out.nBlockAlign);
  for (LONG at = 0; at < duration;) {
    const LONG n = std::min(kBlock, duration - at);
    if (!m_pImp->GetWaveData(at, at + n, reinterpret_cast<char*>(block.data()), CAudEventImp::kNative)) {
      file.Close();
      _theAudHR = AUDERR_FILEREAD;
      return FALSE;
    }
    const unsigned char* data = block.data();
    if (toStereo || toMono) {
      for (LONG f = 0; f < n; ++f) {
        if (toStereo) {
          const unsigned char* s = block.data() + static_cast<std::size_t>(f) * in.nBlockAlign;
          unsigned char* d = converted.data() + static_cast<std::size_t>(f) * out.nBlockAlign;
          std::memcpy(d, s, static_cast<std::size_t>(bytes));
          std::memcpy(d + bytes, s, static_cast<std::size_t>(bytes));
        } else {
          const unsigned char* s = block.data() + static_cast<std::size_t>(f) * in.nBlockAlign;
          const std::int64_t sum = static_cast<std::int64_t>(SampleAt(s, bytes)) + SampleAt(s + bytes, bytes);
          PutSample(converted.data() + static_cast<std::size_t>(f) * out.nBlockAlign, bytes,
                    static_cast<std::int32_t>(sum >> 1));
        }
      }
      data = converted.data();
    }
    if (file.Write(data, n) != n) {
      file.Close();
      _theAudHR = AUDERR_FILEWRITE;
      return FALSE;
    }
    at += n;
  }
  if (FAILED(file.Close())) {
    _theAudHR = AUDERR_FILEWRITE;
    return FALSE;
  }
  return TRUE;
}
