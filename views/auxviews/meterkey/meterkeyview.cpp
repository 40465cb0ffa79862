#include "views/auxviews/meterkey/meterkeyview.h"

#include <algorithm>

#include "app/bars/barglyphs.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "core/transport_services.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/meterkey/meterkeydlg.h"
#include "views/auxviews/pictures.h"

namespace {

using V = CMeterKeyView;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kHintNowMoved = 13;

// A meter of 3 over 4.
const kv::auxviews::Picture kMeterPicture = {
    ".kkk............", "....k...........", "..kk............", "....k...........", ".kkk............",
    "................", "kkkkkk..........", "................", "...k............", "..kk............",
    ".k.k............", "kkkkk...........", "...k............", "................", "................",
};

void RegisterMeterKeyResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<UINT> buttons = {V::kInsert, V::kDelete, V::kChange};
  kv::bars::RegisterToolBar(kMeterKeyToolBar, buttons, {});
  using kv::auxviews::Overlay;
  const std::vector<std::uint8_t> strip = kv::auxviews::PackStrip(
      {Overlay(kMeterPicture, kv::auxviews::InsertMark(), 9, 8), Overlay(kMeterPicture, kv::auxviews::DeleteMark(), 9, 8),
       Overlay(kMeterPicture, kv::auxviews::ChangeMark(), 9, 8)});
  kv::ui::RegisterBitmapResource(nullptr, kMeterKeyToolBar, strip);
  kv::ui::RegisterBitmapResource(nullptr, kMeterKeyBitmap, strip);
  std::vector<ACCEL> keys;
  for (const auto& [key, command] : {std::pair<WORD, UINT>{'A', V::kInsert}, {'C', V::kChange}, {'D', V::kDelete}}) {
    keys.push_back(ACCEL{FVIRTKEY, key, static_cast<WORD>(command)});
    keys.push_back(ACCEL{FVIRTKEY | FSHIFT, key, static_cast<WORD>(command)});
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kMeterKeyAccelerators, std::move(keys));
}

bool Playing() { return kv::midi::TransportServices().IsRunning(); }

void WarnNoMemory() { kv::doc::ShowWarning(kv::doc::Text(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar.")); }

LONG HintValue(CObject* object) {
  if (auto* hint = dynamic_cast<CHintObject*>(object)) {
    if (const LONG* value = std::get_if<LONG>(&hint->GetPayload())) return *value;
  }
  return -1;
}

}  // namespace

// ---- the list ----

void CMeterKeyListBox::MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = static_cast<UINT>(g_nLineHeight); }

void CMeterKeyListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->CtlID != kId || item->CtlType != ODT_LISTBOX || item->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  RECT r = item->rcItem;
  dc->FillSolidRect(&r, back);
  dc->SetBkColor(back);
  dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  CFont* oldFont = dc->SelectObject(&g_fontNormal);
  CString text;
  GetText(static_cast<int>(item->itemID), text);
  const INT tabs[] = {32};
  dc->TabbedTextOut(r.left, r.top, text.GetString(), text.GetLength(), 1, tabs, r.left);
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
  dc->SelectObject(oldFont);
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CMeterKeyView, CAuxListView)
BEGIN_MESSAGE_MAP(CMeterKeyView, CAuxListView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_COMMAND(33160, OnInsert)
ON_COMMAND(33159, OnChange)
ON_COMMAND(33158, OnDeleteChanges)
ON_UPDATE_COMMAND_UI(33160, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33159, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(33158, OnUpdateCommand)
END_MESSAGE_MAP()

CSeq* CMeterKeyView::Seq() const { return m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr; }

CMeterMap* CMeterKeyView::Meters() const { return Seq() != nullptr ? Seq()->GetMeterMap() : nullptr; }

int CMeterKeyView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RegisterMeterKeyResources();
  m_list.m_nEnter = kChange, m_list.m_nInsert = kInsert, m_list.m_nDelete = kDelete;
  if (!CreateParts(RUNTIME_CLASS(CMeterKeyViewMDIFrame), kMeterKeyToolBar, kMeterKeyBitmap, kMeterKeyAccelerators,
                   LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT |
                       LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL)) {
    return -1;
  }
  FillList();
  if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
  return 0;
}

void CMeterKeyView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (m_pDoc == nullptr) m_pDoc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  FillList();
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr && !frame->IsZoomed()) {
    frame->SetWindowPos(nullptr, 0, 0, 40 * g_nAvgCharWidth, 27 * g_nLineHeight, SWP_NOMOVE | SWP_NOZORDER);
  }
}

void CMeterKeyView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) {
  CAuxListView::OnActivateView(activate, activateView, deactiveView);
  CDocument* doc = GetDocument();
  CFrameWnd* own = GetParentFrame();
  if (!activate || activateView != this || doc == nullptr || own == nullptr) return;
  constexpr UINT kRaise = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  std::vector<HWND> frames;
  for (CView* view : doc->GetViews()) {
    CFrameWnd* frame = view != nullptr ? view->GetParentFrame() : nullptr;
    if (frame != nullptr && frame != own && ::IsWindow(frame->m_hWnd) &&
        std::find(frames.begin(), frames.end(), frame->m_hWnd) == frames.end()) {
      frames.push_back(frame->m_hWnd);
    }
  }
  for (HWND frame : frames) ::SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, kRaise);
  ::SetWindowPos(own->m_hWnd, HWND_TOP, 0, 0, 0, 0, kRaise);
}

void CMeterKeyView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_list.GetSafeHwnd() == nullptr) return;
  const int w = g_nAvgCharWidth, h = g_nLineHeight;
  m_list.MoveWindow(w / 2, h / 2, std::max(cx - w, 0), std::max(cy - h, 0));
}

void CMeterKeyView::OnListDoubleClick() {
  if (IsEnabled(kChange)) OnChange();
}

void CMeterKeyView::FillList() {
  CMeterMap* meters = Meters();
  if (m_list.GetSafeHwnd() == nullptr || meters == nullptr) return;
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  TIME from = 0, thru = 0;
  CTrkEvtSelection* selection = m_pDoc->GetDocSelection() != nullptr ? m_pDoc->GetDocSelection()->GetSelection() : nullptr;
  if (selection != nullptr) {
    CXTime start(Seq()->GetTimeServer()), end(Seq()->GetTimeServer());
    from = selection->GetStartTime(start).GetTIME();
    thru = selection->GetEndTime(end).GetTIME();
  }
  for (int i = 0; i < meters->GetCount(); ++i) {
    const MeterKeyEntry& entry = meters->GetEntry(i);
    m_list.InsertString(i, kv::meterkey::LineText(entry).GetString());
    if (selection != nullptr && entry.tick >= from && entry.tick < thru) m_list.SetSel(i, TRUE);
  }
  if (meters->GetCount() > 0) m_list.SetCaretIndex(meters->FindIndexAtTick(Seq()->GetNow()), TRUE);
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

bool CMeterKeyView::IsEnabled(UINT id) {
  switch (id) {
    case kInsert:
      return true;
    case kChange:
      return m_list.GetSafeHwnd() != nullptr && m_list.GetSelCount() == 1;
    case kDelete: {
      const std::vector<int> lines = SelectedLines();
      return !lines.empty() && lines.front() != 0;
    }
    default:
      return false;
  }
}

void CMeterKeyView::OnUpdateCommand(CCmdUI* ui) { ui->Enable(IsEnabled(ui->m_nID) ? TRUE : FALSE); }

void CMeterKeyView::OnSelectionChanged() {
  CMeterMap* meters = Meters();
  CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr;
  if (meters == nullptr || meters->GetCount() < 1) return;
  const int caret = std::clamp(m_list.GetCaretIndex(), 0, meters->GetCount() - 1);
  const TIME t = meters->GetEntry(caret).tick;
  if (!Playing()) Seq()->SetNow(t);
  TIME from = t, thru = t;
  const std::vector<int> lines = SelectedLines();
  if (!lines.empty()) {
    from = meters->GetEntry(lines.front()).tick;
    const int last = lines.back();
    if (last + 1 < meters->GetCount()) {
      thru = meters->GetEntry(last + 1).tick - 1;
    } else {
      thru = 1 + std::max(Seq()->GetLastTick(), meters->GetEntry(last).tick);
    }
    if (thru <= from) thru = from;
  }
  if (holder == nullptr || holder->GetSelection() == nullptr) return;
  CXTime start(Seq()->GetTimeServer(), from), end(Seq()->GetTimeServer(), thru);
  holder->GetSelection()->SetTimeRange(&start, &end, FALSE);
  holder->NotifyChanged(this);
}

void CMeterKeyView::OnInsert() {
  CMeterMap* meters = Meters();
  if (meters == nullptr || meters->GetCount() < 1) return;
  const TIME now = Seq()->GetNow();
  MeterKeyEntry entry = meters->GetEntry(meters->FindIndexAtTick(now));
  entry.measure = meters->TicksToMeasure(now);
  bool meterChanged = false, keyChanged = false;
  CMeterKeyDlg dialog(entry, TRUE, &meterChanged, &keyChanged, this);
  if (dialog.DoModal() != IDOK) return;
  if (!kv::meterkey::EditMeterMap(m_pDoc, [&](CMeterMap& map) { return map.AddMeter(entry) != 0; })) {
    WarnNoMemory();
    return;
  }
  // The now time goes to the change just inserted, not to the one that was in effect before.
  CMeterMap* changed = Meters();
  Seq()->SetNow(changed->GetEntry(changed->FindIndexAtMeasure(entry.measure)).tick);
  if (meterChanged || keyChanged) FillList();
}

void CMeterKeyView::OnChange() {
  CMeterMap* meters = Meters();
  const std::vector<int> lines = SelectedLines();
  if (meters == nullptr || lines.size() != 1 || lines.front() >= meters->GetCount()) return;
  const int index = lines.front();
  MeterKeyEntry entry = meters->GetEntry(index);
  bool meterChanged = false, keyChanged = false;
  CMeterKeyDlg dialog(entry, FALSE, &meterChanged, &keyChanged, this);
  if (dialog.DoModal() != IDOK) return;
  if (!kv::meterkey::EditMeterMap(m_pDoc, [&](CMeterMap& map) {
        return index < map.GetCount() && map.SetEntry(index, entry, 1) != 0;
      })) {
    WarnNoMemory();
    return;
  }
  if (meterChanged || keyChanged) FillList();
}

void CMeterKeyView::OnDeleteChanges() {
  const std::vector<int> lines = SelectedLines();
  if (lines.empty() || lines.front() == 0) return;
  if (!kv::meterkey::EditMeterMap(m_pDoc, [&](CMeterMap& map) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
          if (*it > 0 && *it < map.GetCount() && map.RemoveAt(*it) == 0) return false;
        }
        return true;
      })) {
    WarnNoMemory();
    return;
  }
  FillList();
}

void CMeterKeyView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  if (m_list.GetSafeHwnd() == nullptr) return;
  switch (hint) {
    case 3:
    case 4:
    case 12:
      FillList();
      return;
    case kHintNowMoved: {
      CMeterMap* meters = Meters();
      if (meters == nullptr || meters->GetCount() < 1) return;
      const int index = meters->FindIndexAtTick(static_cast<TIME>(HintValue(object)));
      if (m_list.GetCaretIndex() != index) m_list.SetCaretIndex(index, TRUE);
      return;
    }
    default:
      return;
  }
}

// ---- frame and factory ----

IMPLEMENT_DYNCREATE(CMeterKeyViewMDIFrame, CPlacementViewFrame)

CBaseAppViewFactory* CMeterKeyViewMDIFrame::GetFactory() { return &GetMeterKeyViewFactory(); }

CMeterKeyView* CMeterKeyViewMDIFrame::GetMeterKeyView() {
  return m_hWnd != nullptr ? dynamic_cast<CMeterKeyView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

void CMeterKeyViewMDIFrame::GetTitle(CString& title) {
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title.Format("%s - %s", doc != nullptr ? doc->GetTitle().GetString() : "",
               kv::doc::Text(17229, "Takt/Tonart").GetString());
}

CMeterKeyViewFactory::CMeterKeyViewFactory()
    : CFixedViewFactory({CLSID_MeterKeyView, GUID_ViewCategoryA, 414, 18181, kMeterKeyAccelerators, TRUE,
                         RUNTIME_CLASS(CMeterKeyViewMDIFrame), RUNTIME_CLASS(CMeterKeyView)}) {}

CMeterKeyViewFactory& GetMeterKeyViewFactory() {
  static CMeterKeyViewFactory factory;
  return factory;
}
