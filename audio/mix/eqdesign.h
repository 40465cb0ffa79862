// The EQ clip effect's filter: a cascade of second-order sections designed from a list of EQ
// bands (Butterworth and 0.5 dB Chebyshev prototypes, shelving by moving the prototype zeros,
// bilinear transform with band transformations, Q16.16 coefficients), run per channel over
// interleaved 16-bit or packed 24-bit audio.
//
// Offline only: design and filtering run on the thread that applies the effect. The sections are
// designed once, on the first Process, and kept; BeginEvent clears their state.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "audio/mix/audfx.h"
#include "platform/win/types.h"

// One band; a list of them ends with a band whose filterKind is 0.
struct EqParams {
  LONG filterKind;   // 1 Butterworth, 2 (and any other non-zero) Chebyshev 0.5 dB, 3 resonator
  LONG filterType;   // 0 high-pass, 1 low-pass, 2 band-pass, 3 band-stop
  LONG frequency1;   // Hz: corner, or one band edge
  LONG frequency2;   // Hz: the other band edge
  LONG order;        // sections of a high- or low-pass; band types get twice as many
  LONG gainDb;       // overall gain of the band
  LONG stopLevelDb;  // the stop band settles at half this level; -320 or below: plain filter
};

// The filter's working section: y = c4 (w + c2 z1 + c3 z2), w = x + c0 z1 + c1 z2.
struct EqSection {
  float c0, c1, c2, c3, c4;
  float z1, z2;
};

// Designs one band into Q16.16 sections (feedback 1, feedback 2, zero 1, zero 2, gain).
class EqBandDesigner {
 public:
  // FALSE for an order of 0 or less, a frequency above half the rate or negative, a band of no
  // width (a corner of 0, equal edges, a band type whose lower edge is 0), a filterType outside
  // 0..3 (other than for the resonator), or a coefficient outside the Q16.16 range.
  BOOL Design(LONG sampleRate, const EqParams& band);
  int GetSectionCount() const { return static_cast<int>(m_sections.size()); }
  // Five Q16.16 values of section i.
  const LONG* GetSection(int i) const { return m_sections[static_cast<std::size_t>(i)].data(); }

 private:
  using Complex = std::complex<double>;
  BOOL MakePrototype();
  void MapToZPlane();
  BOOL MakeSections();
  BOOL AddSection(double feedback1, double feedback2, double zero1, double zero2, double gain);

  LONG m_kind = 0, m_type = 0;
  int m_n = 0, m_m = 0, m_p = 0;
  double m_fs = 0.0, m_fl = 0.0, m_fh = 0.0, m_g1 = 1.0, m_g2 = 1.0, m_alpha = 0.0, m_a = 1.0;
  std::vector<Complex> m_poles, m_zeros;      // prototype
  std::vector<Complex> m_zPoles, m_zZeros;    // z-plane
  std::vector<std::vector<LONG>> m_sections;
};

class CEqFx final : public CAudFxImp {
 public:
  // bands: a list ended by filterKind 0 (copied). The rate is the one the design uses.
  CEqFx(LONG sampleRate, const EqParams* bands);

  BOOL PassesSilence() const override { return TRUE; }
  BOOL ReadsBackward() const override { return FALSE; }
  BOOL ProcessesInPlace() const override { return TRUE; }
  BOOL IsAnalysisOnly() const override { return FALSE; }
  // The effect framework's forms: a placement starts from silence; a chunk of the pass.
  BOOL BeginEvent(LONG, const CAudEventInTrack*, LONG, LONG) override { return BeginEvent(); }
  BOOL Process(DOvCtx* ctx) override;

  // Designs every band once and gives each of the channels its own section array. FALSE when a
  // band fails; then nothing is filtered, and a later call fails again.
  BOOL BuildSections(int channels);
  // Clears the state of every section (once per placement).
  BOOL BeginEvent();
  // Filters count frames of interleaved audio in place: 16-bit, or packed 24-bit for other bits.
  BOOL Process(void* data, int count, int channels, int bits);

  const std::vector<EqSection>& GetSections(int channel) const { return m_channels[static_cast<std::size_t>(channel)]; }
  int GetChannelCount() const { return static_cast<int>(m_channels.size()); }

 private:
  LONG m_rate;
  std::vector<EqParams> m_bands;
  std::vector<EqSection> m_design;                 // coefficients, zero state
  std::vector<std::vector<EqSection>> m_channels;  // one array a channel
  bool m_designed = false;
  bool m_failed = false;
  std::vector<float> m_float;
  std::vector<std::uint8_t> m_bytes;
};
