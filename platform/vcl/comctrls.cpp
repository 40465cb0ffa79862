#include "platform/vcl/comctrls.h"

#include "platform/ui/commctrl.h"
#include "platform/vcl/imglist.h"

namespace vcl {

// ---- list view -----------------------------------------------------------------------------

const char* TListView::ClassName() const { return WC_LISTVIEWA; }

DWORD TListView::Style() const {
  DWORD style = LVS_SHOWSELALWAYS | (MultiSelect ? 0u : LVS_SINGLESEL) | (ShowColumnHeaders ? 0u : LVS_NOCOLUMNHEADER);
  switch (ViewStyle) {
    case TViewStyle::vsIcon: return style | LVS_ICON;
    case TViewStyle::vsSmallIcon: return style | LVS_SMALLICON;
    case TViewStyle::vsList: return style | LVS_LIST;
    case TViewStyle::vsReport: return style | LVS_REPORT;
  }
  return style;
}

void TListView::ApplyViewStyle() {
  LONG now = GetWindowLongA(fHandle, GWL_STYLE);
  SetWindowLongA(fHandle, GWL_STYLE, static_cast<LONG>((now & ~LVS_TYPEMASK) | (Style() & LVS_TYPEMASK)));
  InvalidateRect(fHandle, nullptr, TRUE);
}

void TListView::ApplyExtendedStyle() {
  SendMessageA(fHandle, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
               (RowSelect ? LVS_EX_FULLROWSELECT : 0u) | (Checkboxes ? LVS_EX_CHECKBOXES : 0u));
  InvalidateRect(fHandle, nullptr, TRUE);
}

void TListView::SetCheckboxes(bool on) {
  Checkboxes = on;
  if (fHandle) HandleCreated();
}

TListColumn& TListView::AddColumn(std::string caption) {
  Columns.push_back(TListColumn{std::move(caption)});
  if (fHandle) HandleCreated();
  return Columns.back();
}

TListItem& TListView::AddItem(std::string caption) {
  Items.push_back(std::make_unique<TListItem>());
  Items.back()->Caption = std::move(caption);
  Items.back()->Index = static_cast<int>(Items.size()) - 1;
  if (fHandle) PushItem(static_cast<int>(Items.size()) - 1);
  return *Items.back();
}

void TListView::DeleteItem(int index) {
  if (index < 0 || index >= static_cast<int>(Items.size())) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  Items.erase(Items.begin() + index);
  Renumber();
  if (fHandle) {
    SendMessageA(fHandle, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
    fShownItems.erase(fShownItems.begin() + index);
  }
}

void TListView::Clear() {
  Items.clear();
  if (fHandle) {
    SendMessageA(fHandle, LVM_DELETEALLITEMS, 0, 0);
    fShownItems.clear();
  }
}

void TListView::Renumber() {
  for (size_t i = 0; i < Items.size(); ++i) Items[i]->Index = static_cast<int>(i);
}

void TListView::PushItem(int index) {
  TListItem& item = *Items[static_cast<size_t>(index)];
  LVITEMA lv{};
  lv.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE | (Checkboxes ? LVIF_STATE : 0u);
  lv.stateMask = LVIS_STATEIMAGEMASK;
  lv.state = INDEXTOSTATEIMAGEMASK(item.Checked ? 2 : 1);
  lv.iItem = index;
  lv.pszText = item.Caption.data();
  lv.iImage = item.ImageIndex;
  lv.lParam = reinterpret_cast<LPARAM>(&item);
  SendMessageA(fHandle, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&lv));
  std::vector<std::string> shown{item.Caption};
  for (int s = 0; s < item.SubItems.Count(); ++s) {
    std::string text = item.SubItems[s];
    LVITEMA sub{};
    sub.iSubItem = s + 1;
    sub.pszText = text.data();
    SendMessageA(fHandle, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
    shown.push_back(text);
  }
  fShownItems.insert(fShownItems.begin() + index, std::move(shown));
}

void TListView::HandleCreated() {
  SendMessageA(fHandle, LVM_DELETEALLITEMS, 0, 0);
  while (SendMessageA(fHandle, LVM_DELETECOLUMN, 0, 0)) {
  }
  ApplyExtendedStyle();
  SendMessageA(fHandle, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(LargeImages ? LargeImages->Handle() : nullptr));
  SendMessageA(fHandle, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(SmallImages ? SmallImages->Handle() : nullptr));
  fShownColumns.clear();
  fShownItems.clear();
  for (size_t c = 0; c < Columns.size(); ++c) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = Columns[c].Width;
    col.pszText = Columns[c].Caption.data();
    col.iSubItem = static_cast<int>(c);
    SendMessageA(fHandle, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
    fShownColumns.push_back(Columns[c]);
  }
  Renumber();
  fPushing = true;
  for (size_t i = 0; i < Items.size(); ++i) PushItem(static_cast<int>(i));
  fPushing = false;
}

void TListView::SyncTexts() {
  if (!fHandle) return;
  if (Columns.size() != fShownColumns.size() || Items.size() != fShownItems.size()) {
    HandleCreated();
    return;
  }
  for (size_t c = 0; c < Columns.size(); ++c) {
    TListColumn& shown = fShownColumns[c];
    if (Columns[c].Caption == shown.Caption && Columns[c].Width == shown.Width) continue;
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = Columns[c].Width;
    col.pszText = Columns[c].Caption.data();
    SendMessageA(fHandle, LVM_SETCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
    shown = Columns[c];
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    TListItem& item = *Items[i];
    if (Checkboxes && (ListView_GetCheckState(fHandle, static_cast<int>(i)) != FALSE) != item.Checked) {
      fPushing = true;
      ListView_SetCheckState(fHandle, static_cast<int>(i), item.Checked);
      fPushing = false;
    }
    auto& shown = fShownItems[i];
    size_t texts = 1 + static_cast<size_t>(item.SubItems.Count());
    shown.resize(std::max(shown.size(), texts));
    for (size_t s = 0; s < shown.size(); ++s) {
      std::string text = s == 0 ? item.Caption : s < texts ? item.SubItems[static_cast<int>(s) - 1] : std::string();
      if (text == shown[s]) continue;
      LVITEMA lv{};
      lv.iSubItem = static_cast<int>(s);
      lv.pszText = text.data();
      SendMessageA(fHandle, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&lv));
      shown[s] = text;
    }
  }
}

void TListView::Refresh() {
  SyncTexts();
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

TListItem* TListView::Selected() const {
  int i = ItemIndex();
  return i >= 0 && i < static_cast<int>(Items.size()) ? Items[static_cast<size_t>(i)].get() : nullptr;
}

int TListView::ItemIndex() const {
  if (!fHandle) return -1;
  return static_cast<int>(SendMessageA(fHandle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool TListView::IsSelected(int index) const {
  if (!fHandle) return false;
  return (SendMessageA(fHandle, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

int TListView::SelCount() const {
  return fHandle ? static_cast<int>(SendMessageA(fHandle, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

void TListView::SetSelected(TListItem* item) {
  if (!fHandle) return;
  LVITEMA off{};
  off.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(fHandle, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&off));
  if (!item) return;
  LVITEMA on{};
  on.state = on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(fHandle, LVM_SETITEMSTATE, static_cast<WPARAM>(item->Index), reinterpret_cast<LPARAM>(&on));
  SendMessageA(fHandle, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item->Index), FALSE);
}

LRESULT TListView::NotifyNotify(NMHDR* header) {
  switch (header->code) {
    case LVN_ITEMCHANGED: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
      if (!(nm->uChanged & LVIF_STATE) || nm->iItem < 0 || nm->iItem >= static_cast<int>(Items.size())) break;
      if (Checkboxes && ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK) && (nm->uNewState & LVIS_STATEIMAGEMASK)) {
        TListItem* item = Items[static_cast<size_t>(nm->iItem)].get();
        item->Checked = (nm->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
        if (!fPushing && OnChange) OnChange(this, item, TItemChange::ctState);
      }
      if (((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) == 0) break;
      if (OnSelectItem) OnSelectItem(this, Items[static_cast<size_t>(nm->iItem)].get(), (nm->uNewState & LVIS_SELECTED) != 0);
      break;
    }
    case LVN_COLUMNCLICK: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
      if (OnColumnClick && nm->iSubItem >= 0 && nm->iSubItem < static_cast<int>(Columns.size()))
        OnColumnClick(this, &Columns[static_cast<size_t>(nm->iSubItem)]);
      break;
    }
    case NM_CLICK:
      if (TControl::OnClick) TControl::OnClick(this);
      break;
    case NM_DBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    default: break;
  }
  return 0;
}

LRESULT TListView::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Texts changed in place (a new language) show with the next paint.
  if (msg == WM_PAINT) SyncTexts();
  return TWinControl::WndProc(msg, wParam, lParam);
}

// ---- status bar ----------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  Align = TAlign::alBottom;
  fHeight = 19;
  TabStop = false;
}

TStatusPanel& TStatusBar::AddPanel(int width) {
  Panels.push_back(TStatusPanel{"", width});
  Invalidate();
  return Panels.back();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  fSimpleText = text;
  Invalidate();
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
  Panels.at(static_cast<size_t>(index)).Text = text;
  Invalidate();
}

void TStatusBar::Invalidate() {
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

LRESULT TStatusBar::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return TWinControl::WndProc(msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(fHandle, &ps);
  RECT client{};
  GetClientRect(fHandle, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  auto draw = [&](RECT r, const std::string& text) {
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    InflateRect(&r, -3, -1);
    DrawTextA(dc, text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  };
  if (SimplePanel || Panels.empty()) {
    draw(client, fSimpleText);
  } else {
    int x = client.left;
    for (size_t i = 0; i < Panels.size(); ++i) {
      // The last panel takes what is left.
      int right = i + 1 == Panels.size() ? client.right : std::min<int>(client.right, x + Panels[i].Width);
      draw(RECT{x, client.top, right, client.bottom}, Panels[i].Text);
      x = right;
    }
  }
  SelectObject(dc, old);
  EndPaint(fHandle, &ps);
  return 0;
}

}  // namespace vcl
