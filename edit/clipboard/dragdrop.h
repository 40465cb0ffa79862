// A drop of dragged clips or events: a copy (or cut) into the clipboard and a paste at the drop
// place as one undo step, and the drop options with their page.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/undo/undoaction.h"
#include "edit/clipboard/clipcmds.h"

class CTrack;
class CTrkEvtSelection;
class CUndoComposite;

// What a drop does with material already there; one record for the run.
struct DragDropOptions {
  CPropEnum<CCmdPaste::Existing> behavior{CCmdPaste::kBlend, CCmdPaste::kBlend, CCmdPaste::kSlide};
  // Whole bars deleted with replace, aligned to bars with slide; false with blend.
  CPropBool measureAlign{0};
  CPropBool askEveryTime{1};
  CPropBool linkedClips{0};
  // Taken when loaded: the stored linked-clips choice.
  int savedLinkedClips = 0;
  static DragDropOptions& Global();
};

// The four values under "DragDrop"; out-of-range or mistyped values keep their defaults.
void LoadDragDropOptions();
// Mode as the page's; a page for a move or with transposition leaves the stored linked choice.
void SaveDragDropOptions(int mode, bool transposing);
// The options page for a drop; TRUE on OK (after saving).
BOOL AskDropOptions(BOOL copy, BOOL transposing);
// The edit menu's options sheet: loads, shows the page, saves on OK.
BOOL RunDragDropOptionsSheet();

class CDragDropPropPage : public CGenPropertyPage {
 public:
  enum Mode { kSettings = 0, kCopy = 1, kMove = 2 };
  static constexpr UINT kTemplateId = 170;
  CDragDropPropPage(DragDropOptions* options, Mode mode, bool transposing);
  // The same controls on another template (which holds at least the page's items).
  CDragDropPropPage(UINT templateId, DragDropOptions* options, Mode mode, bool transposing);
  // The page's controls, for templates that hold them too.
  static std::vector<kv::ui::DialogItemTemplate> TemplateItems();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyEnabling();
  void PlaceAtPointer();
  DragDropOptions* m_pOptions;
  Mode m_mode;
  bool m_bTransposing;
};

class CCmdDragDrop : public CUndoAction {
 public:
  enum Flags { kCopy = 1, kNewClips = 4, kChromatic = 8, kDontAsk = 16, kEventLevel = 32 };
  // The view's tracks in its order (index and track); null: every ordinary track by index.
  using TrackList = std::vector<std::pair<int, CTrack*>>;
  explicit CCmdDragDrop(BOOL copy);
  ~CCmdDragDrop() override;
  // TRUE when the drop was done and filed in the document's history.
  static BOOL Perform(CTrkEvtSelection* selection, const TrackList* tracks, LONGLONG timeOffset, int trackOffset,
                      int transpose, int flags, int reserved, BOOL mayAppend);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL CanUndo() override;
  BOOL CanRedo() override;

  std::map<int, int> m_trackMap;
  std::set<int> m_newTracks;
  std::set<int> m_touched;

 private:
  void Announce(bool undo);
  std::unique_ptr<CUndoComposite> m_pComposite;
  CSeq* m_pSeq = nullptr;
  CKorvantaDoc* m_pDoc = nullptr;
};
