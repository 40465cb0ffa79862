// MIDI input for panels: the observer watches the input thread's messages, copies each into the
// registered thread message "PanelInputMessage" and, on the main thread, hands it to every
// registered panel. System-exclusive messages arriving in chunks are joined first. It is attached
// to the input monitor only while a panel is registered.
#pragma once

#include <vector>

#include "base/threadmsg.h"
#include "midi/inputmonitor.h"

class CPanel;

class CPanelEventObserver final : public CMidiInputMonitor::CEventObserver, public CThreadMsg {
 public:
  // A system-exclusive message still open beyond this is dropped.
  static constexpr std::size_t kMaxSysx = std::size_t{1} << 20;
  enum Kind : WPARAM { kEvent = 0, kSysx = 1, kNoteOff = 2 };

  CPanelEventObserver();
  ~CPanelEventObserver() override;
  // The one observer of the program, made on first use on the main thread.
  static CPanelEventObserver& Get();
  // The main loop's hook: a message of the observer's id without a window is dispatched here.
  static BOOL DispatchInput(const MSG* msg);

  // False for a panel already registered, or when the observer cannot be attached.
  BOOL AddPanel(CPanel* panel);
  // False for a panel not registered; the last one detaches the observer.
  BOOL RemovePanel(CPanel* panel);
  int GetPanelCount() const { return static_cast<int>(m_panels.size()); }
  bool IsAttached() const { return m_attached; }

  // Input thread.
  void OnMessage(DWORD message) override;
  void OnSysx(const BYTE* bytes, int length) override;
  void OnEvent(CEvent* event) override;
  // Main thread.
  void OnMessage(WPARAM kind, LPARAM payload) override;

 private:
  void DropPending();
  // Whether the post went out; the caller frees the payload otherwise.
  bool PostInput(WPARAM kind, LPARAM payload);

  std::vector<CPanel*> m_panels;  // in address order
  std::vector<BYTE>* m_pending = nullptr;
  bool m_attached = false;
};
