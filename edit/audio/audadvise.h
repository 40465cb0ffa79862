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

 private:
  AudProgressDisplay m_display;
};

// The one application sink.
CSingleAudAdvise* GetAppProgressAdvise();
// Start-up: the application sink drives the display and becomes the engine's sink. An empty
// display (exit) takes it from the engine again.
void InstallAppProgressAdvise(AudProgressDisplay display);
