#include "panels/engine/dependent.h"

#include "core/seq.h"
#include "panels/library/panel.h"

namespace {

// One queue for every open panel; main thread only.
struct ChangeQueue {
  KVList<CDependent*> nodes;
  int flushing = 0;
};

ChangeQueue& Queue() {
  static ChangeQueue* queue = new ChangeQueue;
  return *queue;
}

}  // namespace

struct ChangeQueueAccess {
  // Forgets every entry; the nodes keep their pending and updating marks.
  static void Empty() {
    ChangeQueue& q = Queue();
    const int count = q.nodes.GetCount();
    for (int i = 0; i < count; ++i) {
      CDependent* node = q.nodes.GetAt(i);
      if (node) node->m_queued = false;
    }
    q.nodes.RemoveAll();
  }
};

CDependent::CDependent(CPanel* owner) : m_pOwner(owner) {}

CDependent::~CDependent() {
  // Links are never compacted, so the slots stay where they are while the other side (perhaps a
  // variable losing its last reference) unlinks itself from this node.
  const int count = m_links.GetCount();
  for (int i = 0; i < count; ++i) {
    CDependent* other = m_links.GetItem(i);
    if (other != nullptr) Unlink(other);
  }
  m_links.RemoveAll();
  m_linkTypes.RemoveAll();
  if (m_queued) {
    ChangeQueue& q = Queue();
    int index = 0;
    if (q.nodes.Find(this, index)) {
      // A running flush walks the queue by position: leave a hole there instead.
      if (q.flushing)
        *q.nodes.GetAtPtr(index) = nullptr;
      else
        q.nodes.RemoveAt(index);
    }
    m_queued = false;
  }
}

int CDependent::SetValue(std::int32_t value, int notify, CDependent* source, int /*force*/) {
  if (value == m_value) return 0;
  MarkDirty();
  m_value = value;
  MarkDependentsDirty();
  if (notify) Flush(m_pOwner, source);
  return 1;
}

int CDependent::BeginUpdate() {
  if (m_pending && !m_updating) {
    m_pending = 0;
    m_updating = 1;
  }
  return 1;
}

int CDependent::Update(TIME /*now*/) {
  m_pending = 0;
  m_updating = 0;
  return 1;
}

int CDependent::Link(CDependent* other, EDependencyType type) {
  if (other != nullptr && type != depNotifies) other->AddLink(this, type == depMutual ? depMutual : depNotifies);
  return AddLink(other, type);
}

void CDependent::Unlink(CDependent* other) {
  if (other != nullptr) other->RemoveLink(this);
  RemoveLink(other);
}

int CDependent::AddLink(CDependent* other, EDependencyType type) {
  const int index = m_links.GetCount();
  if (!m_links.InsertAt(index, other)) return 0;
  if (!m_linkTypes.InsertAt(index, type)) {
    m_links.RemoveAt(index);
    return 0;
  }
  if (other != nullptr) other->AddRef();
  return index + 1;
}

int CDependent::RemoveLink(CDependent* other) {
  const int count = m_links.GetCount();
  for (int i = 0; i < count; ++i) {
    if (m_links.GetItem(i) != other) continue;
    // The slot is emptied before the release, which may destroy the other node and have it
    // unlink itself from this one.
    *m_links.GetItemPtr(i) = nullptr;
    *m_linkTypes.GetItemPtr(i) = depNone;
    if (other != nullptr) other->Release();
    return i + 1;
  }
  return 0;
}

CDependent* CDependent::GetLink(int number, EDependencyType* type) const {
  if (number < 1 || number > m_links.GetCount()) return nullptr;
  if (type) *type = m_linkTypes.GetItem(number - 1);
  return m_links.GetItem(number - 1);
}

CDependent* CDependent::GetUsedLink(int number) const {
  EDependencyType type = depNone;
  CDependent* node = GetLink(number, &type);
  return (type & depUses) ? node : nullptr;
}

CDependent* CDependent::GetNotifyLink(int number) const {
  EDependencyType type = depNone;
  CDependent* node = GetLink(number, &type);
  return (type & depNotifies) ? node : nullptr;
}

void CDependent::MarkDirty() {
  if (m_pending || m_updating || m_queued) return;
  if (!Queue().nodes.InsertAt(-1, this)) return;
  m_pending = 1;
  m_queued = true;
}

void CDependent::MarkDependentsDirty() {
  const int count = m_links.GetCount();
  for (int i = 0; i < count; ++i) {
    if ((m_linkTypes.GetItem(i) & depNotifies) == 0) continue;
    CDependent* node = m_links.GetItem(i);
    if (node) node->MarkDirty();
  }
}

int CDependent::Flush(CPanel* panel, CDependent* source) {
  ChangeQueue& q = Queue();
  if (q.flushing) return 1;
  q.flushing = 1;
  CSeq* seq = panel ? panel->GetSeq() : nullptr;
  const TIME now = seq ? seq->GetNow() : 0;
  int result = 1;
  int start = 0;
  while (result && start < q.nodes.GetCount()) {
    const int end = q.nodes.GetCount();
    for (int i = start; i < end; ++i) {
      CDependent* node = q.nodes.GetAt(i);
      if (node && !node->BeginUpdate()) {
        result = 0;
        break;
      }
    }
    for (int i = start; result && i < end; ++i) {
      CDependent* node = q.nodes.GetAt(i);
      if (node && node != source && !node->Update(now)) result = 0;
    }
    start = end;
  }
  ChangeQueueAccess::Empty();
  q.flushing = 0;
  return result;
}

namespace kv::panels {
int ChangeQueueLength() { return Queue().nodes.GetCount(); }
bool IsFlushing() { return Queue().flushing != 0; }
void ResetChangeQueueForTesting() {
  ChangeQueueAccess::Empty();
  Queue().flushing = 0;
}
}  // namespace kv::panels
