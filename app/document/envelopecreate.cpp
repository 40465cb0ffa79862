// The envelope manager's changes to the project: new envelope streams with their first shape,
// showing and hiding envelopes by parameter, and the questions about an envelope's parameter.
#include <cstdio>
#include <memory>

#include "app/document/envelopeassign.h"
#include "app/document/korvantadoc.h"
#include "app/selection/selection.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/shapeundo.h"
#include "app/undo/streamundo.h"
#include "app/undo/undoaction.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "audio/engine/fxfactory.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

namespace {

constexpr double kClipGainValue = 101.0 / 127.0;

// The first stream of the clip that holds its data, not an envelope.
CStream* ClipDataStream(CTrack* track, const GUID& clipGuid) {
  KVArray<CStream*> linked;
  if (track->GetLinkedStreams(&clipGuid, &linked) == 0) return nullptr;
  for (int i = 0; i < linked.GetCount(); ++i) {
    if (linked.GetItem(i) != nullptr && !linked.GetItem(i)->IsContentType(CStream::kContentEnvelope))
      return linked.GetItem(i);
  }
  return nullptr;
}

bool ReadParameter(CStream* stream, GUID* type, ULONG* number) {
  CParamConnectionEnvelope* connection = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
  return connection != nullptr && SUCCEEDED(connection->GetParameterAttributes(type, number));
}

HRESULT Answer(bool match) { return match ? S_OK : S_FALSE; }

CEnvelopeManager::EnvelopePicker& Picker() {
  static CEnvelopeManager::EnvelopePicker picker;
  return picker;
}

std::string ConnectionName(IParamConnection* connection) {
  LPWSTR text = nullptr;
  std::string name;
  if (connection != nullptr && SUCCEEDED(connection->GetName(&text)) && text != nullptr) {
    name = kv::Utf16ToUtf8(text);
    CoTaskMemFree(text);
  }
  return name;
}

}  // namespace

BOOL CEnvelopeManager::RunAssignCommand(CStream* stream, CEnvelopeInfo& source, CEnvelopeInfo& target) {
  if (stream == nullptr || m_pDocument == nullptr) return FALSE;
  auto command = std::make_unique<CCmdAssignEnvelope>(stream->GetSeq(), source, target);
  auto* selection = dynamic_cast<CSelection*>(m_pDocument->GetSelection());
  if (selection == nullptr || !command->RunOnSelection(selection) || !m_pDocument->GetUndoHistory().Add(command.get()))
    return FALSE;
  command.release();
  return TRUE;
}

BOOL CEnvelopeManager::AssignEnvelope(UINT id, CStream* stream) {
  if (id == kMidiItemId) return FALSE;
  CEnvelopeInfo target;
  if (!GetEnvelopeInfo(id, &target)) return FALSE;
  CEnvelopeInfo source;
  if (!FindEnvelopeInfoByStream(stream, &source)) source.pEnvelope = stream;
  if (target.pEnvelope != stream) RunAssignCommand(stream, source, target);
  return TRUE;
}

namespace {
CEnvelopeManager::PluginParamChooser& ParamChooser() {
  static CEnvelopeManager::PluginParamChooser chooser;
  return chooser;
}
}  // namespace

void CEnvelopeManager::InstallPluginParamChooser(PluginParamChooser chooser) { ParamChooser() = std::move(chooser); }

BOOL CEnvelopeManager::ReassignPluginEnvelope(const CPluginMenuInfo& info, CStream* stream) {
  if (stream == nullptr) return FALSE;
  std::vector<CEnvelopeInfo> choices;
  std::vector<std::string> names;
  for (const CEnvelopeInfo& entry : m_catalogue) {
    if (!entry.IsPluginParameter() || entry.guidCategoryClsid != info.clsid || entry.guidContainerGUID != info.instance)
      continue;
    choices.push_back(entry);
    CEnvelopeInfo& choice = choices.back();
    choice.strName = ConnectionName(entry.pConnection);
    if (choice.pEnvelope != nullptr) choice.strName += " *";
    names.push_back(choice.strName);
  }
  CEnvelopeInfo source;
  if (!FindEnvelopeInfoByStream(stream, &source)) source.pEnvelope = stream;
  char caption[400], prompt[400];
  std::snprintf(caption, sizeof caption, kv::undo::ResourceName(111, "Neu zuordnen: %s").c_str(), source.strName.c_str());
  std::snprintf(prompt, sizeof prompt, kv::undo::ResourceName(112, "An: %s Parameter...").c_str(), info.strName.c_str());
  const int chosen = ParamChooser() ? ParamChooser()(caption, prompt, names) : -1;
  if (chosen < 0 || chosen >= static_cast<int>(choices.size())) return TRUE;
  CEnvelopeInfo& target = choices[static_cast<std::size_t>(chosen)];
  // The envelope's own parameter: nothing to move.
  if (target.pConnection != source.pConnection) RunAssignCommand(stream, source, target);
  return TRUE;
}

void CEnvelopeManager::InstallEnvelopePicker(EnvelopePicker picker) { Picker() = std::move(picker); }

BOOL CEnvelopeManager::ChoosePluginEnvelopes(const CPluginMenuInfo& info, CTrack* track) {
  std::vector<PickerRow> rows;
  for (const CEnvelopeInfo& entry : m_catalogue) {
    if (!entry.IsPluginParameter() || entry.guidCategoryClsid != info.clsid || entry.guidContainerGUID != info.instance)
      continue;
    PickerRow row;
    row.parameterType = entry.guidParameterType;
    row.parameterNumber = entry.dwParameterNum;
    row.instance = entry.guidContainerGUID;
    row.name = ConnectionName(entry.pConnection);
    row.hasEnvelope = entry.pEnvelope != nullptr && entry.pEnvelope->GetEventCount() > 0 ? TRUE : FALSE;
    row.color = row.hasEnvelope ? static_cast<COLORREF>(entry.pEnvelope->GetColor())
                                : GetEnvelopeColor(PARAMTYPE_PLUGIN, static_cast<LONG>(rows.size()));
    rows.push_back(std::move(row));
  }
  if (!Picker() || !Picker()(info.strName, rows)) return TRUE;
  CSeq* seq = GetSeq();
  for (const PickerRow& row : rows) {
    CStream* stream = CKorvantaDoc::FindEnvelopeStream(track, &row.parameterType, static_cast<LONG>(row.parameterNumber),
                                                       &info.guidContainerID, &row.instance, nullptr);
    if (!row.hasEnvelope && stream != nullptr) {
      auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(17367, "Hüllkurve entfernen"));
      auto destroy = std::make_unique<CDestroyStream>(stream);
      {
        CTransportEditGuard guard(seq);
        if (!destroy->Do(nullptr)) return FALSE;
      }
      composite->Add(destroy.release());
      if (m_pDocument != nullptr && m_pDocument->GetUndoHistory().Add(composite.get())) composite.release();
      if (m_pDocument != nullptr) m_pDocument->NotifyViews(nullptr, 14, static_cast<LONG>(-1));
      continue;
    }
    if (!row.hasEnvelope) continue;
    auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
    if (stream == nullptr) {
      CEnvelopeInfo entry;
      entry.guidParameterType = row.parameterType;
      entry.dwParameterNum = row.parameterNumber;
      entry.guidContainerGUID = row.instance;
      entry.guidContainerID = info.guidContainerID;
      entry.nContainerNum = info.nContainerNum;
      entry.guidCategoryClsid = info.clsid;
      entry.guidCategoryID = CATEGORY_UNKNOWN;
      stream = CreateEnvelope(track, composite.get(), &entry);
    } else if (stream->GetEventCount() == 0) {
      InsertInitialShape(stream, composite.get());
    }
    // A step that made nothing is not recorded.
    if (composite->GetCount() > 0 && m_pDocument != nullptr && m_pDocument->GetUndoHistory().Add(composite.get()))
      composite.release();
    if (stream != nullptr) {
      stream->SetColor(static_cast<int>(row.color));
      stream->SetShown(1);
    }
  }
  return TRUE;
}

CStream* CEnvelopeManager::CreateEnvelope(CTrack* track, CUndoComposite* composite, CEnvelopeInfo* info) {
  if (track == nullptr || composite == nullptr || info == nullptr) return nullptr;
  const bool clip = info->guidContainerID == CONTAINER_CLIP;
  // A clip envelope needs its clip: without one nothing is made.
  CStream* clipStream = clip ? ClipDataStream(track, info->guidContainerGUID) : nullptr;
  if (clip && clipStream == nullptr) return nullptr;
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  if (stream == nullptr) return nullptr;
  // The steps go into a part of the caller's composite, so that a failure takes back all of them.
  auto steps = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
  auto create = std::make_unique<CCreateStream>(stream);
  if (!create->Do(nullptr)) {
    CStream::Destroy(stream);
    return nullptr;
  }
  steps->Add(create.release());
  stream->SetShown(1);
  if (clip) {
    IClip* clipObject = clipStream->GetClipPtr();
    if (clipObject != nullptr) stream->SetClip(clipObject);
    stream->SetTimeConverter(clipStream->GetTimeConverter());
    stream->SetStart(clipStream->GetStart());
  }
  info->pEnvelope = stream;
  if (FAILED(stream->SetEnvelopeTarget(&info->guidContainerID, info->nContainerNum, &info->guidContainerGUID,
                                       &info->guidParameterType, info->dwParameterNum, &info->guidCategoryID,
                                       &info->guidCategoryClsid, TRUE)) ||
      !InsertInitialShape(stream, steps.get())) {
    info->pEnvelope = nullptr;
    steps->UndoAndClear();
    return nullptr;
  }
  if (clip) {
    CSeq* seq = track->GetSeq();
    CTransportEditGuard guard(seq);
    track->GetStrip().SetInterleave(track->GetStrip().GetInterleave());
    if (seq != nullptr && seq->m_pAudDoc != nullptr) {
      KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
      if (graph.Get() != nullptr) graph->Invalidate();
    }
  }
  composite->Add(steps.release());
  return stream;
}

CStream* CEnvelopeManager::CreateBusEnvelope(CTrack* track, CUndoComposite* composite, CEnvelopeInfo* info) {
  if (info == nullptr || info->guidContainerID == CONTAINER_CLIP) return nullptr;
  return CreateEnvelope(track, composite, info);
}

BOOL CEnvelopeManager::InsertInitialShape(CStream* stream, CUndoComposite* composite) {
  CSeq* seq = stream != nullptr ? stream->GetSeq() : nullptr;
  if (seq == nullptr || composite == nullptr) return FALSE;
  CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeConverter());
  if (shape == nullptr) return FALSE;
  double value = 0.5;
  GUID container = GUID_NULL, containerGuid = GUID_NULL, type = GUID_NULL;
  INT containerNumber = 0;
  ULONG number = 0;
  kv::ComPtr<IParamConnection> connection;
  stream->GetParamConnection(&connection);
  if (connection) {
    connection->GetContainerAttributes(&container, &containerNumber, &containerGuid);
    connection->GetParameterAttributes(&type, &number);
  }
  if (container == CONTAINER_CLIP) {
    CStream* data = stream->GetClipPtr() != nullptr ? stream->GetClipDataStream() : nullptr;
    CStream* extent = data != nullptr ? data : stream;
    const CXTime start = extent->GetOffsetStart();
    const CXTime end = extent->GetEnd();
    // Shape times are relative to their stream.
    shape->SetStart(start - stream->GetStart());
    shape->SetDuration(end - start);
    shape->SetCurve(2);
    if (type == kv::param::kGainA) {
      value = kClipGainValue;
      if (connection) connection->SetNeutralValue(value);
    }
  } else {
    shape->SetStart(CXTime(seq->GetTimeConverter(), TIME{0}));
    if (m_pDocument == nullptr || m_pDocument->GetLinearTrackEnvelopes()) {
      // The end is measured from 0, so a shape that starts at 0 ends with the sequence.
      shape->SetDuration(seq->GetEndTime(0));
      shape->SetCurve(2);
    } else {
      shape->SetDuration(CXTime(seq->GetTimeConverter(), 0));
      shape->SetCurve(1);
    }
    kv::ComPtr<IParamConnectionGroup> group;
    double current = 0.5;
    if (connection && SUCCEEDED(connection->GetConnectionGroup(&group)) && group && SUCCEEDED(group->GetValue(&current)))
      value = current;
  }
  shape->SetStartValue(value);
  shape->SetEndValue(value);
  const CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  CInsertShapeEvent* insert = CInsertShapeEvent::Create(m_pDocument, stream, 0, event, nullptr, TRUE);
  if (insert == nullptr) return FALSE;
  if (!composite->Add(insert)) {
    insert->Undo();
    delete insert;
    return FALSE;
  }
  return TRUE;
}

BOOL CEnvelopeManager::IsEnvelopeVisible(CTrack* track, const GUID& type, ULONG number, const GUID* containerGuid,
                                         const GUID* containerId, const INT* containerNum, CStream** out) {
  CStream* stream = CKorvantaDoc::FindEnvelopeStream(track, &type, static_cast<LONG>(number), containerId,
                                                     containerGuid, containerNum);
  if (out != nullptr) *out = stream;
  return stream != nullptr && stream->GetEventCount() > 0 && stream->GetShown() != 0 ? TRUE : FALSE;
}

void CEnvelopeManager::SetEnvelopeVisible(CTrack* track, const GUID& type, ULONG number, BOOL show,
                                          const GUID* containerGuid, const GUID* containerId, const INT* containerNum) {
  CStream* stream = CKorvantaDoc::FindEnvelopeStream(track, &type, static_cast<LONG>(number), containerId,
                                                     containerGuid, containerNum);
  if (stream != nullptr) stream->SetShown(show ? 1 : 0);
}

BOOL CEnvelopeManager::StreamMatchesFilter(CStream* stream, const GUID* type, const ULONG* number,
                                           const GUID* containerId, const INT* containerNum, const GUID* containerGuid,
                                           const GUID* category) {
  CParamConnectionEnvelope* connection = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
  if (connection == nullptr) return FALSE;
  GUID kind{}, id{}, parameter{}, categoryId{}, categoryClsid{};
  INT num = 0;
  ULONG parameterNumber = 0;
  connection->GetContainerAttributes(&kind, &num, &id);
  connection->GetParameterAttributes(&parameter, &parameterNumber);
  connection->GetCategoryAttributes(&categoryId, &categoryClsid);
  const auto guidMatches = [](const GUID* filter, const GUID& value) {
    return filter == nullptr || *filter == GUID_NULL || *filter == value;
  };
  return guidMatches(type, parameter) && (number == nullptr || *number == 0xFFFFFFFF || *number == parameterNumber) &&
                 guidMatches(containerId, kind) &&
                 (containerNum == nullptr || *containerNum == static_cast<INT>(0x80000000) || *containerNum == num) &&
                 guidMatches(containerGuid, id) && guidMatches(category, categoryId)
             ? TRUE
             : FALSE;
}

void CEnvelopeManager::SetVisibilityOnTrack(BOOL show, CTrack* track, const GUID* type, const ULONG* number,
                                            const GUID* containerId, const INT* containerNum, const GUID* containerGuid,
                                            const GUID* category) {
  if (track == nullptr) return;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    if (StreamMatchesFilter(stream, type, number, containerId, containerNum, containerGuid, category))
      stream->SetShown(show ? 1 : 0);
  }
}

void CEnvelopeManager::SetVisibilityOnAllTracks(BOOL show, const GUID* type, const ULONG* number,
                                                const GUID* containerId, const INT* containerNum,
                                                const GUID* containerGuid, const GUID* category) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  for (int index = 0; index <= CTrack::kHiddenIndex; ++index) {
    if (CTrack* track = seq->GetTrack(index))
      SetVisibilityOnTrack(show, track, type, number, containerId, containerNum, containerGuid, category);
  }
}

BOOL CEnvelopeManager::IsOrphanEnvelope(CStream* stream) {
  GUID type{};
  ULONG number = 0;
  if (stream == nullptr || !stream->IsContentType(CStream::kContentEnvelope) || !ReadParameter(stream, &type, &number) ||
      type == kv::param::kSignedOffset)
    return FALSE;
  kv::ComPtr<IParamConnectionGroup> group;
  kv::ComPtr<IEnumParamConnections> connections;
  if (FAILED(stream->GetEnvelopeConnection()->GetConnectionGroup(&group)) || !group ||
      FAILED(group->EnumParamConnections(&connections)) || !connections)
    return FALSE;
  kv::ComPtr<IParamConnection> connection;
  ULONG fetched = 0;
  bool any = false;
  while (connections->Next(1, &connection, &fetched) == S_OK && fetched == 1) {
    GUID kind{};
    connection->GetConnectionType(&kind);
    if (kind != CONNTYPE_ENVELOPE) return FALSE;
    any = true;
  }
  return any ? TRUE : FALSE;
}

HRESULT CEnvelopeManager::IsGainParameter(CStream* stream) {
  GUID t{};
  ULONG n = 0;
  return Answer(ReadParameter(stream, &t, &n) &&
                (t == kv::param::kGainA || t == kv::param::kGainB || t == kv::param::kGainC));
}

HRESULT CEnvelopeManager::IsPanParameter(CStream* stream) {
  GUID t{};
  ULONG n = 0;
  return Answer(ReadParameter(stream, &t, &n) &&
                (t == kv::param::kPanA || t == kv::param::kPanB || t == kv::param::kPanC ||
                 (t == kv::param::kMidiController && (n & 0xFFFFFF) == 10)));
}

HRESULT CEnvelopeManager::IsMidi7BitParameter(CStream* stream) {
  GUID t{};
  ULONG n = 0;
  return Answer(ReadParameter(stream, &t, &n) &&
                (t == kv::param::kMidiController || t == kv::param::kSevenBitB || t == kv::param::kSevenBitA));
}

HRESULT CEnvelopeManager::IsMidi14BitParameter(CStream* stream) {
  GUID t{};
  ULONG n = 0;
  return Answer(ReadParameter(stream, &t, &n) && (t == kv::param::kFourteenBitA || t == kv::param::kFourteenBitB));
}

HRESULT CEnvelopeManager::IsWheelParameter(CStream* stream) {
  GUID t{};
  ULONG n = 0;
  return Answer(ReadParameter(stream, &t, &n) && t == kv::param::kPitchWheel);
}

int CEnvelopeManager::GetNodeValueKind(CStream* stream) {
  if (IsGainParameter(stream) == S_OK) return 0;
  if (IsPanParameter(stream) == S_OK) return 1;
  if (IsMidi7BitParameter(stream) == S_OK) return 3;
  if (IsMidi14BitParameter(stream) == S_OK) return 4;
  if (IsWheelParameter(stream) == S_OK) return 5;
  return 2;
}
