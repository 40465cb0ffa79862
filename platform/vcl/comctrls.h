// The list view's texts: column captions and items with their sub-texts. The window that shows
// them comes with the forms; the texts live here so that the translator and the dialogs share them.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

struct TListColumn {
  std::string Caption;
  int Width = 50;
};

struct TListItem {
  std::string Caption;
  TStringList SubItems;
};

class TListView : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<TListColumn> Columns;
  std::vector<std::unique_ptr<TListItem>> Items;

  TListColumn& AddColumn(std::string caption) {
    Columns.push_back(TListColumn{std::move(caption)});
    return Columns.back();
  }
  TListItem& AddItem(std::string caption) {
    Items.push_back(std::make_unique<TListItem>());
    Items.back()->Caption = std::move(caption);
    return *Items.back();
  }
};

}  // namespace vcl
