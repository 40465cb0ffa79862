#include "midi/inputmonitor.h"

CSet<CMidiInputMonitor::CObserver*>& CMidiInputMonitor::Observers() {
  static CSet<CObserver*> observers;
  return observers;
}

CHeapCriticalSection& CMidiInputMonitor::Lock() {
  static CHeapCriticalSection lock;
  return lock;
}

int CMidiInputMonitor::AddObserver(CObserver* observer) {
  if (observer == nullptr) return 0;
  EnterCriticalSection(Lock());
  Observers().Add(observer);
  LeaveCriticalSection(Lock());
  return 1;
}

void CMidiInputMonitor::RemoveObserver(CObserver* observer) {
  EnterCriticalSection(Lock());
  Observers().Remove(observer);
  LeaveCriticalSection(Lock());
}

void CMidiInputMonitor::RemoveAll() {
  EnterCriticalSection(Lock());
  Observers().RemoveAll();
  LeaveCriticalSection(Lock());
}

void CMidiInputMonitor::NotifyMessage(DWORD message) {
  EnterCriticalSection(Lock());
  CSet<CObserver*>& observers = Observers();
  for (int i = 0; i < observers.GetCount(); ++i) observers.GetAt(i)->OnMessage(message);
  LeaveCriticalSection(Lock());
}

void CMidiInputMonitor::NotifySysx(const BYTE* bytes, int length) {
  EnterCriticalSection(Lock());
  CSet<CObserver*>& observers = Observers();
  for (int i = 0; i < observers.GetCount(); ++i) observers.GetAt(i)->OnSysx(bytes, length);
  LeaveCriticalSection(Lock());
}

void CMidiInputMonitor::CEventObserver::OnMessage(DWORD message) {
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int data1 = static_cast<int>((message >> 8) & 0x7F);
  const int data2 = static_cast<int>((message >> 16) & 0xFF);
  switch (status) {
    case 0x90:
      if (data2 == 0) return;  // a note-off
      m_scratch = CEvent(0x90 | channel);
      m_scratch.SetDataByte(0, static_cast<BYTE>(data1));
      m_scratch.SetNoteVel(data2 & 0x7F);
      m_scratch.SetDuration(0);
      break;
    case 0xA0:
      m_scratch = CEvent(0xA0 | channel);
      m_scratch.SetDataByte(0, static_cast<BYTE>(data1));
      m_scratch.SetVelocity(data2 & 0x7F);
      break;
    case 0xB0: {
      if (data1 == 123) return;
      CEvent& previous = m_pending[channel];
      const bool hasPrevious = previous.GetKind() != 0;
      switch (m_channels[channel].Parse(0, channel, data1, data2 & 0x7F, hasPrevious ? &previous : nullptr, &m_scratch)) {
        case RpnChannelState::kNewEvent:
          previous = m_scratch;
          break;
        case RpnChannelState::kUpdated:
          m_scratch = previous;
          break;
        default:
          return;
      }
      break;
    }
    case 0xD0:
      m_scratch = CEvent(0xD0 | channel);
      m_scratch.SetVelocity(data1);
      break;
    case 0xE0:
      m_scratch = CEvent(0xE0 | channel);
      m_scratch.SetDataByte(0, static_cast<BYTE>(data1));
      m_scratch.SetDataByte(1, static_cast<BYTE>(data2 % 128));
      break;
    default:
      return;
  }
  m_scratch.SetXTime(0);
  OnEvent(&m_scratch);
}

void CMidiInputMonitor::CEventObserver::OnSysx(const BYTE* bytes, int length) {
  if (length < 0 || (length > 0 && (bytes == nullptr || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7))) return;
  m_scratch = CEvent(CEvent::kSysxData, bytes, length);
  OnEvent(&m_scratch);
}
