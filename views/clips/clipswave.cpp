// Waveforms in the clips pane: the wave buffer, pictures still being rendered, the painters of
// picture columns and raw samples, the cut at tempo changes, and the pulse marks.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "audio/base/audevent.h"
#include "audio/engine/audtransport.h"
#include "core/event.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipsgdi.h"
#include "views/clips/clipsview.h"
#include "views/trackview/envelopetool.h"
#include "views/trackview/tvstate.h"

namespace {

constexpr int kAudioClipBackground = 17;
constexpr int kPlayedNotes = 15;

std::function<bool(LONG_PTR)>& ReadyCheck() {
  static std::function<bool(LONG_PTR)> check;
  return check;
}

bool IsReady(LONG_PTR id) {
  if (id == 0) return true;
  if (ReadyCheck()) return ReadyCheck()(id);
  return CAudEvent::IsPictureReady(id) != FALSE;
}

bool PlaysOrRecords() { return g_bPlaying != FALSE || g_bRecording != FALSE; }

void Pump() {
  if (PlaysOrRecords()) CAudTransport::PumpData();
}

int ArithmeticShift16(LONGLONG v) { return static_cast<int>(v >> 16); }
int Upper32(LONGLONG v) { return static_cast<int>(v >> 32); }

}  // namespace

// ---- the wave buffer ----

void CWaveBuffer::Allocate(int capacity) {
  if (!m_data.empty() || capacity <= 0) return;
  m_capacity = capacity;
  m_data.assign(static_cast<std::size_t>(capacity + 1) * 2, 0);
}

const LONG* CWaveBuffer::Fill(const CAudEvent* event, LONG first, LONG end, float scale, int count, LONG_PTR* id) {
  if (id != nullptr) *id = 0;
  if (event == nullptr || m_data.empty() || count < 0) return nullptr;
  const LONG n = end - first;
  if (n > count) {
    if (count > m_capacity || event->GetDuration() <= 0) return nullptr;
    LONG_PTR pending = 0;
    const int ok = event->GetWavePicture(first, end, scale, m_data.data(), static_cast<unsigned>(count), &pending);
    if (id != nullptr) *id = pending;
    return ok != FALSE && pending == 0 ? m_data.data() : nullptr;
  }
  // Raw samples: the buffer holds one more column than the screen, room for the point after
  // the last sample.
  if (n < 0 || n > m_capacity + 1) return nullptr;
  const unsigned channels = event->GetInterleave();
  if (channels == 1) {
    return event->GetWaveDataLong(first, end, m_data.data()) != FALSE ? m_data.data() : nullptr;
  }
  auto* shorts = reinterpret_cast<short*>(m_data.data());
  if (channels == 2) return event->GetWaveDataShort(first, end, shorts) != FALSE ? m_data.data() : nullptr;
  if (channels < 2) return nullptr;
  // More channels: the first two are kept, interleaved as a stereo event's.
  std::vector<short> frames(static_cast<std::size_t>(n) * channels);
  if (event->GetWaveDataShort(first, end, frames.data()) == FALSE) return nullptr;
  for (LONG i = 0; i < n; ++i) {
    shorts[2 * i] = frames[static_cast<std::size_t>(i) * channels];
    shorts[2 * i + 1] = frames[static_cast<std::size_t>(i) * channels + 1];
  }
  return m_data.data();
}

// ---- pictures still being rendered ----

void CPendingPictures::SetReadyCheck(std::function<bool(LONG_PTR)> check) { ReadyCheck() = std::move(check); }

void CPendingPictures::Add(int row, LONG_PTR id) {
  m_pending[row].insert(id);
  if (m_bTimerActive) return;
  if (m_pOwner->GetSafeHwnd() != nullptr) m_pOwner->SetTimer(kTimerId, kPeriod);
  m_bTimerActive = true;
}

void CPendingPictures::OnTimer() {
  if (!m_bTimerActive) return;
  // With playing audio not drawn, the rows wait for the stop.
  if (!m_pOwner->m_bDrawPlayingAudio && PlaysOrRecords()) return;
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    const bool ready = std::all_of(it->second.begin(), it->second.end(), IsReady);
    if (!ready) {
      ++it;
      continue;
    }
    if (m_pOwner->GetSafeHwnd() != nullptr) {
      RECT rect;
      m_pOwner->GetRowRect(it->first, &rect);
      m_pOwner->InvalidateRect(&rect, FALSE);
    }
    it = m_pending.erase(it);
  }
  if (m_pending.empty()) {
    if (m_pOwner->GetSafeHwnd() != nullptr) m_pOwner->KillTimer(kTimerId);
    m_bTimerActive = false;
  }
}

void CClipsView::OnTimer(UINT_PTR id) {
  if (id == 1) {
    auto* envelope = dynamic_cast<CEnvelopeTool*>(GetTool(CMouseTool::kEnvelope));
    // Only the engaged tool starts a drag after the hold time; otherwise movement does.
    if (envelope != nullptr && envelope->m_bEngaged && envelope->IsTimerSet()) envelope->OnTimer(this, 1);
    if (m_hWnd != nullptr) KillTimer(1);
  } else if (id == CPendingPictures::kTimerId) {
    m_pending.OnTimer();
  } else if (id == 3) {
    CMouseTool* scrub = GetTool(CMouseTool::kScrub);
    if (scrub != nullptr && scrub->IsActive()) {
      scrub->OnTimer(this, 3);
    } else if (m_hWnd != nullptr) {
      KillTimer(3);
    }
  }
  Default();
}

// ---- the painter ----

CWaveformPainter::~CWaveformPainter() {
  if (m_pen != nullptr) ::DeleteObject(m_pen);
}

void CWaveformPainter::Setup(float zoomIn, COLORREF colour, const RECT& rect) {
  zoom = zoomIn;
  if (m_pen != nullptr) ::DeleteObject(m_pen);
  m_pen = ::CreatePen(PS_SOLID, 1, colour);
  height = rect.bottom - rect.top;
  centre = static_cast<int>(height * 0.5 + rect.top - 0.5);
  upperCentre = static_cast<int>(height * 0.25 + rect.top - 0.5);
  lowerCentre = static_cast<int>(rect.bottom - height * 0.25 - 0.5);
  zoom = std::clamp(zoom, CClipsView::kMinWaveZoom, CClipsView::kMaxWaveZoom);
}

// ---- drawing ----

void CClipsView::DrawPictureNotReady(CDC* dc, const RECT& rect) {
  const int quarter = (rect.bottom - rect.top) / 4;
  RECT middle = rect;
  middle.top += quarter;
  middle.bottom -= quarter;
  const COLORREF old = dc->SetBkColor(GetScreenColor(kAudioClipBackground));
  ::FillRect(dc->GetSafeHdc(), &middle, ClipsPatternBrush());
  dc->SetBkColor(old);
}

void CClipsView::DrawWaveGuides(CDC* dc, const RECT& rect, int channels, const CWaveformPainter* painter) {
  if (painter == nullptr) return;
  HGDIOBJ old = ::SelectObject(dc->GetSafeHdc(), ClipsMarksPen());
  auto line = [&](int y) {
    dc->MoveTo(rect.left, y);
    dc->LineTo(rect.right, y);
  };
  line(painter->centre);
  if (channels > 1) {
    line(painter->upperCentre);
    line(painter->lowerCentre);
  }
  ::SelectObject(dc->GetSafeHdc(), old);
}

void CClipsView::DrawWaveform(CDC* dc, const RECT& rect, const CAudEvent* event, LONGLONG origin, LONGLONG first,
                              LONGLONG end, float scale, const CWaveformPainter* painter) {
  if (painter == nullptr || event == nullptr) return;
  HDC hdc = dc->GetSafeHdc();
  HGDIOBJ oldPen = ::SelectObject(hdc, painter->m_pen);
  const int top = rect.top, bottom = rect.bottom, left = rect.left, right = rect.right;
  const int row = YToRow((top + bottom) / 2);
  auto done = [&] { ::SelectObject(hdc, oldPen); };
  if (event->GetDuration() <= 0) {
    const int oldRop = dc->SetROP2(R2_NOT);
    dc->MoveTo(left, top + painter->height / 2);
    dc->LineTo(right - 1, top + painter->height / 2);
    dc->SetROP2(oldRop);
    return done();
  }
  if (!m_bDrawPlayingAudio && PlaysOrRecords()) {
    DrawPictureNotReady(dc, rect);
    m_pending.Add(row, 0);
    return done();
  }
  const LONGLONG n = end - first;
  const int w = right - left;
  if (w <= 0 || n <= 0) return done();
  // Events of more than two channels show their first two.
  const bool stereo = event->GetInterleave() >= 2;
  const int C = painter->centre;
  const float zoom = painter->zoom;
  const int halfH = (bottom - top - 2) / 2;
  if (n > w) {
    LONG_PTR id = 0;
    const LONG* data = m_waveBuffer.Fill(event, static_cast<LONG>(first - origin), static_cast<LONG>(end - origin),
                                         scale, w, &id);
    Pump();
    if (data == nullptr) {
      if (id != 0) {
        DrawPictureNotReady(dc, rect);
        m_pending.Add(row, id);
      }
      return done();
    }
    std::vector<POINT> points;
    points.reserve(2 * static_cast<std::size_t>(w) + 1);
    if (stereo) {
      const auto* v = reinterpret_cast<const short*>(data);
      const LONGLONG K = static_cast<LONGLONG>(halfH * zoom);
      for (int channel = 0; channel < 2; ++channel) {
        const int zero = channel == 0 ? painter->upperCentre : painter->lowerCentre;
        const int low = channel == 0 ? top : C + 1, high = channel == 0 ? C - 1 : bottom;
        auto y = [&](short s) { return std::clamp(zero - ArithmeticShift16(s * K), low, high); };
        points.clear();
        for (int x = 0; x < w; ++x) {
          const short a = v[4 * x + channel], b = v[4 * x + 2 + channel];
          points.push_back({left + x, y(b)});
          points.push_back({left + x, y(a)});
        }
        ::Polyline(hdc, points.data(), static_cast<int>(points.size()));
      }
    } else {
      const LONGLONG K = static_cast<LONGLONG>((bottom - top - 2) * zoom);
      auto y = [&](LONG s) { return std::clamp(C - Upper32(static_cast<LONGLONG>(s) * K), top, bottom); };
      for (int x = 0; x < w; ++x) {
        points.push_back({left + x, y(data[2 * x + 1])});
        points.push_back({left + x, y(data[2 * x])});
      }
      ::Polyline(hdc, points.data(), static_cast<int>(points.size()));
    }
    return done();
  }
  // Raw samples: n + 1 points, the last one the sample after the range where the event has it,
  // else the range's last sample again.
  const LONG from = static_cast<LONG>(first - origin);
  const LONG to = static_cast<LONG>(end - origin);
  const bool hasNext = to < event->GetDuration();
  LONG_PTR id = 0;
  const LONG* data = m_waveBuffer.Fill(event, from, hasNext ? to + 1 : to, scale, static_cast<int>(n + (hasNext ? 1 : 0)), &id);
  Pump();
  if (data == nullptr) return done();
  const int count = static_cast<int>(n);
  std::vector<int> xs(static_cast<std::size_t>(count) + 1);
  const float step = static_cast<float>(w) / static_cast<float>(std::max(count, 1));
  float s = 0.0f;
  for (int i = 0; i <= count; ++i) {
    xs[static_cast<std::size_t>(i)] = left + static_cast<int>(s + 0.5f);
    s += step;
  }
  const int last = hasNext ? count : count - 1;
  if (stereo) {
    const auto* v = reinterpret_cast<const short*>(data);
    for (int channel = 0; channel < 2; ++channel) {
      const int zero = channel == 0 ? top + halfH / 2 : bottom - halfH / 2;
      const int low = channel == 0 ? top : C + 1, high = channel == 0 ? C - 1 : bottom;
      HGDIOBJ pen = ::SelectObject(hdc, ClipsMarksPen());
      dc->MoveTo(left, zero);
      dc->LineTo(right, zero);
      ::SelectObject(hdc, pen);
      auto y = [&](int i) {
        const int sample = v[2 * std::min(i, last) + channel];
        return std::clamp(zero - (static_cast<int>(static_cast<float>(sample * halfH) * zoom) >> 16), low, high);
      };
      dc->MoveTo(left, y(0));
      for (int i = 0; i <= count; ++i) dc->LineTo(xs[static_cast<std::size_t>(i)], y(i));
    }
  } else {
    const LONGLONG K = static_cast<LONGLONG>(painter->height * zoom);
    auto y = [&](int i) {
      return std::clamp(C - Upper32(static_cast<LONGLONG>(data[std::min(i, last)]) * K), top, bottom);
    };
    dc->MoveTo(left, y(0));
    for (int i = 0; i <= count; ++i) {
      dc->LineTo(xs[static_cast<std::size_t>(i)], y(std::max(i - 1, 0)));
      dc->LineTo(xs[static_cast<std::size_t>(i)], y(i));
    }
  }
  done();
}

float CClipsView::GetSegmentScale(LONGLONG t) {
  if (m_pRuler == nullptr) return 1.0f;
  const float scale = m_pRuler->SamplesPerPixelAt(t);
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

void CClipsView::DrawWaveformByTempo(CDC* dc, const RECT& rect, const CAudEvent* event, LONGLONG origin,
                                     LONGLONG first, LONGLONG end, const CWaveformPainter* painter) {
  CSeq* seq = Seq();
  CTempoMap* tempo = seq != nullptr ? seq->GetTempoMap() : nullptr;
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : nullptr;
  auto uticksOf = [&](LONGLONG samples) {
    CXTime t(converter);
    t.SetSamples(samples, 0);
    return t.GetUTicks();
  };
  auto samplesOf = [&](LONGLONG uticks) { return CXTime(converter, XTimeUTicks{uticks}).GetSamples(nullptr, 0); };
  const LONGLONG tFirst = uticksOf(first), tEnd = uticksOf(end);
  auto tick = [](LONGLONG uticks) { return static_cast<TIME>((uticks + 32768) / 65536); };
  const int i1 = tempo != nullptr ? tempo->FindIndexAtTick(tick(tFirst)) : 0;
  const int i2 = tempo != nullptr ? tempo->FindIndexAtTick(tick(tEnd)) : 0;
  if (i1 == i2 || tempo == nullptr) {
    DrawWaveform(dc, rect, event, origin, first, end, GetSegmentScale(tFirst), painter);
    return;
  }
  auto changeAt = [&](int k) { return static_cast<LONGLONG>(tempo->GetEntry(k).tick) * 65536; };
  float smallest = 1.0e20f;
  smallest = std::min(smallest, GetSegmentScale(tFirst));
  for (int k = i1; k < i2; ++k) smallest = std::min(smallest, GetSegmentScale(changeAt(k)));
  if (samplesOf(changeAt(i2)) < end) smallest = std::min(smallest, GetSegmentScale(changeAt(i2)));
  auto x = [&](LONGLONG t) { return m_pRuler != nullptr ? m_pRuler->TimeToX(t - m_tOrigin) : 0; };
  LONGLONG t = tFirst;
  for (int k = i1 + 1; k <= i2; ++k) {
    const LONGLONG tk = changeAt(k);
    const float scale = smallest > 1.0f ? smallest : GetSegmentScale(t);
    RECT piece{x(t), rect.top, x(tk), rect.bottom};
    DrawWaveform(dc, piece, event, origin, samplesOf(t), std::min(samplesOf(tk), end), scale, painter);
    t = tk;
  }
  if (samplesOf(t) < end) {
    const float scale = smallest > 1.0f ? smallest : GetSegmentScale(t);
    RECT piece{x(t), rect.top, rect.right, rect.bottom};
    DrawWaveform(dc, piece, event, origin, samplesOf(t), end, scale, painter);
  }
}

void CClipsView::DrawAudioEvent(CDC* dc, int row, CStream* stream, CEvent* event, LONGLONG at, const RECT& box,
                                COLORREF text, CWaveformPainter* painter) {
  const CAudEvent* audio = event->GetAudEvent();
  if (audio == nullptr) return;
  if (m_bDrawPlayingAudio && PlaysOrRecords()) CAudTransport::PumpData();
  auto setup = [&](const RECT& rect) {
    if (painter->IsSetUp()) return;
    float zoom = 1.0f;
    StripState state;
    if (CTVStateManager* manager = Manager(); manager != nullptr && manager->GetState(0, row, &state) == S_OK)
      zoom = static_cast<float>(state.laneZoom);
    painter->Setup(zoom, text, rect);
    DrawWaveGuides(dc, box, static_cast<int>(audio->GetInterleave()), painter);
  };
  const double uticksPerSample = stream->IsGrooveClip() != 0 ? audio->GetUTicksPerSample() : 0.0;
  if (uticksPerSample > 0.0) {
    // A groove clip plays its samples at its own rate: its span and range come from the event's
    // UTicks per sample, not from the project's converter.
    const LONGLONG eventEnd = at + static_cast<LONGLONG>(static_cast<double>(audio->GetDuration()) * uticksPerSample);
    const LONGLONG from = std::max({at, m_tOrigin, m_preview.GetVisibleStart(stream)});
    const LONGLONG thru = std::min({eventEnd, m_tOrigin + RulerTime(m_rcClient.Width()), m_preview.GetEnd(stream)});
    if (thru <= from || PaneX(thru) - PaneX(from) < 1) return;
    const RECT rect{PaneX(from), box.top + 1, std::max(PaneX(thru), PaneX(from) + 1), box.bottom - 1};
    setup(rect);
    auto samples = [uticksPerSample](LONGLONG uticks) { return static_cast<LONGLONG>(static_cast<double>(uticks) / uticksPerSample); };
    DrawWaveform(dc, rect, audio, samples(at), samples(from), samples(thru), GetGrooveScale(stream), painter);
    return;
  }
  CSeq* seq = Seq();
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : nullptr;
  auto samplesOf = [&](LONGLONG uticks) { return CXTime(converter, XTimeUTicks{uticks}).GetSamples(nullptr, 0); };
  const LONGLONG origin = samplesOf(at);
  LONGLONG first = origin, end = origin + audio->GetDuration();
  const LONGLONG clipFirst = samplesOf(m_preview.GetVisibleStart(stream));
  const LONGLONG clipEnd = samplesOf(m_preview.GetEnd(stream));
  first = std::max<LONGLONG>({first, clipFirst, 0});
  end = std::min(end, clipEnd);
  if (end <= first || SampleToX(end) - SampleToX(first) < 1) return;
  // Beyond the pane's edges the line runs on to the columns outside.
  const LONGLONG leftSample = XToSample(0), rightSample = XToSample(m_rcClient.Width());
  if (first < leftSample) first = leftSample - 1;
  if (end > rightSample) end = rightSample + 2;
  first = std::max(first, clipFirst);
  end = std::min(end, clipEnd);
  if (end <= first) return;
  RECT rect{SampleToX(first), box.top + 1, std::max(SampleToX(end), SampleToX(first) + 1), box.bottom - 1};
  setup(rect);
  DrawWaveformByTempo(dc, rect, audio, origin, first, end, painter);
}

float CClipsView::GetGrooveScale(CStream* stream) {
  CStreamLoopRemix* remix = stream != nullptr ? stream->GetLoopRemix() : nullptr;
  if (remix == nullptr || stream->IsGrooveClip() == 0 || m_pRuler == nullptr) return 1.0f;
  // Looping: one loop's samples over one loop's pixels; else the audio's samples over the pixels
  // they take at the clip's own rate.
  const bool looping = stream->IsLoopEnabled() != 0;
  const LONGLONG samples = remix->GetLengthSamples(looping ? 1 : 0);
  const LONGLONG length =
      looping ? remix->GetLengthUTicks() : static_cast<LONGLONG>(static_cast<double>(samples) * remix->GetUTicksPerSample());
  const int pixels = m_pRuler->TimeToX(length);
  // A loop of no width has no scale of its own.
  if (pixels <= 0 || samples <= 0) return 1.0f;
  return static_cast<float>(static_cast<double>(samples) / pixels);
}

// ---- pulse marks ----

void CClipsView::GetPulseStrip(RECT* out) {
  CRect client = m_rcClient;
  if (m_hWnd != nullptr) GetClientRect(&client);
  client.bottom = client.top + 2 * ::GetSystemMetrics(SM_CXVSCROLL);
  *out = client;
}

void CClipsView::ShowPulseMarkers(const KVArray<LONG>& pairs) {
  m_pulses.Copy(pairs);
  m_bPulseMarks = TRUE;
  RECT strip;
  GetPulseStrip(&strip);
  if (m_hWnd != nullptr) InvalidateRect(&strip, FALSE);
}

void CClipsView::ClearPulseMarkers() {
  m_pulses.RemoveAll();
  m_bPulseMarks = FALSE;
  RECT strip;
  GetPulseStrip(&strip);
  if (m_hWnd != nullptr) InvalidateRect(&strip, FALSE);
}

void CClipsView::DrawPulseMarks(CDC* dc) {
  if (!m_bPulseMarks) return;
  const int m = ::GetSystemMetrics(SM_CXVSCROLL);
  const int B = 2 * m, q = m / 4, h = m / 2;
  HPEN pen = ::CreatePen(PS_SOLID, 1, GetScreenColor(kPlayedNotes));
  HGDIOBJ old = ::SelectObject(dc->GetSafeHdc(), pen);
  for (int i = 0; i < m_pulses.GetCount(); i += 2) {
    const int x = SampleToX(m_pulses.GetItem(i));
    dc->MoveTo(x - q, B - h);
    dc->LineTo(x + q, B);
    dc->MoveTo(x - q, B - 1);
    dc->LineTo(x + q, B - h);
    dc->LineTo(x + q, 2);
    for (int j = 0; j < 3; ++j) {
      dc->MoveTo(x + q, j);
      dc->LineTo(x + q + h, j + h);
    }
  }
  ::SelectObject(dc->GetSafeHdc(), old);
  ::DeleteObject(pen);
}
