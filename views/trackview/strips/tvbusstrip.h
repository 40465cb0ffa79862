// The strips of the bus pane: one per main (virtual output) bus and one per aux bus. Until their
// own controls come, a bus strip shows its name in the header and hands drags of its handle to
// the pane, which reorders the strips.
#pragma once

#include "views/trackview/strips/tvstripbase.h"

class CMainsView;

class CTVBusStrip : public CTVStripBase {
 public:
  CTVBusStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document, int kind);

  int GetBusIndex() const { return m_nBus; }
  // The row key of the bus: 0x4000 + index for a main bus, 0x4100 + index for an aux bus.
  int GetKey() const;
  void SetStripName(const CString& name);
  CString* GetStripName(CString* out) override;

  // ---- CTVStripBase / CTVControlSite ----
  int GetStripIndex() override { return m_nBus; }
  void GetContainerGuid(GUID* out) override;
  void GetNameText(CString& text) override { text = m_name; }
  CTVControl* GetNameControl() override { return nullptr; }
  BOOL CanDragSelect() override { return FALSE; }
  void LayoutControls() override;

 protected:
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

  int m_nBus;
  CString m_name;
};

class CTVMainStrip final : public CTVBusStrip {
 public:
  CTVMainStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document)
      : CTVBusStrip(busIndex, pane, document, kStripMainBus) {}
};

class CTVAuxStrip final : public CTVBusStrip {
 public:
  CTVAuxStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document)
      : CTVBusStrip(busIndex, pane, document, kStripAuxBus) {}

  // The output of the aux bus's effect loop as a port (-1 main bus 0, -2 bus 1, ...); FALSE
  // without a loop.
  static BOOL ReadOutputPort(CKorvantaDoc* document, int aux, int* port);
  // Routes the loop to the bus the port names; an output it has already is not set again.
  static BOOL StoreOutputPort(CKorvantaDoc* document, int aux, int port);
};
