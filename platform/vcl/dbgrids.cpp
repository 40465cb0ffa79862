#include "platform/vcl/dbgrids.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"

namespace vcl {

namespace {
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 0, 128);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr int kGrip = 3;          // pixels either side of a title separator that take a drag
constexpr int kMinColumnWidth = 8;

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A date-time value (days since 30 Dec 1899, wall-clock time) as the user's locale writes a
// date and a time.
std::string DateTimeText(double days) {
  const double seconds = std::floor((days - 25569.0) * 86400.0 + 0.5);
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13) return {};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!gmtime_r(&t, &parts)) return {};
  std::ostringstream out;
  try {
    out.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown locale in the environment: the classic one stays.
  }
  out << std::put_time(&parts, "%x %X");
  return out.str();
}

}  // namespace

// ---- in-place editor -------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TDBGrid* grid) : TEdit(nullptr), fGrid(grid) { TabStop = false; }

bool TInplaceEdit::WantsKey(WORD key) const { return key == VK_RETURN || key == VK_ESCAPE; }

LRESULT TInplaceEdit::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (fGrid->EditorKey(static_cast<WORD>(wParam))) return 0;
      break;
    case WM_CHAR:
      if (wParam == '\r' || wParam == 27) return 0;  // no beep for the keys the grid took
      break;
    case WM_KILLFOCUS: {
      LRESULT r = TEdit::WndProc(msg, wParam, lParam);
      // Leaving the editor for another window keeps what was typed.
      HWND to = reinterpret_cast<HWND>(wParam);
      if (fGrid->EditorMode() && to != Handle() && !fGrid->fPosting) {
        TDBGrid* grid = fGrid;
        if (!grid->PostEditor()) grid->CancelEditor();
      }
      return r;
    }
    default: break;
  }
  return TEdit::WndProc(msg, wParam, lParam);
}

// ---- grid --------------------------------------------------------------------------------------

TDBGrid::TDBGrid(TComponent* owner) : TWinControl(owner), fLink([this] { Scrolled(); }) {
  fWidth = 320;
  fHeight = 120;
}

TDBGrid::~TDBGrid() {
  // The editor's window goes before the grid's.
  fEditor.reset();
}

bool TDBGrid::CanEdit() const {
  if (!(Options & dgEditing) || (Options & dgRowSelect) || ReadOnly || !fHandle) return false;
  TDataSet* ds = fLink.DataSet();
  if (!ds || !ds->Active() || ds->RecordCount() == 0) return false;
  TField* field = ColumnField(fCol);
  return field && !field->ReadOnly && (!DataSource() || DataSource()->AutoEdit || ds->State() != TDataSetState::dsBrowse);
}

bool TDBGrid::EditorMode() const { return fEditor && fEditor->Visible(); }

void TDBGrid::SetSelectedIndex(int column) {
  if (column < 0 || column >= static_cast<int>(Columns.size()) || column == fCol) return;
  if (EditorMode() && !PostEditor()) return;
  CancelEditor();
  fCol = column;
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

void TDBGrid::PlaceEditor() {
  if (!fEditor) return;
  TDataSet* ds = fLink.DataSet();
  if (!ds) return;
  RECT r = CellRect(ds->RecNo(), fCol);
  fEditor->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void TDBGrid::ShowEditor() {
  if (EditorMode() || !CanEdit()) return;
  if (!fEditor) {
    fEditor = std::make_unique<TInplaceEdit>(this);
    fEditor->Hide();
    fEditor->SetParent(this);
  }
  PlaceEditor();
  fEditor->SetText(ColumnField(fCol)->AsString());
  fEditor->Show();
  fEditor->SetFocus();
  SendMessageA(fEditor->Handle(), EM_SETSEL, 0, -1);
}

bool TDBGrid::PostEditor() {
  if (!EditorMode()) return true;
  TDataSet* ds = fLink.DataSet();
  TField* field = ColumnField(fCol);
  if (!ds || !field) {
    CancelEditor();
    return true;
  }
  std::string text = fEditor->Text();
  fPosting = true;
  bool ok = true;
  if (text != field->AsString()) {
    try {
      if (ds->State() == TDataSetState::dsBrowse) ds->Edit();
      field->SetAsString(text);
      ds->Post();
    } catch (const Exception& e) {
      // Nothing half-written stays in the record; the editor keeps the text to mend.
      if (ds->State() != TDataSetState::dsBrowse) ds->Cancel();
      ok = false;
      fPosting = false;
      MessageBeep(0);
      if (fEditor->Focused()) ShowMessage(e.what());
    }
  }
  fPosting = false;
  if (!ok) return false;
  fEditor->Hide();
  if (fHandle && GetFocus() == nullptr) ::SetFocus(fHandle);
  InvalidateRect(fHandle, nullptr, TRUE);
  return true;
}

void TDBGrid::CancelEditor() {
  if (!EditorMode()) return;
  bool focused = fEditor->Focused();
  fPosting = true;  // hiding moves the focus; nothing is to be written
  fEditor->Hide();
  fPosting = false;
  if (focused && fHandle) ::SetFocus(fHandle);
  InvalidateRect(fHandle, nullptr, TRUE);
}

bool TDBGrid::EditorKey(WORD key) {
  switch (key) {
    case VK_RETURN:
      if (PostEditor() && fHandle) ::SetFocus(fHandle);
      return true;
    case VK_ESCAPE: {
      TDataSet* ds = fLink.DataSet();
      CancelEditor();
      // A change made through the grid and not yet posted goes too.
      if (ds && ds->State() == TDataSetState::dsEdit) ds->Cancel();
      return true;
    }
    case VK_UP:
    case VK_DOWN:
      if (PostEditor()) {
        if (fHandle) ::SetFocus(fHandle);
        Move(key == VK_UP ? -1 : 1);
      }
      return true;
    default: return false;
  }
}

int TDBGrid::SeparatorAt(int x, int y) const {
  if (!(Options & dgTitles) || !(Options & dgColumnResize) || y < 0 || y >= TitleHeight) return -1;
  int right = 0;
  for (size_t c = 0; c < Columns.size(); ++c) {
    if (!Columns[c].Visible) continue;
    right += Columns[c].Width;
    if (x >= right - kGrip && x <= right + kGrip) return static_cast<int>(c);
  }
  return -1;
}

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
  // The record moved or changed under an open editor: its text belongs to no record now.
  if (EditorMode() && !fPosting) {
    TDataSet* ds = fLink.DataSet();
    if (!ds || !ds->Active() || ds->State() == TDataSetState::dsBrowse) CancelEditor();
    else PlaceEditor();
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
          if (rec == current && ((Options & dgRowSelect) || static_cast<int>(c) == fCol)) state |= gdSelected | gdFocused;
          if (selected) state |= gdSelected;
          TCellProps props{kWindow, kText};
          if (state & gdSelected) props = TCellProps{kHighlight, kHighlightText};
          if (OnGetCellProps) OnGetCellProps(this, field, props, state);
          RECT r = CellRect(rec, static_cast<int>(c));
          Fill(dc, r, props.Background);
          SetTextColor(dc, props.FontColor);
          if (field && field->DataType() == TFieldType::ftBoolean) {
            // Its check is a boolean's text: a cell whose text is hidden (its owner draws it) has none.
            if (!field->IsNull() && props.FontColor != props.Background) {
              // The grid's check box, centred in the cell.
              const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
              RECT box{cx - 6, cy - 6, cx + 7, cy + 7};
              DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (field->AsBoolean() ? DFCS_CHECKED : 0u));
            }
          } else {
            RECT text = r;
            InflateRect(&text, -2, 0);
            std::string value;
            if (field && field->DataType() == TFieldType::ftDateTime && !field->IsNull())
              value = DateTimeText(field->AsDateTime());
            else if (field)
              value = field->AsString();
            DrawTextA(dc, value.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
          }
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
  // Taking the focus from an open editor posts it; a refused text keeps the editor.
  if (fHandle && GetFocus() != fHandle) ::SetFocus(fHandle);
  if (EditorMode()) return;
  int column = ColumnAt(x);
  if ((Options & dgTitles) && y < TitleHeight) {
    if (column >= 0) TitleClicked(column);
    return;
  }
  int rec = RecordAt(y);
  TDataSet* ds = fLink.DataSet();
  if (!rec || !ds) return;
  // A plain click on the current cell opens its editor.
  bool onCurrent = rec == ds->RecNo() && column == fCol && !(keys & (MK_CONTROL | MK_SHIFT));
  if (column >= 0) fCol = column;
  ds->CheckBrowseMode();
  ds->SetRecNo(rec);
  if (onCurrent) ShowEditor();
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
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(fHandle, &p);
      if (Screen()->Cursor() == crDefault && (fSizing >= 0 || SeparatorAt(p.x, p.y) >= 0)) {
        ::SetCursor(CursorHandle(crHSplit));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      int x = static_cast<SHORT>(LOWORD(lParam)), y = static_cast<SHORT>(HIWORD(lParam));
      int column = SeparatorAt(x, y);
      if (column >= 0) {
        // A drag on a title separator resizes the column to its left.
        if (EditorMode() && !PostEditor()) return 0;
        fSizing = column;
        fSizeFrom = x;
        fSizeWidth = Columns[static_cast<size_t>(column)].Width;
        SetCapture(fHandle);
        return 0;
      }
      Clicked(x, y, wParam);
      break;
    }
    case WM_MOUSEMOVE:
      if (fSizing >= 0) {
        int x = static_cast<SHORT>(LOWORD(lParam));
        Columns[static_cast<size_t>(fSizing)].Width = std::max(kMinColumnWidth, fSizeWidth + x - fSizeFrom);
        PlaceEditor();
        InvalidateRect(fHandle, nullptr, TRUE);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (fSizing >= 0) {
        fSizing = -1;
        ReleaseCapture();
        if (OnColumnResized) OnColumnResized(this);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (fSizing >= 0 && reinterpret_cast<HWND>(lParam) != fHandle) fSizing = -1;
      break;
    case WM_CHAR:
      // Typing into the grid opens the editor with what was typed.
      if (wParam >= 32 && wParam != 127 && !EditorMode() && CanEdit()) {
        ShowEditor();
        if (EditorMode()) {
          char text[5] = {};
          auto cp = static_cast<std::uint32_t>(wParam);
          if (cp < 0x80) text[0] = static_cast<char>(cp);
          else if (cp < 0x800) text[0] = static_cast<char>(0xC0 | (cp >> 6)), text[1] = static_cast<char>(0x80 | (cp & 0x3F));
          else if (cp < 0x10000)
            text[0] = static_cast<char>(0xE0 | (cp >> 12)), text[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            text[2] = static_cast<char>(0x80 | (cp & 0x3F));
          fEditor->SetText(text);
          SendMessageA(fEditor->Handle(), EM_SETSEL, static_cast<WPARAM>(-1), -1);
        }
        return 0;
      }
      break;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP: Move(-1); return 0;
        case VK_DOWN: Move(1); return 0;
        case VK_PRIOR: Move(-VisibleRows()); return 0;
        case VK_NEXT: Move(VisibleRows()); return 0;
        case VK_F2: ShowEditor(); return 0;
        case VK_LEFT:
        case VK_RIGHT: {
          int step = wParam == VK_LEFT ? -1 : 1;
          for (int c = fCol + step; c >= 0 && c < static_cast<int>(Columns.size()); c += step)
            if (Columns[static_cast<size_t>(c)].Visible) {
              SetSelectedIndex(c);
              break;
            }
          return 0;
        }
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
