// The question how the overlapping parts of joined audio events are combined: mixed together
// (polyphonic) or excluding each other (monophonic).
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CCombineAudioDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 217;
  static constexpr int kPolyphonicId = 1142;
  static constexpr int kMonophonicId = 1143;
  enum Choice { kPolyphonic = 0, kMonophonic = 1 };

  explicit CCombineAudioDlg(CWnd* parent = nullptr);
  int GetChoice() const { return m_choice.Get(); }
  void SetChoice(int choice) { m_choice.Set(choice); }

 private:
  CPropEnum<int> m_choice{0, 0, 1};
};
