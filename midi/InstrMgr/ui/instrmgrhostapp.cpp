#include "midi/InstrMgr/ui/instrmgrhostapp.h"

#include "core/midioutdev.h"
#include "core/seqhost.h"
#include "platform/ui/commdlg.h"

int CInstrMgrHostApp::GetPortCount() { return kv::midi::TransportControl().GetMidiOutDeviceCount(); }

LPCSTR CInstrMgrHostApp::GetPortName(int port) {
  CMidiOutDev* device = kv::midi::TransportControl().GetMidiOutDevice(port);
  LPCSTR name = device != nullptr ? device->GetName() : nullptr;
  return name != nullptr ? name : "";
}

void CInstrMgrHostApp::SetStatusText(LPCSTR, ...) {}

int CInstrMgrHostApp::MessageBox(LPCSTR text) { return ::MessageBoxA(nullptr, text, "ZARVOST", MB_OK); }
