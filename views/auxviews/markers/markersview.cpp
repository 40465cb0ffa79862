#include "views/auxviews/markers/markersview.h"

#include <algorithm>
#include <cstring>

#include "app/bars/barglyphs.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"

namespace {

using V = CMarkersView;
constexpr UINT kIdsDeleteMarkers = 16988, kIdsChangeMarkers = 16883;
constexpr std::size_t kNameLimit = 255;

void RegisterMarkersResources() {
  static bool done = false;
  if (done) return;
  done = true;
  using kv::bars::Glyph;
  using kv::bars::Shape;
  const std::vector<UINT> buttons = {V::kInsert, V::kDelete, V::kEdit, 0, V::kLock};
  const std::vector<Glyph> glyphs = {Glyph{Shape::kMidi, RGB(0, 128, 0)}, Glyph{Shape::kMidi, RGB(192, 0, 0)},
                                     Glyph{Shape::kRefresh, RGB(0, 0, 0)}, Glyph{Shape::kRefresh, RGB(128, 128, 0)}};
  kv::bars::RegisterToolBar(kMarkersToolBar, buttons, glyphs);
  kv::bars::RegisterBitmap(kMarkersBitmap, glyphs);
  std::vector<ACCEL> keys;
  for (const auto& [key, command] :
       {std::pair<WORD, UINT>{'A', V::kInsert}, {'C', V::kEdit}, {'D', V::kDelete}, {'L', V::kLock}}) {
    keys.push_back(ACCEL{FVIRTKEY, key, static_cast<WORD>(command)});
    keys.push_back(ACCEL{FVIRTKEY | FSHIFT, key, static_cast<WORD>(command)});
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kMarkersAccelerators, std::move(keys));
  static const StringTableEntry kNames[] = {{kIdsDeleteMarkers, "Markierung löschen"},
                                            {kIdsChangeMarkers, "Markierung ändern"}};
  for (const StringTableEntry& entry : kNames) {
    if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
  }
}

bool Playing() { return g_bPlaying != FALSE; }

LONG HintValue(CObject* object) {
  if (auto* hint = dynamic_cast<CHintObject*>(object)) {
    if (const LONG* value = std::get_if<LONG>(&hint->GetPayload())) return *value;
  }
  return -1;
}

struct WaitCursor {
  WaitCursor() : previous(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(previous); }
  HCURSOR previous;
};

// The SMPTE and measure:beat:tick texts of the marker's whole tick.
void PositionTexts(CSeq* seq, const Marker& marker, char* smpte, std::size_t smpteSize, char* mbt, std::size_t mbtSize) {
  const TIME tick = kv::markers::WholeTick(seq->GetMarkerMap()->GetMarkerTime(marker));
  seq->GetTempoMap()->FormatSmpte(tick, smpte, smpteSize);
  seq->GetMeterMap()->FormatMBT(tick, mbt, mbtSize, 1);
}

}  // namespace

namespace kv::markers {
TIME WholeTick(LONGLONG uticks) {
  return static_cast<TIME>(uticks / 65536 + ((uticks & 0x8000) != 0 ? 1 : 0));
}

void DrawLock(CDC* dc, int x, int y, int size, COLORREF color) {
  RECT body{x, y + size / 2, x + size, y + size};
  dc->FillSolidRect(&body, color);
  CPen pen(PS_SOLID, std::max(1, size / 8), color);
  CPen* oldPen = dc->SelectObject(&pen);
  dc->MoveTo(x + size / 4, y + size / 2);
  dc->LineTo(x + size / 4, y);
  dc->LineTo(x + size - size / 4, y);
  dc->LineTo(x + size - size / 4, y + size / 2);
  dc->SelectObject(oldPen);
}
}  // namespace kv::markers

// ---- the list ----

void CListBoxMv::MeasureItem(LPMEASUREITEMSTRUCT item) {
  item->itemHeight = static_cast<UINT>(g_nLineHeight);
  item->itemWidth = static_cast<UINT>(76 * g_nAvgCharWidth);
}

LRESULT CListBoxMv::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == LB_GETTEXT || message == LB_GETTEXTLEN) && m_pMarkers != nullptr) {
    CString text;
    m_pMarkers->GetMarkerLineText(static_cast<int>(wParam), text);
    if (message == LB_GETTEXT) {
      if (lParam == 0) return 0;
      std::memcpy(reinterpret_cast<char*>(lParam), text.GetString(), static_cast<std::size_t>(text.GetLength()) + 1);
    }
    return text.GetLength();
  }
  return CAuxListBox::WindowProc(message, wParam, lParam);
}

void CListBoxMv::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->CtlID != kId || item->CtlType != ODT_LISTBOX || m_pMarkers == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  RECT r = item->rcItem;
  CSeq* seq = m_pMarkers->GetSeq();
  const int index = static_cast<int>(item->itemID);
  if (seq == nullptr || index < 0 || index >= seq->GetMarkerMap()->GetCount()) {
    if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
    return;
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  dc->FillSolidRect(&r, back);
  dc->SetBkColor(back);
  dc->SetTextColor(fore);
  CFont* oldFont = dc->SelectObject(&g_fontNormal);
  const int w = g_nAvgCharWidth;
  const Marker& marker = seq->GetMarkerMap()->GetAt(index);
  char smpte[32], mbt[32];
  PositionTexts(seq, marker, smpte, sizeof smpte, mbt, sizeof mbt);
  dc->TextOut(r.left + w, r.top, smpte, static_cast<int>(std::strlen(smpte)));
  if (marker.format != kMarkerMusical) {
    const int h = r.bottom - r.top;
    const int size = std::max(6, h - 4);
    kv::markers::DrawLock(dc, r.left + 14 * w, r.top + (h - size) / 2, size, fore);
  }
  const UINT oldAlign = dc->SetTextAlign(TA_RIGHT);
  dc->TextOut(r.left + 29 * w, r.top, mbt, static_cast<int>(std::strlen(mbt)));
  dc->SetTextAlign(oldAlign);
  const char* pitch = CMarkerMap::GetPitchName(marker);
  dc->TextOut(r.left + 30 * w, r.top, pitch, static_cast<int>(std::strlen(pitch)));
  const char* name = marker.GetName();
  dc->TextOut(r.left + 36 * w, r.top, name, static_cast<int>(std::min(std::strlen(name), kNameLimit)));
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
  dc->SelectObject(oldFont);
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CMarkersView, CAuxListView)
BEGIN_MESSAGE_MAP(CMarkersView, CAuxListView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_COMMAND(33162, OnInsert)
ON_COMMAND(33163, OnDeleteMarkers)
ON_COMMAND(33164, OnEdit)
ON_COMMAND(33161, OnLock)
ON_COMMAND(57607, CView::OnFilePrint)
ON_COMMAND(57609, OnFilePrintPreview)
ON_COMMAND(33117, OnChoosePrintFont)
ON_UPDATE_COMMAND_UI(33162, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33163, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33164, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33161, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(57607, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(57609, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33117, OnUpdateCommand)
END_MESSAGE_MAP()

CSeq* CMarkersView::GetSeq() const { return m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr; }

CMarkerMap* CMarkersView::Markers() const { return GetSeq() != nullptr ? GetSeq()->GetMarkerMap() : nullptr; }

int CMarkersView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RegisterMarkersResources();
  m_list.m_pMarkers = this;
  m_list.m_nEnter = kEdit, m_list.m_nInsert = kInsert, m_list.m_nDelete = kDelete;
  if (!CreateParts(RUNTIME_CLASS(CMarkersViewMDIFrame), kMarkersToolBar, kMarkersBitmap, kMarkersAccelerators,
                   LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL |
                       LBS_DISABLENOSCROLL)) {
    return -1;
  }
  FillList();
  if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
  return 0;
}

void CMarkersView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (m_pDoc == nullptr) m_pDoc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  FillList();
  CFrameWnd* frame = GetParentFrame();
  const int w = g_nAvgCharWidth;
  if (frame != nullptr && !frame->IsZoomed()) {
    frame->SetWindowPos(nullptr, 0, 0, 79 * w + w / 2, 12 * g_nLineHeight, SWP_NOMOVE | SWP_NOZORDER);
  }
}

void CMarkersView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_list.GetSafeHwnd() == nullptr) return;
  const int w = g_nAvgCharWidth, h = g_nLineHeight;
  m_list.MoveWindow(w / 2, h, std::max(cx - w / 2 - w, 0), std::max(cy - h / 2 - h, 0));
}

void CMarkersView::OnDraw(CDC* dc) {
  dc->SetBkColor(::GetSysColor(COLOR_3DFACE));
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  CFont* old = dc->SelectObject(&g_fontNormal);
  const int w = g_nAvgCharWidth, half = w / 2 + 2;
  auto text = [&](int x, const char* s) { dc->TextOut(x, 0, s, static_cast<int>(std::strlen(s))); };
  text(half + w, "St:Mi:Se:Fr");
  text(14 * w + half, "Lk");
  const UINT align = dc->SetTextAlign(TA_RIGHT);
  text(29 * w + half, "T:S:T");
  dc->SetTextAlign(align);
  text(30 * w + half, "Tonhöhe");
  text(36 * w + half, "Name");
  dc->SelectObject(old);
}

void CMarkersView::OnListDoubleClick() {
  if (IsEnabled(kEdit)) OnEdit();
}

void CMarkersView::FillList() {
  CMarkerMap* markers = Markers();
  if (m_list.GetSafeHwnd() == nullptr || markers == nullptr) return;
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  LONGLONG from = 0, thru = 0;
  CTrkEvtSelection* selection = m_pDoc->GetDocSelection() != nullptr ? m_pDoc->GetDocSelection()->GetSelection() : nullptr;
  if (selection != nullptr) {
    CXTime start(GetSeq()->GetTimeServer()), end(GetSeq()->GetTimeServer());
    from = selection->GetStartTime(start).GetUTicks();
    thru = selection->GetEndTime(end).GetUTicks();
  }
  for (int i = 0; i < markers->GetCount(); ++i) {
    m_list.InsertString(i, reinterpret_cast<LPCSTR>(static_cast<std::intptr_t>(i)));
    m_list.SetItemData(i, static_cast<DWORD_PTR>(i));
    const LONGLONG t = markers->GetMarkerTime(markers->GetAt(i));
    if (selection != nullptr && t >= from && t < thru) m_list.SetSel(i, TRUE);
  }
  if (markers->GetCount() > 0) {
    m_list.SetCaretIndex(std::max(markers->IndexAtTicks(GetSeq()->GetNow()), 0), TRUE);
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

BOOL CMarkersView::GetMarkerLineText(int index, CString& text) const {
  CMarkerMap* markers = Markers();
  text.Empty();
  if (markers == nullptr || index < 0 || index >= markers->GetCount() ||
      (m_list.GetSafeHwnd() != nullptr && index >= m_list.GetCount())) {
    return FALSE;
  }
  const Marker& marker = markers->GetAt(index);
  char smpte[32], mbt[32];
  PositionTexts(GetSeq(), marker, smpte, sizeof smpte, mbt, sizeof mbt);
  const std::string name(marker.GetName(), std::min(std::strlen(marker.GetName()), kNameLimit));
  text.Format("%s %s %s %s", marker.format != kMarkerMusical ? "L" : "U", smpte, mbt, name.c_str());
  return TRUE;
}

int CMarkersView::GetLockState() {
  CMarkerMap* markers = Markers();
  const std::vector<int> lines = SelectedLines();
  if (markers == nullptr || lines.empty()) return 2;
  int locked = 0;
  for (int line : lines) locked += line < markers->GetCount() && markers->GetAt(line).format != kMarkerMusical ? 1 : 0;
  if (locked == static_cast<int>(lines.size())) return 1;
  return locked == 0 ? 0 : 2;
}

bool CMarkersView::IsEnabled(UINT id) {
  const int selected = m_list.GetSafeHwnd() != nullptr ? m_list.GetSelCount() : 0;
  switch (id) {
    case kInsert:
      return true;
    case kDelete:
    case kLock:
      return selected >= 1;
    case kEdit:
      return selected == 1;
    case kPrintFont:
      return true;
    case kPrint:
    case kPreview:
      return !Playing() && Markers() != nullptr && Markers()->GetCount() > 0;
    default:
      return false;
  }
}

void CMarkersView::OnUpdateCommand(CCmdUI* ui) {
  ui->Enable(IsEnabled(ui->m_nID) ? TRUE : FALSE);
  if (ui->m_nID == kLock) {
    const int state = GetLockState();
    ui->SetCheck(state == 1 ? 1 : state == 0 ? 0 : 2);
  }
}

void CMarkersView::OnSelectionChanged() {
  CMarkerMap* markers = Markers();
  CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr;
  if (markers == nullptr || markers->GetCount() < 1) return;
  const int count = markers->GetCount();
  auto timeOf = [&](int i) { return markers->GetMarkerTime(markers->GetAt(i)); };
  const LONGLONG t = timeOf(std::clamp(m_list.GetCaretIndex(), 0, count - 1));
  if (!Playing()) GetSeq()->SetNowTime(CXTime(GetSeq()->GetTimeServer(), XTimeUTicks{t}));
  LONGLONG from = t, thru = t;
  const std::vector<int> lines = SelectedLines();
  if (!lines.empty()) {
    from = timeOf(lines.front());
    const int last = lines.back();
    if (last + 1 < count) {
      thru = timeOf(last + 1);
    } else {
      const LONGLONG end = static_cast<LONGLONG>(GetSeq()->GetLastTick()) * kUTicksPerTick;
      thru = end > timeOf(last) ? end : timeOf(last);
    }
    if (thru <= from) thru = from;
  }
  if (holder == nullptr || holder->GetSelection() == nullptr) return;
  CXTime start(GetSeq()->GetTimeServer(), XTimeUTicks{from}), end(GetSeq()->GetTimeServer(), XTimeUTicks{thru});
  holder->GetSelection()->SetTimeRange(&start, &end, FALSE);
  holder->NotifyChanged(this);
}

void CMarkersView::OnInsert() {
  InsertMarkerAtNow();
  // The keys go on to the list once the dialog is closed.
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CMarkersView::OnEdit() {
  CMarkerMap* markers = Markers();
  const std::vector<int> lines = SelectedLines();
  if (markers == nullptr || lines.size() != 1 || lines.front() >= markers->GetCount()) return;
  Marker copy(markers->GetAt(lines.front()));
  if (EditMarkerWithDialog(GetSeq(), copy)) CModifyMarker::ModifyUndoable(GetSeq(), lines.front(), copy, 0);
  m_list.SetFocus();
}

void CMarkersView::OnDeleteMarkers() {
  const std::vector<int> lines = SelectedLines();
  if (lines.empty() || m_pDoc == nullptr) return;
  WaitCursor wait;
  auto* composite = new CUndoComposite(kIdsDeleteMarkers);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (CUndoAction* action = CRemoveMarker::RemoveForComposite(GetSeq(), *it)) composite->Add(action);
  }
  m_pDoc->GetUndoHistory().Add(composite);
}

void CMarkersView::OnLock() {
  CMarkerMap* markers = Markers();
  const std::vector<int> lines = SelectedLines();
  if (markers == nullptr || lines.empty() || m_pDoc == nullptr) return;
  const int lock = GetLockState() == 0 ? 1 : 0;
  WaitCursor wait;
  auto* composite = new CUndoComposite(kIdsChangeMarkers);
  CMarkerMap* copy = markers->Clone(GetSeq());
  if (copy == nullptr) {
    delete composite;
    return;
  }
  for (int line : lines) {
    if (line >= copy->GetCount()) continue;
    Marker marker(copy->GetAt(line));
    int index = line < markers->GetCount() && markers->GetAt(line) == marker ? line : markers->FindMarker(marker);
    if (index < 0 || (marker.format != kMarkerMusical ? 1 : 0) == lock) continue;
    const LONGLONG t = markers->GetMarkerTime(marker);
    marker.format = lock != 0 ? kMarkerSmpte : kMarkerMusical;
    markers->SetMarkerTime(marker, t);
    if (CUndoAction* action = CModifyMarker::ModifyForComposite(GetSeq(), index, marker)) composite->Add(action);
  }
  CMarkerMap::Destroy(copy);
  m_pDoc->GetUndoHistory().Add(composite);
  m_list.Invalidate();
}

void CMarkersView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  if (m_list.GetSafeHwnd() == nullptr) return;
  switch (hint) {
    case 2:
      if (CMarkerMap* markers = Markers()) markers->Sort();
      FillList();
      return;
    case 1:
    case 12:
    case 15:
      FillList();
      return;
    case 13: {
      CMarkerMap* markers = Markers();
      if (markers == nullptr || markers->GetCount() < 1) return;
      const int index = std::max(markers->IndexAtTicks(static_cast<TIME>(HintValue(object))), 0);
      if (m_list.GetCaretIndex() != index) m_list.SetCaretIndex(index, TRUE);
      return;
    }
    default:
      return;
  }
}

// ---- frame and factory ----

IMPLEMENT_DYNCREATE(CMarkersViewMDIFrame, CPlacementViewFrame)

CBaseAppViewFactory* CMarkersViewMDIFrame::GetFactory() { return &GetMarkersViewFactory(); }

CMarkersView* CMarkersViewMDIFrame::GetMarkersView() {
  return m_hWnd != nullptr ? dynamic_cast<CMarkersView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

void CMarkersViewMDIFrame::GetTitle(CString& title) {
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title.Format("%s - %s", doc != nullptr ? doc->GetTitle().GetString() : "",
               kv::doc::Text(17225, "Markierungen").GetString());
}

CMarkersViewFactory::CMarkersViewFactory()
    : CFixedViewFactory({CLSID_MarkersView, GUID_ViewCategoryB, 413, 18176, kMarkersAccelerators, TRUE,
                         RUNTIME_CLASS(CMarkersViewMDIFrame), RUNTIME_CLASS(CMarkersView)}) {}

CMarkersViewFactory& GetMarkersViewFactory() {
  static CMarkersViewFactory factory;
  return factory;
}
