// A drop-down list whose items carry check boxes, so that several can be chosen; its text field
// shows the chosen items joined with ",". Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

enum class TQuoteStyle { qsNone, qsSingle, qsDouble };

class TCheckedComboBox : public vcl::TPanel {
 public:
  explicit TCheckedComboBox(vcl::TComponent* owner);
  ~TCheckedComboBox() override;

  // Every change of the list reloads the drop-down list and clears the checks.
  vcl::TStrings& Items();
  bool Sorted() const { return fSorted; }
  void SetSorted(bool sorted);
  int Columns() const { return fColumns; }
  void SetColumns(int columns) { fColumns = columns; }
  // 4 to 10; other values are ignored.
  int DropDownLines() const { return fDropDownLines; }
  void SetDropDownLines(int lines);
  TQuoteStyle QuoteStyle = TQuoteStyle::qsNone;
  COLORREF NotFocusColor() const { return fNotFocusColor; }
  void SetNotFocusColor(COLORREF colour);
  const std::string& EmptyValue() const { return fEmptyValue; }
  void SetEmptyValue(const std::string& value);
  bool SortDisplay() const { return fSortDisplay; }
  void SetSortDisplay(bool sort);
  std::string CapSelectAll = "&Select All";
  std::string CapDeSelectAll = "&DeSelect All";
  static constexpr const char* Version = "1.7";

  // False for an index beyond the items.
  bool IsChecked(int index) const;
  // No effect beyond the items or when the state is already as asked.
  void SetChecked(int index, bool checked);
  int CheckedCount() const { return static_cast<int>(fOrder.size()); }
  // The texts of the checked items joined with "," in the order they were checked.
  const std::string& CheckedText() const { return fCheckedText; }
  // What the text field shows.
  std::string DisplayText() const;
  // The text field's background now.
  COLORREF TextColor() const;

  void SelectAll();
  void DeSelectAll();
  // The button's click: opens the list, or does nothing when this same click just closed it.
  void DropDownClick();
  bool DroppedDown() const;
  void CloseUp();

  vcl::TNotifyEvent OnChange;
  vcl::TNotifyEvent OnCloseUp;

  // The parts (for tests and for laying out the dialogs).
  vcl::TEdit* TextField() const { return fEdit; }
  vcl::TButton* Button() const { return fButton; }
  vcl::TCheckListBox* List() const { return fList; }
  vcl::TForm* Popup() const { return fPopup; }
  vcl::TPopupMenu* ListMenu() const { return fMenu; }

  void SetEnabled(bool enabled) override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void BoundsChanged() override;
  void HandleCreated() override;

 private:
  class TItems;
  friend class TItems;
  void ItemsChanged();
  // Appends (true) or removes the item's text; false when it would not fit (a message is shown).
  bool Check(int index, bool checked, bool showRoom = true);
  void ListClickCheck();
  void Rebuild();
  void UpdateDisplay();
  void Layout();
  void PopupDeactivated();
  bool HasFocus() const;

  std::unique_ptr<TItems> fItems;
  vcl::TEdit* fEdit = nullptr;
  vcl::TButton* fButton = nullptr;
  vcl::TForm* fPopup = nullptr;
  vcl::TCheckListBox* fList = nullptr;
  vcl::TPopupMenu* fMenu = nullptr;
  std::vector<int> fOrder;          // checked items in the order they were checked
  std::vector<char> fKnown;         // the list's checks as last seen
  std::string fCheckedText;
  bool fSorted = false;
  int fColumns = 0;
  int fDropDownLines = 4;
  COLORREF fNotFocusColor = RGB(255, 255, 255);
  std::string fEmptyValue = "<none>";
  bool fSortDisplay = false;
  // The pop-up lost the focus to a press on the button: the click that follows only closes it.
  bool fClosedOnButton = false;
  HBRUSH fBrush = nullptr;
  COLORREF fBrushColour = 0;
};

}  // namespace mail
