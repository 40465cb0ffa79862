// The event list and piano roll kinds: their factories and MDI frames. Both follow the track
// selection and can be fixed to their content.
#pragma once

#include "app/views/emptyviewframe.h"

KV_GUID(CLSID_EventView, 0x14646781, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);
KV_GUID(CLSID_PianoRollView, 0xB14B7585, 0x5430, 0x4323, 0xB9, 0x8B, 0x8E, 0x3C, 0x60, 0x71, 0x34, 0x04);

constexpr UINT ID_VIEW_EVENTLIST = 32801;
constexpr UINT ID_VIEW_PIANOROLL = 32803;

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
  // The list view of the frame; null before it is made.
  CEventView* GetEventView();
};

class CPianoRollViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CPianoRollViewMDIFrame)
 public:
  CPianoRollViewMDIFrame() : CEmptyViewFrame(ID_VIEW_PIANOROLL, TRUE, "Piano-Roll") {}
  CBaseAppViewFactory* GetFactory() override;
};

class CEventViewFactory final : public CFixedViewFactory {
 public:
  CEventViewFactory();
};

class CPianoRollViewFactory final : public CFixedViewFactory {
 public:
  CPianoRollViewFactory();
};

CEventViewFactory& GetEventViewFactory();
CPianoRollViewFactory& GetPianoRollViewFactory();
