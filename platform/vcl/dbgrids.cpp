#include "platform/vcl/dbgrids.h"

#include <algorithm>

namespace vcl {

namespace {
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 0, 128);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}
}  // namespace

TDBGrid::TDBGrid(TComponent* owner) : TWinControl(owner), fLink([this] { Scrolled(); }) {
  fWidth = 320;
  fHeight = 120;
}

TDBGrid::~TDBGrid() = default;

TColumn& TDBGrid::AddColumn(std::string fieldName, std::string caption, int width) {
  Columns.push_back(TColumn{std::move(fieldName), TColumnTitle{std::move(caption)}, width});
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
  return Columns.back();
}

TField* TDBGrid::ColumnField(int column) const {
  if (!fLink.DataSet() || column < 0 || column >= static_cast<int>(Columns.size())) return nullptr;
  return fLink.DataSet()->FindField(Columns[static_cast<size_t>(column)].FieldName);
}

bool TDBGrid::IsSelected(TDataSet::TBookmark bookmark) const {
  return std::find(SelectedRows.begin(), SelectedRows.end(), bookmark) != SelectedRows.end();
}

int TDBGrid::VisibleRows() const {
  RECT r{0, 0, fWidth, fHeight};
  if (fHandle) GetClientRect(fHandle, &r);
  int top = (Options & dgTitles) ? TitleHeight : 0;
  return std::max(1, (r.bottom - top) / std::max(1, DefaultRowHeight));
}

void TDBGrid::Scrolled() {
  // Keep the current record in view.
  if (TDataSet* ds = fLink.DataSet(); ds && ds->Active()) {
    int rec = ds->RecNo();
    int rows = VisibleRows();
    if (rec < fTop) fTop = std::max(1, rec);
    if (rec >= fTop + rows) fTop = rec - rows + 1;
    fTop = std::clamp(fTop, 1, std::max(1, ds->RecordCount() - rows + 1));
  } else {
    fTop = 1;
  }
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

int TDBGrid::RecordAt(int y) const {
  int top = (Options & dgTitles) ? TitleHeight : 0;
  if (y < top) return 0;
  int rec = fTop + (y - top) / std::max(1, DefaultRowHeight);
  TDataSet* ds = fLink.DataSet();
  if (!ds || !ds->Active() || rec > ds->RecordCount()) return 0;
  return rec;
}

int TDBGrid::ColumnAt(int x) const {
  int left = 0;
  for (size_t c = 0; c < Columns.size(); ++c) {
    if (!Columns[c].Visible) continue;
    if (x >= left && x < left + Columns[c].Width) return static_cast<int>(c);
    left += Columns[c].Width;
  }
  return -1;
}

RECT TDBGrid::CellRect(int recNo, int column) const {
  int left = 0;
  for (int c = 0; c < column; ++c)
    if (Columns[static_cast<size_t>(c)].Visible) left += Columns[static_cast<size_t>(c)].Width;
  int titles = (Options & dgTitles) ? TitleHeight : 0;
  int top = recNo == 0 ? 0 : titles + (recNo - fTop) * DefaultRowHeight;
  int height = recNo == 0 ? titles : DefaultRowHeight;
  return RECT{left, top, left + Columns.at(static_cast<size_t>(column)).Width, top + height};
}

void TDBGrid::PaintTitle(HDC dc, const RECT& rect, int column) {
  RECT r = rect;
  Fill(dc, r, GetSysColor(COLOR_3DFACE));
  DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
  InflateRect(&r, -3, 0);
  SetTextColor(dc, kText);
  DrawTextA(dc, Columns[static_cast<size_t>(column)].Title.Caption.c_str(), -1, &r,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void TDBGrid::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(fHandle, &ps);
  RECT client{};
  GetClientRect(fHandle, &client);
  Fill(dc, client, kWindow);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  if (Options & dgTitles)
    for (size_t c = 0; c < Columns.size(); ++c)
      if (Columns[c].Visible) PaintTitle(dc, CellRect(0, static_cast<int>(c)), static_cast<int>(c));
  TDataSet* ds = fLink.DataSet();
  if (ds && ds->Active()) {
    int current = ds->RecNo();
    int last = std::min(ds->RecordCount(), fTop + VisibleRows());
    for (int rec = fTop; rec <= last; ++rec) {
      ds->ReadRecord(rec, [&] {
        bool selected = (Options & dgMultiSelect) && IsSelected(ds->GetBookmark());
        for (size_t c = 0; c < Columns.size(); ++c) {
          if (!Columns[c].Visible) continue;
          TField* field = ds->FindField(Columns[c].FieldName);
          unsigned state = 0;
          if (rec == current && ((Options & dgRowSelect) || c == 0)) state |= gdSelected | gdFocused;
          if (selected) state |= gdSelected;
          TCellProps props{kWindow, kText};
          if (state & gdSelected) props = TCellProps{kHighlight, kHighlightText};
          if (OnGetCellProps) OnGetCellProps(this, field, props, state);
          RECT r = CellRect(rec, static_cast<int>(c));
          Fill(dc, r, props.Background);
          SetTextColor(dc, props.FontColor);
          RECT text = r;
          InflateRect(&text, -2, 0);
          std::string value = field ? field->AsString() : std::string();
          DrawTextA(dc, value.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
          if (OnDrawDataCell) OnDrawDataCell(this, dc, r, field, state);
        }
      });
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(fHandle, &ps);
}

void TDBGrid::TitleClicked(int column) {
  if (OnTitleClick) OnTitleClick(&Columns[static_cast<size_t>(column)]);
}

void TDBGrid::Clicked(int x, int y, WPARAM keys) {
  if (fHandle && GetFocus() != fHandle) ::SetFocus(fHandle);
  int column = ColumnAt(x);
  if ((Options & dgTitles) && y < TitleHeight) {
    if (column >= 0) TitleClicked(column);
    return;
  }
  int rec = RecordAt(y);
  TDataSet* ds = fLink.DataSet();
  if (!rec || !ds) return;
  ds->CheckBrowseMode();
  ds->SetRecNo(rec);
  if (!(Options & dgMultiSelect)) return;
  TDataSet::TBookmark mark = ds->GetBookmark();
  if (keys & MK_CONTROL) {
    auto it = std::find(SelectedRows.begin(), SelectedRows.end(), mark);
    if (it == SelectedRows.end()) SelectedRows.push_back(mark);
    else SelectedRows.erase(it);
    fAnchor = rec;
  } else if ((keys & MK_SHIFT) && fAnchor) {
    SelectedRows.clear();
    for (int r = std::min(fAnchor, rec); r <= std::max(fAnchor, rec); ++r)
      ds->ReadRecord(r, [&] { SelectedRows.push_back(ds->GetBookmark()); });
  } else {
    SelectedRows.assign(1, mark);
    fAnchor = rec;
  }
  InvalidateRect(fHandle, nullptr, TRUE);
}

void TDBGrid::Move(int delta) {
  TDataSet* ds = fLink.DataSet();
  if (!ds || !ds->Active()) return;
  ds->CheckBrowseMode();
  ds->MoveBy(delta);
}

LRESULT TDBGrid::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      Clicked(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)), wParam);
      break;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP: Move(-1); return 0;
        case VK_DOWN: Move(1); return 0;
        case VK_PRIOR: Move(-VisibleRows()); return 0;
        case VK_NEXT: Move(VisibleRows()); return 0;
        default: break;
      }
      break;
    case WM_SIZE: Scrolled(); break;
    default: break;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

void TRxDBGrid::TitleClicked(int column) {
  if (TitleButtons && OnTitleBtnClick) OnTitleBtnClick(this, column, ColumnField(column));
  TDBGrid::TitleClicked(column);
}

void TRxDBGrid::PaintTitle(HDC dc, const RECT& rect, int column) {
  TDBGrid::PaintTitle(dc, rect, column);
  if (!TitleButtons || !GetBtnParams) return;
  COLORREF background = GetSysColor(COLOR_3DFACE);
  TSortMarker marker = TSortMarker::smNone;
  GetBtnParams(this, ColumnField(column), background, marker, false);
  if (background != GetSysColor(COLOR_3DFACE)) {
    RECT inner = rect;
    InflateRect(&inner, -2, -2);
    Fill(dc, inner, background);
    RECT text = inner;
    InflateRect(&text, -1, 0);
    SetTextColor(dc, kText);
    DrawTextA(dc, Columns[static_cast<size_t>(column)].Title.Caption.c_str(), -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  if (marker == TSortMarker::smNone) return;
  // A small triangle at the right: pointing down for descending, up for ascending.
  int cx = rect.right - 9, cy = (rect.top + rect.bottom) / 2;
  POINT pts[3];
  if (marker == TSortMarker::smDown) {
    pts[0] = {cx - 4, cy - 2};
    pts[1] = {cx + 4, cy - 2};
    pts[2] = {cx, cy + 2};
  } else {
    pts[0] = {cx - 4, cy + 2};
    pts[1] = {cx + 4, cy + 2};
    pts[2] = {cx, cy - 2};
  }
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Polygon(dc, pts, 3);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

}  // namespace vcl
