// The settings of the graphic and parametric EQ commands, the parametric filter's page and the
// records both hand to the engine's EQ effect.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "audio/mix/eqdesign.h"
#include "edit/plugins/graphiceq.h"

// The graphic EQ's ten band gains and enabled flags, kept for the application's run.
GraphicEqBands& GraphEqBandGains();

struct CParametricEqProps {
  enum EFilterType { kHighPass = 0, kLowPass = 1, kBandPass = 2, kBandStop = 3 };
  CPropInt frequency1{2000, 1, 32767};
  CPropInt frequency2{4000, 1, 32767};
  CPropInt quality{2, 1, 200};
  CPropEnum<EFilterType> filterType{kHighPass, kHighPass, kBandStop};
  CPropInt gain{0, -32768, 32767};
  CPropInt filterLevel{-96, -32768, 32767};

  // Both frequencies go up to half the rate at most.
  void LimitToRate(int sampleRate);
  // The members in their stored order.
  std::vector<CProperty*> InOrder() { return {&frequency1, &frequency2, &quality, &filterType, &gain, &filterLevel}; }
};

// The parametric EQ's settings, kept for the application's run.
CParametricEqProps& ParamEqSettings();

class CParametricEqDlg : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 271;
  static constexpr int kFrequency1Id = 1299;
  static constexpr int kFrequency2LabelId = 1300;
  static constexpr int kFrequency2Id = 1301;
  static constexpr int kQualityId = 1302;
  static constexpr int kFilterLevelId = 1303;
  static constexpr int kGainId = 1304;
  static constexpr int kHighPassId = 1295;
  static constexpr int kLowPassId = 1296;
  static constexpr int kBandPassId = 1297;
  static constexpr int kBandStopId = 1298;

  // The frequencies' ranges end at half the project's rate.
  CParametricEqDlg(CParametricEqProps* props, int sampleRate);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  CParametricEqProps* m_pProps;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // F2 only for the band types.
  void EnableSecondFrequency(bool on);
  int m_sampleRate;
};

// The graphic EQ's records: one per enabled band with a gain, ended by a record of kind 0; only
// the end record when no band has a gain.
std::vector<EqParams> GraphEqRecords(const GraphicEqBands& bands);
// The one parametric filter's record and the end record.
std::vector<EqParams> ParamEqRecords(const CParametricEqProps& props);

// Older preset blocks (rows of control id, kind, value, minimum, maximum) into the settings and
// their stored form; FALSE when the stream cannot be written.
BOOL ConvertGraphEqPreset(const void* block, LONG_PTR bytes, IStream* stream);
BOOL ConvertParamEqPreset(const void* block, LONG_PTR bytes, IStream* stream);
