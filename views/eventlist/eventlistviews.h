// The event list kind: its factory and MDI frame. It follows the track selection and can be fixed
// to its content.
#pragma once

#include <memory>

#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/views/emptyviewframe.h"
#include "platform/ui/bars.h"
#include "views/eventlist/eventframe.h"

KV_GUID(CLSID_EventView, 0x14646781, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

class CEventView;

// The event list's frame: its application view answers from the event list view it holds.
class CEventViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CEventViewMDIFrame)
 public:
  CEventViewMDIFrame() : CEmptyViewFrame(ID_VIEW_EVENTLIST, TRUE, "Event-Liste") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  BOOL SupportsMode(int mode) override { return mode == 0; }
  // The view data go through a memory file into the new frame, so its tracks and placement stay.
  void OnFloatRequest(const RECT& rect) override;
  // The list view of the frame; null before it is made.
  CEventView* GetEventView();
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  // The frame's accelerators come before the base's.
  BOOL PreTranslateMessage(MSG* msg) override;
  CToolBar& GetToolBar() { return m_toolBar; }
  // The header takes its band too: every child but the list lays out before the list.
  void RecalcLayout(BOOL notify = TRUE) override;

 protected:
  afx_msg void OnDestroy();
  afx_msg void OnPreviousTracks();
  afx_msg void OnNextTracks();
  afx_msg void OnToolDropDown(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  // The tool bar, the accelerators and the header around the view.
  BOOL CreateContent(CEventView* view);
  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
  std::unique_ptr<CEventViewHeader> m_pHeader;
};

class CEventViewFactory final : public CFixedViewFactory {
 public:
  CEventViewFactory();
};

CEventViewFactory& GetEventViewFactory();
