// The markers view: the project's markers in time order, one line each with SMPTE time, lock,
// measure:beat:tick, pitch and name; insert, edit, delete and lock as undoable steps; selecting
// lines moves the now time and selects the span of the markers.
#pragma once

#include <string>
#include <vector>

#include "app/framework/commandids.h"
#include "core/xtime.h"
#include "views/auxviews/auxlistview.h"
#include "views/auxviews/placementframe.h"

class CKorvantaDoc;
class CMarkerMap;
class CMarkersView;
class CSeq;
struct Marker;

KV_GUID(CLSID_MarkersView, 0x14646789, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT kMarkersToolBar = 398;
constexpr UINT kMarkersBitmap = 817;
constexpr UINT kMarkersAccelerators = 398;

namespace kv::markers {
// A marker's time in whole ticks, rounded half up.
TIME WholeTick(LONGLONG uticks);
constexpr UINT kLockBitmap = 26739;
// The picture of bitmap 26739, the lock of a locked marker.
const std::vector<std::string>& LockPicture();
// The lock bitmap stretched into the rectangle from (x, y), its face left out.
void DrawLock(CDC* dc, int x, int y, int width, int height);
}  // namespace kv::markers

class CListBoxMv : public CAuxListBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  CMarkersView* m_pMarkers = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CMarkersView : public CAuxListView {
  DECLARE_DYNCREATE(CMarkersView)
 public:
  static constexpr UINT kInsert = 33162, kDelete = 33163, kEdit = 33164, kLock = 33161;
  static constexpr UINT kPrint = 57607, kPreview = 57609, kPrintFont = 33117;
  static constexpr UINT kPreviewBar = 505;

  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

  CListBoxMv& GetList() { return m_list; }
  CAuxListBox& GetListBox() override { return m_list; }
  CSeq* GetSeq() const;
  void FillList();
  // "L" or "U", the SMPTE text, the measure:beat:tick text and the name, spaced; FALSE past the
  // last line.
  BOOL GetMarkerLineText(int index, CString& text) const;
  // Whether the view enables the command; the lock state 1 all locked, 0 none, 2 mixed or none
  // selected.
  bool IsEnabled(UINT id) override;
  int GetLockState();
  void OnSelectionChanged() override;
  void OnListDoubleClick() override;

  afx_msg void OnInsert();
  afx_msg void OnEdit();
  afx_msg void OnDeleteMarkers();
  afx_msg void OnLock();

  // Printing: one line per marker under a header and column headings, in a fixed-pitch font
  // of the printer; the pages are laid out from the first marker up to the one printed.
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  // The font dialog on the printer; the size is kept on OK.
  afx_msg void OnChoosePrintFont();
  afx_msg void OnFilePrintPreview();
  int GetLastPage() const { return m_nLastPage; }
  int GetPrintPointSize() const { return m_nPrintPointSize; }
  const LOGFONTA& GetPrintLogFont() const { return m_printLogFont; }
  // The lines one printed page holds for the page height, resolution and text height.
  static int LinesPerPage(int vertRes, int logPixelsY, int textHeight);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnUpdateCommand(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CMarkerMap* Markers() const;
  void InitPrintLogFont();
  // The main print font and, with a Shift-JIS interface, the one for the names.
  bool MakePrintFonts(CDC* printer);

  CListBoxMv m_list;
  LOGFONTA m_printLogFont{};
  BOOL m_bPrintLogFontInit = FALSE;
  int m_nPrintPointSize = 10;
  CFont m_printFont, m_printNameFont;
  BOOL m_bContinuePrinting = FALSE;
  int m_nLastPage = -1;
};

class CMarkersViewMDIFrame : public CPlacementViewFrame {
  DECLARE_DYNCREATE(CMarkersViewMDIFrame)
 public:
  CMarkersViewMDIFrame() : CPlacementViewFrame(ID_VIEW_MARKERS, FALSE, "Markierungen") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  CMarkersView* GetMarkersView();
};

class CMarkersViewFactory final : public CFixedViewFactory {
 public:
  CMarkersViewFactory();
};

CMarkersViewFactory& GetMarkersViewFactory();
