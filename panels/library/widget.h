// The widget base: a node of the panel's behaviour graph with a value, a range kept by its
// control, the node behind its alias, the track or port it is assigned to and its two actions.
// Defined with the actions (panels/actions), which its value change drives.
#pragma once

#include <cstdint>

#include "core/xtime.h"
#include "panels/engine/dependent.h"
#include "panels/engine/variable.h"

class CAction;
class CEvent;
class CWidgetCtl;

class CWidget : public CDependent, public IWidgetBinding {
 public:
  // Enters the panel (may be none); the primary action of kind none and the minimum action
  // SameAsPrimary. The widget owns the control given (may be none).
  CWidget(CPanel* panel, CWidgetCtl* control);
  ~CWidget() override;

  int GetKind() override { return kDepKindWidget; }
  // Clamps to the control's range, writes the alias's variable, redraws, hands the value to the
  // primary or minimum action, resets the group and flushes when notify is set. 1 when taken.
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override;
  int BeginUpdate() override;
  int Update(TIME now) override;
  // A cluster bound to a value answers 1.
  virtual int HasValueLink() { return 0; }

  // IWidgetBinding
  CVariable* GetVariable() override;
  CDependent* GetLinkNode() override { return m_pLink; }
  CDependent* GetTrackNode() override { return m_pTrackNode; }
  int RefreshEnabled() override;

  CDependent* GetPortNode() const { return m_pPortNode; }
  CWidgetCtl* GetControl() const { return m_pControl; }
  // Hands the widget its control (owned from then on), once when it is made.
  void SetControl(CWidgetCtl* control) { m_pControl = control; }
  CAction* GetPrimaryAction() const { return m_pPrimary; }
  CAction* GetMinimumAction() const { return m_pMinimum; }
  CWidget* GetParentWidget() const { return m_pParent; }
  void SetParentWidget(CWidget* parent) { m_pParent = parent; }

  // Alias, track and port texts: setting drops the old node and compiles the new text. A null
  // track or port text only clears; a blank one is refused while an action is of a routed kind.
  // 1 when the text compiled (or was blank and allowed, or null).
  int SetAliasText(const char* text);
  int SetTrackText(const char* text);
  int SetPortText(const char* text);
  const char* GetAliasText() const { return m_pAliasText ? m_pAliasText : ""; }
  const char* GetTrackText() const { return m_pTrackText; }
  const char* GetPortText() const { return m_pPortText; }
  void SetTrackNumber(int number);
  void SetPortNumber(int number);

  // 1..2048 in track mode with a track node, else -1.
  int GetTrackNumber();
  // 0..255 in track mode with a track node, else -1.
  int GetTrackIndex();
  // The port node's value in port mode (-1 without one); the track's port in track mode (-1
  // when the track does not exist).
  int GetOutputPort();
  bool HasTrack() const { return m_portMode == 0; }

  // Group ring: the next member (the widget itself when alone) and the value a reset sets.
  void JoinGroup(CWidget* member);
  CWidget* GetNextInGroup() const { return m_pGroupNext; }
  void SetResetValue(std::int32_t value) { m_resetValue = value; }
  std::int32_t GetResetValue() const { return m_resetValue; }
  // Every other enabled member of the ring to its reset value, with the originator as source.
  void ResetGroup(CWidget* origin);

  // Builds the event of the minimum action at the lower end of the range (unless it is
  // SameAsPrimary), else of the primary action.
  bool BuildEvent(CEvent* event, std::int32_t* cursor);
  // Keeps the event while the panel records widget changes; no recording runs here yet, so the
  // event stays the caller's.
  bool OfferRecordedEvent(CAction* action, int trackIndex, CEvent* event);

  std::uint32_t GetId();
  void SetId(std::uint32_t id) { m_id = id; }

  // Class-wide: a widget value change runs (nesting), and the time its outermost one began.
  static int GetChangeDepth();
  static TIME GetChangeTime();

 private:
  // Compiles a text into a node linked to this widget; null for a blank text or a failure.
  CDependent* CompileNode(const char* text, bool allowBlank, int* ok);
  void DropNode(CDependent** node);

  CWidgetCtl* m_pControl;
  CWidget* m_pParent = nullptr;
  CDependent* m_pLink = nullptr;
  CDependent* m_pTrackNode = nullptr;
  CDependent* m_pPortNode = nullptr;
  char* m_pAliasText = nullptr;
  char* m_pTrackText = nullptr;
  char* m_pPortText = nullptr;
  std::int32_t m_portMode = 0;
  CAction* m_pPrimary = nullptr;
  CAction* m_pMinimum = nullptr;
  CWidget* m_pGroupNext = this;
  std::int32_t m_resetValue = 0;
  std::uint32_t m_id = 0;
};
