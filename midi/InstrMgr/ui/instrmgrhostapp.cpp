#include "midi/InstrMgr/ui/instrmgrhostapp.h"

#include "midi/seqhost.h"
#include "platform/ui/commdlg.h"

int CInstrMgrHostApp::GetPortCount() { return kv::midi::TransportControl().GetMidiOutDeviceCount(); }

// The port list has no names to give yet.
LPCSTR CInstrMgrHostApp::GetPortName(int) { return ""; }

void CInstrMgrHostApp::SetStatusText(LPCSTR, ...) {}

int CInstrMgrHostApp::MessageBox(LPCSTR text) { return ::MessageBoxA(nullptr, text, "ZARVOST", MB_OK); }
