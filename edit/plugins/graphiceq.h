// The parameter page of the ten-band graphic equaliser: a vertical slider and a gain text per
// band, bands above half the project's sample rate disabled.
#pragma once

#include <array>
#include <cstdint>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

struct GraphicEqBands {
  static constexpr int kCount = 10;
  // Gains in half decibels, -24 (-12 dB) to 24 (+12 dB).
  std::array<CPropInt, kCount> gains{{{0, -24, 24}, {0, -24, 24}, {0, -24, 24}, {0, -24, 24}, {0, -24, 24},
                                      {0, -24, 24}, {0, -24, 24}, {0, -24, 24}, {0, -24, 24}, {0, -24, 24}}};
  // 1: the band can be used at the project's rate.
  std::array<std::int32_t, kCount> usable{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

  // A band is usable when both its edges (0 always passes) are at most half the rate.
  void SetSampleRate(int sampleRate);
  // The band's edges in Hz; 0: none.
  static int GetLowEdge(int band);
  static int GetHighEdge(int band);
};

class CGraphicEQPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 246;
  static constexpr int kFirstSliderId = 1241;
  static constexpr int kFirstTextId = 1231;

  explicit CGraphicEQPropPage(GraphicEqBands* bands);

  // "+%ddB" for 0 and above, "%ddB" below, of the gain halved towards zero.
  static CString GainText(int halfDecibels);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  GraphicEqBands* m_pBands;

 private:
  void WriteGainText(int band);
};
