// CTransport: the one process-wide transport of the MIDI side. What is here is its start and stop
// at engine open and close as far as the input side goes (the shared input block mapped from the
// sequencer core, the input thread made suspended), and the list of streams being recorded, to
// which new audio takes are appended. Start and stop run on the main thread.
#pragma once

#include "platform/mfc/carray.h"
#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

class CStream;

class CTransport {
 public:
  // The streams being recorded (not owned).
  static CArray<CStream*, CStream*>& GetRecordStreams() {
    static CArray<CStream*, CStream*> streams;
    return streams;
  }

  // At engine open: maps the input block and creates the input thread, suspended; the flag is the
  // hardware-mixer transport flag. FALSE when the block cannot be mapped or the thread made.
  static BOOL Init(int hardwareMixerFlag);
  // At engine close: stops the input thread and forgets the block.
  static void Terminate();
  // The mapped input block; null while the transport is not started.
  static kv::seqcore::InputBlock* GetInputBlock();
  static int GetHardwareMixerFlag();
};
