#include "edit/audio/audadvise.h"

#include <utility>

#include "edit/audio/audiocmds.h"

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

namespace {

BOOL Show(int done, int total, const char* caption, UINT flags) {
  const AudProgressDisplay& display = GetAppProgressAdvise()->GetDisplay();
  return display ? display(done, total, caption, flags) : TRUE;
}

}  // namespace

void CNestedAudAdvise::Start(int steps) {
  m_nSteps = steps;
  m_nStep = 0;
}

int CNestedAudAdvise::OnProgress(LONG done, LONG total, const char* caption, int flag) {
  if (total == 0) {
    ++m_nStep;
    if (m_nStep < m_nSteps) return 1;
  }
  // 64 bits: a long report times many steps passes the 32-bit range.
  const long long overallTotal = static_cast<long long>(m_nSteps) * total;
  const long long overallDone = static_cast<long long>(m_nStep) * total + done;
  const int scale = overallTotal > INT32_MAX ? static_cast<int>(overallTotal / INT32_MAX + 1) : 1;
  m_bOpen = true;
  const BOOL result = Show(static_cast<int>(overallDone / scale), static_cast<int>(overallTotal / scale), caption,
                           static_cast<UINT>(flag));
  if (m_nStep >= m_nSteps) m_bOpen = false;
  return result ? 1 : 0;
}

void CNestedAudAdvise::Close() {
  if (!m_bOpen) return;
  Show(0, 0, nullptr, 0);
  m_bOpen = false;
}

CNestedAudAdvise* GetNestedAudAdvise() {
  static CNestedAudAdvise sink;
  return &sink;
}

CNestedAudAdviseScope::CNestedAudAdviseScope(CSelection* selection, BOOL enabled) : m_bEnabled(enabled) {
  if (!enabled || !CountSelectedAudioEvents(selection, &m_nCount) || m_nCount == 0) return;
  GetNestedAudAdvise()->Start(m_nCount);
  AudSetProgressAdvise(GetNestedAudAdvise());
}

CNestedAudAdviseScope::~CNestedAudAdviseScope() {
  if (!m_bEnabled || m_nCount == 0) return;
  GetNestedAudAdvise()->Close();
  // The application sink only where it is installed (it has a display).
  AudSetProgressAdvise(GetAppProgressAdvise()->GetDisplay() ? GetAppProgressAdvise() : nullptr);
}
