// Play, Stop, Rewind and the time-code play request of the main window, the start and stop
// routines the recording commands share, the sink that shows count-in and synchronisation while a
// start waits, and the idle work that notices a transport that stopped by itself.
#pragma once

#include <cstdint>
#include <functional>

#include "midi/transport.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CSeq;
class CTrack;

// The transport flags besides playing and recording (those live in app/shell/transportflags.h).
struct CTransportFlags {
  BOOL m_bPanelRecord = FALSE;
  BOOL m_bAllowUnarmedRecord = FALSE;
  BOOL m_bMtcPlayPending = FALSE;
};
CTransportFlags& TransportFlags();

// Shows count-in and synchronisation in the modal wait prompt; any answer non-zero cancels.
class IOurStartPlayAdvise : public ISeqStartPlayAdvise {
 public:
  IOurStartPlayAdvise();
  ~IOurStartPlayAdvise() override;
  BOOL OnCountIn(int measure) override;
  BOOL OnWaitMidiSync() override;
  BOOL OnWaitSmpte(int smpteFormat) override;
  BOOL OnSmptePosition(int hours, int minutes, int seconds, int frames) override;
  BOOL OnWaitSync() override;

  // "ForegroundForSMPTE" of the application's settings; on by default.
  static void SetForegroundForSmpte(BOOL on);

 private:
  BOOL Prompt(const char* text);
  int m_lastMeasure = -1;
  int m_lastFrame = -1;
  char m_format[128] = {};
  BOOL m_bForeground = TRUE;
};

// Whether the last start was asked to record automation (the request is cleared at the stop).
BOOL AutomationRequestedAtStart();
// The tracks of a sequence in index order: the document's map when it has one.
void ForEachTrack(CSeq* seq, const std::function<void(int, CTrack*)>& visit);
// The current sequence of a command: the transport's while playing, else the active one.
CSeq* GetCurrentSeq();

// The commands (Play 32797, MTC Play 33652, Stop 32799, Rewind 32798).
void OnPlay();
void OnMtcPlay();
void OnStop();
void OnRewind();
// Update rules: enabled with an active sequence (Play, MTC Play, Rewind) / while playing (Stop).
BOOL CanPlay();
BOOL CanStop();

// Plays `seq`, the active sequence when null.
void StartPlay(CSeq* seq = nullptr);
// The new playing flag: 0 when not started.
BOOL StartTransport(CSeq* seq, std::int32_t* startTick, BOOL activate);
void StopTransport(BOOL user);
// 1 when an audio track that is not archived is armed with an audio input or holds audio.
BOOL NeedsAudioClock(CSeq* seq);
// From the application's idle processing and timers.
void OnTransportIdle(DWORD nowMs);
