// The effects bin of a strip: one line labelled "FX" listing the effects of one chain (audio or
// MIDI) side by side. The user selects, bypasses, inserts (right click, from the plug-in managers'
// menus), deletes, reorders and copies effects, also between the bins of different strips by drag
// and drop in the private format "TVFXINFO". Editing is refused while recording. Every insert,
// copy, move, removal and bypass is one step of the document's history whose undo and redo restore
// both chains (a removed effect comes back at its index with its instance and settings).
//
// The drag record names its source chain by a token of this process that is valid only while the
// drag runs: a record of another size or with an unknown token is refused before it is read.
#pragma once

#include <cstdint>
#include <vector>

#include "app/framework/commandids.h"
#include "audio/mix/fxinsert.h"
#include "views/trackview/controls/tvcontrol.h"

class CMenu;
class CPlugInManager;
class CView;

// The contents of "TVFXINFO": 184 bytes, little-endian.
#pragma pack(push, 1)
struct FxDragRecord {
  std::int32_t index;   // of the effect in its source chain
  std::uint32_t token;  // the source chain's token while the drag runs
  FxInsertInfo info;
};
#pragma pack(pop)
static_assert(sizeof(FxDragRecord) == 184);

namespace kv::trackview {
CLIPFORMAT FxClipFormat();
// While it lives, a drag of this process offers effects of `chain` under Token().
class CFxDragToken {
 public:
  explicit CFxDragToken(IFxChain* chain);
  ~CFxDragToken();
  CFxDragToken(const CFxDragToken&) = delete;
  CFxDragToken& operator=(const CFxDragToken&) = delete;
  std::uint32_t Token() const { return m_token; }

 private:
  std::uint32_t m_token;
};
// The record and its source chain; FALSE for another size or a token of no running drag.
BOOL ReadFxDragRecord(const void* data, std::size_t size, FxDragRecord* record, IFxChain** chain);
// The record in "TVFXINFO" of a data object, read through ReadFxDragRecord.
BOOL ReadFxDragData(COleDataObject* data, FxDragRecord* record, IFxChain** chain);
// An effect's settings as its IPersistStream writes them; empty when it has none.
std::vector<BYTE> SaveEffectSettings(IFxChain* chain, int index);
BOOL LoadEffectSettings(IFxChain* chain, int index, const std::vector<BYTE>& settings);
}  // namespace kv::trackview

class CTVFXChainControl : public CTVControl {
 public:
  enum Kind { kAudio = 0, kMidi = 1 };
  static constexpr UINT kCmdDelete = 33239;
  static constexpr UINT kCmdArm = kParamArmIds.first;

  CTVFXChainControl(CTVControlSite* site, CKorvantaDoc* document, CView* notifyingView);
  ~CTVFXChainControl() override;

  virtual void SetControlSize(int cx, int cy, BOOL redraw);
  // Nothing for a null chain, or for the current one unless forced.
  void SetChain(IFxChain* chain, int kind, BOOL force);
  void RefreshFromChain();
  int GetSelectedEffect() const { return m_nSelected; }
  static int GetMaxColumns() { return 6; }
  static BOOL IsNotRecording();
  BOOL InsertAtPoint(FxInsertInfo* info, const POINT* point, const CString& name);
  BOOL MoveToPoint(FxInsertInfo* info, const POINT* point, IFxChain* source, int sourceIndex, const CString& name);
  void RemoveAt(int index);
  // FALSE when nothing changed.
  BOOL SelectPrevious();
  BOOL SelectNext();

  void Draw(CDC* dc) override;
  void SetPosition(const POINT* point, BOOL redraw) override;
  void GetHintText(CString& text) override;
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  void OnRButtonDown(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  void OnMouseMove(UINT, const POINT*) override {}
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void SetFocus(BOOL focused, BOOL redraw) override;
  BOOL OnDropData(const POINT* point, COleDataObject* data, DROPEFFECT effect) override;
  BOOL CanAcceptData(const POINT* point, COleDataObject* data) override;
  BOOL CanDropAt(const POINT* point, COleDataObject* data) override;

  IFxChain* GetChain() const { return m_pChain; }
  int GetKind() const { return m_nKind; }
  int GetFirstVisible() const { return m_nFirst; }
  int GetVisibleCount() const { return m_nVisible; }
  BOOL CanGoLeft() const { return m_bCanLeft; }
  BOOL CanGoRight() const { return m_bCanRight; }
  const RECT& GetLabelRect() const { return m_rcLabel; }
  const RECT& GetArrowsRect() const { return m_rcArrows; }
  // Empty for an effect that is not shown.
  RECT GetCellRect(int index) const;
  RECT GetBypassRect(int index) const;
  // The effect under a point of the strip, -1 for none.
  int EffectAt(const POINT* point) const;
  // The display name of an effect: its plug-in's name, and the description when it differs.
  CString GetEffectName(IFxChain* chain, int index) const;

 protected:
  // Tracks a popup at a screen point; the chosen id, 0 for none. Tests answer it.
  virtual UINT TrackMenu(CMenu* menu, POINT screen);
  // The drag loop; tests answer it.
  virtual DROPEFFECT RunDragDrop(COleDataSource* source, DROPEFFECT allowed, const RECT* start);
  // The removal question when the document has a selection: FALSE for Cancel, else the two
  // boxes. Tests answer it.
  virtual BOOL AskQuickDelete(BOOL* selection, BOOL* effect);
  void ShowContextMenu(POINT point);
  void ShowEffectList(POINT point);
  void InsertFromMenu(UINT command, CPlugInManager* manager, CMenu* menu);
  void StartDrag(int index, BOOL copy);
  void Layout();
  void ToggleBypass(int index);
  void OpenProperties();
  void Broadcast();
  CMenu* ContextMenu();

  CKorvantaDoc* m_pDocument;
  CView* m_pView;
  IFxChain* m_pChain = nullptr;
  int m_nKind = kAudio;
  int m_nFirst = -1;
  int m_nSelected = -1;
  int m_nVisible = 2;
  int m_nPitch = 0;
  CMenu* m_pMenu = nullptr;
  POINT m_ptContext{0, 0};
  BOOL m_bDroppedOnSelf = FALSE;
  RECT m_rcDragSource{0, 0, 0, 0};
  RECT m_rcLabel{0, 0, 0, 0};
  RECT m_rcArrows{0, 0, 0, 0};
  BOOL m_bCanLeft = FALSE;
  BOOL m_bCanRight = FALSE;
  BOOL m_bCopyDrag = FALSE;
};
