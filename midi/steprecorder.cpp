#include "midi/steprecorder.h"

#include <algorithm>
#include <atomic>

#include "core/event.h"
#include "core/stream.h"
#include "midi/recordpass.h"
#include "midi/transport.h"

void CStepRecorder::SetStep(std::int32_t time, std::int32_t duration, int velocity, std::int32_t advance) {
  CHeapLockHolder hold(m_lock);
  m_stepTime = time;
  m_duration = duration;
  m_velocity = velocity;
  m_advance = advance;
}

std::int32_t CStepRecorder::GetStepTime() {
  CHeapLockHolder hold(m_lock);
  return m_stepTime;
}

int CStepRecorder::GetHeldNotes() {
  CHeapLockHolder hold(m_lock);
  return m_heldNotes;
}

// The event (time absolute) goes before later events of the stream.
void CStepRecorder::Insert(CEvent* event) {
  std::int32_t start = m_pStream->GetEventCount() > 0 ? m_pStream->GetStart().GetTIME() : m_stepTime;
  if (m_pStream->GetEventCount() == 0) m_pStream->SetStart(CXTime(m_pStream->GetTimeConverter(), TIME{m_stepTime}));
  if (m_stepTime < start) {
    // A step before the stream's start moves the start there; the events keep their ticks.
    const std::int32_t end = m_pStream->GetEnd().GetTIME();
    const std::int32_t shift = start - m_stepTime;
    for (int i = 0; i < m_pStream->GetEventCount(); ++i) {
      TIME tick = 0;
      CEvent* held = m_pStream->GetEventAtTicks(i, &tick);
      held->SetXTime(tick - start + shift);
    }
    m_pStream->SetStart(CXTime(m_pStream->GetTimeConverter(), TIME{m_stepTime}));
    m_pStream->SetLength(CXTime(m_pStream->GetTimeConverter(), TIME{end - m_stepTime}));
    start = m_stepTime;
  }
  const int index = m_pStream->FindEventAfterTIME(m_stepTime);
  event->SetXTime(std::max(0, m_stepTime - start));
  m_pStream->InsertEventAt(index, event);
  const std::int32_t end = m_stepTime + std::max(1, event->GetKind() == CEvent::kNote
                                                        ? event->GetDuration()
                                                        : 1);
  if (m_pStream->GetEnd().GetTIME() < end) {
    m_pStream->SetLength(CXTime(m_pStream->GetTimeConverter(), TIME{end - m_pStream->GetStart().GetTIME()}));
  }
}

void CStepRecorder::OnMessage(DWORD message) {
  CHeapLockHolder hold(m_lock);
  if (m_pStream == nullptr) return;
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int data1 = static_cast<int>((message >> 8) & 0x7F);
  const int data2 = static_cast<int>((message >> 16) & 0x7F);
  if (status == 0x80 || (status == 0x90 && data2 == 0)) {
    if (m_heldNotes > 0 && --m_heldNotes == 0) {
      if (m_advance != 0) m_stepTime += m_advance;
      if (m_hWnd != nullptr) kv::midi::PostToWindow(m_hWnd, kStepDoneMessage, 0, 0);
    }
    return;
  }
  CEvent event;
  if (status == 0xB0) {
    if (data1 == 123) return;
    event = CEvent(CEvent::kController, data1, data2);
    event.SetChannel(channel);
  } else if (!ShortMessageToEvent(message, 0, &event)) {
    return;
  }
  if (status == 0x90) {
    ++m_heldNotes;
    if (m_velocity != 0) event.SetNoteVel(m_velocity);
    event.SetDuration(m_duration);
  }
  if (status == 0xC0 && m_pStream->GetEventCount() > 0) {
    event.SetXTime(std::max(0, m_stepTime - m_pStream->GetStart().GetTIME()));
    MergeBankSelectIntoPatch(&event, m_pStream, m_pStream->FindEventAfterTIME(m_stepTime), 1);
    return;
  }
  Insert(&event);
}

void CStepRecorder::OnSysx(const BYTE* bytes, int length) {
  CHeapLockHolder hold(m_lock);
  if (m_pStream == nullptr || bytes == nullptr || length <= 0) return;
  CEvent event(CEvent::kSysxData, bytes, length);
  Insert(&event);
}

// ---- the transport's step recording ----------------------------------------------------------------

namespace {
CStepRecorder* g_stepRecorder = nullptr;
}  // namespace

BOOL CTransport::StartStepRecording(CStream* stream, HWND window) {
  if (IsRunning() || g_stepRecorder != nullptr) return FALSE;
  auto* recorder = new CStepRecorder(stream, window);
  if (!CMidiInputMonitor::AddObserver(recorder)) {
    delete recorder;
    return FALSE;
  }
  g_stepRecorder = recorder;
  return TRUE;
}

BOOL CTransport::StopStepRecording() {
  if (g_stepRecorder == nullptr) return FALSE;
  CMidiInputMonitor::RemoveObserver(g_stepRecorder);
  delete g_stepRecorder;
  g_stepRecorder = nullptr;
  return TRUE;
}

void CTransport::StepRecordInput(std::int32_t time, std::int32_t duration, int velocity, std::int32_t advance) {
  if (g_stepRecorder != nullptr) g_stepRecorder->SetStep(time, duration, velocity, advance);
}

CStepRecorder* CTransport::GetStepRecorder() { return g_stepRecorder; }
