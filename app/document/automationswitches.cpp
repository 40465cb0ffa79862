// The automation document's record mode and punch range, as the project document sets them.
#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "midi/transportedit.h"

namespace {

KVComPtr<IAutomationDoc> AutomationOf(CSeq* seq) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetAutomationDocument();
}

}  // namespace

HRESULT CKorvantaDoc::SetRecordMode(int mode) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(m_pSeq);
  if (automation.Get() == nullptr || kv::transport::Control().IsRecording()) return E_FAIL;
  return automation->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(mode));
}

HRESULT CKorvantaDoc::GetRecordMode(int* mode) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(m_pSeq);
  if (automation.Get() == nullptr || mode == nullptr) return E_FAIL;
  AUTOMATION_RECORDMODE value = AUTOMATION_RECORDMODE_TOUCH;
  const HRESULT hr = automation->GetRecordMode(&value);
  if (SUCCEEDED(hr)) *mode = static_cast<int>(value);
  return hr;
}

namespace {

HRESULT SetAutomationPunch(CSeq* seq, LONGLONG uticks, bool in) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(seq);
  if (automation.Get() == nullptr) return E_FAIL;
  const REFERENCE_TIME rt = CXTime(seq->GetTimeServer(), XTimeUTicks{uticks}).GetRefTime();
  return in ? automation->SetPunchIn(rt) : automation->SetPunchOut(rt);
}

HRESULT GetAutomationPunch(CSeq* seq, LONGLONG* uticks, bool in) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(seq);
  if (automation.Get() == nullptr || uticks == nullptr) return E_FAIL;
  REFERENCE_TIME rt = 0;
  const HRESULT hr = in ? automation->GetPunchIn(&rt) : automation->GetPunchOut(&rt);
  if (FAILED(hr)) return hr;
  CXTime time(seq->GetTimeServer());
  time.SetSeconds(static_cast<double>(rt) / 1e7);
  *uticks = time.GetUTicks();
  return hr;
}

}  // namespace

HRESULT CKorvantaDoc::SetAutomationPunchIn(LONGLONG uticks) { return SetAutomationPunch(m_pSeq, uticks, true); }
HRESULT CKorvantaDoc::SetAutomationPunchOut(LONGLONG uticks) { return SetAutomationPunch(m_pSeq, uticks, false); }
HRESULT CKorvantaDoc::GetAutomationPunchIn(LONGLONG* uticks) { return GetAutomationPunch(m_pSeq, uticks, true); }
HRESULT CKorvantaDoc::GetAutomationPunchOut(LONGLONG* uticks) { return GetAutomationPunch(m_pSeq, uticks, false); }

BOOL CKorvantaDoc::IsAutomationArmed() {
  KVComPtr<IAutomationDoc> automation = AutomationOf(m_pSeq);
  if (automation.Get() == nullptr) return FALSE;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, &raw)) || raw == nullptr) return FALSE;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  ULONG count = 0;
  return SUCCEEDED(groups->GetRecordEnabledCount(&count)) && count != 0 ? TRUE : FALSE;
}
