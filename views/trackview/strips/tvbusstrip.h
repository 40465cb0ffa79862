// The common base of the bus pane's strips: one per main (virtual output) bus and one per aux
// bus. It adds the bus number, the bus menu (level meter, hiding the bus, record readiness of
// every automation group of the bus) and what the two bus kinds share: the header drawing, the
// meter and its window, the header row of the layout, the effect bin's width and the import of
// levels older files stored.
#pragma once

#include <vector>

#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/tvbaseview.h"

class CAudDocument;
class CMainsView;
class CSeq;
class CTVFXChainControl;
class CTVNameControl;


// The identity of a bus strip's name field.
KV_GUID(GUID_TVBusNameControl, 0xCC6AA7AD, 0xF698, 0x4928, 0x82, 0xA2, 0x49, 0xBC, 0xE3, 0x6A, 0xEA, 0x98);

// A bitmap of a strip class: loaded by the first strip of the class, deleted by the last.
class CStripClassIcon {
 public:
  void Acquire(UINT id);
  void Release();
  HBITMAP Get() const { return m_hBitmap; }

 private:
  int m_nUsers = 0;
  HBITMAP m_hBitmap = nullptr;
};

class CTVBusStrip : public CTVStripBase {
 public:
  static constexpr UINT kCmdAutomationRecord = 33572;
  static constexpr UINT kCmdHideBus = 33520;
  static constexpr UINT kCmdShowMeter = 33481;
  static constexpr int kIconSize = 15;
  static constexpr int kNameLeft = 48;
  // Tests: where meters come from (null: the engine's meter manager).
  using MeterSource = LONG (*)(CAudDocument* document, int location, int index, IVUMeter** out);
  static void SetMeterSourceForTesting(MeterSource source);

  CTVBusStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document, int kind);

  int GetBusIndex() const { return m_nBus; }
  // The row key of the bus: 0x4000 + index for a main bus, 0x4100 + index for an aux bus.
  int GetKey() const;

  // ---- CTVStripBase / CTVControlSite ----
  int GetStripIndex() override { return m_nBus; }
  void GetContainerGuid(GUID* out) override;
  BOOL CanDragSelect() override { return FALSE; }
  void OnUpdate(int hint) override;
  CString* GetStripName(CString* out) override;
  // Bus strips have no number area: the left of the header drags the strip.
  StripHitCode HitTest(int x, int y) override;
  void PrepareStripMenu(CMenu* menu, int x, int y) override;
  BOOL OnStripMenuCommand(UINT id, int x, int y) override;
  void OnLayoutDone() override;

  // Nothing here; the aux strip hands the text to its name field.
  virtual void SetName(const CString&) {}
  // Disables every automation group of the bus when one records, else enables them all.
  virtual HRESULT ToggleAutomationRecord();
  // Whether one automation group of the bus is record-enabled.
  BOOL IsAnyGroupRecordEnabled();

  // The header icon drawn at the last paint (null before one or without the drag handle).
  HBITMAP GetDrawnIcon() const { return m_hDrawnIcon; }
  // The embedded controls leave the list first: they are members, never deleted.
  void DeleteAllControls() override;

 protected:
  // The embedded effect bin, output and name field (masks, identities, sizes); the name field
  // joins the list and the bin takes the strip's drops.
  void SetUpEmbedded(CTVFXChainControl* bin, CTVControl* output, CTVNameControl* name);

  CSeq* Seq() const;
  CAudDocument* AudioDocument() const;
  // The major number of the program that wrote the project (0 for a text without a number).
  int WriterMajorVersion() const;
  // The header row: the name field sized to the room the size buttons leave and placed at x 48,
  // the size buttons at the right, the drag handle enabled by the room before them. Returns the
  // cursor of the first body row; *limit is the rows' right limit.
  POINT LayoutHeaderRow(CTVNameControl* name, int* limit);
  // The bin's width in cells: at most six, at least five, so five below seven cells of room.
  void SizeEffectBin(CTVFXChainControl* bin);
  // The paint handler of both kinds through an off-screen copy.
  void PaintStrip(BOOL excludeMeter);
  // The header: the tiles, the 3-D frame, then the extras.
  void DrawBusHeader(CDC* dc);
  // The class icon at (header left + 2, header top + 2) with the drag handle on.
  void DrawBusIcon(CDC* dc, HBITMAP icon);
  // The meter at the location for this bus, when shown and none is held; then its enable value.
  HRESULT ConnectBusMeter(int location);
  // Sends values in order to the controls' connections (a control without one is skipped); the
  // first failure ends it and is returned.
  HRESULT PushLevels(const std::vector<std::pair<CTVControl*, double>>& values);

  int m_nBus;
  HBITMAP m_hDrawnIcon = nullptr;
  CTVFXChainControl* m_pBin = nullptr;
  CTVControl* m_pOutput = nullptr;
  CTVNameControl* m_pName = nullptr;
};
