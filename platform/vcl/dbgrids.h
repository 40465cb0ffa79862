// The database grid's column titles (the grid window comes with the forms).
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

struct TColumnTitle {
  std::string Caption;
};

struct TColumn {
  std::string FieldName;
  TColumnTitle Title;
};

class TDBGrid : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<TColumn> Columns;
};

}  // namespace vcl
