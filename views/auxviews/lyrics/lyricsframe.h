// The lyrics view's kind: its MDI frame (accelerators 511: Ctrl+A font A, Ctrl+B font B, Ctrl+P
// pick the track) and its factory under View command 32876.
#pragma once

#include "app/views/emptyviewframe.h"

class CLyricsView;

KV_GUID(CLSID_LyricsView, 0x14646782, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT ID_VIEW_LYRICS = 32876;
constexpr UINT kLyricsAccelerators = 511;

class CLyricsViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CLyricsViewMDIFrame)
 public:
  CLyricsViewMDIFrame() : CEmptyViewFrame(ID_VIEW_LYRICS, TRUE, "Gesangstext") {}
  CBaseAppViewFactory* GetFactory() override;
  // The document title, "Gesangstext" and the track ("Spur %d %s").
  void GetTitle(CString& title) override;
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  CLyricsView* GetLyricsView();

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  HACCEL m_hAccel = nullptr;
};

class CLyricsViewFactory final : public CFixedViewFactory {
 public:
  CLyricsViewFactory();
};

CLyricsViewFactory& GetLyricsViewFactory();
