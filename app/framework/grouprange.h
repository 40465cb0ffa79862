// The mapped range of an automation connection group in display units, as the gang dialog
// shows and edits it: switches (a Boolean parameter among the group's) in 0..1, the rest in
// 0..127.
#pragma once

#include "platform/mfc/cstring.h"

struct IParamConnectionGroup;

struct CGroupRange {
  // Holds a reference to the group and reads its value and range.
  explicit CGroupRange(IParamConnectionGroup* group);
  ~CGroupRange() { Release(); }
  CGroupRange(const CGroupRange&) = delete;
  CGroupRange& operator=(const CGroupRange&) = delete;

  // Writes the range back, divided by the display scale.
  void Apply();
  // The group's name; empty without a group.
  void GetName(CString& out) const;
  // Releases and forgets the group.
  void Release();
  double Scale() const { return m_bSwitch ? 1.0 : 127.0; }

  double m_dValue = 0.0;
  double m_dMin = 0.0;
  double m_dMax = 0.0;
  IParamConnectionGroup* m_pGroup = nullptr;
  bool m_bSwitch = false;
};
