// CMidiInputMonitor: live MIDI input for the parts of the program that react to it outside
// recording (MIDI learn, control surfaces, step recording, remote control). The input thread hands
// it every received short message, system-exclusive input every received message; it passes them
// to each registered observer in pointer order, holding its lock, so an observer must not add or
// remove observers from inside a notification. Observers are added and removed on the main thread.
#pragma once

#include "base/collections.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/rpn.h"
#include "platform/win/types.h"

class CMidiInputMonitor {
 public:
  class CObserver {
   public:
    virtual ~CObserver() = default;
    // Input thread: a packed short message.
    virtual void OnMessage(DWORD message) = 0;
    virtual void OnSysx(const BYTE* bytes, int length) = 0;
  };

  // An observer that receives events: notes (velocity above 0), key and channel aftertouch,
  // wheels, and controllers, RPNs and NRPNs as the per-channel parser completes them (controller
  // 123 is left out); a system-exclusive message only when it runs from F0 to F7.
  class CEventObserver : public CObserver {
   public:
    void OnMessage(DWORD message) override;
    void OnSysx(const BYTE* bytes, int length) override;
    virtual void OnEvent(CEvent* event) = 0;

   private:
    CEvent m_scratch;
    RpnChannelState m_channels[16];
    CEvent m_pending[16];  // the last event each channel's parser gave, which it may still update
  };

  // 1 when added (also when it was there already: one entry is kept).
  static int AddObserver(CObserver* observer);
  static void RemoveObserver(CObserver* observer);
  static void NotifyMessage(DWORD message);
  static void NotifySysx(const BYTE* bytes, int length);
  // Tests: forgets every observer.
  static void RemoveAll();

 private:
  static CSet<CObserver*>& Observers();
  static CHeapCriticalSection& Lock();
};
