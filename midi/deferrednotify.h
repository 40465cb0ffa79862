// CDeferredNotify: lets a control apply a value on the user-interface thread when the value
// arrived on another thread (the automation server's or the MIDI engine's). Controls register
// when created and unregister when destroyed; Notify calls a registered control at once on the
// user-interface thread and posts a registered thread message from any other, and the
// registration is checked again on delivery, so a control removed in between is never called.
// Widgets notified from other threads wait in one pending set carried by one message: a stream
// of values (an envelope, a render faster than real time) never fills the thread's queue, and a
// widget notified again before the delivery is called once. A message still undelivered after
// kRepostMs counts as lost (a modal loop that drops thread messages) and the next notice posts
// another.
//
// One process-wide instance, made by the application's start-up on the user-interface thread.
#pragma once

#include <chrono>
#include <mutex>
#include <unordered_set>

#include "base/collections.h"
#include "base/threadmsg.h"
#include "midi/widgetadvise.h"

class CDeferredNotify : public CThreadMsg {
 public:
  static constexpr const char* kMessageName = "CDeferredNotify";
  static constexpr int kRepostMs = 50;

  // Registers the message on the calling thread, which should be the user-interface thread, and
  // becomes the process's instance.
  CDeferredNotify();
  ~CDeferredNotify() override;

  // The process's instance, or null before start-up.
  static CDeferredNotify* GetInstance();

  // Both return 1.
  int Add(CWidgetAdvise* widget);
  int Remove(CWidgetAdvise* widget);
  BOOL IsAdded(CWidgetAdvise* widget);

  // S_FALSE for a null or unregistered widget. On the user-interface thread the widget's
  // OnDeferredNotify result; elsewhere S_OK when pending (its message posted or on its way),
  // E_FAIL when posting failed (the widget stays pending for the next message).
  HRESULT Notify(CWidgetAdvise* widget);

  // Calls every pending widget still registered.
  void OnMessage(WPARAM wParam, LPARAM lParam) override;

 private:
  CHeapCriticalSection m_cs;
  // Hashed: every control of every strip registers, thousands for one pane, and a sorted array
  // moved half its entries for each control made or destroyed.
  std::unordered_set<CWidgetAdvise*> m_widgets;
  std::mutex m_pendingLock;  // never held while calling a widget or posting
  std::unordered_set<CWidgetAdvise*> m_pending;
  bool m_posted = false;
  std::chrono::steady_clock::time_point m_postedAt;
};
