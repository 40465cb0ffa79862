// The frame side of application views: the mixed-in frame base that the window instance stream
// stores (dock host, floating flag, placement, lock state), its MDI and docking kinds with their
// stored records, the dock hosts and the default rectangle of a new floating frame.
//
// Frames and hosts are used on the user-interface thread only. Hosts enter the host list in
// their constructor and leave it in their destructor.
#pragma once

#include "platform/mfc/file.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/messages.h"
#include "platform/win/types.h"

// Frame kinds.
KV_GUID(GUID_MDIChildFrame, 0x45B2C882, 0x105B, 0x11D4, 0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_FloatingFrame, 0x45B2C881, 0x105B, 0x11D4, 0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
// The MDI area's dock host.
KV_GUID(GUID_MDIHost, 0x8B19E982, 0x0C82, 0x11D4, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
// Tags of the frame records.
KV_GUID(GUID_DockingFrameRecord, 0x8B19E983, 0x0C82, 0x11D4, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_MDIFrameRecord, 0xC5595941, 0x6787, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
// An older MDI frame record whose length nothing tells; a stream holding one cannot be read on.
KV_GUID(GUID_OlderMDIFrameRecord, 0x8BB28002, 0x0C82, 0x11D4, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

class CBaseAppFrame {
 public:
  explicit CBaseAppFrame(const GUID& kind);
  virtual ~CBaseAppFrame() = default;

  virtual BOOL IsAppFrame() { return TRUE; }
  virtual BOOL IsPersistent() { return TRUE; }
  // Frames whose view can be locked offer the "fix contents" system-menu command.
  virtual BOOL CanLock() { return FALSE; }
  virtual void Float(const RECT* rect);
  virtual void DockTo(const GUID* host);
  virtual void GetSavedPlacement(WINDOWPLACEMENT* out) { *out = m_savedPlacement; }
  virtual void GetCurrentPlacement(WINDOWPLACEMENT* out) = 0;
  virtual void SetSavedPlacement(const WINDOWPLACEMENT* placement) { m_savedPlacement = *placement; }
  virtual void Close() = 0;
  virtual void Restore() = 0;
  virtual void Activate() = 0;
  // Reads the frame's record; FALSE leaves the file where the record began.
  virtual BOOL LoadFrameData(CFile* file) = 0;
  virtual BOOL SaveFrameData(CFile* file) = 0;
  virtual int SetLocked(int locked) { return m_nLocked = locked; }
  virtual void SetID(const GUID* host) { m_hostId = *host; }
  virtual void SetName(const char* name) { m_strName = name != nullptr ? name : ""; }
  // The 24-byte identity record: two reserved zero words and the host GUID.
  virtual void GetInfo(void* out24);

  const GUID& GetKind() const { return m_kind; }
  const GUID& GetHostID() const { return m_hostId; }
  const CString& GetName() const { return m_strName; }
  BOOL IsFloating() const { return m_bFloating; }
  int GetLocked() const { return m_nLocked; }

 protected:
  DWORD m_reserved[2] = {0, 0};
  GUID m_hostId = GUID_NULL;
  CString m_strName;
  GUID m_kind;
  BOOL m_bFloating = FALSE;
  int m_nLocked = 0;
  // Its normal rectangle is all -1 while there is none.
  WINDOWPLACEMENT m_savedPlacement{};
};

class CBaseAppMDIFrame : public CBaseAppFrame {
 public:
  explicit CBaseAppMDIFrame(const GUID& kind = GUID_MDIChildFrame) : CBaseAppFrame(kind) {}
  // Takes the MDI record; a docking record (the view was saved floating) is read and dropped.
  BOOL LoadFrameData(CFile* file) override;
  BOOL SaveFrameData(CFile* file) override;
  void Restore() override {}
};

class CBaseAppDockingFrame : public CBaseAppFrame {
 public:
  explicit CBaseAppDockingFrame(const GUID& kind = GUID_FloatingFrame) : CBaseAppFrame(kind) {}
  BOOL LoadFrameData(CFile* file) override;
  // Refreshes the saved placement from the window first.
  BOOL SaveFrameData(CFile* file) override;
  // Docks back into its host when it has one and did not float; else floats at its saved
  // rectangle or the default one.
  void Restore() override;
};

// Reads a docking record into nothing.
class CDummyDockingFrame final : public CBaseAppDockingFrame {
 public:
  CDummyDockingFrame() : CBaseAppDockingFrame(GUID_FloatingFrame) {}
  void GetCurrentPlacement(WINDOWPLACEMENT*) override {}
  void Close() override {}
  void Activate() override {}
};

// A place frames dock into.
class CBaseAppHost {
 public:
  virtual ~CBaseAppHost() = default;
  virtual void AcceptFrame(CBaseAppFrame* frame, const CString* name) = 0;
  virtual void ReleaseFrame(CBaseAppFrame* frame) = 0;
  virtual BOOL HitTest(const RECT* rect, const GUID* frameKind) = 0;
  GUID m_hostGuid = GUID_NULL;
};

// The host list; a second host with a listed GUID is ignored.
void AddHost(const GUID& id, CBaseAppHost* host);
// With `only` given, only when that host is the one listed.
void RemoveHost(const GUID& id, CBaseAppHost* only = nullptr);
BOOL AttachFrameToHost(const GUID& id, CBaseAppFrame* frame, const CString* name);
BOOL DetachFrameFromHost(const GUID& id, CBaseAppFrame* frame);
BOOL FindHostAt(const RECT* rect, const GUID* kind, GUID* out);
BOOL HostExists(const GUID& id);

// The rectangle of a new floating frame without a saved one: three quarters of the MDI client,
// stepping down and right by one and a half captions for each of nine frames, then again from the
// client's top-left. 400 x 200 at the origin without an MDI main window.
void GetDefaultFloatingRect(RECT* out);
