// The engine's bracket around the audio stretches of one command (the stretches inside share its
// two result files). It is opened when the command has audio events to stretch and closed on
// every way out: a cancel in the progress, a failed stretch or a failed pass. A bracket left open
// would take every later stretch of the run into files whose headers are never completed.
//
// Main thread only, as the commands that use it.
#pragma once

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CPolyStretchBracket {
 public:
  CPolyStretchBracket() = default;
  CPolyStretchBracket(const CPolyStretchBracket&) = delete;
  CPolyStretchBracket& operator=(const CPolyStretchBracket&) = delete;
  ~CPolyStretchBracket() { (void)Close(); }

  // Opens the bracket when there are audio events to stretch (`count` above 0). FALSE when the
  // engine could not open it; TRUE with nothing to stretch.
  [[nodiscard]] BOOL Open(CAudDocument* document, int count) {
    if (count <= 0) return TRUE;
    m_bOpen = CAudEvent::BeginPolyStretch(document) != 0;
    return m_bOpen ? TRUE : FALSE;
  }
  // Closes the bracket this object opened: the engine's answer (whether it could complete the
  // files); TRUE when none was open.
  BOOL Close() {
    if (!m_bOpen) return TRUE;
    m_bOpen = false;
    return CAudEvent::EndPolyStretch() != 0 ? TRUE : FALSE;
  }

 private:
  bool m_bOpen = false;
};
