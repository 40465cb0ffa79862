// Reading clip audio: GetWaveData into one buffer, StreamWaveData piece by piece.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/mix/sampleconv.h"

namespace {

// In place, from the back: 16-bit samples to left-justified 32-bit words.
void Widen16(char* buffer, LONG count) {
  const auto* in = reinterpret_cast<const std::int16_t*>(buffer);
  auto* out = reinterpret_cast<std::int32_t*>(buffer);
  for (LONG i = count - 1; i >= 0; --i) out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(in[i])) << 16);
}

// In place, from the back: packed 24-bit samples to left-justified 32-bit words.
void Widen24(char* buffer, LONG count) {
  const auto* in = reinterpret_cast<const unsigned char*>(buffer);
  auto* out = reinterpret_cast<std::int32_t*>(buffer);
  for (LONG i = count - 1; i >= 0; --i) {
    const unsigned char* s = in + 3 * i;
    out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[0]) << 8 | static_cast<std::uint32_t>(s[1]) << 16 |
                                       static_cast<std::uint32_t>(s[2]) << 24);
  }
}

// Integer samples to floats at dest; the kernels work four samples a step, so the tail that
// would reach past dest is converted here.
void ToFloat(float* dest, char* source, LONG count, int bytesPerSample, double scale) {
  const LONG whole = count & ~3L;
  if (bytesPerSample == 2) {
    CopyInt16ToFloat(dest, source, static_cast<int>(whole), scale);
    const auto* s = reinterpret_cast<const std::int16_t*>(source);
    for (LONG i = whole; i < count; ++i) dest[i] = static_cast<float>(s[i] * scale);
  } else {
    CopyInt24ToFloat(dest, source, static_cast<int>(whole), scale);
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    for (LONG i = whole; i < count; ++i) {
      const unsigned char* p = s + 3 * i;
      const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24) >> 8;
      dest[i] = static_cast<float>(v * scale);
    }
  }
}

// The region's file, opened for reading when it is not.
IFile* OpenForReading(const CRegion* region) {
  IFile* file = region->GetFileRef()->GetFile();
  if (!file->IsOpen() && FAILED(file->Open(region->GetFileRef()->GetFileName(), 9, 2, 0))) {
    _theAudHR = AUDERR_FILEOPEN;
    return nullptr;
  }
  return file;
}

}  // namespace

int CAudEventImp::GetWaveData(LONG start, LONG end, char* buffer, EGetWaveData form, FileOpener open,
                              void* context) const {
  if (form != kNative && form != kLong && form != kFloat) return FALSE;
  if (start == end || GetCount() == 0 || GetDuration() == 0) return TRUE;
  if (start < 0 || end < start || end > GetDuration() || buffer == nullptr) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  int idx = IndexForSampleGE(start);
  tWAVEFORMATEX format{};
  if (!GetWaveFormat(&format, sizeof(format))) return FALSE;
  const int bytes = (format.wBitsPerSample + 7) / 8;
  const int channels = std::max<int>(format.nChannels, 1);
  const LONG frameOut = form == kNative ? format.nBlockAlign : channels * 4;
  LONG skip = idx < GetCount() && start != GetRegion(idx)->GetPosition() ? start - GetRegion(idx)->GetPosition() : 0;
  LONG remaining = end - start;
  std::vector<char> spare;
  for (; remaining > 0 && idx < GetCount(); ++idx) {
    const CRegion* region = GetRegion(idx);
    const LONG n = std::min(region->GetLength() - skip, remaining);
    if (n > 0) {
      if (region->IsSilent()) {
        std::memset(buffer, 0, static_cast<std::size_t>(n) * frameOut);
      } else {
        IFile* file = open != nullptr ? open(region, context) : OpenForReading(region);
        if (file == nullptr) return FALSE;
        const LONG at = region->GetOffset() + skip;
        if (form != kFloat) {
          if (file->Read(at, 0, buffer, n) != n) return _theAudHR = AUDERR_FILEREAD, FALSE;
          if (form == kLong) {
            if (bytes == 2) Widen16(buffer, n * channels);
            else if (bytes == 3) Widen24(buffer, n * channels);
          }
        } else {
          // Through the scratch buffer, as many whole frames at a time as the cache buffer holds.
          char* scratch = CDosFileSys::GetScratchBufPtr();
          LONG room = CDosFileSys::GetCacheBufSize();
          if (scratch == nullptr || room < format.nBlockAlign) {
            spare.resize(65536);
            scratch = spare.data();
            room = static_cast<LONG>(spare.size());
          }
          const LONG perChunk = std::max<LONG>(room / std::max<int>(format.nBlockAlign, 1), 1);
          const double scale = 1.0 / std::ldexp(1.0, format.wBitsPerSample - 1);
          float* out = reinterpret_cast<float*>(buffer);
          for (LONG done = 0; done < n;) {
            const LONG chunk = std::min(perChunk, n - done);
            if (file->Read(at + done, 0, scratch, chunk) != chunk) return _theAudHR = AUDERR_FILEREAD, FALSE;
            ToFloat(out, scratch, chunk * channels, bytes, scale);
            out += chunk * channels;
            done += chunk;
          }
        }
      }
      buffer += static_cast<std::size_t>(n) * frameOut;
      remaining -= n;
    }
    skip = 0;
  }
  return TRUE;
}

int CAudEventImp::StreamWaveData(LONG start, LONG end, char* buffer1, char* buffer2, EStreamWaveData mode,
                                 GATHERCALLBACK callback, FLATTENINFO* flatten, int bytesPerSample,
                                 LONG stretchedLength, int pitch) const {
  if (start == end || GetCount() == 0 || GetDuration() == 0) return TRUE;
  const bool stretchable = m_bStretchable != 0;
  if (stretchable && mode == kPlan) {
    // Loops play from memory and need no read-ahead.
    CLIPGATHERINFO info;
    info.pFlatten = flatten;
    info.pBuffer2 = buffer2;
    info.lOutputPos = (flatten != nullptr ? flatten->lBasePos : 0) + start;
    if (callback != nullptr) callback(&info);
    return TRUE;
  }
  int idx = stretchable ? 0 : IndexForSampleGE(start);
  tWAVEFORMATEX format{};
  if (!GetWaveFormat(&format, sizeof(format))) return FALSE;
  const int channels = flatten != nullptr && flatten->nOutChannels > 0 ? flatten->nOutChannels : std::max<int>(format.nChannels, 1);
  const int sampleBytes = bytesPerSample != 0 ? bytesPerSample : (format.wBitsPerSample + 7) / 8;
  const std::size_t frameOut = static_cast<std::size_t>(channels) * sampleBytes;
  const double ratio = static_cast<double>(stretchedLength) / GetDuration();
  LONG skip = 0;
  if (idx < GetCount()) {
    const LONG position = GetRegion(idx)->GetPosition();
    // A loop is read in stretched time from its start: the skip is the start itself.
    skip = start - position;
  }
  LONG remaining = end - start;
  LONG clipPos = start;
  while (remaining > 0 && idx < GetCount()) {
    const CRegion* region = GetRegion(idx);
    LONG n = stretchable ? static_cast<LONG>(region->GetLength() * ratio + 0.5) - skip : region->GetLength() - skip;
    n = std::min(n, remaining);
    if (n > 0) {
      if (region->IsSilent()) {
        if (mode == kStream && buffer1 != nullptr) std::memset(buffer1, 0, static_cast<std::size_t>(n) * frameOut);
      } else {
        IStreamingFile* stream = nullptr;
        const HRESULT hr = region->GetFileRef()->GetFile()->QueryInterface(IID_IStreamingFile, reinterpret_cast<void**>(&stream));
        if (FAILED(hr) || stream == nullptr) {
          _theAudHR = FAILED(hr) ? hr : E_NOINTERFACE;
          return _theAudHR;
        }
        CLIPGATHERINFO info;
        info.pFlatten = flatten;
        info.pSource = stream;
        info.pBuffer1 = buffer1;
        info.pBuffer2 = buffer2;
        info.lOutputPos = (flatten != nullptr ? flatten->lBasePos : 0) + clipPos;
        LONG delivered = n;
        if (mode == kPlan) {
          info.cFramesDone = region->GetOffset() + skip;
          info.cFramesWanted = n;
          if (callback != nullptr) callback(&info);
        } else if (stretchable) {
          // Loops play from memory through the stretch code; without the memory copy, silence.
          LONG length = 0;
          LONG firstFrame = 0;
          const char* memory = region->GetFileRef()->GetWaveMemPtr(region->GetOffset(), &length, &firstFrame);
          if (memory == nullptr) {
            if (buffer1 != nullptr) std::memset(buffer1, 0, static_cast<std::size_t>(n) * frameOut);
          } else {
            const LONG srcPos = region->GetOffset() - firstFrame;
            const LONG outPos = info.lOutputPos;
            if (m_bTransposable != 0 && pitch != -1) {
              delivered = StretchWithVarPitch(outPos, srcPos, skip, n, memory, buffer1, buffer2, callback, flatten,
                                              &format, stretchedLength, pitch);
            } else if (m_dFinePitch != 1.0) {
              delivered = StretchWithVarPitch(outPos, srcPos, skip, n, memory, buffer1, buffer2, callback, flatten,
                                              &format, stretchedLength, -1);
            } else {
              delivered = StretchWithConstPitch(outPos, srcPos, skip, n, memory, buffer1, buffer2, callback, flatten,
                                                &format, stretchedLength);
            }
          }
        } else {
          info.cFramesWanted = n;
          delivered = stream->StreamingRead(region->GetOffset() + skip, 0, &info, callback);
        }
        stream->Release();
        if (delivered != n) {
          _theAudHR = AUDERR_FILEREAD;
          return FALSE;
        }
      }
      if (buffer1 != nullptr) buffer1 += static_cast<std::size_t>(n) * frameOut;
      remaining -= n;
      clipPos += n;
    }
    skip = 0;
    ++idx;
  }
  return TRUE;
}
