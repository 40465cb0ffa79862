// The conversion of an older work file after its load: levels stored as 0..127 values become
// trims and fader positions, and tracks beyond the model's 256 are dropped.
#include "projfile/workconvert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/base/audconfig.h"
#include "audio/base/audprogress.h"
#include "audio/base/dxconfig.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "projfile/formats.h"
#include "projfile/messages.h"

namespace kv::projfile {
namespace {

constexpr int kHighestTrackIndex = 255;
constexpr int kUnityVelocity = 103;
constexpr double kTrimRangeDb = 18.0;
constexpr int kStatusCancelled = 2;

}  // namespace

int WorkVolumeMethod() {
  IAudConfig* config = kv::audio::InstalledAudConfig();
  if (config == nullptr) return 0;
  int method = 0;
  if (FAILED(config->GetVolMethod(&method))) method = 0;
  config->Release();
  return method;
}

double VelocityToGain(int velocity, int method) {
  if (velocity < 0 || velocity > 127) return 1.0;
  if (method != 0) {
    const double x = velocity / static_cast<double>(kUnityVelocity);
    return velocity <= kUnityVelocity ? x * x : std::pow(x, 6.0);
  }
  if (velocity == 0) return 0.0;
  if (velocity == 127) return 8.0;
  if (velocity <= 6) return (velocity + 1) / 32768.0;
  // Each 8 steps halve the gain; 103 is exactly 1.0.
  const int e = (126 - velocity) >> 3;
  const int m = 15 - ((-2 - velocity) & 7);
  return m / std::ldexp(1.0, e + 1);
}

double VelocityToGain(int velocity) { return VelocityToGain(velocity, WorkVolumeMethod()); }

float VelocityToFaderPos(int velocity) {
  if (velocity < 0 || velocity > 127) return GainToFaderPos(1.0f);
  return GainToFaderPos(static_cast<float>(velocity * velocity / 16129.0));
}

void VelocityPairToFaderPan(int a, int b, float* level, float* pan) {
  const double ga = VelocityToGain(a);
  const double gb = VelocityToGain(b);
  if (a == b) {
    *level = GainToFaderPos(static_cast<float>(ga));
    *pan = 0.5f;
  } else if (ga > gb) {
    *level = GainToFaderPos(static_cast<float>(ga));
    *pan = static_cast<float>(0.5 * gb / ga);
  } else {
    *level = GainToFaderPos(static_cast<float>(gb));
    *pan = static_cast<float>(1.0 - 0.5 * ga / gb);
  }
}

double ConvertWorkTrim(double stored, int method) {
  const int t = std::clamp(static_cast<int>(stored * 254.0 - 24.0), 0, 127);
  const double gain = VelocityToGain(t, method);
  const double db = gain > 0.0 ? std::clamp(20.0 * std::log10(gain), -kTrimRangeDb, kTrimRangeDb) : -kTrimRangeDb;
  return db / (2 * kTrimRangeDb) + 0.5;
}

float ConvertWorkVolume(double stored) { return VelocityToFaderPos(static_cast<int>(std::lround(stored * 127.0))); }

void ConvertWorkFileData(CSeq* seq, int* status) {
  if (seq == nullptr || status == nullptr) return;
  CAudProgress progress(LoadStringRing(nullptr, kMsgConvertOlderData).GetString(), kAudProgressCancel);
  std::vector<CTrack*> beyond;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    // The hidden mains track keeps its own index above the others and stays.
    if (track != nullptr && !track->IsHidden() && seq->m_tracks.GetKeyAt(i) > kHighestTrackIndex) {
      beyond.push_back(track);
    }
  }
  for (CTrack* track : beyond) CTrack::Destroy(track);

  LONG total = seq->m_tracks.GetCount();
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    if (CTrack* track = seq->m_tracks.GetItem(i)) total += track->GetStreams()->GetCount();
  }
  const int method = WorkVolumeMethod();
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    if (!progress.Update(i, total)) {
      *status = kStatusCancelled;
      return;
    }
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track == nullptr || track->GetPort() >= 0 || track->IsHidden()) continue;
    CXStrip& strip = track->GetStrip();
    strip.SetTrim(ConvertWorkTrim(strip.GetTrim(), method));
    strip.SetVolume(ConvertWorkVolume(strip.GetVolume()));
  }
}

}  // namespace kv::projfile
