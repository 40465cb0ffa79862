#include <functional>
#include <mutex>

#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/tvbaseview.h"

namespace {
// MIDI track strips have no playback meter.
void ForEachMeterStrip(std::map<int, CTVStripBase*>& strips, std::recursive_mutex& lock,
                       const std::function<void(CTVStripBase*)>& apply) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (auto& entry : strips)
    if (entry.second != nullptr && entry.second->GetKindOfStrip() != kStripMidiTrack) apply(entry.second);
}
}  // namespace

void CTVBaseView::ToggleMeters() {
  EnableMeters(FALSE);
  m_bMetersShown = m_bMetersShown ? FALSE : TRUE;
  ForEachMeterStrip(m_strips, m_stripLock, [&](CTVStripBase* strip) { strip->SetMeterShown(m_bMetersShown, TRUE); });
  EnableMeters(TRUE);
}

void CTVBaseView::SetMeterStyle(DWORD style) {
  m_dwMeterOptions = style;
  ForEachMeterStrip(m_strips, m_stripLock, [&](CTVStripBase* strip) { strip->SetMeterOptions(style); });
}

void CTVBaseView::SetMeterMode(DWORD mode) {
  m_dwMeterEnable = mode;
  ForEachMeterStrip(m_strips, m_stripLock, [&](CTVStripBase* strip) { strip->SetMeterEnable(mode); });
}

void CTVBaseView::SetMeterRange(int db) {
  m_nMeterRange = db;
  ForEachMeterStrip(m_strips, m_stripLock, [&](CTVStripBase* strip) { strip->SetMeterRange(db); });
}

void CTVBaseView::SetMeterLocation(DWORD location) {
  m_dwMeterLocation = location;
  ForEachMeterStrip(m_strips, m_stripLock, [&](CTVStripBase* strip) { strip->SetMeterLocation(location); });
}
