#include "panels/library/panel.h"
#include "panels/library/panellib.h"

// Alone in its unit: every user of a panel needs it, without what the rest of the panel calls.
CPanel::~CPanel() {
  // The document's widgets are ended by the document library, which made them.
  if (m_document && PanelLib().closeDocument) PanelLib().closeDocument(this);
}
