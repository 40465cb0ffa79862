#include "app/framework/appframe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/recordio.h"
#include "platform/ui/app.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/mdi.h"

namespace {

struct HostEntry {
  GUID id;
  CBaseAppHost* host;
};
std::vector<HostEntry>& Hosts() {
  static std::vector<HostEntry> hosts;
  return hosts;
}
CBaseAppHost* FindHost(const GUID& id) {
  for (const HostEntry& e : Hosts()) {
    if (e.id == id) return e.host;
  }
  return nullptr;
}

// Back to where a record began after a failed read; the file's own error then changes nothing.
void SeekBack(CFile* file, ULONGLONG start) {
  try {
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
  } catch (const CException&) {
  }
}

}  // namespace

CBaseAppFrame::CBaseAppFrame(const GUID& kind) : m_kind(kind) {
  std::memset(&m_savedPlacement, 0, sizeof m_savedPlacement);
  m_savedPlacement.rcNormalPosition = {-1, -1, -1, -1};
}

void CBaseAppFrame::Float(const RECT*) { m_bFloating = TRUE; }

void CBaseAppFrame::DockTo(const GUID* host) {
  if (host != nullptr) m_hostId = *host;
  m_bFloating = FALSE;
}

void CBaseAppFrame::GetInfo(void* out24) {
  auto* out = static_cast<BYTE*>(out24);
  std::memcpy(out, m_reserved, 8);
  std::memcpy(out + 8, &m_hostId, 16);
}

BOOL CBaseAppMDIFrame::SaveFrameData(CFile* file) {
  try {
    kv::rec::WriteGuid(file, GUID_MDIFrameRecord);
    kv::rec::WriteDword(file, 1);
    kv::rec::WriteDword(file, static_cast<DWORD>(m_nLocked));
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CBaseAppMDIFrame::LoadFrameData(CFile* file) {
  const ULONGLONG start = file->GetPosition();
  try {
    const GUID tag = kv::rec::ReadGuid(file);
    if (tag == GUID_MDIFrameRecord) {
      kv::rec::ReadDword(file);  // version
      m_nLocked = static_cast<int>(kv::rec::ReadDword(file));
      return TRUE;
    }
    if (tag == GUID_DockingFrameRecord) {
      file->Seek(static_cast<LONGLONG>(start), CFile::begin);
      CDummyDockingFrame dummy;
      if (dummy.LoadFrameData(file)) return TRUE;
    }
  } catch (const CException&) {
  }
  // Anything else, the older MDI record among it, is left for the caller to judge.
  SeekBack(file, start);
  return FALSE;
}

BOOL CBaseAppDockingFrame::SaveFrameData(CFile* file) {
  GetCurrentPlacement(&m_savedPlacement);
  try {
    kv::rec::WriteGuid(file, GUID_DockingFrameRecord);
    kv::rec::WriteDword(file, 2);
    kv::rec::WriteDword(file, 1);
    kv::rec::WritePlacement(file, m_savedPlacement);
    kv::rec::WriteDword(file, static_cast<DWORD>(m_nLocked));
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CBaseAppDockingFrame::LoadFrameData(CFile* file) {
  const ULONGLONG start = file->GetPosition();
  try {
    if (kv::rec::ReadGuid(file) != GUID_DockingFrameRecord) {
      SeekBack(file, start);
      return FALSE;
    }
    // Read whole before anything changes, so a short record changes nothing.
    const DWORD version = kv::rec::ReadDword(file);
    const DWORD hasPlacement = kv::rec::ReadDword(file);
    WINDOWPLACEMENT placement = m_savedPlacement;
    if (hasPlacement != 0) placement = kv::rec::ReadPlacement(file);
    int locked = m_nLocked;
    if (version > 1) locked = static_cast<int>(kv::rec::ReadDword(file));
    m_bFloating = hasPlacement != 0 ? TRUE : FALSE;
    m_savedPlacement = placement;
    m_nLocked = locked;
    return TRUE;
  } catch (const CException&) {
    SeekBack(file, start);
    return FALSE;
  }
}

void CBaseAppDockingFrame::Restore() {
  if (!m_bFloating && HostExists(m_hostId)) {
    DockTo(&m_hostId);
    return;
  }
  RECT rect = m_savedPlacement.rcNormalPosition;
  if (rect.left == -1 && rect.top == -1 && rect.right == -1 && rect.bottom == -1) GetDefaultFloatingRect(&rect);
  Float(&rect);
}

void AddHost(const GUID& id, CBaseAppHost* host) {
  if (FindHost(id) != nullptr) return;
  Hosts().push_back({id, host});
}

void RemoveHost(const GUID& id, CBaseAppHost* only) {
  auto& hosts = Hosts();
  hosts.erase(std::remove_if(hosts.begin(), hosts.end(),
                             [&](const HostEntry& e) { return e.id == id && (only == nullptr || e.host == only); }),
              hosts.end());
}

BOOL AttachFrameToHost(const GUID& id, CBaseAppFrame* frame, const CString* name) {
  CBaseAppHost* host = FindHost(id);
  if (host == nullptr) return FALSE;
  host->AcceptFrame(frame, name);
  return TRUE;
}

BOOL DetachFrameFromHost(const GUID& id, CBaseAppFrame* frame) {
  CBaseAppHost* host = FindHost(id);
  if (host == nullptr) return FALSE;
  host->ReleaseFrame(frame);
  return TRUE;
}

BOOL FindHostAt(const RECT* rect, const GUID* kind, GUID* out) {
  for (const HostEntry& e : Hosts()) {
    if (e.host->HitTest(rect, kind)) {
      if (out != nullptr) *out = e.id;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL HostExists(const GUID& id) { return FindHost(id) != nullptr ? TRUE : FALSE; }

void GetDefaultFloatingRect(RECT* out) {
  int& counter = GetManagedWindows().cascade;
  counter = counter % 9;
  *out = {0, 0, 400, 200};
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main == nullptr || main->m_hWndMDIClient == nullptr) return;
  RECT client{};
  ::GetClientRect(main->m_hWndMDIClient, &client);
  ::MapWindowPoints(main->m_hWndMDIClient, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const int step = counter * static_cast<int>(::GetSystemMetrics(SM_CYCAPTION) * 1.5);
  const double width = client.right - client.left, height = client.bottom - client.top;
  out->left = client.left + step;
  out->top = client.top + step;
  out->right = static_cast<LONG>(out->left + width * 0.75);
  out->bottom = static_cast<LONG>(out->top + height * 0.75);
  ++counter;
}
