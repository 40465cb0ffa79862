// The list view and the status bar.
//
// The list view keeps its columns and items here (the translator and the dialogs change their
// texts in place, and the forms a column's width after adding it); the window shows them, taking
// changed texts, widths and checks when it paints or on Refresh. Report style shows columns; icon style the large images with their captions below.
// With Checkboxes each item has a check box the user turns over (click or space); the item's
// Checked follows and OnChange tells of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

struct TListColumn {
  std::string Caption;
  int Width = 50;
};

class TListView;

struct TListItem {
  std::string Caption;
  TStringList SubItems;
  int ImageIndex = -1;
  void* Data = nullptr;
  bool Checked = false;
  int Index = -1;  // position in the list
};

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum class TItemChange { ctText, ctImage, ctState };

class TImageList;

using TLVSelectItemEvent = std::function<void(TObject* sender, TListItem* item, bool selected)>;
using TLVColumnClickEvent = std::function<void(TObject* sender, TListColumn* column)>;
using TLVChangeEvent = std::function<void(TObject* sender, TListItem* item, TItemChange change)>;

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* owner) : TWinControl(owner) {
    fWidth = 250;
    fHeight = 150;
  }
  std::vector<TListColumn> Columns;
  std::vector<std::unique_ptr<TListItem>> Items;

  TListColumn& AddColumn(std::string caption);
  TListItem& AddItem(std::string caption);
  void DeleteItem(int index);
  void Clear();
  // Shows the texts changed in Columns and Items since.
  void Refresh();

  // The style and whole-row selection also reach a list already shown.
  TWindowSetting<TListView, TViewStyle> ViewStyle{*this, &TListView::ApplyViewStyle, TViewStyle::vsIcon};
  void SetViewStyle(TViewStyle style) { ViewStyle = style; }
  bool Checkboxes = false;
  void SetCheckboxes(bool on);
  // Images of items in icon style and in the other styles (ImageIndex picks one); not owned.
  TImageList* LargeImages = nullptr;
  TImageList* SmallImages = nullptr;
  TWindowSetting<TListView, bool> RowSelect{*this, &TListView::ApplyExtendedStyle};
  bool MultiSelect = false;
  bool ReadOnly = true;
  bool ShowColumnHeaders = true;
  // The first selected item (null when none); selecting one clears the others.
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int ItemIndex() const;
  int SelCount() const;
  bool IsSelected(int index) const;

  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;
  TLVChangeEvent OnChange;
  LRESULT NotifyNotify(NMHDR* header) override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  const char* ClassName() const override;
  DWORD Style() const override;
  DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
  void HandleCreated() override;

 private:
  void ApplyViewStyle();
  void ApplyExtendedStyle();
  void Renumber();
  void PushItem(int index);
  void SyncTexts();
  std::vector<TListColumn> fShownColumns;
  std::vector<std::vector<std::string>> fShownItems;
  bool fPushing = false;  // checks going to the window are no user's change
};

struct TStatusPanel {
  std::string Text;
  int Width = 50;
};

// A bar at the bottom of a form: panels of text side by side, or one simple text.
class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* owner);
  std::vector<TStatusPanel> Panels;
  TStatusPanel& AddPanel(int width);
  bool SimplePanel = false;
  const std::string& SimpleText() const { return fSimpleText; }
  void SetSimpleText(const std::string& text);
  void SetPanelText(int index, const std::string& text);
  void Invalidate();
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string fSimpleText;
};

}  // namespace vcl
