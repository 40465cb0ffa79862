#include "panels/host/panelinput.h"

#include <algorithm>
#include <new>

#include "panels/library/panel.h"
#include "settings/u8/u8control.h"

CPanelEventObserver::CPanelEventObserver() : CThreadMsg("PanelInputMessage") {}

CPanelEventObserver::~CPanelEventObserver() {
  if (m_attached) CMidiInputMonitor::RemoveObserver(this);
  DropPending();
}

CPanelEventObserver& CPanelEventObserver::Get() {
  // The input monitor's own state is made first, so that it is still there when the observer,
  // destroyed at the program's end, leaves the monitor.
  static const bool monitorFirst = (CMidiInputMonitor::RemoveObserver(nullptr), true);
  (void)monitorFirst;
  static CPanelEventObserver observer;
  return observer;
}

BOOL CPanelEventObserver::DispatchInput(const MSG* msg) {
  if (msg == nullptr || msg->hwnd != nullptr || msg->message == 0 || msg->message != Get().GetMsgId()) return FALSE;
  return CThreadMsg::Dispatch(msg);
}

BOOL CPanelEventObserver::AddPanel(CPanel* panel) {
  if (panel == nullptr) return FALSE;
  const auto at = std::lower_bound(m_panels.begin(), m_panels.end(), panel);
  if (at != m_panels.end() && *at == panel) return FALSE;
  if (m_panels.empty() && !m_attached) {
    if (!CMidiInputMonitor::AddObserver(this)) return FALSE;
    m_attached = true;
  }
  m_panels.insert(at, panel);
  return TRUE;
}

BOOL CPanelEventObserver::RemovePanel(CPanel* panel) {
  const auto at = std::lower_bound(m_panels.begin(), m_panels.end(), panel);
  if (at == m_panels.end() || *at != panel) return FALSE;
  m_panels.erase(at);
  if (m_panels.empty() && m_attached) {
    CMidiInputMonitor::RemoveObserver(this);
    m_attached = false;
  }
  return TRUE;
}

bool CPanelEventObserver::PostInput(WPARAM kind, LPARAM payload) { return Post(kind, payload) != 0; }

void CPanelEventObserver::DropPending() {
  delete m_pending;
  m_pending = nullptr;
}

void CPanelEventObserver::OnMessage(DWORD message) {
  const BYTE status = static_cast<BYTE>(message);
  const BYTE velocity = static_cast<BYTE>(message >> 16);
  if ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0)) {
    PostInput(kNoteOff, static_cast<LPARAM>(message));
  }
  CEventObserver::OnMessage(message);
}

void CPanelEventObserver::OnEvent(CEvent* event) {
  DropPending();
  if (event == nullptr) return;
  auto* copy = new (std::nothrow) CEvent(*event);
  if (!PostInput(kEvent, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void CPanelEventObserver::OnSysx(const BYTE* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  const auto size = static_cast<std::size_t>(length);
  if (bytes[0] == 0xF0) {
    DropPending();
    m_pending = new (std::nothrow) std::vector<BYTE>();
    if (m_pending == nullptr) return;
  } else if (m_pending == nullptr) {
    return;  // a continuation without its start
  }
  // A message without its end grows no further than this.
  if (m_pending->size() + size > kMaxSysx) {
    DropPending();
    return;
  }
  try {
    m_pending->insert(m_pending->end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    DropPending();
    return;
  }
  if (bytes[size - 1] != 0xF7) return;
  std::vector<BYTE>* whole = m_pending;
  m_pending = nullptr;
  if (!PostInput(kSysx, reinterpret_cast<LPARAM>(whole))) delete whole;
}

void CPanelEventObserver::OnMessage(WPARAM kind, LPARAM payload) {
  // A panel may go away while another handles the input.
  const std::vector<CPanel*> panels = m_panels;
  const auto live = [&](CPanel* panel) { return std::binary_search(m_panels.begin(), m_panels.end(), panel); };
  switch (kind) {
    case kEvent: {
      auto* event = reinterpret_cast<CEvent*>(payload);
      if (event == nullptr) return;
      // The U-8's control object hears the same input, as short messages.
      if (event->GetKind() >= 0x80 && event->GetKind() < 0xF0)
        NotifyU8Control(963, static_cast<LONG_PTR>(event->GetKindByte() | (event->GetDataByte(0) << 8) | (event->GetDataByte(1) << 16)), FALSE);
      for (CPanel* panel : panels) {
        if (live(panel)) panel->OnMidiInput(*event);
      }
      delete event;
      return;
    }
    case kSysx: {
      auto* message = reinterpret_cast<std::vector<BYTE>*>(payload);
      if (message == nullptr) return;
      U8SysxRecord record{message->data(), static_cast<DWORD>(message->size())};
      NotifyU8Control(964, reinterpret_cast<LONG_PTR>(&record), FALSE);
      for (CPanel* panel : panels) {
        if (live(panel)) panel->RouteSysx(message->data(), static_cast<int>(message->size()));
      }
      delete message;
      return;
    }
    case kNoteOff: {
      const auto raw = static_cast<DWORD>(payload);
      CEvent note(static_cast<BYTE>(0x90 | (raw & 0x0F)));
      note.SetDataByte(0, static_cast<BYTE>((raw >> 8) & 0x7F));
      note.SetVelocity(0);
      for (CPanel* panel : panels) {
        if (live(panel)) panel->OnMidiInput(note);
      }
      return;
    }
    default:
      return;
  }
}
