#include "views/console/controls/consoleformat.h"

#include <cmath>

#include "platform/com/taskmem.h"
#include "views/console/controls/quax.h"

namespace {

struct TaperPoint {
  float db;
  float pos;
};
// From the top of the fader to the bottom.
constexpr TaperPoint kTaper[] = {{24.0f, 120.0f}, {18.0f, 118.0f}, {12.0f, 114.0f}, {6.0f, 109.0f},
                                 {0.0f, 104.0f},  {-5.0f, 91.5f},  {-10.0f, 79.6f}, {-15.0f, 65.1f},
                                 {-20.0f, 53.4f}, {-30.0f, 40.0f}, {-40.0f, 27.8f}, {-50.0f, 15.3f},
                                 {-60.0f, 9.6f},  {-70.0f, 6.4f},  {-90.0f, 3.2f},  {-120.0f, 0.0f}};
constexpr int kLast = static_cast<int>(sizeof(kTaper) / sizeof(kTaper[0])) - 1;

// The segment (i - 1, i) of the first point i >= 1 whose key is not above x; the last one below.
template <class Key>
int Segment(float x, Key key) {
  int i = 1;
  while (i < kLast && key(kTaper[i]) > x) ++i;
  return i;
}

}  // namespace

float DbToTaperPos(float db) {
  const int i = Segment(db, [](const TaperPoint& p) { return p.db; });
  const TaperPoint& a = kTaper[i - 1];
  const TaperPoint& b = kTaper[i];
  return (db - b.db) / (a.db - b.db) * (a.pos - b.pos) + b.pos;
}

float TaperPosToDb(float position) {
  const int i = Segment(position, [](const TaperPoint& p) { return p.pos; });
  const TaperPoint& a = kTaper[i - 1];
  const TaperPoint& b = kTaper[i];
  return (position - b.pos) / (a.pos - b.pos) * (a.db - b.db) + b.db;
}

float GainToDb(float gain) {
  // Not-a-number fails the comparison too: no log of it, and no -inf for a silent gain.
  if (!(gain > 0.0f)) return -120.0f;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(gain)));
}

float DbToGain(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05)); }

float GainToTaperPos(float gain) { return DbToTaperPos(GainToDb(gain)); }

float TaperPosToGain(float position) { return DbToGain(TaperPosToDb(position)); }

void FormatDb(CString& out, float db, BOOL compact) {
  out.Format("%1.1fdB", static_cast<double>(db));
  if (!compact) return;
  // Decided on the text as rounded: -1.0 keeps its 1, and what rounds to zero reads "0dB".
  if (out == "0.0dB" || out == "-0.0dB") {
    out = "0dB";
  } else if (out.Left(2) == "0.") {
    out.Delete(0);
  } else if (out.Left(3) == "-0.") {
    out.Delete(1);
  } else {
    const int point = out.Find('.');
    if (point >= 0 && point + 1 < out.GetLength() && out[point + 1] == '0') out.Delete(point, 2);
  }
}

void FormatPanPercent(CString& out, float value, float minimum, float maximum) {
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  const float centre = (minimum + maximum) * 0.5f;
  if (value == centre) {
    out = "  C";
    return;
  }
  // Measured from the centre, so that ranges not centred on 0 read the same as -1..1.
  const float half = value < centre ? centre - minimum : maximum - centre;
  out.Format("%.2f%%", static_cast<double>((value - centre) / half * 100.0f));
}

BOOL FormatObjectName(CString& out, IQuaxNamed* object) {
  if (object == nullptr) return FALSE;
  LPWSTR name = nullptr;
  if (FAILED(object->GetName(&name))) return FALSE;
  // The whole name: a unit may take up to three bytes.
  out = CString(static_cast<LPCWSTR>(name));
  CoTaskMemFree(name);
  return TRUE;
}
