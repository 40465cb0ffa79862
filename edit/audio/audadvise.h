// The application's progress sink of the audio engine: installed at start-up, it shows every
// report of the engine's long operations (consolidating, converting, bundling, mixing) in the
// program's shared progress window, and a cancel there cancels the engine's operation.
//
// Main thread only: the engine reports on the thread that called it.
#pragma once

#include <functional>

#include "audio/base/audprogress.h"
#include "platform/win/types.h"

// The shared progress window: shows or updates it with done of total, the caption and the flags
// of the report (kAudProgressCancel: with a cancel button); a total of 0 closes it. FALSE once the
// user cancelled.
using AudProgressDisplay = std::function<BOOL(int done, int total, const char* caption, UINT flags)>;

class CSingleAudAdvise final : public CAudProgressAdvise {
 public:
  // Without a display every report goes on unseen.
  int OnProgress(LONG done, LONG total, const char* caption, int flag) override;
  void SetDisplay(AudProgressDisplay display) { m_display = std::move(display); }
  const AudProgressDisplay& GetDisplay() const { return m_display; }

 private:
  AudProgressDisplay m_display;
};

// The one application sink.
CSingleAudAdvise* GetAppProgressAdvise();
// Start-up: the application sink drives the display and becomes the engine's sink. An empty
// display (exit) takes it from the engine again.
void InstallAppProgressAdvise(AudProgressDisplay display);

class CSelection;

// Joins the reports of several engine calls in a row (one per processed event) into one bar of
// the application sink's display: from 0 once to 100 per cent, closed after the last report.
class CNestedAudAdvise final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char* caption, int flag) override;
  // A new run of `steps` reports.
  void Start(int steps);
  // Closes the window when one is open.
  void Close();
  int GetStepCount() const { return m_nSteps; }
  int GetCurrentStep() const { return m_nStep; }

 private:
  int m_nSteps = 0;
  int m_nStep = 0;
  bool m_bOpen = false;
};

CNestedAudAdvise* GetNestedAudAdvise();

// While it lives (and when enabled and the selection holds audio events in its range), the
// engine reports to the nested sink, one step per selected audio event; afterwards to the
// application sink again. One scope at a time.
class CNestedAudAdviseScope {
 public:
  CNestedAudAdviseScope(CSelection* selection, BOOL enabled);
  ~CNestedAudAdviseScope();
  CNestedAudAdviseScope(const CNestedAudAdviseScope&) = delete;
  CNestedAudAdviseScope& operator=(const CNestedAudAdviseScope&) = delete;
  int GetCount() const { return m_nCount; }

 private:
  BOOL m_bEnabled;
  int m_nCount = 0;
};
