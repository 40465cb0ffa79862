// The widget base: a node of the panel's behaviour graph with a value, a range kept by its
// control, the node behind its alias, the track or port it is assigned to and its two actions.
// Defined with the actions (panels/actions), which its value change drives.
#pragma once

#include <cstdint>

#include "core/xtime.h"
#include "platform/win/types.h"
#include "panels/engine/dependent.h"
#include "panels/engine/variable.h"

class CAction;
class CSeq;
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

  // In track mode with a track node its value, raised to 1 when below; -1 above the visible
  // tracks (1..2047), in port mode or without a node.
  int GetTrackNumber();
  // The track number minus 1, or -1.
  int GetTrackIndex();
  int GetOutputMode() const { return m_portMode; }
  // The port node's value in port mode (-1 without one); the track's port in track mode (-1
  // when the track does not exist).
  int GetOutputPort();
  bool HasTrack() const { return m_portMode == 0; }

  // Groups: widgets that move together, each through its own sub-range (group range low and
  // high, either may be the larger). A widget alone points to itself.
  CWidget* GetGroupNext() const { return m_pGangNext == this ? nullptr : m_pGangNext; }
  int GetGroupSize() const;
  bool IsInGroup(const CWidget* widget) const;
  bool FindOtherGroupMember(const CWidget* except, CWidget** out) const;
  // Puts the widget into this widget's group right after it; with adjust its sub-range is solved
  // so that the first other member's value maps onto its own.
  void JoinGroup(CWidget* widget, bool adjust);
  // False when the widget is not in this widget's group; its sub-range becomes its control's.
  bool LeaveGroup(CWidget* widget, bool adjust);
  // Every enabled member (the caller too unless skipSelf) takes the value mapped through the
  // caller's sub-range onto its own.
  void SetGroupValue(std::int32_t value, int force, bool skipSelf);
  void FixGroupDirection();
  void NormalizeGroupLow() { NormalizeGroupEnd(false); }
  void NormalizeGroupHigh() { NormalizeGroupEnd(true); }
  std::int32_t GetGroupLow() const { return m_groupLow; }
  std::int32_t GetGroupHigh() const { return m_groupHigh; }
  void SetGroupRange(std::int32_t low, std::int32_t high) {
    m_groupLow = low;
    m_groupHigh = high;
  }
  // Steps toward the group range high end (up) or low end (down), not past it.
  std::int32_t StepUp(std::int32_t value, std::int32_t step) const;
  std::int32_t StepDown(std::int32_t value, std::int32_t step) const;

  // Radio groups: setting one member sets every other enabled member to its rest value.
  void JoinRadioGroup(CWidget* widget);
  bool LeaveRadioGroup(CWidget* widget);
  bool IsInRadioGroup(const CWidget* widget) const;
  CWidget* GetRadioNext() const { return m_pRadioNext == this ? nullptr : m_pRadioNext; }
  int GetRadioGroupSize() const;
  void SetRestValue(std::int32_t value) { m_restValue = value; }
  std::int32_t GetRestValue() const { return m_restValue; }
  // Every other enabled member of the radio ring to its rest value, with the originator as source.
  void ResetRadioGroup(CWidget* origin);

  // Copies the source's control, assignment, actions, value, sub-range and rest value, joins the
  // source's group and radio group right after it, and the alias last.
  void CopyFrom(CWidget& source);

  // ---- the widget tree (a cluster answers for its children) ----
  virtual CWidget* FindById(std::uint32_t id) { return id != 0 && id == m_id ? this : nullptr; }
  // The widget whose visible control holds the point.
  virtual CWidget* HitTest(int x, int y);
  // The innermost cluster that holds the point; with skipSelected none that is selected or lies
  // in a selected cluster (a drop may not land in what is dragged). A plain widget holds none.
  virtual CWidget* ClusterAt(int /*x*/, int /*y*/, bool /*skipSelected*/) { return nullptr; }
  // Every child's parent is the cluster that lists it, and none is listed twice.
  virtual bool CheckConsistency() { return true; }
  virtual int GetChildCount() const { return 0; }
  virtual void RemoveChild(CWidget* /*widget*/) {}
  virtual void DeleteChildren() {}
  // Takes the value of the newest event of the assigned track between from and to that one of
  // the actions matches (the mix value at the start when none and from is 0).
  virtual void FollowTrack(TIME to, TIME from);
  // Writes the current value into the assigned track at the time (at tick 0 a volume or pan
  // controller moves the track's mix instead).
  virtual void SnapshotToTrack(CSeq* seq, TIME time);
  // After panel data was read: the group and radio rings from the stored ids, then the pictures.
  virtual void ResolveLinks();
  // The stored neighbour ids between a load and the link resolution.
  void SetStoredLinks(std::uint32_t groupId, std::uint32_t radioId) {
    m_groupLinkId = groupId;
    m_radioLinkId = radioId;
  }
  // The track's volume (7) or pan (10) as 0..127 when the primary action is that controller.
  bool GetTrackMixValue(std::int32_t* out);

  // Builds the event of the minimum action at the lower end of the range (unless it is
  // SameAsPrimary), else of the primary action.
  bool BuildEvent(CEvent* event, std::int32_t* cursor);
  // Keeps the event while the panel records widget changes; no recording runs here yet, so the
  // event stays the caller's.
  bool OfferRecordedEvent(CAction* action, int trackIndex, CEvent* event);

  // The persistent id, handed out on first demand (and again after it was set to 0).
  std::uint32_t GetId();
  void SetId(std::uint32_t id) { m_id = id; }
  std::uint32_t GetStoredId() const { return m_id; }

  // Class-wide: a widget value change runs (nesting), and the time its outermost one began.
  static int GetChangeDepth();
  static TIME GetChangeTime();

 private:
  void NormalizeGroupEnd(bool high);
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
  CWidget* m_pGangNext = this;
  std::uint32_t m_groupLinkId = 0;
  CWidget* m_pRadioNext = this;
  std::uint32_t m_radioLinkId = 0;
  std::int32_t m_groupLow = 0;
  std::int32_t m_groupHigh = 127;
  std::int32_t m_restValue = 127;
  std::uint32_t m_id = 0;
};

// y0 when x0 = x1 or y0 = y1, else (y1 - y0) * (x - x0) / (x1 - x0) + y0, truncating.
std::int32_t LinearMap(std::int32_t x, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);
// v limited to the interval between a and b, whichever is larger.
std::int32_t ClampToRange(std::int32_t a, std::int32_t v, std::int32_t b);
// The re-proportioning of a sub-range (lo..hi of a widget at v) so that a reference member's
// value ov in olo..ohi maps onto v: SolveGroupLow keeps hi and moves lo, SolveGroupHigh keeps lo
// and moves hi.
std::int32_t SolveGroupLow(std::int32_t ov, std::int32_t olo, std::int32_t ohi, std::int32_t v, std::int32_t lo,
                           std::int32_t hi);
std::int32_t SolveGroupHigh(std::int32_t ov, std::int32_t olo, std::int32_t ohi, std::int32_t v, std::int32_t lo,
                            std::int32_t hi);
