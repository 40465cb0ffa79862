// The time-stretch filter: offline stretching and pitch shifting through Rubber Band's finer
// engine, pitch detection through aubio's YIN-FFT. See timestretchcontrol.h.
#include <aubio/aubio.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "audio/timestretch/timestretchcontrol.h"
#include "platform/com/server.h"
#include "platform/media/plugin/plugin_base.h"

namespace {

kv::ComModule& Module();

constexpr int kDrums = 3;
constexpr int kVoice = 12;
// The detector's window and hop, as the detector's own tool has them.
constexpr uint_t kDetectWindow = 2048;
constexpr uint_t kDetectHop = 256;
// Below this confidence a hop counts as unvoiced.
constexpr double kVoicedConfidence = 0.8;
// Frames read back from the kept range per step.
constexpr size_t kBlock = 8192;

// The kept range: interleaved floats in a file of the work folder, gone when closed.
class KeptRange {
 public:
  ~KeptRange() { Drop(); }
  bool Open(const std::string& folder) {
    Drop();
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 16 && m_file == nullptr; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "/TS%08x%04x.tmp", random(), counter.fetch_add(1) & 0xFFFFu);
      m_path = (folder.empty() ? std::string("/tmp") : folder) + name;
      m_file = std::fopen(m_path.c_str(), "w+bx");
    }
    return m_file != nullptr;
  }
  bool Append(const float* data, size_t samples) {
    return m_file != nullptr && std::fwrite(data, sizeof(float), samples, m_file) == samples;
  }
  bool Rewind() { return m_file != nullptr && std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0; }
  size_t Read(float* data, size_t samples) {
    return m_file != nullptr ? std::fread(data, sizeof(float), samples, m_file) : 0;
  }
  void Drop() {
    if (m_file == nullptr) return;
    std::fclose(m_file);
    std::remove(m_path.c_str());
    m_file = nullptr;
  }

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
};

class CTimeStretchFilter final : public kv::plugin::CTransformBase, public ITimeStretchControl {
 public:
  CTimeStretchFilter(IUnknown* outer, REFCLSID clsid) : CTransformBase("time stretch", outer, clsid, &Module()) {}
  ~CTimeStretchFilter() override { FreeDetector(); }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_ITimeStretchControl) return GetInterface(static_cast<ITimeStretchControl*>(this), ppv);
    return CTransformBase::NonDelegatingQueryInterface(iid, ppv);
  }

  // ---- control ----
  HRESULT SetTimeFactor(double factor) override { return Set(&TimeStretchSettings::timeFactor, factor); }
  HRESULT SetPitchOnly(int on) override { return Set(&TimeStretchSettings::pitchOnly, on); }
  HRESULT SetMaterialType(int type) override { return Set(&TimeStretchSettings::materialType, type); }
  HRESULT SetPitchShift(double semitones) override { return Set(&TimeStretchSettings::pitchShift, semitones); }
  HRESULT SetVariTimeStretch(IVariTimeStretch* vari) override { return Set(&TimeStretchSettings::vari, vari); }
  HRESULT SetPitchAdviseSink(IPitchAdviseSink* sink) override { return Set(&TimeStretchSettings::sink, sink); }
  HRESULT SetDetectParams(double lowest, double highest) override {
    CAutoLock lock(&filterLock_);
    m_settings.detectLow = lowest;
    m_settings.detectHigh = highest;
    return S_OK;
  }
  HRESULT SetWorkFolder(const char* folder) override {
    CAutoLock lock(&filterLock_);
    m_folder = folder != nullptr ? folder : "";
    return S_OK;
  }
  HRESULT GetSettings(TimeStretchSettings* out) override {
    if (out == nullptr) return E_POINTER;
    CAutoLock lock(&filterLock_);
    *out = m_settings;
    return S_OK;
  }

  // ---- filter ----
  HRESULT CheckInputType(const CMediaType* type) override {
    WAVEFORMATEX f{};
    return ReadFormat(type, &f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetInputType(const CMediaType* type) override {
    if (type == nullptr || !ReadFormat(type, &m_format)) m_format = WAVEFORMATEX{};
    return S_OK;
  }

  HRESULT StartStreaming() override {
    CAutoLock lock(&filterLock_);
    m_run = m_settings;
    m_runFolder = m_folder;
    m_frames = 0;
    m_failed = S_OK;
    m_stretcher.reset();
    m_kept.Drop();
    FreeDetector();
    if (m_run.sink != nullptr) return StartDetector();
    return S_OK;
  }
  HRESULT StopStreaming() override {
    m_stretcher.reset();
    m_kept.Drop();
    FreeDetector();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    const int channels = m_format.nChannels;
    const size_t frames = m_format.nBlockAlign > 0 ? size_t(sample->GetActualDataLength()) / m_format.nBlockAlign : 0;
    if (frames == 0) return S_OK;
    ToFloat(data, frames, &m_in);
    if (m_run.sink != nullptr) {
      Detect(m_in.data(), frames, channels);
      return Output()->IsConnected() ? Output()->Deliver(sample) : S_OK;
    }
    if (FAILED(m_failed)) return m_failed;
    if (m_frames == 0 && !BeginKeeping()) return m_failed = E_FAIL;
    if (!m_kept.Append(m_in.data(), frames * channels)) return m_failed = E_FAIL;
    if (m_stretcher) Study(m_in.data(), frames, false);
    m_frames += frames;
    return S_OK;
  }

  HRESULT EndOfStream() override {
    HRESULT hr = S_OK;
    if (m_run.sink != nullptr)
      FinishDetection();
    else if (m_frames > 0)
      hr = FAILED(m_failed) ? m_failed : DeliverStretched();
    m_kept.Drop();
    m_stretcher.reset();
    if (FAILED(hr)) return hr;
    return Output()->IsConnected() ? Output()->DeliverEndOfStream() : S_OK;
  }

 private:
  template <class T>
  HRESULT Set(T TimeStretchSettings::*field, T value) {
    CAutoLock lock(&filterLock_);
    m_settings.*field = value;
    return S_OK;
  }

  static bool ReadFormat(const AM_MEDIA_TYPE* type, WAVEFORMATEX* f) {
    if (type == nullptr || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX))
      return false;
    std::memcpy(f, type->pbFormat, sizeof *f);
    const bool pcm16 = f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16;
    const bool float32 = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32;
    return (pcm16 || float32) && (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec > 0 &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
  }
  bool IsFloat() const { return m_format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT; }

  void ToFloat(const BYTE* data, size_t frames, std::vector<float>* out) const {
    const size_t n = frames * m_format.nChannels;
    out->resize(n);
    if (IsFloat()) {
      std::memcpy(out->data(), data, n * sizeof(float));
      return;
    }
    const auto* s = reinterpret_cast<const short*>(data);
    for (size_t i = 0; i < n; ++i) (*out)[i] = float(s[i]) * (1.0f / 32768.0f);
  }
  void FromFloat(const float* in, size_t samples, BYTE* out) const {
    if (IsFloat()) {
      std::memcpy(out, in, samples * sizeof(float));
      return;
    }
    auto* s = reinterpret_cast<short*>(out);
    for (size_t i = 0; i < samples; ++i)
      s[i] = short(std::clamp(std::lrint(double(in[i]) * 32768.0), -32768L, 32767L));
  }

  // ---- stretching ----

  RubberBand::RubberBandStretcher::Options Options() const {
    using RB = RubberBand::RubberBandStretcher;
    RB::Options o = RB::OptionProcessOffline | RB::OptionEngineFiner;
    if (m_format.nChannels == 2) o |= RB::OptionChannelsTogether;
    if (m_run.materialType == kDrums) o |= RB::OptionWindowShort;
    if (m_run.materialType == kVoice || m_run.pitchOnly) o |= RB::OptionFormantPreserved;
    return o;
  }
  double PitchScale() const { return std::pow(2.0, m_run.pitchShift / 12.0); }
  double FixedRatio() const { return m_run.pitchOnly ? 1.0 : m_run.timeFactor; }

  RubberBand::RubberBandStretcher* NewStretcher(double ratio) const {
    auto* s = new (std::nothrow) RubberBand::RubberBandStretcher(m_format.nSamplesPerSec, m_format.nChannels,
                                                                 Options(), ratio, PitchScale());
    if (s != nullptr) s->setMaxProcessSize(kBlock);
    return s;
  }

  // The range is kept; with one ratio throughout it is studied as it comes, a map needs its
  // length first.
  bool BeginKeeping() {
    if (!(FixedRatio() > 0.0 && std::isfinite(FixedRatio()))) return false;
    if (!m_kept.Open(m_runFolder)) return false;
    if (m_run.vari == nullptr || m_run.pitchOnly) {
      m_stretcher.reset(NewStretcher(FixedRatio()));
      if (!m_stretcher) return false;
    }
    return true;
  }

  void Study(const float* interleaved, size_t frames, bool final) {
    Deinterleave(interleaved, frames);
    m_stretcher->study(m_planes.data(), frames, final);
  }
  void Deinterleave(const float* interleaved, size_t frames) {
    const int channels = m_format.nChannels;
    m_split.resize(size_t(channels) * std::max<size_t>(frames, 1));
    m_planes.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) {
      float* plane = m_split.data() + size_t(c) * frames;
      for (size_t i = 0; i < frames; ++i) plane[i] = interleaved[i * channels + c];
      m_planes[size_t(c)] = plane;
    }
  }

  // Key frames from the map, and its total length. A count of 0 before the range end ends the
  // map there: the rest keeps the last ratio.
  double BuildKeyFrames(std::map<size_t, size_t>* keys) const {
    const LONG n = LONG(m_frames);
    LONG position = 0;
    double lastOut = 0.0, lastRatio = 1.0;
    LONG lastPosition = 0;
    while (position < n) {
      double ratio = 1.0;
      unsigned count = 0, out = 0;
      m_run.vari->GetStretchAt(position, &ratio, &count, &out);
      if (!(ratio > 0.0 && std::isfinite(ratio))) break;
      if (keys->empty() || (out > keys->rbegin()->second && size_t(position) > keys->rbegin()->first))
        (*keys)[size_t(position)] = out;
      lastPosition = position;
      lastOut = out;
      lastRatio = ratio;
      if (count == 0) break;
      position += LONG(std::min<unsigned>(count, unsigned(n - position)));
    }
    return lastOut + double(n - lastPosition) * lastRatio;
  }

  HRESULT DeliverStretched() {
    const int channels = m_format.nChannels;
    size_t total = 0;
    if (m_stretcher) {
      Study(m_in.data(), 0, true);
      total = size_t(std::llround(double(m_frames) * FixedRatio()));
    } else {
      std::map<size_t, size_t> keys;
      const double length = BuildKeyFrames(&keys);
      total = size_t(std::max<long long>(std::llround(length), 0));
      const double ratio = m_frames > 0 && total > 0 ? double(total) / double(m_frames) : 1.0;
      m_stretcher.reset(NewStretcher(ratio));
      if (!m_stretcher || !m_kept.Rewind()) return E_FAIL;
      std::vector<float> block(kBlock * channels);
      for (size_t done = 0; done < m_frames;) {
        const size_t want = std::min(kBlock, m_frames - done);
        if (m_kept.Read(block.data(), want * channels) != want * channels) return E_FAIL;
        done += want;
        Study(block.data(), want, done == m_frames);
      }
      // The first key frame at 0 says nothing a stretcher does not know.
      keys.erase(0);
      std::map<size_t, size_t> inside;
      for (const auto& [from, to] : keys)
        if (from < m_frames && to < total) inside[from] = to;
      m_stretcher->setKeyFrameMap(inside);
    }
    if (!m_kept.Rewind()) return E_FAIL;
    m_delivered = 0;
    m_total = total;
    std::vector<float> block(kBlock * channels);
    for (size_t done = 0; done < m_frames;) {
      const size_t want = std::min(kBlock, m_frames - done);
      if (m_kept.Read(block.data(), want * channels) != want * channels) return E_FAIL;
      done += want;
      Deinterleave(block.data(), want);
      m_stretcher->process(m_planes.data(), want, done == m_frames);
      const HRESULT hr = Drain();
      if (FAILED(hr)) return hr;
    }
    for (;;) {
      const HRESULT hr = Drain();
      if (FAILED(hr)) return hr;
      if (m_stretcher->available() < 0) break;
    }
    // Exactly the length asked for: what the stretcher gave short is silence.
    std::vector<float> zeros(kBlock * channels, 0.0f);
    while (m_delivered < m_total) {
      const HRESULT hr = Send(zeros.data(), std::min(kBlock, m_total - m_delivered));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT Drain() {
    const int channels = m_format.nChannels;
    for (int available = m_stretcher->available(); available > 0; available = m_stretcher->available()) {
      const size_t n = std::min<size_t>(size_t(available), kBlock);
      m_out.resize(n * channels);
      m_outPlanes.resize(size_t(channels) * n);
      std::vector<float*> planes(static_cast<size_t>(channels));
      for (int c = 0; c < channels; ++c) planes[size_t(c)] = m_outPlanes.data() + size_t(c) * n;
      const size_t got = m_stretcher->retrieve(planes.data(), n);
      for (size_t i = 0; i < got; ++i)
        for (int c = 0; c < channels; ++c) m_out[i * channels + c] = planes[size_t(c)][i];
      const size_t keep = std::min(got, m_total - m_delivered);
      if (keep > 0) {
        const HRESULT hr = Send(m_out.data(), keep);
        if (FAILED(hr)) return hr;
      }
      if (got == 0) break;
    }
    return S_OK;
  }

  // Frames on "Out", in buffers as large as the output allocator gives.
  HRESULT Send(const float* interleaved, size_t frames) {
    const int channels = m_format.nChannels;
    while (frames > 0) {
      IMediaSample* sample = nullptr;
      HRESULT hr = Output()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      const size_t room = size_t(sample->GetSize()) / m_format.nBlockAlign;
      const size_t n = std::min(room, frames);
      if (n == 0) {
        sample->Release();
        return E_FAIL;
      }
      FromFloat(interleaved, n * channels, data);
      sample->SetActualDataLength(LONG(n * m_format.nBlockAlign));
      hr = Output()->Deliver(sample);
      sample->Release();
      if (FAILED(hr)) return hr;
      interleaved += n * channels;
      frames -= n;
      m_delivered += n;
    }
    return S_OK;
  }

  // ---- detection ----

  HRESULT StartDetector() {
    if (m_format.nSamplesPerSec == 0) return E_UNEXPECTED;
    m_pitch = new_aubio_pitch(const_cast<char*>("yinfft"), kDetectWindow, kDetectHop, m_format.nSamplesPerSec);
    m_hop = new_fvec(kDetectHop);
    m_pitchOut = new_fvec(1);
    if (m_pitch == nullptr || m_hop == nullptr || m_pitchOut == nullptr) {
      FreeDetector();
      return E_OUTOFMEMORY;
    }
    aubio_pitch_set_unit(m_pitch, const_cast<char*>("Hz"));
    m_fill = 0;
    m_fed = 0;
    m_reported = 0.0;
    m_history.assign(kDetectWindow, 0.0f);
    return S_OK;
  }
  void FreeDetector() {
    if (m_pitch != nullptr) del_aubio_pitch(m_pitch);
    if (m_hop != nullptr) del_fvec(m_hop);
    if (m_pitchOut != nullptr) del_fvec(m_pitchOut);
    m_pitch = nullptr;
    m_hop = nullptr;
    m_pitchOut = nullptr;
  }

  // The first channel, hop by hop.
  void Detect(const float* interleaved, size_t frames, int channels) {
    if (m_pitch == nullptr) return;
    for (size_t i = 0; i < frames; ++i) {
      m_hop->data[m_fill++] = interleaved[i * channels];
      if (m_fill == kDetectHop) {
        m_fed += kDetectHop;
        Hop(double(m_fed));
        m_fill = 0;
      }
    }
    m_frames += frames;
  }

  // How alike the window is to itself one period later (normalised correlation, 0 when not):
  // the detector's own confidence says nothing here.
  double Similarity(double period) const {
    const size_t lag = size_t(std::lround(period));
    if (lag == 0 || lag >= m_history.size() / 2) return 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = 0; i + lag < m_history.size(); ++i) {
      const double a = m_history[i], b = m_history[i + lag];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    return xx > 0.0 && yy > 0.0 ? std::max(0.0, xy / std::sqrt(xx * yy)) : 0.0;
  }

  // One hop ending at the position: its periods, or the stretch to it as unvoiced.
  void Hop(double end) {
    aubio_pitch_do(m_pitch, m_hop, m_pitchOut);
    std::copy(m_history.begin() + kDetectHop, m_history.end(), m_history.begin());
    std::copy(m_hop->data, m_hop->data + kDetectHop, m_history.end() - kDetectHop);
    const double frequency = m_pitchOut->data[0];
    const double confidence = frequency > 0.0 ? Similarity(double(m_format.nSamplesPerSec) / frequency) : 0.0;
    const bool voiced = frequency > 0.0 && confidence >= kVoicedConfidence &&
                        (m_run.detectLow <= 0.0 || frequency >= m_run.detectLow) &&
                        (m_run.detectHigh <= 0.0 || frequency <= m_run.detectHigh);
    if (voiced) {
      const double period = double(m_format.nSamplesPerSec) / frequency;
      while (m_reported + period <= end) {
        m_run.sink->OnPitch(period, std::min(confidence, 1.0));
        m_reported += period;
      }
    } else if (end > m_reported) {
      m_run.sink->OnPitch(end - m_reported, 0.0);
      m_reported = end;
    }
  }

  // The last part hop, filled with silence; an unvoiced end is reported up to the range end, a
  // voiced one leaves less than a period.
  void FinishDetection() {
    if (m_pitch == nullptr || m_fill == 0) return;
    for (uint_t i = m_fill; i < kDetectHop; ++i) m_hop->data[i] = 0.0f;
    Hop(double(m_frames));
    m_fill = 0;
  }

  WAVEFORMATEX m_format{};
  TimeStretchSettings m_settings;
  TimeStretchSettings m_run;  // the settings of the range playing
  std::string m_folder, m_runFolder;
  size_t m_frames = 0;
  HRESULT m_failed = S_OK;
  std::vector<float> m_in, m_split, m_out, m_outPlanes, m_history;
  std::vector<float*> m_planes;
  KeptRange m_kept;
  std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
  size_t m_delivered = 0, m_total = 0;
  aubio_pitch_t* m_pitch = nullptr;
  fvec_t* m_hop = nullptr;
  fvec_t* m_pitchOut = nullptr;
  uint_t m_fill = 0;
  size_t m_fed = 0;
  double m_reported = 0.0;
};

HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* f = new (std::nothrow) CTimeStretchFilter(outer, CLSID_AudTimeStretchFilter);
  if (f == nullptr) return E_OUTOFMEMORY;
  f->NonDelegatingAddRef();
  const HRESULT hr = f->NonDelegatingQueryInterface(iid, ppv);
  f->NonDelegatingRelease();
  return hr;
}

const kv::ServerClass kClasses[] = {
    {&CLSID_AudTimeStretchFilter, &Create, "Time Stretch Filter", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() { return Module().RegisterServer(); }
extern "C" HRESULT DllUnregisterServer() { return Module().UnregisterServer(); }
