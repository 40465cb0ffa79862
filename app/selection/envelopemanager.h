// A document's envelope manager: which envelopes each track shows. The clips pane lists them; the
// selection and the shape cache ask through this class.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;
class CMenu;
class CStream;
class CTrack;
class CUndoComposite;

// One parameter of a bus offered in the buses pane's envelope menu.
struct BusEnvelopeItem {
  GUID container{};
  int bus = 0;
  GUID parameter{};
  ULONG number = 0;
  std::string name;
};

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

  // ---- the buses pane (envelopebus.cpp) ----
  // Appends the bus's volume and pan to the popup from firstId upward, an envelope with events
  // checked while shown; the items count until DestroyMenus. Returns the number appended.
  int BuildBusMenu(CTrack* track, int busIndex, bool aux, HMENU popup, UINT firstId);
  void DestroyMenus();
  // FALSE for an id that is not one of the items.
  BOOL LookupEnvelopeItem(UINT id, BusEnvelopeItem* out) const;
  static CStream* FindBusEnvelope(CTrack* track, const BusEnvelopeItem& item);
  // Sets the shown flag of the item's envelope on the track.
  void ShowEnvelopes(BOOL show, CTrack* track, const BusEnvelopeItem& item);
  // Shows the stream; one without events gets its first shape as a child of the composite.
  BOOL ShowEnvelope(CStream* stream, CUndoComposite* composite);
  // A new shown envelope of the item on the track with its first shape, the steps recorded in
  // the composite; null on failure.
  CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite, const BusEnvelopeItem& item);
  static COLORREF GetParamColor(const GUID& type, ULONG number) {
    return GetEnvelopeColor(type, static_cast<LONG>(number));
  }

 private:
  BOOL InsertInitialShape(CStream* stream, CUndoComposite* composite);

  CKorvantaDoc* m_pDocument;
  std::vector<BusEnvelopeItem> m_busItems;
  UINT m_nFirstBusId = 0;
};

// "DisplayLeftOnTopForMIDIPanEnvelopes" (section "Envelopes") as the application loaded it.
bool GetMidiPanEnvelopeLeftOnTop();
