#include "audio/mix/eqdesign.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/mix/sampleconv.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double FromDb(LONG db) { return std::exp(db * 0.05 * 2.302585092994046); }

// x x 65536 truncated toward zero; FALSE when it leaves the signed 32-bit range (or is NaN).
bool ToFixed16(double x, LONG* out) {
  const double scaled = std::trunc(x * 65536.0);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return false;
  *out = static_cast<LONG>(scaled);
  return true;
}

}  // namespace

BOOL EqBandDesigner::Design(LONG sampleRate, const EqParams& band) {
  m_sections.clear();
  m_kind = band.filterKind;
  m_type = band.filterType;
  m_n = 2 * band.order;
  m_fs = sampleRate;
  m_g1 = FromDb(band.gainDb);
  m_g2 = FromDb(band.stopLevelDb);
  if (band.order <= 0 || band.order > 1024 || sampleRate <= 0) return FALSE;
  const auto half = static_cast<std::uint32_t>(sampleRate / 2);
  if (static_cast<std::uint32_t>(band.frequency1) > half || static_cast<std::uint32_t>(band.frequency2) > half) return FALSE;
  const bool bandType = m_type == 2 || m_type == 3;
  if (bandType) {
    m_fl = std::min(band.frequency1, band.frequency2);
    m_fh = std::max(band.frequency1, band.frequency2);
  } else {
    m_fl = 0.0;
    m_fh = band.frequency1;
  }
  // A band of no width divides by zero or puts poles on the unit circle.
  if (!(m_fh > m_fl)) return FALSE;
  try {
    m_poles.clear();
    m_zeros.clear();
    m_zPoles.clear();
    m_zZeros.clear();
    if (m_kind == 3) {
      const double w = kPi * (m_fl + m_fh) / m_fs;
      const double q = ((m_fl + m_fh) * 0.5 * 0.7071067811865476) / (m_fh - m_fl);
      const double t = std::tan(w / (2.0 * q));
      const double beta = 0.5 * (1.0 - t) / (1.0 + t);
      return AddSection(2.0 * (0.5 + beta) * std::cos(w), -2.0 * beta, 0.0, -1.0, (0.5 - beta) * m_g1);
    }
    if (m_type < 0 || m_type > 3) return FALSE;
    if (bandType && m_fl <= 0.0) return FALSE;
    if (!MakePrototype()) return FALSE;
    MapToZPlane();
    return MakeSections();
  } catch (const std::bad_alloc&) {
    m_sections.clear();
    return FALSE;
  }
}

BOOL EqBandDesigner::MakePrototype() {
  m_m = m_n / 2;
  const double r = std::pow(m_g2, 1.0 / (2.0 * m_n));
  const int zeroCount = m_g2 > 1e-16 ? m_m : 0;
  double sh = 1.0, ch = 1.0;
  m_a = 1.0;
  if (m_kind != 1) {
    m_a = std::exp(0.05756462732485115);
    const double u = std::pow((m_a + 1.0) / std::sqrt((m_a - 1.0) * (m_a + 1.0)), 1.0 / m_n);
    ch = (u + 1.0 / u) / 2.0;
    sh = (u - 1.0 / u) / 2.0;
  }
  for (int k = 0; k < m_m; ++k) {
    const double theta = kPi / (2.0 * m_n) + k * kPi / m_n;
    m_poles.emplace_back(-sh * std::cos(theta), ch * std::sin(theta));
  }
  for (int k = 0; k < zeroCount; ++k) m_zeros.emplace_back(m_poles[k].real() / r, m_poles[k].imag() / r);
  if (m_type == 0 || m_type == 3) {
    auto invert = [](Complex& x) {
      const double n = x.real() * x.real() + x.imag() * x.imag();
      x = Complex(x.real() / n, x.imag() / n);
    };
    for (Complex& x : m_poles) invert(x);
    for (Complex& x : m_zeros) invert(x);
    m_zeros.resize(static_cast<std::size_t>(m_type == 0 ? m_m : 2 * m_m), Complex(0.0, 0.0));
  }
  return TRUE;
}

void EqBandDesigner::MapToZPlane() {
  const bool bandType = m_type == 2 || m_type == 3;
  const double t = std::tan(kPi * (m_fh - m_fl) / m_fs);
  double k = t;
  if (bandType) {
    m_alpha = std::cos(kPi * (m_fh + m_fl) / m_fs) / std::cos(kPi * (m_fh - m_fl) / m_fs);
    if (m_kind != 1) k = (m_alpha - std::cos(2.0 * kPi * m_fh / m_fs)) / std::sin(2.0 * kPi * m_fh / m_fs);
  }
  auto map = [&](const Complex& x, std::vector<Complex>& out) {
    if (!bandType) {
      const Complex z = (1.0 + x * t) / (1.0 - x * t);
      out.push_back(z);
      if (x.imag() != 0.0) out.push_back(std::conj(z));
      return;
    }
    const Complex w = x * k;
    const Complex s = std::sqrt(4.0 * m_alpha * m_alpha - 4.0 * (1.0 - w * w));
    const Complex zp = (2.0 * m_alpha + s) / (2.0 * (1.0 - w));
    out.push_back(zp);
    if (zp.imag() != 0.0) out.push_back(std::conj(zp));
    if (x.imag() == 0.0 && zp.imag() != 0.0) return;
    const Complex zm = (2.0 * m_alpha - s) / (2.0 * (1.0 - w));
    out.push_back(zm);
    if (zm.imag() != 0.0) out.push_back(std::conj(zm));
  };
  for (const Complex& x : m_poles) map(x, m_zPoles);
  for (const Complex& x : m_zeros) map(x, m_zZeros);
  m_p = bandType ? 4 * m_m : 2 * m_m;
  while (static_cast<int>(m_zZeros.size()) < m_p) {
    if (m_type == 0) {
      m_zZeros.emplace_back(1.0, 0.0);
    } else if (m_type == 2) {
      m_zZeros.emplace_back(-1.0, 0.0);
      if (static_cast<int>(m_zZeros.size()) < m_p) m_zZeros.emplace_back(1.0, 0.0);
    } else {
      m_zZeros.emplace_back(-1.0, 0.0);
    }
  }
}

BOOL EqBandDesigner::MakeSections() {
  if (static_cast<int>(m_zPoles.size()) < m_p) return FALSE;
  const double g = (m_kind == 1 || m_type == 2) ? 1.0 : std::pow(m_a, 2.0 / m_p);
  Complex zref;
  switch (m_type) {
    case 0: zref = Complex(-1.0, 0.0); break;
    case 1: zref = Complex(1.0, 0.0); break;
    case 2: zref = std::exp(Complex(0.0, kPi * (m_fh + m_fl) / m_fs)); break;
    default: zref = Complex((m_fh + m_fl) * 0.5 < m_fs * 0.25 ? -1.0 : 1.0, 0.0); break;
  }
  auto dist = [&](const Complex& x) { return std::hypot(zref.real() - x.real(), zref.imag() - x.imag()); };
  double k = 1.0;
  for (int s = 0; 2 * s < m_p; ++s) {
    const Complex& p1 = m_zPoles[2 * s];
    const Complex& p2 = m_zPoles[2 * s + 1];
    const Complex& z1 = m_zZeros[2 * s];
    const Complex& z2 = m_zZeros[2 * s + 1];
    k = dist(p1) * dist(p2) / (dist(z1) * dist(z2) * g);
    const double fb1 = p1.real() + p2.real();
    const double fb2 = -(p1.real() * p2.real() - p1.imag() * p2.imag());
    const double zero1 = -(z1.real() + z2.real());
    const double zero2 = z1.real() * z2.real() - z1.imag() * z2.imag();
    if (!AddSection(fb1, fb2, zero1, zero2, k)) return FALSE;
  }
  if (m_sections.empty() || !ToFixed16(k * m_g1, &m_sections.back()[4])) {
    m_sections.clear();
    return FALSE;
  }
  return TRUE;
}

BOOL EqBandDesigner::AddSection(double feedback1, double feedback2, double zero1, double zero2, double gain) {
  std::vector<LONG> section(5);
  const double values[5] = {feedback1, feedback2, zero1, zero2, gain};
  for (int i = 0; i < 5; ++i) {
    if (!ToFixed16(values[i], &section[static_cast<std::size_t>(i)])) {
      m_sections.clear();
      return FALSE;
    }
  }
  m_sections.push_back(std::move(section));
  return TRUE;
}

CEqFx::CEqFx(LONG sampleRate, const EqParams* bands) : m_rate(sampleRate) {
  for (const EqParams* b = bands; b && b->filterKind != 0; ++b) m_bands.push_back(*b);
}

BOOL CEqFx::BuildSections(int channels) {
  if (m_failed) return FALSE;
  if (!m_designed) {
    EqBandDesigner designer;
    for (const EqParams& band : m_bands) {
      if (!designer.Design(m_rate, band) || designer.GetSectionCount() == 0) {
        m_design.clear();
        m_failed = true;
        return FALSE;
      }
      for (int i = 0; i < designer.GetSectionCount(); ++i) {
        const LONG* q = designer.GetSection(i);
        auto c = [q](int j) { return static_cast<float>(q[j] * 1.52587890625e-5); };
        m_design.push_back(EqSection{c(0), c(1), c(2), c(3), c(4), 0.0f, 0.0f});
      }
    }
    m_designed = true;
  }
  // Every channel of the clip gets its own array, all with the same coefficients.
  while (static_cast<int>(m_channels.size()) < channels) m_channels.push_back(m_design);
  return TRUE;
}

BOOL CEqFx::BeginEvent() {
  for (auto& sections : m_channels)
    for (EqSection& s : sections) s.z1 = s.z2 = 0.0f;
  return TRUE;
}

BOOL CEqFx::Process(void* data, int count, int channels, int bits) {
  if (count < 0 || channels <= 0) return FALSE;
  if (!BuildSections(channels)) return FALSE;
  const int samples = count * channels;
  if (samples == 0) return TRUE;
  const bool is16 = bits == 16;
  const int bytes = is16 ? 2 : 3;
  const double scale = is16 ? 32768.0 : std::ldexp(1.0, bits - 1);
  // Padded copies: the conversions work four samples a step.
  const std::size_t padded = static_cast<std::size_t>(samples + 3) & ~std::size_t{3};
  m_bytes.assign(padded * bytes, 0);
  m_float.assign(padded, 0.0f);
  std::memcpy(m_bytes.data(), data, static_cast<std::size_t>(samples) * bytes);
  if (is16)
    CopyInt16ToFloat(m_float.data(), m_bytes.data(), samples, 1.0 / scale);
  else
    CopyInt24ToFloat(m_float.data(), m_bytes.data(), samples, 1.0 / scale);
  for (int c = 0; c < channels; ++c) {
    std::vector<EqSection>& sections = m_channels[static_cast<std::size_t>(c)];
    for (int f = 0; f < count; ++f) {
      float& sample = m_float[static_cast<std::size_t>(f) * channels + c];
      double x = sample;
      for (EqSection& s : sections) {
        const double w = x + s.c0 * static_cast<double>(s.z1) + s.c1 * static_cast<double>(s.z2);
        const double y = s.c4 * (w + s.c2 * static_cast<double>(s.z1) + s.c3 * static_cast<double>(s.z2));
        s.z2 = s.z1;
        s.z1 = static_cast<float>(w);
        x = y;
      }
      sample = static_cast<float>(x);
    }
  }
  if (is16)
    CopyFloatToInt16Clip(reinterpret_cast<short*>(m_bytes.data()), m_float.data(), samples, scale, 1, 2);
  else
    CopyFloatToInt24Clip(reinterpret_cast<LONG*>(m_bytes.data()), m_float.data(), samples, scale, 1, 3);
  std::memcpy(data, m_bytes.data(), static_cast<std::size_t>(samples) * bytes);
  return TRUE;
}

BOOL CEqFx::Process(DOvCtx* ctx) {
  CFileBuf* source = ctx != nullptr ? ctx->sourceBuffer : nullptr;
  const tWAVEFORMATEX* f = source != nullptr ? source->GetWaveFormat() : nullptr;
  if (f == nullptr) return FALSE;
  return Process(source->GetData(), static_cast<int>(source->GetCount()), f->nChannels, f->wBitsPerSample);
}
