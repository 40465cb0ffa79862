// A document's envelope manager: which envelopes each track shows. The clips pane lists them; the
// selection and the shape cache ask through this class.
#pragma once

#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;
class CStream;
class CTrack;

class CEnvelopeManager {
 public:
  explicit CEnvelopeManager(CKorvantaDoc* document) : m_pDocument(document) {}
  virtual ~CEnvelopeManager() = default;
  CEnvelopeManager(const CEnvelopeManager&) = delete;
  CEnvelopeManager& operator=(const CEnvelopeManager&) = delete;

  // The envelope streams listed for the track; none until the pane lists envelopes.
  virtual std::vector<CStream*> GetTrackEnvelopes(CTrack* track);
  CKorvantaDoc* GetDocument() const { return m_pDocument; }
  // The screen colour an envelope of the parameter type and number is drawn in.
  static COLORREF GetEnvelopeColor(const GUID& type, LONG number);

 private:
  CKorvantaDoc* m_pDocument;
};

// "DisplayLeftOnTopForMIDIPanEnvelopes" (section "Envelopes") as the application loaded it.
bool GetMidiPanEnvelopeLeftOnTop();
