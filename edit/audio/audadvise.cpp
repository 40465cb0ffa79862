#include "edit/audio/audadvise.h"

#include <utility>

int CSingleAudAdvise::OnProgress(LONG done, LONG total, const char* caption, int flag) {
  if (!m_display) return 1;
  // The end of a report (a total of 0) closes the window.
  return m_display(static_cast<int>(done), static_cast<int>(total), caption, static_cast<UINT>(flag)) ? 1 : 0;
}

CSingleAudAdvise* GetAppProgressAdvise() {
  static CSingleAudAdvise sink;
  return &sink;
}

void InstallAppProgressAdvise(AudProgressDisplay display) {
  CSingleAudAdvise* sink = GetAppProgressAdvise();
  const bool installed = static_cast<bool>(display);
  sink->SetDisplay(std::move(display));
  AudSetProgressAdvise(installed ? sink : nullptr);
}
