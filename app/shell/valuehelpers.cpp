#include "app/shell/valuehelpers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/framework/appsettings.h"
#include "platform/com/olestr.h"

namespace kv::param {

bool IsGainType(const GUID& t) { return t == kGainA || t == kGainB || t == kGainC; }
bool IsPanType(const GUID& t) { return t == kPanA || t == kPanB || t == kPanC; }
bool IsSwitchType(const GUID& t) { return t == kSwitchA || t == kSwitchB; }

}  // namespace kv::param

namespace {

using namespace kv::param;

constexpr DWORD kPanController = 10;

double PanPercent(double pos) {
  if (pos < 0.5) return (0.5 - std::max(pos, 0.0)) * 200.0;
  if (pos > 0.5) return (std::min(pos, 1.0) - 0.5) * 200.0;
  return 0.0;
}

bool IsPanLike(const GUID& type, DWORD subType) {
  return IsPanType(type) || (type == kMidiController && (subType & 0xFFFFFF) == kPanController);
}

std::string UnitText(const MP_PARAMINFO* info) {
  if (info == nullptr) return std::string();
  std::size_t n = 0;
  while (n < 32 && info->szUnitText[n] != 0) ++n;
  return kv::Utf16ToUtf8(std::u16string_view(info->szUnitText, n));
}

}  // namespace

double ParamPosToValue(float position, const GUID& type, DWORD subType) {
  const double pos = position;
  if (IsGainType(type)) return FaderPosToGain(position);
  if (IsPanLike(type, subType)) return PanPercent(pos);
  if (type == kMidiController || type == kSevenBitA || type == kSevenBitB) {
    return static_cast<int>(pos * 127.0 + 0.5);
  }
  if (type == kFourteenBitA || type == kFourteenBitB) return static_cast<int>(pos * 16383.0 + 0.5);
  if (type == kPitchWheel) return static_cast<int>(pos * 16383.0 + 0.5) - 8192;
  if (type == kSignedOffset) return std::clamp(static_cast<int>(pos * 254.0 + 0.5) - 127, -127, 127);
  return pos * 100.0;
}

void FormatParamValue(CString& text, float position, const MP_PARAMINFO* info, const GUID& type, DWORD subType,
                      const GUID& container) {
  const double pos = position;
  if (container == kPluginContainer && info != nullptr) {
    if (info->mpType == MPT_BOOL) {
      text = pos >= 0.5 ? "Ein" : "Aus";
      return;
    }
    const double lo = info->mpdMinValue;
    const double hi = info->mpdMaxValue;
    const double value = (hi - lo) * pos + lo;
    text.Format("%.1f %s", value, UnitText(info).c_str());
    return;
  }
  const double value = ParamPosToValue(position, type, subType);
  if (IsGainType(type)) {
    if (value == 0.0) {
      text = "-INF";
      return;
    }
    const double db = 20.0 * std::log10(value);
    if (db > -0.01 && db < 0.01) {
      text.Format("%d %s", static_cast<int>(db), " dB");
    } else {
      text.Format("%.1f %s", db, " dB");
    }
    return;
  }
  if (IsPanLike(type, subType)) {
    if (pos < 0.5) {
      text.Format("%d%% L", static_cast<int>(value + 0.5));
    } else if (pos > 0.5) {
      text.Format("%d%% R", static_cast<int>(value + 0.5));
    } else {
      text = "0% Z";
    }
    return;
  }
  if (IsSwitchType(type)) {
    text = pos >= 0.5 ? "Ein" : "Aus";
    return;
  }
  text.Format("%.1f %s", value, UnitText(info).c_str());
  text.TrimRight(' ');
}

HRESULT EvaluateShapeAt(double* out, const CShapeEvent& segment, const CXTime& time, bool isGain) {
  double v0 = segment.GetStartValue();
  double v1 = segment.GetCurve() == kCurveJump ? v0 : segment.GetEndValueField();
  const bool scaled = isGain && kv::app::Settings().gainShapeScaling == 1;
  if (scaled) {
    v0 = FaderPosToGain(static_cast<float>(v0));
    v1 = FaderPosToGain(static_cast<float>(v1));
  }
  const CXTime& start = segment.GetStart();
  const double startSeconds = start.GetSeconds();
  const double length = segment.GetDuration().GetSeconds(&start);
  HRESULT hr = EvaluateShapeCurve(out, time.GetSeconds(), segment.GetCurve(), startSeconds, length, v0, v1);
  if (hr >= 0 && scaled && out != nullptr) *out = GainToFaderPos(static_cast<float>(*out));
  return hr;
}

void ApplyAutomationMuteBit(DWORD* muteFlags) {
  if ((*muteFlags & 2u) != 0) *muteFlags |= 1u;
  *muteFlags &= ~2u;
}
