// Private MIDI documents of MIDI effects: a Standard MIDI file read from any stream into a
// sequence of the document's own, whose track events, tempo, meter and marker maps the plug-in
// reads. It never touches the user's project: it starts from a copy of the active sequence's time
// server, so conversions agree with the project until a file is loaded. Without an active sequence
// the document is inert (E_FAIL). No locks: a document serves the plug-in that made it.
#pragma once

#include <atomic>

#include "midi/mvx/host.h"

class CSeq;

class CIMvxDocument final : public IMvxDocument {
 public:
  // A new document with one reference; null when memory is exhausted.
  static CIMvxDocument* Create();

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  // STG_E_READFAULT when the stream is not a complete MIDI file.
  HRESULT Load(IStream* stream) override;
  HRESULT GetTrackEvents(LONG track, IMvxEventQueue** events) override;
  // Views that read the document's sequence at each call; they must not outlive the document.
  HRESULT GetTempoMap(IMvxTempoMap** map) override;
  HRESULT GetMeterMap(IMvxMeterMap** map) override;
  HRESULT GetMarkerMap(IMvxMarkerMap** map) override;

 private:
  CIMvxDocument();
  ~CIMvxDocument();

  std::atomic<LONG> m_refs{1};
  CSeq* m_pSeq = nullptr;
};
