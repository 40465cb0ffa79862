// The node of a panel's behaviour graph: typed links to the nodes it reads and to the nodes it
// tells when it changes, and the one change queue that a flush recomputes in passes.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "core/xtime.h"

class CPanel;
class CVariable;

enum EDependencyType : std::int32_t {
  depNone = 0,
  depUses = 1,      // this node reads the linked node
  depNotifies = 2,  // the linked node is queued when this node changes
  depMutual = 3,
};

// Kind codes of GetKind.
enum : int {
  kDepKindVariable = 0,
  kDepKindExpression = 1,
  kDepKindFormula = 2,
  kDepKindAction = 3,
  kDepKindWidget = 4,
};

class CDependent {
 public:
  explicit CDependent(CPanel* owner);
  CDependent(const CDependent&) = delete;
  CDependent& operator=(const CDependent&) = delete;
  virtual ~CDependent();

  virtual int AddRef() { return 1; }
  virtual int Release() { return 1; }
  virtual int Reserved() { return 1; }
  // 0 when the value is unchanged; else queues this node and its dependents, and flushes when
  // notify is set. Force matters only for widgets.
  virtual int SetValue(std::int32_t value, int notify, CDependent* source, int force);
  virtual CVariable* GetWriteVariable() { return nullptr; }
  virtual CVariable* GetAliasVariable() { return nullptr; }
  virtual int IsConstant() { return 0; }
  virtual int IsVariable() { return 0; }
  virtual int GetKind() = 0;
  virtual const char* GetName() { return ""; }
  virtual int BeginUpdate();
  virtual int Update(TIME now);
  virtual std::int32_t GetValue() { return m_value; }

  // Records the link on both sides (the other side with the reverse meaning) unless the type is
  // depNotifies; returns this side's AddLink result.
  int Link(CDependent* other, EDependencyType type);
  // Removes one entry on each side.
  void Unlink(CDependent* other);
  // Appends a slot and references the node; returns the slot number (index + 1).
  int AddLink(CDependent* other, EDependencyType type);
  // Empties the first slot holding the node (null: the first empty slot); its number, or 0.
  int RemoveLink(CDependent* other);
  // Slots count from 1; null outside them and for an empty slot (type 0).
  CDependent* GetLink(int number, EDependencyType* type = nullptr) const;
  CDependent* GetUsedLink(int number) const;
  CDependent* GetNotifyLink(int number) const;
  int GetLinkCount() const { return m_links.GetCount(); }

  void MarkDirty();
  void MarkDependentsDirty();

  // Runs the change queue; 1 when it ran to the end or a flush is already running, 0 when a node
  // stopped it.
  static int Flush(CPanel* panel, CDependent* source);

  CPanel* GetOwner() const { return m_pOwner; }
  int IsPending() const { return m_pending; }
  int IsUpdating() const { return m_updating; }
  bool IsQueued() const { return m_queued; }

 protected:
  std::int32_t m_pending = 0;
  std::int32_t m_updating = 0;
  KVArray<CDependent*> m_links{16};
  KVArray<EDependencyType> m_linkTypes{16};
  CPanel* m_pOwner;
  std::int32_t m_value = 0;

 private:
  friend struct ChangeQueueAccess;
  // Stands on the change queue (so MarkDirty needs no search of it).
  bool m_queued = false;
};

namespace kv::panels {
// The change queue's length and whether a flush runs (tests).
int ChangeQueueLength();
bool IsFlushing();
// Tests: empties the change queue and clears the flushing flag.
void ResetChangeQueueForTesting();
}  // namespace kv::panels
