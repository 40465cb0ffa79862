// The properties of one lyric event: its time and its text, as the staff view edits them.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"

class CLyricPropsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 257;
  static constexpr int kTimeId = 1019;
  static constexpr int kTextId = 1204;

  explicit CLyricPropsDlg(CWnd* parent = nullptr);

  CPropTime m_time{0, 0, 2147483647};
  CPropText m_text{"", 2147483647};
};
