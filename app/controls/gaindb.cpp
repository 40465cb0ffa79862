#include "app/controls/gaindb.h"

#include <cmath>

#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsDb = 26761;
constexpr UINT kIdsMinusInf = 26762;

CString Text(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

}  // namespace

void FormatGainDb(CString& out, float gain) {
  if (!(gain > 0.0f)) {
    out = Text(kIdsMinusInf, "-INF");
    return;
  }
  const double db = 20.0 * std::log10(static_cast<double>(gain));
  const CString unit = Text(kIdsDb, "dB");
  if (db > -0.01 && db < 0.01) {
    out.Format("%d %s", static_cast<int>(db), unit.GetString());
  } else {
    out.Format("%.1f %s", db, unit.GetString());
  }
}
