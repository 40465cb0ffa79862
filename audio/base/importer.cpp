#include "audio/base/importer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <soxr.h>
#include <string>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/filesys.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audtransport.h"
#include "audio/mix/wavemix.h"

namespace {

constexpr WORD kTagPcm = 1;
constexpr WORD kTagFloat = 3;
constexpr WORD kTagExtensible = 0xFFFE;
constexpr LONG kChunkFrames = 16384;

HRESULT Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}

// 1 integer samples, 3 floating point, 0 anything else. An extensible format counts by its
// sub-format.
int SampleForm(const unsigned char* format, int size) {
  tWAVEFORMATEX f;
  std::memcpy(&f, format, 18);
  WORD tag = f.wFormatTag;
  if (tag == kTagExtensible) {
    if (size < 26 || f.cbSize < 22) return 0;
    tag = static_cast<WORD>(format[24] | format[25] << 8);
  }
  const int bytes = f.nChannels > 0 ? f.nBlockAlign / f.nChannels : 0;
  if (tag == kTagPcm && bytes >= 1 && bytes <= 4) return 1;
  if (tag == kTagFloat && (bytes == 4 || bytes == 8)) return 3;
  return 0;
}

std::int32_t LoadInt(const unsigned char* p, int bytes) {
  switch (bytes) {
    case 1: return static_cast<std::int32_t>(p[0]) - 128;
    case 2: return static_cast<std::int16_t>(p[0] | p[1] << 8);
    case 3: return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                             static_cast<std::uint32_t>(p[2]) << 24) >> 8;
    default:
      return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
  }
}

void StoreInt(unsigned char* p, int bytes, std::int32_t v) {
  if (bytes == 1) {
    p[0] = static_cast<unsigned char>(v + 128);
    return;
  }
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

double LoadDouble(const unsigned char* p, int bytes, int form) {
  if (form == 3) {
    if (bytes == 4) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  return std::ldexp(static_cast<double>(LoadInt(p, bytes)), -(8 * bytes - 1));
}

std::int32_t ToInt(double x, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  const double v = std::nearbyint(x * scale);
  return static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1));
}

class Converter final : public CWaveConverter {
 public:
  Converter(const tWAVEFORMATEX& f, int form, int targetRate, int targetBits)
      : m_f(f), m_form(form), m_rate(targetRate), m_bits(targetBits) {}
  ~Converter() override {
    if (m_soxr != nullptr) soxr_delete(m_soxr);
  }
  bool Init() {
    if (m_bits != 16 && m_bits != 24 && m_bits != 32) return false;
    if (static_cast<int>(m_f.nSamplesPerSec) == m_rate) return true;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, m_bits == 16 ? SOXR_INT16_I : SOXR_INT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_soxr = soxr_create(m_f.nSamplesPerSec, m_rate, m_f.nChannels, &error, &io, &quality, nullptr);
    return error == nullptr && m_soxr != nullptr;
  }

  BOOL Convert(const unsigned char* in, LONG frames, bool last, std::vector<unsigned char>& out) override {
    const int ch = m_f.nChannels;
    const int bytes = m_f.nBlockAlign / ch;
    const int outBytes = m_bits / 8;
    m_in.resize(static_cast<std::size_t>(frames) * ch);
    for (std::size_t i = 0; i < m_in.size(); ++i) m_in[i] = LoadDouble(in + i * bytes, bytes, m_form);
    if (m_soxr == nullptr) {
      const std::size_t at = out.size();
      out.resize(at + m_in.size() * outBytes);
      for (std::size_t i = 0; i < m_in.size(); ++i) StoreInt(&out[at + i * outBytes], outBytes, ToInt(m_in[i], m_bits));
      return TRUE;
    }
    // Resampled straight to the target width: 16-bit output for 16-bit targets, 32-bit otherwise.
    const std::size_t room = static_cast<std::size_t>(
        std::ceil(static_cast<double>(frames) * m_rate / m_f.nSamplesPerSec)) + 1024;
    m_out.resize(room * ch * (m_bits == 16 ? 2 : 4));
    const double* src = m_in.data();
    std::size_t left = static_cast<std::size_t>(frames);
    for (int pass = 0; pass < 1000; ++pass) {
      // After the last block the resampler is drained until it gives nothing more: a file shorter
      // than its latency has all its frames there.
      const bool drain = left == 0 && last;
      std::size_t used = 0;
      std::size_t made = 0;
      const soxr_error_t error = soxr_process(m_soxr, drain ? nullptr : src, left, &used, m_out.data(), room, &made);
      if (error != nullptr) return FALSE;
      Append(made, out);
      src += used * ch;
      left -= used;
      if (left == 0 && !last) break;
      if (drain && made == 0) break;
    }
    return TRUE;
  }

  LONG OutputFrames(LONG sourceFrames) const override {
    if (m_soxr == nullptr) return sourceFrames;
    return static_cast<LONG>(std::ceil(static_cast<double>(sourceFrames) * m_rate / m_f.nSamplesPerSec));
  }

 private:
  void Append(std::size_t frames, std::vector<unsigned char>& out) {
    const std::size_t samples = frames * m_f.nChannels;
    const int outBytes = m_bits / 8;
    const std::size_t at = out.size();
    out.resize(at + samples * outBytes);
    for (std::size_t i = 0; i < samples; ++i) {
      std::int32_t v;
      if (m_bits == 16) {
        v = LoadInt(&m_out[i * 2], 2);
      } else {
        v = LoadInt(&m_out[i * 4], 4);
        if (m_bits == 24) v = static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(v) + 128) >> 8, 0x7FFFFF));
      }
      StoreInt(&out[at + i * outBytes], outBytes, v);
    }
  }

  tWAVEFORMATEX m_f;
  int m_form;
  int m_rate;
  int m_bits;
  soxr_t m_soxr = nullptr;
  std::vector<double> m_in;
  std::vector<unsigned char> m_out;
};

}  // namespace

std::unique_ptr<CWaveConverter> CWaveConverter::Create(const unsigned char* sourceFormat, int sourceFormatSize,
                                                       int targetRate, int targetBits) {
  if (sourceFormat == nullptr || sourceFormatSize < 18 || !kv::audio::IsPlausibleWaveRate(targetRate)) return nullptr;
  const int form = SampleForm(sourceFormat, sourceFormatSize);
  tWAVEFORMATEX f;
  std::memcpy(&f, sourceFormat, 18);
  if (form == 0 || !kv::audio::IsPlausibleWaveRate(f.nSamplesPerSec)) return nullptr;
  auto made = std::make_unique<Converter>(f, form, targetRate, targetBits);
  if (!made->Init()) return nullptr;
  return made;
}

HRESULT ConvertWaveData(CWaveConverter* converter, IFile* source, const tWAVEFORMATEX* sourceFormat, IFile* first,
                        IFile* second, int targetBits, BOOL monoMix, LONG frameLimit) {
  if (source == nullptr || sourceFormat == nullptr || first == nullptr) return Fail(E_INVALIDARG);
  LONG frames = source->GetDuration();
  if (frameLimit >= 0 && frameLimit < frames) frames = frameLimit;
  const int ch = sourceFormat->nChannels;
  const int srcBlock = sourceFormat->nBlockAlign;
  const int width = converter != nullptr ? targetBits / 8 : srcBlock / ch;
  const bool split = second != nullptr && ch == 2;
  const bool mix = monoMix && ch == 2;
  CAudProgress progress(ch == 1 ? IDS_AUD_LOADING : IDS_AUD_LOADING_STEREO, 0);
  std::vector<unsigned char> in(static_cast<std::size_t>(kChunkFrames) * srcBlock);
  std::vector<unsigned char> conv;
  std::vector<unsigned char> left, right, work;
  LONG done = 0;
  bool drained = converter == nullptr;
  while (done < frames || !drained) {
    if (!progress.Update(done, frames)) return Fail(E_ABORT);
    const LONG n = std::min(kChunkFrames, frames - done);
    if (n > 0 && source->Read(done, 0, in.data(), n) != n) return Fail(AUDERR_FILEREAD);
    const bool last = done + n >= frames;
    const unsigned char* frameBytes = in.data();
    std::size_t count = static_cast<std::size_t>(n);
    if (converter != nullptr) {
      conv.clear();
      if (!converter->Convert(in.data(), n, last, conv)) return Fail(E_FAIL);
      frameBytes = conv.data();
      count = conv.size() / (static_cast<std::size_t>(width) * ch);
      drained = last;
    }
    done += n;
    if (count == 0) continue;
    if (!split && !mix) {
      if (first->Write(frameBytes, static_cast<LONG>(count)) != static_cast<LONG>(count)) return Fail(AUDERR_FILEWRITE);
      continue;
    }
    const LONG frames4 = static_cast<LONG>((count + 3) & ~std::size_t{3});
    const unsigned char* rightPlane = nullptr;
    if (width == 1) {
      // Bytes of 8-bit samples have no kernel: they are averaged or split here.
      left.resize(count);
      right.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t l = LoadInt(frameBytes + 2 * i, 1);
        const std::int32_t r = LoadInt(frameBytes + 2 * i + 1, 1);
        StoreInt(&left[i], 1, mix ? (l + r) >> 1 : l);
        StoreInt(&right[i], 1, r);
      }
      rightPlane = right.data();
    } else if (mix) {
      // Averaged at the container width; packed 24-bit samples are widened first and packed back.
      work.assign(static_cast<std::size_t>(2 * frames4) * 4, 0);
      std::memcpy(work.data(), frameBytes, count * 2 * width);
      left.resize(static_cast<std::size_t>(frames4) * 4);
      if (width == 3) {
        WaveMix_Widen24(work.data(), 2 * frames4);
        WaveMix_Stereo2Mono(32, work.data(), work.data(), static_cast<LONG>(count));
        WaveMix_Pack(left.data(), reinterpret_cast<LONG*>(work.data()), static_cast<LONG>(count), 8);
      } else {
        WaveMix_Stereo2Mono(8 * width, work.data(), left.data(), static_cast<LONG>(count));
      }
    } else {
      // The kernel reads packed 24-bit frames in groups of four: the chunk is copied with room.
      work.assign(static_cast<std::size_t>(frames4) * 2 * width, 0);
      std::memcpy(work.data(), frameBytes, count * 2 * width);
      const int stride = width == 3 ? 4 : width;
      left.resize(static_cast<std::size_t>(2 * frames4) * stride);
      WaveMix_Deinterleave(8 * width, work.data(), left.data(), static_cast<LONG>(count), frames4);
      rightPlane = left.data() + static_cast<std::ptrdiff_t>(frames4) * stride;
    }
    if (first->Write(left.data(), static_cast<LONG>(count)) != static_cast<LONG>(count)) return Fail(AUDERR_FILEWRITE);
    if (split && second->Write(rightPlane, static_cast<LONG>(count)) != static_cast<LONG>(count)) {
      return Fail(AUDERR_FILEWRITE);
    }
  }
  return S_OK;
}

CWaveImporter::~CWaveImporter() {
  delete[] m_pAcid;
  delete[] m_pStrc;
}

namespace {

struct Outputs {
  IFileSys* fs = nullptr;
  IFile* file[2] = {nullptr, nullptr};
  char* name[2] = {nullptr, nullptr};
  bool made[2] = {false, false};

  HRESULT Create(int i, CAudDocument* doc, const tWAVEFORMATEX& f, LONG frames) {
    CString path;
    HRESULT hr = doc != nullptr ? doc->MakeTempName(path, "WAV", nullptr, "CV") : E_FAIL;
    if (FAILED(hr)) return hr;
    kv::audio::CopyText(name[i], 260, static_cast<const char*>(path));
    made[i] = true;
    hr = fs->Open(name[i], AUDFILE_CREATE, f.nBlockAlign, frames, &file[i]);
    if (FAILED(hr)) return hr;
    return file[i]->SetWaveFormat(&f);
  }
  // Closes the outputs; with failed set the files made are deleted and their names cleared.
  HRESULT Finish(bool failed) {
    HRESULT result = S_OK;
    for (int i = 0; i < 2; ++i) {
      if (file[i] != nullptr) {
        const HRESULT hr = file[i]->Close();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        file[i]->Release();
        file[i] = nullptr;
      }
    }
    if (failed || FAILED(result)) {
      for (int i = 0; i < 2; ++i) {
        if (made[i]) fs->Delete(name[i]);
        name[i][0] = 0;
      }
    }
    return result;
  }
};

}  // namespace

HRESULT CWaveImporter::Import() {
  if (m_pSourceFS == nullptr || m_pszSource == nullptr || m_pTargetFS == nullptr) return Fail(E_INVALIDARG);
  if (m_bIncludeTake) {
    m_bCopyRequired = TRUE;
    m_nChannelMode = 1;
  }
  CAudDocument* play = CAudTransport::GetPlayDocument();
  if (play == nullptr) play = m_pDoc;
  if (m_nTargetRate < 1) m_nTargetRate = play != nullptr ? play->GetSampleRate() : 44100;
  if (m_nTargetBits < 1) m_nTargetBits = play != nullptr ? play->GetBitDepth() : 16;
  m_szOutput[0][0] = 0;
  m_szOutput[1][0] = 0;

  IFile* source = nullptr;
  HRESULT hr = m_pSourceFS->Open(m_pszSource, AUDFILE_READ | AUDFILE_UNBUFFERED, 0, m_lRiffOffset, &source);
  if (FAILED(hr)) return Fail(hr);
  struct Releaser {
    IFile*& f;
    ~Releaser() {
      if (f != nullptr) f->Release();
    }
  } releaser{source};
  unsigned char format[64] = {0};
  hr = source->GetWaveFormat(format, sizeof(format));
  if (FAILED(hr)) return Fail(hr);
  tWAVEFORMATEX src;
  std::memcpy(&src, format, 18);
  m_nSourceRate = static_cast<int>(src.nSamplesPerSec);
  delete[] m_pAcid;
  delete[] m_pStrc;
  m_pAcid = m_pStrc = nullptr;
  m_bSourceAcidized = source->GetAcidized();
  m_cbAcid = source->GetAcidSize();
  m_cbStrc = source->GetStrcSize();
  if (m_cbAcid > 0) {
    m_pAcid = new unsigned char[static_cast<std::size_t>(m_cbAcid)];
    source->GetAcidInfo(m_pAcid, m_cbAcid);
  }
  if (m_cbStrc > 0) {
    m_pStrc = new unsigned char[static_cast<std::size_t>(m_cbStrc)];
    source->GetStrcInfo(m_pStrc, m_cbStrc);
  }
  auto* riff = static_cast<CRiffWaveFile*>(source);
  if (riff->GetDataOffset() % 4096 != 0) m_bCopyRequired = TRUE;
  const int form = SampleForm(format, static_cast<int>(std::min<std::size_t>(sizeof(format), 18 + src.cbSize)));
  if (form == 0) return Fail(AUDERR_BADWAVEFILE);

  tWAVEFORMATEX target{};
  target.wFormatTag = kTagPcm;
  target.nChannels = src.nChannels;
  target.nSamplesPerSec = static_cast<DWORD>(m_nTargetRate);
  target.wBitsPerSample = static_cast<WORD>(m_nTargetBits);
  target.nBlockAlign = static_cast<WORD>((m_nTargetBits + 7) / 8 * src.nChannels);
  target.nAvgBytesPerSec = target.nBlockAlign * target.nSamplesPerSec;
  const bool equal = std::memcmp(&src, &target, 18) == 0;
  if (equal && (src.nChannels == 1 || m_nChannelMode == 1) && m_pTargetFS->Exists(m_pszSource) && m_lRiffOffset == 0 &&
      !m_bCopyRequired) {
    kv::audio::CopyText(m_szOutput[0], 260, m_pszSource);
    return S_OK;
  }
  const bool plain = equal || (m_nTargetBits > 16 && m_nTargetBits == src.wBitsPerSample && form == 1 &&
                               static_cast<int>(src.nSamplesPerSec) == m_nTargetRate && src.nChannels == 2 &&
                               m_lRiffOffset == 0);
  std::unique_ptr<CWaveConverter> converter;
  if (!plain) {
    converter = CWaveConverter::Create(format, static_cast<int>(sizeof(format)), m_nTargetRate, m_nTargetBits);
    if (converter == nullptr) return Fail(AUDERR_BADWAVEFILE);
  }
  const int outputs = src.nChannels == 2 && m_nChannelMode == 2 ? 2 : 1;
  tWAVEFORMATEX out = target;
  if (m_nChannelMode != 1) {
    out.nChannels = 1;
    out.nBlockAlign = static_cast<WORD>((m_nTargetBits + 7) / 8);
    out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  }
  LONG sourceFrames = source->GetDuration();
  if (m_lFrameLimit >= 0 && m_lFrameLimit < sourceFrames) sourceFrames = m_lFrameLimit;
  const LONG frames = converter != nullptr ? converter->OutputFrames(sourceFrames) : sourceFrames;

  Outputs made;
  made.fs = m_pTargetFS;
  made.name[0] = m_szOutput[0];
  made.name[1] = m_szOutput[1];
  for (int i = 0; i < outputs && SUCCEEDED(hr); ++i) hr = made.Create(i, m_pDoc, out, frames);
  if (SUCCEEDED(hr)) {
    hr = ConvertWaveData(converter.get(), source, &src, made.file[0], made.file[1], m_nTargetBits,
                         m_nChannelMode == 0 ? TRUE : FALSE, m_lFrameLimit);
  }
  if (SUCCEEDED(hr) && m_bIncludeTake && riff->GetListWave(m_pszSource)) {
    tWAVEFORMATEX take;
    std::memcpy(&take, riff->GetWaveFormat(), 18);
    take.cbSize = 0;
    hr = made.Create(1, m_pDoc, take, riff->GetDuration());
    if (SUCCEEDED(hr)) hr = ConvertWaveData(nullptr, source, &take, made.file[1], nullptr, take.wBitsPerSample, FALSE, -1);
  }
  const HRESULT closed = made.Finish(FAILED(hr));
  if (FAILED(hr)) return Fail(hr);
  if (FAILED(closed)) return Fail(closed);
  return S_OK;
}
