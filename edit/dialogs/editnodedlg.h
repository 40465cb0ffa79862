// The node dialog "Knoten bearbeiten": the time and value of one automation envelope node. The
// envelope tool opens it with the node's value normalised to 0..1 and a value kind from the
// envelope manager's kind tests (0 gain, 1 pan, 2 other, 3 7-bit MIDI, 4 14-bit MIDI, 5 wheel);
// the field shows the value in the parameter's own unit.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"

class CSeq;

class CEditNodeDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 680;
  static constexpr int kTimeId = 1675;
  static constexpr int kValueId = 1020;
  static constexpr int kMbtId = 1973;
  static constexpr int kSamplesId = 1974;
  static constexpr int kSmpteId = 1981;
  static constexpr int kSecondsId = 1984;
  static constexpr int kHelpButtonId = 57670;

  // seq formats and parses the times; time, earliest and latest are UTicks on its time server.
  CEditNodeDlg(CSeq* seq, LONGLONG time, double value, LONGLONG earliest, LONGLONG latest, int kind, CWnd* parent);

  // IDOK with m_value (0..1) and m_time set from the fields; otherwise both are unchanged.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  CSeq* GetBoundSeq() override { return m_pSeq; }

  // The kind whose property the value field shows: any unknown kind is the percent one.
  static int FieldKind(int kind);
  // The value 0..1 of what the kind's property holds.
  double FieldValue() const;

  CPropXTime m_time;
  double m_value;
  int m_kind;
  CSeq* m_pSeq;
  CWnd* m_pParent;
  // The checked time-format button (0 measure:beat:tick, 1 samples, 2 SMPTE, 3 seconds), -1
  // before the dialog runs.
  int m_nTimeFormat = -1;

  CPropDBFine m_gain;
  CPropPan m_pan;
  CPropDouble m_percent;
  CPropInt m_sevenBit;
  CPropInt m_fourteenBit;
  CPropInt m_wheel;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void SetTimeFormat(int mode);
  void ParseTimeField();
};
