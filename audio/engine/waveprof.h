// The wave profiler: measures every physical record device's transfer granularity at five rates,
// mono and stereo, 16-bit and deeper, and how it packs wide samples; writes one AUD.INI section
// per physical device and a report "WaveProf.Txt" beside AUD.INI. Runs on the calling
// (user-interface) thread through the current hardware core, while the engine does not stream.
//
// Its window side (question and final boxes, the progress dialog and its Cancel button) is a
// service the engine's dialog library installs; without one nothing is asked and nothing runs.
#pragma once

#include <optional>
#include <string>

#include "platform/win/types.h"

class IWaveProfilerUi {
 public:
  virtual ~IWaveProfilerUi() = default;
  enum Box { kYesNoInformation, kYesNoQuestion, kOkInformation };
  // TRUE for Yes (or OK).
  virtual BOOL Ask(HWND owner, const char* text, const char* caption, Box box) = 0;
  // The progress dialog, hidden; FALSE when it cannot be made.
  virtual BOOL Create(HWND owner, const char* caption) = 0;
  // Shows the dialog with the device under test and sets the running flag.
  virtual void ShowDevice(const char* name) = 0;
  // Shows the icon of this index (0 ... 5).
  virtual void ShowIcon(int index) = 0;
  // Dispatches the pending window messages; the running flag after them (Cancel clears it).
  virtual BOOL Pump() = 0;
  virtual void Destroy() = 0;
  // TRUE once a stop request has ended the boxes: what they asked stays unanswered.
  virtual BOOL Stopped() { return FALSE; }
};

void InstallWaveProfilerUi(IWaveProfilerUi* ui);

// TRUE when the run ended without errors; FALSE at once while another run is going.
BOOL RunWaveProfiler(BOOL firstRun, HWND owner);
// Whether a stop request ended the last run's question: nothing was answered.
bool WaveProfilerQuestionStopped();
int ApplyKnownDeviceProfile();
int ProfileDevice();
int MeasureDeviceFormats(BOOL* opened);
void WriteDeviceProfile();
void ProfilerLog(const char* format, ...);

// The report's path: "WaveProf.Txt" in the folder of AUD.INI.
std::string WaveProfilerReportPath();
// Which core the profiler names its keys by (0 16-bit, 1 wave API, 2 kernel streaming); nullopt
// takes the engine root's kind.
void SetWaveProfilerCoreKind(std::optional<int> kind);
