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
#include "views/auxviews/pictures.h"

namespace {

using V = CMarkersView;
constexpr UINT kIdsDeleteMarkers = 16988, kIdsChangeMarkers = 16883;
constexpr std::size_t kNameLimit = 255;

// A marker's flag on its pole, and the lock of the lock button.
const kv::auxviews::Picture kFlagPicture = {
    "..kk............", "..kyyyyyyk......", "..kyyyyyyk......", "..kyyyyyyk......", "..kyyyyyyk......",
    "..kkkkkkkk......", "..k.............", "..k.............", "..k.............", "..k.............",
    "..k.............", "..k.............", "..k.............", ".kkk............", "................",
};
const kv::auxviews::Picture kLockButtonPicture = {
    "................", "....kkkkk.......", "...kk...kk......", "...k.....k......", "...k.....k......",
    "...k.....k......", "..kkkkkkkkkk....", "..kyyyyyyyyk....", "..kyyyykyyyk....", "..kyyykkkyyk....",
    "..kyyyykyyyk....", "..kyyyykyyyk....", "..kyyyyyyyyk....", "..kkkkkkkkkk....", "................",
};

void RegisterMarkersResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<UINT> buttons = {V::kInsert, V::kDelete, V::kEdit, 0, V::kLock};
  kv::bars::RegisterToolBar(kMarkersToolBar, buttons, {});
  using kv::auxviews::Overlay;
  const std::vector<std::uint8_t> strip = kv::auxviews::PackStrip(
      {Overlay(kFlagPicture, kv::auxviews::InsertMark(), 9, 8), Overlay(kFlagPicture, kv::auxviews::DeleteMark(), 9, 8),
       Overlay(kFlagPicture, kv::auxviews::ChangeMark(), 9, 8), kLockButtonPicture});
  kv::ui::RegisterBitmapResource(nullptr, kMarkersToolBar, strip);
  kv::ui::RegisterBitmapResource(nullptr, kMarkersBitmap, strip);
  kv::ui::RegisterBitmapResource(nullptr, kv::markers::kLockBitmap, kv::auxviews::PackStrip({kv::markers::LockPicture()}));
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

const kv::auxviews::Picture& LockPicture() {
  static const kv::auxviews::Picture picture = {
      "..kkkkk..", ".kk...kk.", ".k.....k.", ".k.....k.", "kkkkkkkkk", "kyyyyyyyk",
      "kyyykyyyk", "kyyykyyyk", "kyyyyyyyk", "kyyyyyyyk", "kkkkkkkkk",
  };
  return picture;
}

void DrawLock(CDC* dc, int x, int y, int width, int height) {
  // The bitmap's pixels, read once; its face stays out of the drawing.
  static const std::vector<std::vector<COLORREF>> pixels = [] {
    std::vector<std::vector<COLORREF>> rows;
    HBITMAP bitmap = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(kLockBitmap));
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectA(bitmap, sizeof info, &info) == 0) return rows;
    CDC memory;
    if (memory.CreateCompatibleDC(nullptr)) {
      HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), bitmap);
      for (int row = 0; row < info.bmHeight; ++row) {
        rows.emplace_back();
        for (int column = 0; column < info.bmWidth; ++column) rows.back().push_back(memory.GetPixel(column, row));
      }
      ::SelectObject(memory.GetSafeHdc(), old);
    }
    ::DeleteObject(bitmap);
    return rows;
  }();
  const COLORREF face = kv::auxviews::PictureColour('.');
  const int lh = static_cast<int>(pixels.size());
  for (int row = 0; row < lh; ++row) {
    const int lw = static_cast<int>(pixels[static_cast<std::size_t>(row)].size());
    for (int column = 0; column < lw; ++column) {
      const COLORREF c = pixels[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      if (c == face) continue;
      // Each pixel takes its share of the rectangle.
      const RECT cell{x + column * width / lw, y + row * height / lh, x + (column + 1) * width / lw, y + (row + 1) * height / lh};
      dc->FillSolidRect(&cell, c);
    }
  }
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
    const kv::auxviews::Picture& lock = kv::markers::LockPicture();
    const int lw = static_cast<int>(lock.front().size()), lh = static_cast<int>(lock.size());
    kv::markers::DrawLock(dc, r.left + 14 * w, r.top + (r.bottom - r.top - lh) / 2, lw, lh);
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
