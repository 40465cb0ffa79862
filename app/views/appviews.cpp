#include "app/views/appviews.h"

#include <cstring>
#include <string>

#include "app/framework/basedoc.h"

CBaseAppView* CAppView::FindTrackView(CBaseDocument* document) { return ::FindTrackView(document); }

bool IsValidLayoutName(CString& name) {
  std::string text = name.GetString();
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  name = text.c_str();
  return !text.empty() && text.find_first_of("*?[]\\:/+=|\".,;<>") == std::string::npos;
}
