// The envelope manager's part for the buses pane: the menu of a bus's parameters and the creation
// and showing of bus envelopes on the hidden bus track. It records undo steps, so it builds with
// the document rather than with the selection.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "app/undo/shapeundo.h"
#include "app/undo/streamundo.h"
#include "app/undo/undoaction.h"
#include "audio/mix/paramconnection.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/menuapi.h"

namespace {

struct BusParameter {
  const GUID* parameter;
  UINT mainName;
  const char* mainText;
  UINT auxName;
  const char* auxText;
};
const BusParameter kBusParameters[] = {
    {&PARAMTYPE_GAIN, 18263, "Gesamtlautstärke", 18350, "Aux-Return Master"},
    {&PARAMTYPE_PAN, 18264, "Gesamt-Balance", 18351, "Aux-Return Master Balance"},
};

}  // namespace

int CEnvelopeManager::BuildBusMenu(CTrack* track, int busIndex, bool aux, HMENU popup, UINT firstId) {
  DestroyMenus();
  if (popup == nullptr || busIndex < 0) return 0;
  m_nFirstBusId = firstId;
  UINT id = firstId;
  for (const BusParameter& parameter : kBusParameters) {
    BusEnvelopeItem item;
    item.container = aux ? CONTAINER_AUX : CONTAINER_MAIN;
    item.bus = busIndex;
    item.parameter = *parameter.parameter;
    item.name = aux ? kv::undo::ResourceName(parameter.auxName, parameter.auxText) : kv::undo::ResourceName(parameter.mainName, parameter.mainText);
    CStream* existing = FindBusEnvelope(track, item);
    const bool checked = existing != nullptr && existing->GetEventCount() > 0 && existing->GetShown() != 0;
    ::AppendMenu(popup, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id++, item.name.c_str());
    m_busItems.push_back(std::move(item));
  }
  // The parameters of the effects in the bus's chain follow, by name.
  std::vector<CEnvelopeInfo> found;
  CollectBusParameters(track, busIndex, aux ? TRUE : FALSE, &found);
  for (CEnvelopeInfo& info : found) {
    if (info.guidCategoryID == CATEGORY_UNKNOWN && !info.bOrphan && !info.strName.empty())
      m_busPlugins.push_back(std::move(info));
  }
  std::stable_sort(m_busPlugins.begin(), m_busPlugins.end());
  std::size_t kept = 0;
  for (CEnvelopeInfo& info : m_busPlugins) {
    if (id > kLastMenuId) break;
    CStream* existing = PluginEnvelopeOf(track, info);
    const bool checked = existing != nullptr && existing->GetEventCount() > 0 && existing->GetShown() != 0;
    ::AppendMenu(popup, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id++, info.strName.c_str());
    ++kept;
  }
  m_busPlugins.resize(kept);
  return static_cast<int>(id - firstId);
}

BOOL CEnvelopeManager::LookupPluginItem(UINT id, CEnvelopeInfo* out) const {
  const UINT first = m_nFirstBusId + static_cast<UINT>(m_busItems.size());
  if (m_busItems.empty() || id < first || id - first >= m_busPlugins.size()) return FALSE;
  if (out != nullptr) *out = m_busPlugins[id - first];
  return TRUE;
}

CStream* CEnvelopeManager::PluginEnvelopeOf(CTrack* track, const CEnvelopeInfo& info) {
  return CKorvantaDoc::FindEnvelopeStream(track, &info.guidParameterType, static_cast<LONG>(info.dwParameterNum),
                                          &info.guidContainerID, &info.guidContainerGUID, &info.nContainerNum);
}

BOOL CEnvelopeManager::RunPluginItem(const CEnvelopeInfo& entry, CTrack* track) {
  if (track == nullptr || m_pDocument == nullptr) return FALSE;
  CStream* stream = PluginEnvelopeOf(track, entry);
  if (stream != nullptr && stream->GetEventCount() > 0) {
    stream->SetShown(stream->GetShown() == 0 ? 1 : 0);
    return TRUE;
  }
  auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
  CEnvelopeInfo info = entry;
  bool done = false;
  if (stream != nullptr) {
    done = ShowEnvelope(stream, composite.get()) != FALSE;
  } else if ((stream = CreateBusEnvelope(track, composite.get(), &info)) != nullptr) {
    stream->SetColor(static_cast<int>(GetParamColor(info.guidParameterType, info.dwParameterNum)));
    done = true;
  }
  if (!done) {
    composite->UndoAndClear();
    return FALSE;
  }
  if (composite->GetCount() > 0) m_pDocument->GetUndoHistory().Add(composite.release());
  return TRUE;
}

void CEnvelopeManager::DestroyMenus() {
  m_busItems.clear();
  m_busPlugins.clear();
  m_nFirstBusId = 0;
}

BOOL CEnvelopeManager::LookupEnvelopeItem(UINT id, BusEnvelopeItem* out) const {
  if (id < m_nFirstBusId || id - m_nFirstBusId >= m_busItems.size()) return FALSE;
  if (out != nullptr) *out = m_busItems[id - m_nFirstBusId];
  return TRUE;
}

CStream* CEnvelopeManager::FindBusEnvelope(CTrack* track, const BusEnvelopeItem& item) {
  const INT number = item.bus;
  return CKorvantaDoc::FindEnvelopeStream(track, &item.parameter, static_cast<LONG>(item.number), &item.container,
                                          nullptr, &number);
}

void CEnvelopeManager::ShowEnvelopes(BOOL show, CTrack* track, const BusEnvelopeItem& item) {
  if (track == nullptr) return;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    CParamConnectionEnvelope* connection = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
    if (connection == nullptr) continue;
    GUID kind{}, id{}, parameter{};
    INT number = 0;
    ULONG parameterNumber = 0;
    if (FAILED(connection->GetContainerAttributes(&kind, &number, &id)) || kind != item.container ||
        number != item.bus || FAILED(connection->GetParameterAttributes(&parameter, &parameterNumber)) ||
        parameter != item.parameter || (item.number != kAnyParameter && parameterNumber != item.number)) {
      continue;
    }
    stream->SetShown(show ? 1 : 0);
  }
}

BOOL CEnvelopeManager::ShowEnvelope(CStream* stream, CUndoComposite* composite) {
  if (stream == nullptr) return FALSE;
  stream->SetShown(1);
  return stream->GetEventCount() > 0 || InsertInitialShape(stream, composite);
}

CStream* CEnvelopeManager::CreateEnvelope(CTrack* track, CUndoComposite* composite, const BusEnvelopeItem& item) {
  CEnvelopeInfo info;
  info.guidContainerID = item.container;
  info.nContainerNum = item.bus;
  info.guidCategoryID = CATEGORY_MIXER;
  info.guidParameterType = item.parameter;
  info.dwParameterNum = item.number;
  CStream* stream = CreateBusEnvelope(track, composite, &info);
  if (stream != nullptr) stream->SetColor(static_cast<int>(GetParamColor(item.parameter, item.number)));
  return stream;
}
