// A document's envelope manager: which envelopes each track shows. The clips pane lists them; the
// selection and the shape cache ask through this class.
#pragma once

#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;
class CMenu;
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
  // Fills the parent pop-up with the track's envelope menus (and the clip's, GUID_NULL: none),
  // their commands from firstId on; DetachMenus lets the parent own them. Both do nothing yet.
  virtual void BuildTrackMenus(CTrack* /*track*/, BOOL /*addMidiItem*/, const GUID& /*clipGuid*/, CMenu* /*parent*/,
                               UINT /*firstId*/) {}
  virtual void DetachMenus() {}
  // The screen colour an envelope of the parameter type and number is drawn in.
  static COLORREF GetEnvelopeColor(const GUID& type, LONG number);

 private:
  CKorvantaDoc* m_pDocument;
};

// "DisplayLeftOnTopForMIDIPanEnvelopes" (section "Envelopes") as the application loaded it.
bool GetMidiPanEnvelopeLeftOnTop();
