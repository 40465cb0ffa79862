// The track view's panes that have no content of their own yet: the bus data area and the header
// above the track strips.
#pragma once

#include "views/trackview/mainsview.h"


class CMainsDataView : public CView {
  DECLARE_DYNCREATE(CMainsDataView)
 public:
  void OnDraw(CDC* dc) override;
};

class CTrackPropsHeaderView : public CView {
  DECLARE_DYNCREATE(CTrackPropsHeaderView)
 public:
  void OnDraw(CDC* dc) override;
};
