// Writing a changed event (its time absolute, as CStream::GetEventCopy gives it) back into its
// stream. An event that stays inside its clip's window is stored at its relative time as it
// stands; one that leaves the window is placed by the stream, which moves its start or grows
// to show it. The stream's window is read once per stream, not once per event.
#pragma once

#include "core/event.h"
#include "core/stream.h"

namespace kv::edit {

class CEventWriter {
 public:
  void Write(CStream* stream, int index, CEvent* event) {
    if (stream != m_pStream) {
      m_pStream = stream;
      m_start = stream->GetStart().GetUTicks();
      m_end = stream->GetEnd().GetUTicks();
      m_bTicks = stream->GetStartOffset().IsUTicks() && stream->GetContentType() == CStream::kContentMidi;
    }
    const LONGLONG at = event->GetTimeUTicks();
    const LONGLONG end = at + static_cast<LONGLONG>(event->GetDuration()) * kUTicksPerTick;
    if (m_bTicks && event->GetRawTime().IsUTicks() && at >= m_start && end <= m_end) {
      event->SetTimeUTicks(at - m_start);
      // As a placed change marks it.
      event->SetFlags(1);
      stream->SetEventAt(index, event);
      return;
    }
    stream->ReplaceEvent(index, event);
    m_pStream = nullptr;
  }
  // The stream's window may have changed: read it again on the next write.
  void Forget() { m_pStream = nullptr; }

 private:
  CStream* m_pStream = nullptr;
  LONGLONG m_start = 0;
  LONGLONG m_end = 0;
  bool m_bTicks = false;
};

}  // namespace kv::edit
