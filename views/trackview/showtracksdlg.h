// The track manager's dialog as the track view calls it: it edits the shown flags of a list of
// strips. Until the edit commands bring the dialog itself it answers Cancel and edits nothing.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"
#include "views/trackview/tvbaseview.h"

class CShowTracksDlg {
 public:
  CShowTracksDlg(std::vector<CStripInfo>* strips, CWnd* parent) : m_pStrips(strips), m_pParent(parent) {}
  INT_PTR DoModal() { return IDCANCEL; }

  std::vector<CStripInfo>* m_pStrips;
  CWnd* m_pParent;
};
