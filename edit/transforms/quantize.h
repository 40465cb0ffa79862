// Quantize's grid rule, its shared parameters and its page.
#pragma once

#include <string>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/win/types.h"

class CSeq;

// The quantize parameters that every quantize, its page and its script word share, in the order
// the page binds them and a preset stores them. Swing, window, offset and the spare flag are kept
// and stored but do not change the result: the grid is straight.
struct QuantizeParamBlock {
  CPropInt resolution{0};
  CPropInt strength{100, 1, 100};
  CPropBool startTimes{1};
  CPropBool durations{1};
  CPropInt swing{50, 1, 99};
  CPropInt window{100, 1, 100};
  CPropInt offset{0};
  CPropBool notesOnly{1};
  CPropBool spare{0};
};
QuantizeParamBlock& QuantizeParams();

// The time moved towards the nearest line of a grid of `resolution` ticks that restarts at each
// measure, by `strength` percent, limited to 0..2147483647; `next` (may be null) gets the line
// after the target. The resolution is at least 1.
bool QuantizeToResolution(CSeq* seq, LONG* time, LONG resolution, LONG strength, LONG* next);

// The resolution combo box of the quantize pages: the note value of that many ticks, else the
// number.
void ShowResolutionChoice(CWnd* page, int comboId, int resolution);
// A note-value name or a number of ticks; below 1 the box is set to "1" (with a message) and 1
// is the result.
int ReadResolutionChoice(CWnd* page, int comboId);

// The quantize page (dialog 338) of the preset sheet.
class CEditQuantizeDlg : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 338;
  static constexpr int kResolutionId = 1252;
  static constexpr int kStrengthId = 1485;
  static constexpr int kStartTimesId = 1481;
  static constexpr int kDurationsId = 1482;
  static constexpr int kSwingId = 1486;
  static constexpr int kWindowId = 1212;
  static constexpr int kOffsetId = 1487;
  static constexpr int kNotesOnlyId = 1483;

  explicit CEditQuantizeDlg(QuantizeParamBlock* params);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void LoadResolution();
  void UpdateOkButton();
  QuantizeParamBlock* m_pParams;
};
