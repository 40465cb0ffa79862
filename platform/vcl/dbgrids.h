// The database grid: a title row and one row per record of its data source's dataset, the
// current record marked. Columns name their fields; their titles are texts the translator
// changes in place (shown with the next paint). The extended grid adds title buttons with sort
// markers and per-cell colours.
//
// With dgEditing (and neither ReadOnly nor dgRowSelect) the current cell is edited in place: F2,
// a typed character or a click on the current cell opens an editor over it; Enter, moving to
// another row or leaving the editor posts its text to the field, Escape gives the change up.
// With dgColumnResize the separators in the title row are dragged to resize columns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/db.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

struct TColumnTitle {
  std::string Caption;
};

struct TColumn {
  std::string FieldName;
  TColumnTitle Title;
  int Width = 64;
  bool Visible = true;
};

enum : unsigned { dgTitles = 1, dgEditing = 2, dgRowSelect = 4, dgMultiSelect = 8, dgAlwaysShowSelection = 16, dgColumnResize = 32 };
enum : unsigned { gdSelected = 1, gdFocused = 2 };

// Colours of a cell as the grid is about to draw it.
struct TCellProps {
  COLORREF Background;
  COLORREF FontColor;
  bool Bold = false;
};

enum class TSortMarker { smNone, smDown, smUp };

class TDBGrid;

// The editor the grid places over its current cell; Enter, Escape and the up and down arrows
// are the grid's.
class TInplaceEdit : public TEdit {
 public:
  TInplaceEdit(TDBGrid* grid);
  bool WantsKey(WORD key) const override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  TDBGrid* fGrid;
};

class TDBGrid : public TWinControl {
 public:
  explicit TDBGrid(TComponent* owner);
  ~TDBGrid() override;
  std::vector<TColumn> Columns;
  TColumn& AddColumn(std::string fieldName, std::string caption, int width = 64);

  TDataSource* DataSource() const { return fLink.DataSource(); }
  void SetDataSource(TDataSource* source) { fLink.SetDataSource(source); }
  unsigned Options = dgTitles | dgEditing | dgColumnResize;
  int DefaultRowHeight = 18;
  int TitleHeight = 20;
  bool ReadOnly = false;

  // Records chosen with Ctrl and Shift clicks (dgMultiSelect); the current one counts with a
  // plain click.
  std::vector<TDataSet::TBookmark> SelectedRows;
  bool IsSelected(TDataSet::TBookmark bookmark) const;
  // The first record shown.
  int TopRow() const { return fTop; }
  // The record (1-based) and column under a client point; 0 / -1 when none (the title row gives
  // record 0).
  int RecordAt(int y) const;
  int ColumnAt(int x) const;
  RECT CellRect(int recNo, int column) const;
  TField* ColumnField(int column) const;

  // The column of the current cell (its row is the dataset's current record).
  int SelectedIndex() const { return fCol; }
  void SetSelectedIndex(int column);
  // The in-place editor: open over the current cell, its text, and closing it with (Post) or
  // without (Cancel) writing its text to the field. Post returns false when the record refused
  // the text (the editor stays open; the dataset's change is given up).
  bool EditorMode() const;
  void ShowEditor();
  TInplaceEdit* InplaceEditor() const { return fEditor.get(); }
  bool PostEditor();
  void CancelEditor();
  // The column whose right-hand separator in the title row lies under x, -1 when none.
  int SeparatorAt(int x, int y) const;
  TNotifyEvent OnColumnResized;

  std::function<void(TColumn* column)> OnTitleClick;
  std::function<void(TObject* sender, TField* field, TCellProps& props, unsigned state)> OnGetCellProps;
  std::function<void(TObject* sender, HDC dc, const RECT& rect, TField* field, unsigned state)> OnDrawDataCell;

  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  friend class TInplaceEdit;
  bool CanEdit() const;
  void PlaceEditor();
  // The editor's key: true when the grid used it.
  bool EditorKey(WORD key);
  virtual void TitleClicked(int column);
  virtual void PaintTitle(HDC dc, const RECT& rect, int column);
  void Paint();
  void Clicked(int x, int y, WPARAM keys);
  void Scrolled();
  void Move(int delta);
  int VisibleRows() const;
  TDataLink fLink;
  int fTop = 1;
  int fAnchor = 0;  // the record a Shift click extends from
  int fCol = 0;
  std::unique_ptr<TInplaceEdit> fEditor;
  bool fPosting = false;
  int fSizing = -1;  // the column being resized by a drag
  int fSizeFrom = 0, fSizeWidth = 0;
};

// The extended grid: titles act as buttons (OnTitleBtnClick) and show sort markers.
class TRxDBGrid : public TDBGrid {
 public:
  using TDBGrid::TDBGrid;
  bool TitleButtons = false;
  std::function<void(TObject* sender, int column, TField* field)> OnTitleBtnClick;
  // Asked for each title: its colour, sort marker and whether it shows pressed.
  std::function<void(TObject* sender, TField* field, COLORREF& background, TSortMarker& marker, bool isDown)> GetBtnParams;

 protected:
  void TitleClicked(int column) override;
  void PaintTitle(HDC dc, const RECT& rect, int column) override;
};

}  // namespace vcl
