#include "app/selection/shapecache.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "core/fadertaper.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/fadertaperparam.h"
#include "core/envconnection.h"
#include "core/stream.h"

namespace {

// {B7BDD950-001C-11D4-8544-009027DC745A}, {F70B12D4-284F-11D4-8550-009027DC745A},
// {E7C35994-2A89-11D4-8552-009027DC745A}: the audio pan types.
constexpr GUID kPanTypes[] = {
    {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
};
// {B7BDD95B-001C-11D4-8544-009027DC745A}: a MIDI controller.
constexpr GUID kMidiControllerType = {0xB7BDD95B, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr DWORD kPanController = 10;
constexpr double kUnityFaderPosition = 101.0 / 127.0;

bool SameNode(const CShapeCacheItem& a, const CShapeCacheItem& b) {
  return a.GetSamples() == b.GetSamples() && a.m_eventIndex == b.m_eventIndex && a.m_kind == b.m_kind;
}

}  // namespace

// ---- item ----------------------------------------------------------------------------------

void CShapeCacheItem::Set(int kind, const CXTimeCache& time, double value, int eventIndex, bool raw) {
  m_kind = kind;
  m_time.Set(time.GetValue());
  m_eventIndex = eventIndex;
  SetValue(value, raw);
}

void CShapeCacheItem::SetValue(double value, bool raw) {
  m_value = !raw && m_taper == 1 ? GainToFaderPos(static_cast<float>(2.0 * value)) : value;
}

double CShapeCacheItem::ValueToPosition(double value) const {
  double position = m_taper == 1 ? std::min(FaderPosToGain(static_cast<float>(value)) / 2.0, 1.0) : value;
  return m_inverted != 0 ? 1.0 - position : position;
}

double CShapeCacheItem::PositionToValue(double position) const {
  const double v = m_inverted != 0 ? 1.0 - position : position;
  if (m_taper == 1) return std::min(static_cast<double>(GainToFaderPos(static_cast<float>(2.0 * v))), 1.0);
  return v;
}

// ---- nodes ---------------------------------------------------------------------------------

void CShapeCacheNodes::Replace(size_t from, size_t to, const CShapeCacheItem* item) {
  std::vector<CShapeCacheItem> block;
  block.reserve(m_block.size() - (to - from) + (item != nullptr ? 1 : 0));
  block.insert(block.end(), m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(from));
  if (item != nullptr) block.push_back(*item);
  block.insert(block.end(), m_block.begin() + static_cast<std::ptrdiff_t>(to), m_block.end());
  m_block.swap(block);
}

void CShapeCacheNodes::push_back(const CShapeCacheItem& item) {
  if (SpareCount() == 0)
    m_block.push_back(item);
  else
    Replace(m_size, m_size, &item);
  ++m_size;
}

CShapeCacheItem& CShapeCacheNodes::emplace_back() {
  if (SpareCount() == 0) {
    m_block.emplace_back();
  } else {
    const CShapeCacheItem fresh;
    Replace(m_size, m_size, &fresh);
  }
  return m_block[m_size++];
}

void CShapeCacheNodes::pop_back() {
  if (SpareCount() == 0)
    m_block.pop_back();
  else
    Replace(m_size - 1, m_size, nullptr);
  --m_size;
}

void CShapeCacheNodes::clear() {
  if (SpareCount() == 0)
    m_block.clear();
  else
    Replace(0, m_size, nullptr);
  m_size = 0;
}

CShapeCacheItem& CShapeCacheNodes::TakeSpare() {
  if (SpareCount() == 0) m_block.emplace_back();
  return m_block[m_size++];
}

void CShapeCacheNodes::DropSpares() { m_block.erase(end(), m_block.end()); }

// ---- cache ---------------------------------------------------------------------------------

CShapeCache::CShapeCache() {
  m_spanStart = CXTime(nullptr, XTimeUTicks{0});
  m_spanEnd = CXTime(nullptr, XTimeUTicks{0});
}

void CShapeCache::SetClipSpan(const GUID& containerGuid, const CXTime& spanStart, const CXTime& spanEnd) {
  m_containerGuid = containerGuid;
  m_spanStart = spanStart;
  m_spanEnd = spanEnd;
}

void CShapeCache::AttachStream(CStream* stream) {
  m_pStream = stream;
  if (stream == nullptr) return;
  // The stream's connection as it stands: attaching makes none.
  if (CParamConnectionEnvelope* envelope = stream->GetEnvelopeConnection()) {
    IParamConnection* connection = envelope->AsConnection();
    INT containerNumber = 0;
    if (SUCCEEDED(connection->GetContainerAttributes(&m_containerKind, &containerNumber, &m_containerGuid)))
      m_containerNumber = static_cast<DWORD>(containerNumber);
    ULONG parameterNumber = 0;
    if (SUCCEEDED(connection->GetParameterAttributes(&m_paramType, &parameterNumber))) m_paramNumber = parameterNumber;
  }
  m_color = stream->GetColor();
}

bool CShapeCache::IsPanLeftOnTop() const {
  for (const GUID& pan : kPanTypes) {
    if (m_paramType == pan) return true;
  }
  return GetMidiPanEnvelopeLeftOnTop() && m_paramType == kMidiControllerType &&
         (m_paramNumber & 0xFFFFFF) == kPanController;
}

double CShapeCache::GetNeutralPosition() const {
  const double range = static_cast<double>(m_paramInfo.mpdMaxValue) - m_paramInfo.mpdMinValue;
  if (range == 0.0 || std::isnan(range)) return IsFaderTaperParam(*this) ? kUnityFaderPosition : 0.5;
  return (static_cast<double>(m_paramInfo.mpdNeutralValue) - m_paramInfo.mpdMinValue) / range;
}

CShapeCacheItem* CShapeCache::FindNodeAtOrAfter(LONGLONG samples) {
  for (CShapeCacheItem& item : m_nodes) {
    if (item.GetSamples() >= samples) return &item;
  }
  return nullptr;
}

CShapeCacheItem* CShapeCache::FindSegmentStart(LONGLONG samples) {
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
    if (it->GetSamples() > samples) return it == m_nodes.begin() ? nullptr : &*std::prev(it);
  }
  return nullptr;
}

bool CShapeCache::FindNext(const CShapeCacheItem& probe, CShapeCacheItem* out) {
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
    if (!SameNode(*it, probe)) continue;
    const auto next = std::next(it);
    if (next == m_nodes.end()) return false;
    if (out != nullptr) *out = *next;
    return true;
  }
  return false;
}

bool CShapeCache::FindPrevious(const CShapeCacheItem& probe, CShapeCacheItem* out) {
  for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
    if (!SameNode(*it, probe)) continue;
    const auto previous = std::next(it);
    if (previous == m_nodes.rend()) return false;
    if (out != nullptr) *out = *previous;
    return true;
  }
  return false;
}

bool CShapeCache::IsNextSelected(const CShapeCacheItem& probe) {
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
    if (it->m_value != probe.m_value || it->m_kind != probe.m_kind || it->m_eventIndex != probe.m_eventIndex) continue;
    const auto next = std::next(it);
    return next != m_nodes.end() && next->m_selected != 0;
  }
  return false;
}

void CShapeCache::MarkAllDragStart() {
  m_dragStarts.resize(m_nodes.size());
  auto start = m_dragStarts.begin();
  for (const CShapeCacheItem& item : m_nodes) {
    start->value = item.m_value;
    start->time = item.m_time.GetValue();
    ++start;
  }
}

const CShapeCache::DragStart& CShapeCache::DragStartOf(const CShapeCacheItem& node) const {
  static const DragStart kNone;
  if (m_nodes.empty() || std::less<const CShapeCacheItem*>()(&node, &m_nodes.front())) return kNone;
  const auto position = static_cast<size_t>(&node - &m_nodes.front());
  return position < m_nodes.size() && position < m_dragStarts.size() ? m_dragStarts[position] : kNone;
}

void CShapeCache::DeselectAll() {
  for (CShapeCacheItem& item : m_nodes) item.m_selected = 0;
}

void CShapeCache::RestoreSelection() {
  // A rebuild may have taken the spare nodes already; only those still here count.
  const size_t saved = std::min(m_savedCount, m_nodes.SpareCount());
  m_savedCount = 0;
  auto was = m_nodes.SpareBegin();
  auto node = m_nodes.begin();
  for (size_t position = 0; position < saved && node != m_nodes.end(); ++position, ++was, ++node) {
    if (was->m_selected != 0 && node->m_kind == was->m_kind && node->m_eventIndex == was->m_eventIndex) node->m_selected = 1;
  }
}

void CShapeCache::Clear() {
  // The nodes go in front of any older spare ones, whose marks no longer count.
  m_savedCount = m_nodes.size();
  m_nodes.SpareAll();
  m_filled = 0;
}

void CShapeCache::Restore() {
  RestoreSelection();
  m_filled = 1;
}
