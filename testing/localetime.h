// A date and time as the user's locale writes them (the classic locale when the environment
// names an unknown one): what the data grids show for date-time fields.
#pragma once

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kvtest {

inline std::string LocaleDateTime(int year, int month, int day, int hour, int minute) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  std::ostringstream local;
  try {
    local.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
  }
  local << std::put_time(&when, "%x %X");
  return local.str();
}

}  // namespace kvtest
