// The track view's panes that have no content of their own yet: the bus strips pane (its strips
// come with the bus panes), the bus data area and the header above the track strips.
#pragma once

#include "views/trackview/tvbaseview.h"

class CMainsView : public CTVBaseView {
  DECLARE_DYNCREATE(CMainsView)
 public:
  CMainsView() : CTVBaseView(1) {}
};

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
