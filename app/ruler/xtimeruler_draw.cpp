// Painting of the time ruler: the flag row with marker, loop and punch flags, the scale row in
// the display format, the selection band, the outline and the now line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/smpte.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kBackgroundEntry = 32;

// Pens of the 3-D look, made once per paint.
struct RulerPens {
  CPen shadow{PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW)};
  CPen highlight{PS_SOLID, 0, ::GetSysColor(COLOR_BTNHIGHLIGHT)};
};

void Line(CDC* dc, int x1, int y1, int x2, int y2) {
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
}

// A tick: a shadow line and a highlight line beside it.
void Tick(CDC* dc, RulerPens& pens, int x, int y, int bottom) {
  CPen* old = dc->SelectObject(&pens.shadow);
  Line(dc, x, y, x, bottom);
  dc->SelectObject(&pens.highlight);
  Line(dc, x + 1, y + 1, x + 1, bottom);
  dc->SelectObject(old);
}

void BorderLines(CDC* dc, RulerPens& pens, const CRect& clip, int l) {
  CPen* old = dc->SelectObject(&pens.highlight);
  Line(dc, clip.left, l, clip.right, l);
  dc->SelectObject(&pens.shadow);
  Line(dc, clip.left, 2 * l - 1, clip.right, 2 * l - 1);
  dc->SelectObject(old);
}

void ScaleText(CDC* dc) {
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc->SetBkColor(::GetSysColor(COLOR_BTNFACE));
  dc->SelectObject(&g_fontSmall);
}

}  // namespace

int CXTimeRulerView::LineHeight() { return std::max(g_nLineHeight, 8); }

std::string CXTimeRulerView::MarkerLabel(const Marker& marker) {
  std::string label = marker.pitch >= 0 && marker.pitch <= 11 ? CMarkerMap::GetPitchName(marker) : "";
  const std::string name = marker.GetName();
  if (!label.empty() && !name.empty()) label += ' ';
  return label + name;
}

void CXTimeRulerView::OnDraw(CDC* dc) {
  CRect clip;
  if (dc->GetClipBox(&clip) == NULLREGION) return;
  const int l = LineHeight();
  dc->FillSolidRect(clip.left, clip.top, clip.Width(), std::max(0, std::min(clip.bottom, l) - clip.top), GetScreenColor(kBackgroundEntry));
  if (clip.bottom > l) {
    const int top = std::max<int>(clip.top, l);
    dc->FillSolidRect(clip.left, top, clip.Width(), clip.bottom - top, ::GetSysColor(COLOR_BTNFACE));
  }
  CFont* oldFont = dc->SelectObject(&g_fontSmall);
  switch (m_nDisplayFormat) {
    case 1:
      DrawSamples(dc, clip);
      break;
    case 2:
      DrawSmpte(dc, clip);
      break;
    default:
      DrawMeasures(dc, clip);
      break;
  }
  if (!m_bBandDragging) DrawSelectionBand(dc);
  DrawOutline(dc);
  DrawMarkerFlags(dc, clip);
  DrawLoopAndPunchFlags(dc, clip);
  if (NowVisible()) DrawNowLine(dc);
  dc->SelectObject(oldFont);
}

void CXTimeRulerView::DrawMeasures(CDC* dc, const CRect& clip) {
  CSeq* seq = GetSeq();
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return;
  const int l = LineHeight();
  ScaleText(dc);
  RulerPens pens;
  const int w = std::max(1, static_cast<int>(dc->GetTextExtent("00000").cx));
  const int m = std::max(1, TimeToX(251658240));
  const int step = std::max(1, (w + m) / m);
  const int first = meters->TicksToMeasure(UTicksToTicks(m_tLeft));
  int m0 = ((first - 1) / step) * step + 1;
  TIME t0 = 0;
  meters->MBTToTicks(&t0, m0, 1, 0);
  if (m0 < 0 || t0 < 0) return;
  const LONGLONG rightTime = m_tLeft + XToTime(clip.right);
  const LONGLONG leftPixel = TimeToPixel(m_tLeft);
  auto xOf = [&](TIME tick) { return static_cast<int>(TimeToPixel(static_cast<LONGLONG>(tick) * kUTicksPerTick) - leftPixel); };
  CRect client;
  GetClientRect(&client);
  if (m < 2 * w) {
    CPen* old = dc->SelectObject(&pens.shadow);
    for (TIME start = t0; static_cast<LONGLONG>(start) * kUTicksPerTick < rightTime; m0 += step) {
      TIME next = 0;
      meters->MBTToTicks(&next, m0 + step, 1, 0);
      const int x1 = xOf(start);
      const int x2 = xOf(next);
      for (int k = 1; k < step; ++k) {
        TIME between = 0;
        meters->MBTToTicks(&between, m0 + k, 1, 0);
        Line(dc, xOf(between), l + l / 2, xOf(between), 2 * l);
      }
      char label[16];
      std::snprintf(label, sizeof label, "%d", m0);
      dc->TextOut(x1 + 1, l, label);
      dc->Draw3dRect(CRect(std::max(x1, -1), l, std::min<int>(x2, client.right + 1), 2 * l), ::GetSysColor(COLOR_BTNHIGHLIGHT),
                     ::GetSysColor(COLOR_BTNSHADOW));
      if (next <= start) break;
      start = next;
    }
    dc->SelectObject(old);
    return;
  }
  // Wide measures: every beat ticked, every measure labelled.
  TIME measureStart = t0;
  int measure = m0;
  for (TIME tick = t0; static_cast<LONGLONG>(tick) * kUTicksPerTick <= rightTime;) {
    const int x = xOf(tick);
    const bool atMeasure = tick == measureStart;
    Tick(dc, pens, x, atMeasure ? l : 2 * l - l / 3, 2 * l);
    if (atMeasure) {
      char label[16];
      std::snprintf(label, sizeof label, "%d", measure);
      dc->ExtTextOut(x + 2, l, 0, nullptr, label);
      meters->GetNextMeasureTick(tick, &measureStart);
      ++measure;
    }
    TIME next = 0;
    meters->GetNextBeatTick(tick, &next);
    if (next <= tick) break;
    tick = next;
  }
  BorderLines(dc, pens, clip, l);
}

namespace {

// The sample positions s0, s0 + minor, ... up to last of the samples and SMPTE scales, thinned:
// major ticks keep a label width from the last major tick, minor ticks a character width from the
// last tick, labels a label width from the last label.
template <class XOf, class Label>
void DrawTickRun(CDC* dc, RulerPens& pens, LONGLONG s0, LONGLONG last, LONGLONG minor, LONGLONG major, LONGLONG labelEvery,
                 int textWidth, int l, const XOf& xOf, const Label& label) {
  int lastMajor = -100;
  int lastTick = -100;
  int lastLabel = -100;
  for (LONGLONG s = s0; s <= last; s += minor) {
    const int x = xOf(s);
    const bool isMajor = s % major == 0;
    if (isMajor ? lastMajor + textWidth <= x : lastTick + g_nAvgCharWidth <= x) {
      Tick(dc, pens, x, isMajor ? l : 2 * l - l / 3, 2 * l);
      lastTick = x;
      if (isMajor) lastMajor = x;
    }
    if (s % labelEvery == 0 && lastLabel + textWidth < x) {
      dc->TextOut(x + 3, l, label(s));
      lastLabel = x;
    }
  }
}

}  // namespace

void CXTimeRulerView::DrawSamples(CDC* dc, const CRect& clip) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  ITimeConvert* converter = seq->GetTimeServer();
  const int l = LineHeight();
  ScaleText(dc);
  RulerPens pens;
  const int textWidth = static_cast<int>(dc->GetTextExtent("1000000").cx);
  auto samplesAt = [&](LONGLONG t) { return CXTime(converter, XTimeUTicks{t}).GetSamples(nullptr, 0); };
  auto timeOf = [&](LONGLONG samples) {
    CXTime t(converter);
    t.SetSamples(samples, 0);
    return t.GetUTicks();
  };
  double p = static_cast<double>(samplesAt(XToTime(10))) * 0.1;
  LONGLONG unit = p <= 0.125 ? 10 : 100;
  while (p > 1.0) {
    p *= 0.1;
    unit *= 10;
  }
  const LONGLONG minor = std::max<LONGLONG>(1, unit / 10);
  const LONGLONG leftSample = samplesAt(m_tLeft);
  const LONGLONG s0 = leftSample - leftSample % unit;
  const int unitPixels = TimeToX(timeOf(s0 + unit) - timeOf(s0));
  LONGLONG labelEvery = unit;
  if (unitPixels >= 600) {
    labelEvery = minor;
  } else if (unitPixels >= 400) {
    labelEvery = 2 * minor;
  } else if (unitPixels >= 200) {
    labelEvery = unit / 2;
  }
  const LONGLONG rightSample = samplesAt(m_tLeft + XToTime(clip.right));
  DrawTickRun(dc, pens, s0, rightSample, minor, unit, labelEvery, textWidth, l,
              [&](LONGLONG s) { return TimeToX(timeOf(s) - m_tLeft); },
              [](LONGLONG s) { return std::to_string(static_cast<std::uint32_t>(s)); });
  BorderLines(dc, pens, clip, l);
}

void CXTimeRulerView::DrawSmpte(CDC* dc, const CRect& clip) {
  CSeq* seq = GetSeq();
  CTempoMap* tempo = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (tempo == nullptr) return;
  ITimeConvert* converter = seq->GetTimeServer();
  const int l = LineHeight();
  ScaleText(dc);
  RulerPens pens;
  const int textWidth = static_cast<int>(dc->GetTextExtent("00:00:00:00", 12).cx);
  auto samplesAt = [&](LONGLONG t) { return CXTime(converter, XTimeUTicks{t}).GetSamples(nullptr, 0); };
  auto timeOf = [&](LONGLONG samples) {
    CXTime t(converter);
    t.SetSamples(samples, 0);
    return t.GetUTicks();
  };
  const int h = std::max(::GetSystemMetrics(SM_CXVSCROLL), 18);
  const int wide = h + h / 4;
  const double p = static_cast<double>(samplesAt(XToTime(10))) * 0.1;
  const LONGLONG fps = tempo->GetSmpteFormat() == kSmpte2997Drop ? 30 : tempo->GetSmpteFps100() / 100;
  const LONGLONG rate = static_cast<LONGLONG>(converter->GetSampleRate());
  if (rate <= 0 || fps <= 0) return;
  const LONGLONG span = static_cast<LONGLONG>(7.0 * wide * p);
  const std::int32_t spanFrames = tempo->RefTimeToFrames(CXTime(converter, XTimeUTicks{timeOf(span)}).GetRefTime()) -
                                  tempo->RefTimeToFrames(0);
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  tempo->FramesToHMSF(spanFrames, &hours, &minutes, &seconds, &frames);
  LONGLONG base = rate / fps;
  if (hours > 0) {
    base = rate * 3600;
  } else if (minutes > 0) {
    base = rate * 60;
  } else if (seconds > 0) {
    base = rate;
  }
  LONGLONG minor = 0;
  LONGLONG major = 0;
  if (span > 30 * base) {
    minor = 5 * base, major = 30 * base;
  } else if (span > 20 * base) {
    minor = 4 * base, major = 20 * base;
  } else if (span > 10 * base) {
    minor = 2 * base, major = 10 * base;
  } else if (span > 5 * base) {
    minor = base, major = 5 * base;
  } else if (span > 2 * base) {
    minor = base / 2, major = 4 * minor;
  } else {
    minor = base / 4, major = 4 * minor;
  }
  minor = std::max<LONGLONG>(minor, 1);
  major = std::max<LONGLONG>(major, 1);
  const LONGLONG leftSample = static_cast<std::int32_t>(samplesAt(m_tLeft));
  const LONGLONG s0 = leftSample - leftSample % major;
  const int majorPixels = TimeToX(timeOf(s0 + major) - timeOf(s0));
  const LONGLONG labelEvery = majorPixels >= 250 ? std::max<LONGLONG>(1, major / 4) : major;
  const LONGLONG rightSample = samplesAt(m_tLeft + XToTime(clip.right));
  DrawTickRun(dc, pens, s0, rightSample - 1, minor, major, labelEvery, textWidth, l,
              [&](LONGLONG s) { return TimeToX(timeOf(s) - m_tLeft); },
              [&](LONGLONG s) {
                const LONGLONG count = (s + (rate / fps) / 2) * fps / rate + tempo->GetSmpteOffset();
                int hh = 0, mm = 0, ss = 0, ff = 0;
                tempo->FramesToHMSF(static_cast<std::int32_t>(count), &hh, &mm, &ss, &ff);
                char text[32];
                std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", static_cast<unsigned>(hh), static_cast<unsigned>(mm),
                              static_cast<unsigned>(ss), static_cast<unsigned>(ff));
                return std::string(text);
              });
  BorderLines(dc, pens, clip, l);
}

void CXTimeRulerView::DrawSelectionBand(CDC* dc) {
  LONGLONG from = 0;
  LONGLONG thru = 0;
  if (!SelectionRange(&from, &thru)) return;
  CRect client;
  GetClientRect(&client);
  const int l = LineHeight();
  CRect band(TimeToX(from - m_tLeft), l, TimeToX(thru - m_tLeft), 2 * l);
  band.left = std::max<int>(band.left, 0);
  band.right = std::min<int>(band.right, client.right);
  if (band.right > band.left) dc->InvertRect(&band);
}

void CXTimeRulerView::DrawOutline(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen* old = dc->SelectObject(&black);
  dc->MoveTo(r.left, r.bottom);
  dc->LineTo(r.left, r.top);
  dc->LineTo(r.right - 1, r.top);
  dc->SelectObject(&highlight);
  dc->LineTo(r.right - 1, r.bottom - 1);
  dc->LineTo(r.left, r.bottom - 1);
  dc->SelectObject(old);
}

void CXTimeRulerView::DrawFlag(CDC* dc, int x, COLORREF colour, bool pointsLeft, const char* label, const CRect& textRect) {
  CPen pen(PS_SOLID, 0, colour);
  CBrush brush(colour);
  CPen* oldPen = dc->SelectObject(&pen);
  CBrush* oldBrush = dc->SelectObject(&brush);
  dc->SetTextColor(colour);
  dc->SetBkColor(colour);
  const POINT pennant[3] = {{x, 2}, {x, 12}, {pointsLeft ? x - 10 : x + 10, 2}};
  dc->Polygon(pennant, 3);
  if (label != nullptr && *label != '\0') {
    dc->SetBkColor(GetScreenColor(kBackgroundEntry));
    dc->TextOut(x + 12, 1, label);
  }
  dc->SetBkColor(colour);
  const CRect column(x, textRect.top, x + 1, textRect.bottom);
  dc->ExtTextOut(0, 0, ETO_OPAQUE, &column, "", 0, nullptr);
  RulerPens pens;
  dc->SelectObject(&pens.shadow);
  if (pointsLeft) {
    Line(dc, x + 1, 2, x + 1, textRect.bottom);
  } else {
    dc->MoveTo(x + 10, 3);
    dc->LineTo(x + 1, 12);
    dc->LineTo(x + 1, textRect.bottom);
  }
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

void CXTimeRulerView::DrawMarkerFlags(CDC* dc, const CRect& clip) {
  CSeq* seq = GetSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || markers->GetCount() == 0) return;
  CRect text = clip;
  text.top = std::max<int>(text.top, LineHeight() / 2);
  const LONGLONG rightTime = m_tLeft + XToTime(clip.right);
  for (int i = std::max(0, markers->IndexAtTicks(UTicksToTicks(m_tLeft))); i < markers->GetCount(); ++i) {
    const Marker& marker = markers->GetAt(i);
    const LONGLONG t = markers->GetMarkerTime(marker);
    if (t > rightTime) break;
    const int x = TimeToX(t - m_tLeft);
    if (x <= -32768 || x >= 32767) continue;
    const COLORREF colour = GetScreenColor(marker.pitch != -1 ? 19 : 18);
    DrawFlag(dc, x, colour, false, MarkerLabel(marker).c_str(), text);
  }
}

void CXTimeRulerView::DrawLoopAndPunchFlags(CDC* dc, const CRect& clip) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  CRect text = clip;
  text.top = std::max<int>(text.top, LineHeight() / 2);
  const LONGLONG rightTime = m_tLeft + XToTime(clip.right);
  auto flag = [&](LONGLONG t, COLORREF colour, bool pointsLeft) {
    if (t < m_tLeft || t > rightTime) return;
    DrawFlag(dc, TimeToX(t - m_tLeft), colour, pointsLeft, nullptr, text);
  };
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (shuttle.m_bStopAtEnd != 0 || shuttle.m_bEndlessLoop != 0) {
    flag(shuttle.m_llLoopStart, GetScreenColor(20), false);
    flag(shuttle.m_llLoopEnd, GetScreenColor(20), true);
  }
  if (seq->m_bAutoPunch != 0) {
    flag(seq->m_punchIn, GetScreenColor(21), false);
    flag(seq->m_punchOut, GetScreenColor(21), true);
  }
}

void CXTimeRulerView::DrawNowLine(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const LONGLONG dx = TimeToPixel(m_tNow) - TimeToPixel(m_tLeft);
  const int x = dx > 32767 ? 32767 : (dx < -32768 ? -32768 : static_cast<int>(dx));
  const int old = dc->SetROP2(R2_NOT);
  Line(dc, x, 0, x, client.bottom);
  dc->SetROP2(old);
}

void CXTimeRulerView::InvertNowLine(LONGLONG t) {
  if (m_hWnd == nullptr) return;
  const LONGLONG saved = m_tNow;
  m_tNow = t;
  CClientDC dc(this);
  DrawNowLine(&dc);
  m_tNow = saved;
}

void CXTimeRulerView::DrawDragBand(int x1, int x2, BOOL snap) {
  if (m_hWnd == nullptr) return;
  LONGLONG first = m_tLeft + XToTime(std::min(x1, x2));
  LONGLONG second = m_tLeft + XToTime(std::max(x1, x2));
  if (snap) {
    first = m_grid.SnapTime(first < 0 ? 0 : first);
    second = m_grid.SnapTime(second);
  }
  const int l = LineHeight();
  CRect band(std::max(0, TimeToX(first - m_tLeft)), l, TimeToX(second - m_tLeft), 2 * l);
  CClientDC dc(this);
  dc.InvertRect(&band);
}

void CXTimeRulerView::DrawDragLine(int x) {
  if (m_hWnd == nullptr) return;
  if (m_grid.m_bOn) x = std::max(0, TimeToX(m_grid.SnapTime(m_tLeft + XToTime(x)) - m_tLeft));
  CClientDC dc(this);
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* old = dc.SelectObject(&black);
  const int rop = dc.SetROP2(R2_NOT);
  Line(&dc, x, 0, x, 2 * LineHeight());
  dc.SetROP2(rop);
  dc.SelectObject(old);
}
