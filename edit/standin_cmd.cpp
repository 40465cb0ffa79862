#include "edit/standin.h"

#include <utility>

namespace kv::edit {
namespace {
std::function<void(const std::string&)>& Notice() {
  static std::function<void(const std::string&)> notice;
  return notice;
}
}  // namespace

BOOL StandInDialog(const std::string& what) {
  if (Notice()) Notice()(what);
  return FALSE;
}

void InstallStandInNotice(std::function<void(const std::string&)> notice) { Notice() = std::move(notice); }
}  // namespace kv::edit
