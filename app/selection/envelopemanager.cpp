#include "app/selection/envelopemanager.h"

#include "app/shell/screencolor.h"
#include "app/shell/valuehelpers.h"

#include "app/framework/appsettings.h"

#include <strings.h>

#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

// The server's named-GUID service, made once for the process by the first manager that can.
INamedGuids*& NamedGuidService() {
  static INamedGuids* names = nullptr;
  return names;
}

bool IsAuxSend(const GUID& type) { return type == kv::param::kGainC || type == kv::param::kPanC; }

}  // namespace

CEnvelopeInfo& CEnvelopeInfo::operator=(const CEnvelopeInfo& other) {
  if (this == &other) return *this;
  ComPtrAssign(&pConnection, other.pConnection);
  guidTypeID = other.guidTypeID;
  guidContainerID = other.guidContainerID;
  nContainerNum = other.nContainerNum;
  guidContainerGUID = other.guidContainerGUID;
  guidCategoryID = other.guidCategoryID;
  guidCategoryClsid = other.guidCategoryClsid;
  guidParameterType = other.guidParameterType;
  dwParameterNum = other.dwParameterNum;
  nPluginOrdinal = other.nPluginOrdinal;
  strName = other.strName;
  pEnvelope = other.pEnvelope;
  bOrphan = other.bOrphan;
  return *this;
}

CEnvelopeInfo::~CEnvelopeInfo() {
  if (pConnection != nullptr) pConnection->Release();
}

bool CEnvelopeInfo::operator<(const CEnvelopeInfo& other) const {
  if (IsAuxSend(guidParameterType) && IsAuxSend(other.guidParameterType) && dwParameterNum != other.dwParameterNum)
    return dwParameterNum < other.dwParameterNum;
  return ::strcasecmp(strName.c_str(), other.strName.c_str()) < 0;
}

bool CEnvelopeInfo::IsPluginParameter() const {
  return pConnection != nullptr && guidTypeID == CONNTYPE_FILTER && guidCategoryID != CATEGORY_MIXER;
}

void CEnvelopeInfo::ReadFrom(IParamConnection* connection) {
  ComPtrAssign(&pConnection, connection);
  if (connection == nullptr) return;
  connection->GetConnectionType(&guidTypeID);
  connection->GetContainerAttributes(&guidContainerID, &nContainerNum, &guidContainerGUID);
  connection->GetCategoryAttributes(&guidCategoryID, &guidCategoryClsid);
  connection->GetParameterAttributes(&guidParameterType, &dwParameterNum);
}

CPluginMenuInfo& CPluginMenuInfo::operator=(const CPluginMenuInfo& other) {
  if (this == &other) return *this;
  ComPtrAssign(&pMediaParams, other.pMediaParams);
  guidContainerID = other.guidContainerID;
  nContainerNum = other.nContainerNum;
  clsid = other.clsid;
  instance = other.instance;
  strName = other.strName;
  return *this;
}

CPluginMenuInfo::~CPluginMenuInfo() {
  if (pMediaParams != nullptr) pMediaParams->Release();
}

CEnvelopeManager::CEnvelopeManager(CKorvantaDoc* document) : m_pDocument(document) {
  INamedGuids*& names = NamedGuidService();
  if (names == nullptr &&
      FAILED(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_ALL, IID_INamedGuids, reinterpret_cast<void**>(&names))))
    names = nullptr;
}

CEnvelopeManager::~CEnvelopeManager() = default;

std::string CEnvelopeManager::GetNamedGuidName(const GUID& id) {
  INamedGuids* names = NamedGuidService();
  if (names == nullptr) return {};
  GUID key = id;
  INamedGuid* named = nullptr;
  if (FAILED(names->Find(&key, &named)) || named == nullptr) return {};
  LPWSTR text = nullptr;
  std::string out;
  if (SUCCEEDED(named->GetName(&text)) && text != nullptr) {
    out = kv::Utf16ToUtf8(text);
    CoTaskMemFree(text);
  }
  named->Release();
  return out;
}

std::vector<CStream*> CEnvelopeManager::GetTrackEnvelopes(CTrack* track) {
  std::vector<CStream*> out;
  if (track == nullptr) return out;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    CParamConnectionEnvelope* connection = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
    GUID kind = GUID_NULL, id = GUID_NULL;
    INT number = 0;
    // A clip's envelopes go with their clip already.
    if (connection == nullptr || FAILED(connection->GetContainerAttributes(&kind, &number, &id)) || kind == CONTAINER_CLIP)
      continue;
    out.push_back(stream);
  }
  return out;
}

bool GetMidiPanEnvelopeLeftOnTop() { return kv::app::Settings().midiPanEnvelopeLeftOnTop; }

namespace {

// Parameter type, number (-1: any) and screen colour entry; the first matching row counts.
struct EnvelopeColourRow {
  const GUID* type;
  LONG number;
  int entry;
};
const EnvelopeColourRow kEnvelopeColours[16] = {
    {&kv::param::kGainA, -1, 33},        {&kv::param::kMidiController, 7, 33}, {&kv::param::kPanA, -1, 34},
    {&kv::param::kMidiController, 10, 34}, {&kv::param::kMidiController, 91, 44}, {&kv::param::kMidiController, 93, 43},
    {&kv::param::kSwitchA, -1, 40},      {&kv::param::kSwitchB, -1, 40},      {&kv::param::kGainC, 0, 36},
    {&kv::param::kGainC, 1, 37},         {&kv::param::kGainC, 8, 36},         {&kv::param::kGainC, 9, 37},
    {&kv::param::kPanC, 0, 38},          {&kv::param::kPanC, 1, 39},          {&kv::param::kPanC, 8, 38},
    {&kv::param::kPanC, 9, 39},
};

}  // namespace

COLORREF CEnvelopeManager::GetEnvelopeColor(const GUID& type, LONG number) {
  for (const EnvelopeColourRow& row : kEnvelopeColours) {
    if (*row.type == type && (row.number == -1 || row.number == number))
      return DarkenColor(GetScreenColor(row.entry), 0.15);
  }
  // Any other parameter takes a colour by the last digit of its number, read unsigned.
  const unsigned digit = static_cast<unsigned>(static_cast<ULONG>(number) % 10u);
  return GetScreenColor(kEnvelopeColours[5 + digit].entry);
}
