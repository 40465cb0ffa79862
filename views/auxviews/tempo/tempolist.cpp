#include "views/auxviews/tempo/tempolist.h"

#include <algorithm>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/duperswapper.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wndapi.h"
#include "views/auxviews/tempo/tempoedit.h"

namespace kv::tempoview {

int SelectionEndFor(CSeq* seq, int last) {
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr || last < 0 || last >= map->GetCount()) return 0;
  if (last + 1 < map->GetCount()) return std::max(map->GetEntry(last).tick, map->GetEntry(last + 1).tick - 1);
  return std::max<int>(seq->GetEndTick(0), map->GetEntry(last).tick) + 1;
}

BOOL DeleteTempoChanges(CKorvantaDoc* doc, const int* indices, int count) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (seq == nullptr || holder == nullptr || count < 1) return FALSE;
  static const StringTableEntry kName{16895, "Tempo ändern"};
  if (!kv::FindStringResource(nullptr, kName.id)) kv::RegisterStringTable(nullptr, &kName, 1);
  std::vector<int> order(indices, indices + count);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  CTempoMap* map = nullptr;
  CUndoDupeAndSwap* edit = CUndoDupeAndSwap::CreateForTempoMap(kName.id, holder->GetSelection(), seq, &map);
  if (edit == nullptr) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString());
    return FALSE;
  }
  CSeq* working = edit->GetSnapshot()->GetWorkingSeq();
  bool removed = false;
  // From the highest down, so the lower indices still name the same changes.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it <= 0 || *it >= map->GetCount()) continue;
    map->RemoveAt(working, *it);
    removed = true;
  }
  if (!removed) {
    delete edit;
    return FALSE;
  }
  if (!edit->Commit()) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString());
    return FALSE;
  }
  return TRUE;
}

}  // namespace kv::tempoview

BEGIN_MESSAGE_MAP(CTempoListBox, CListBox)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CTempoListBox::MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = static_cast<UINT>(std::max(1, g_nLineHeight)); }

void CTempoListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  dc->SetBkColor(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  CRect r(item->rcItem);
  dc->ExtTextOut(r.left, r.top, ETO_OPAQUE, &r, "", 0, nullptr);
  CFont* old = dc->SelectObject(&g_fontNormal);
  CString text;
  GetText(static_cast<int>(item->itemID), text);
  const int tab = 32;
  dc->TabbedTextOut(r.left + 2, r.top, text, text.GetLength(), 1, &tab, r.left);
  dc->SelectObject(old);
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
}

void CTempoListBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const UINT id = key == VK_RETURN ? 33167u : key == VK_INSERT ? 33165u : key == VK_DELETE ? 33166u : 0u;
  if (id != 0 && m_pView != nullptr) {
    m_pView->OnListKey(id);
    return;
  }
  CListBox::OnKeyDown(key, repeat, flags);
}

IMPLEMENT_DYNCREATE(CTempoListView, CView)
BEGIN_MESSAGE_MAP(CTempoListView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_CONTROL(LBN_SELCHANGE, CTempoListView::kListId, OnSelChange)
ON_CONTROL(LBN_DBLCLK, CTempoListView::kListId, OnDoubleClick)
ON_COMMAND(33165, OnInsert)
ON_COMMAND(33166, OnDelete)
ON_COMMAND(33167, OnProperties)
ON_UPDATE_COMMAND_UI(33165, OnUpdateInsert)
ON_UPDATE_COMMAND_UI(33166, OnUpdateDelete)
ON_UPDATE_COMMAND_UI(33167, OnUpdateProperties)
END_MESSAGE_MAP()

CKorvantaDoc* CTempoListView::GetKorvantaDoc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CTempoListView::GetSeq() const {
  auto* doc = dynamic_cast<CBaseDocument*>(GetDocument());
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

int CTempoListView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  m_list.m_pView = this;
  if (!m_list.CreateEx(WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                           LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL | LBS_USETABSTOPS,
                       CRect(0, 0, 0, 0), this, kListId)) {
    return -1;
  }
  m_list.SetFont(&g_fontNormal);
  const int stop = std::max(1, g_nAvgCharWidth) * 56 / 4;
  m_list.SetTabStops(1, &stop);
  FillList();
  return 0;
}

void CTempoListView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_list.GetSafeHwnd() == nullptr) return;
  m_list.MoveWindow(0, 0, cx, cy);
}

void CTempoListView::OnSetFocus(CWnd*) {
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

CString CTempoListView::LineText(CSeq* seq, int index) {
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return CString();
  const TempoEntry& e = map->GetEntry(index);
  CString tick;
  CPropTime(e.tick, 0, 0x7fffffff).Format(tick, seq);
  CString tempo;
  CPropIntFix100(e.tempo).Format(tempo, seq);
  return tick + "\t" + tempo;
}

void CTempoListView::FillList() {
  if (m_list.GetSafeHwnd() == nullptr) return;
  CSeq* seq = GetSeq();
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  if (map != nullptr) {
    int from = -1;
    int thru = -1;
    CDocSelection* holder = GetKorvantaDoc() != nullptr ? GetKorvantaDoc()->GetDocSelection() : nullptr;
    if (CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr) {
      CXTime a(seq->GetTimeServer());
      CXTime b(seq->GetTimeServer());
      selection->GetStartTime(a);
      selection->GetEndTime(b);
      from = UTicksToTicks(a.GetUTicks());
      thru = UTicksToTicks(b.GetUTicks());
    }
    for (int i = 0; i < map->GetCount(); ++i) {
      m_list.InsertString(i, LineText(seq, i));
      const int tick = map->GetEntry(i).tick;
      if (from < thru && from <= tick && tick < thru) m_list.SetSel(i, TRUE);
    }
    if (map->GetCount() > 0) m_list.SetCaretIndex(map->FindIndexAtTick(seq->GetNow()), TRUE);
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void CTempoListView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  if (hint == 2 || hint == 12) {
    FillList();
    return;
  }
  if (hint != 13 || m_list.GetSafeHwnd() == nullptr) return;
  const auto* payload = dynamic_cast<CHintObject*>(object);
  const LONG* ticks = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
  CSeq* seq = GetSeq();
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (ticks == nullptr || map == nullptr || map->GetCount() < 1) return;
  const int at = map->FindIndexAtTick(static_cast<TIME>(*ticks));
  if (m_list.GetCaretIndex() != at) m_list.SetCaretIndex(at, TRUE);
}

void CTempoListView::OnSelChange() {
  CSeq* seq = GetSeq();
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  CDocSelection* holder = GetKorvantaDoc() != nullptr ? GetKorvantaDoc()->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  const int caret = m_list.GetCaretIndex();
  if (map == nullptr || caret < 0 || caret >= map->GetCount()) return;
  const int caretTick = map->GetEntry(caret).tick;
  if (!kv::transport::Control().IsPlaying()) seq->SetNow(caretTick);
  if (selection == nullptr) return;
  std::vector<int> items(static_cast<size_t>(std::max(0, m_list.GetSelCount())));
  const int n = items.empty() ? 0 : m_list.GetSelItems(static_cast<int>(items.size()), items.data());
  int from = caretTick;
  int thru = caretTick;
  if (n > 0) {
    from = map->GetEntry(items.front()).tick;
    thru = std::max(from, kv::tempoview::SelectionEndFor(seq, items[static_cast<size_t>(n) - 1]));
  }
  const CXTime a(seq->GetTimeServer(), static_cast<TIME>(from));
  const CXTime b(seq->GetTimeServer(), static_cast<TIME>(thru));
  selection->SetTimeRange(&a, &b, FALSE);
  holder->NotifyChanged(this);
}

void CTempoListView::OnDoubleClick() {
  if (IsCommandEnabled(33167)) OnProperties();
}

bool CTempoListView::IsShown() const {
  if (m_hWnd == nullptr) return false;
  CRect client;
  GetClientRect(&client);
  return client.Height() >= 1;
}

bool CTempoListView::IsCommandEnabled(UINT id) {
  if (!IsShown() || m_list.GetSafeHwnd() == nullptr) return false;
  const int selected = m_list.GetSelCount();
  switch (id) {
    case 33165: return true;
    case 33166: return selected >= 1 && m_list.GetSel(0) == 0;
    case 33167: return selected == 1;
    default: return false;
  }
}

void CTempoListView::OnListKey(UINT id) {
  CFrameWnd* frame = GetParentFrame();
  if (IsCommandEnabled(id) && frame != nullptr) {
    frame->PostMessage(WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(m_list.GetSafeHwnd()));
  } else {
    ::MessageBeep(0);
  }
}

void CTempoListView::OnUpdateInsert(CCmdUI* ui) { ui->Enable(IsCommandEnabled(33165)); }
void CTempoListView::OnUpdateDelete(CCmdUI* ui) { ui->Enable(IsCommandEnabled(33166)); }
void CTempoListView::OnUpdateProperties(CCmdUI* ui) { ui->Enable(IsCommandEnabled(33167)); }

void CTempoListView::OnInsert() {
  InsertOrChangeTempo(GetKorvantaDoc(), CTempoDlg::kInsertNew);
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CTempoListView::OnProperties() {
  InsertOrChangeTempo(GetKorvantaDoc(), CTempoDlg::kChangeCurrent);
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CTempoListView::OnDelete() {
  if (!IsCommandEnabled(33166)) return;
  std::vector<int> items(static_cast<size_t>(m_list.GetSelCount()));
  const int n = m_list.GetSelItems(static_cast<int>(items.size()), items.data());
  if (kv::tempoview::DeleteTempoChanges(GetKorvantaDoc(), items.data(), n)) FillList();
}
