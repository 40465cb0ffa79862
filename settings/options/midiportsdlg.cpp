#include "settings/options/midiportsdlg.h"

#include <string>
#include <strings.h>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "base/waitcursor.h"
#include "core/midioutdev.h"
#include "midi/mididevices.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "platform/ui/wndapi.h"
#include "settings/u8/u8control.h"

namespace {

constexpr int kHintMidiPortsChanged = 23;

kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Button(int id, const char* text, int x, int y, int cx, bool isDefault = false) {
  return MakeDialogItem(id, "BUTTON", text, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x, y, cx, 14);
}

void RegisterTemplates() {
  constexpr DWORD kList = LBS_NOTIFY | LBS_MULTIPLESEL | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      CMidiPortsDlg::kTemplateId, "MIDI-Geräte", 300, 170,
      {Label("Klicken Sie Geräte an, um MIDI-Eingänge und -Ausgänge an- oder abzuwählen.", 7, 7, 286),
       Label("&Eingänge (In):", 7, 22, 140), MakeDialogItem(CMidiPortsDlg::kIdInputs, "LISTBOX", "", kList, 7, 33, 140, 100),
       Label("&Ausgänge (Out):", 153, 22, 140),
       MakeDialogItem(CMidiPortsDlg::kIdOutputs, "LISTBOX", "", kList, 153, 33, 140, 100),
       Button(CMidiPortsDlg::kIdMoveUp, "Ausgewählte Geräte nach &oben", 153, 136, 140), Button(IDOK, "OK", 133, 152, 50, true),
       Button(IDCANCEL, "Abbrechen", 188, 152, 50), Button(IDHELP, "Hilfe", 243, 152, 50)});
  auto warning = [](UINT id, const char* caption, const char* what, const char* meaning, const char* now, const char* without) {
    RegisterDialogTemplateOnce(id, caption, 230, 80,
                               {Label(what, 40, 10, 185), Label(meaning, 40, 24, 185), Button(IDOK, now, 7, 44, 140, true),
                                Button(IDCANCEL, without, 7, 60, 140), Button(IDHELP, "Hilfe", 173, 60, 50)});
  };
  warning(CNoMidiInPortsDlg::kTemplateId, "Kein MIDI-Eingang ausgewählt", "Sie haben keinen MIDI-Eingang ausgewählt.",
          "Das bedeutet, daß Sie nichts aufnehmen können!", "MIDI-Eingang jetzt auswählen...", "Ohne MIDI-Eingabe fortfahren");
  warning(CNoMidiOutPortsDlg::kTemplateId, "Kein MIDI-Ausgang ausgewählt", "Sie haben keinen MIDI-Ausgang ausgewählt.",
          "Das bedeutet, daß Sie nichts hören werden!", "MIDI-Ausgang jetzt auswählen...", "Ohne MIDI-Ausgabe fortfahren");
}

int InstalledInputs() {
  KVList<CMidiInDev*>* devices = GetMidiInDevList();
  return devices != nullptr ? devices->GetCount() : 0;
}
int InstalledOutputs() {
  KVList<CMidiOutDev*>* devices = GetMidiOutDevList();
  return devices != nullptr ? devices->GetCount() : 0;
}

std::vector<std::string> SelectedTexts(const CListBox& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.GetSel(i) <= 0) continue;
    CString text;
    list.GetText(i, text);
    texts.emplace_back(text.GetString());
  }
  return texts;
}

template <class Dialog>
int Warn(CWnd* parent, int installed) {
  if (installed <= 0) return 0;
  RegisterTemplates();
  MessageBeep(MB_ICONEXCLAMATION);
  Dialog dialog(parent);
  return dialog.DoModal() == IDOK ? 1 : 0;
}

}  // namespace


CMidiPortsDlg::CMidiPortsDlg(CWnd* parent) : CGenDialog((RegisterTemplates(), kTemplateId), parent) {}

CNoMidiInPortsDlg::CNoMidiInPortsDlg(CWnd* parent) : CDialog((RegisterTemplates(), kTemplateId), parent) {}
CNoMidiOutPortsDlg::CNoMidiOutPortsDlg(CWnd* parent) : CDialog((RegisterTemplates(), kTemplateId), parent) {}

BOOL CMidiPortsDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_inputs.SubclassDlgItem(kIdInputs, this);
  m_outputs.SubclassDlgItem(kIdOutputs, this);

  if (KVList<CMidiInDev*>* devices = GetMidiInDevList()) {
    for (int i = 0; i < devices->GetCount(); ++i) {
      CMidiInDev* device = devices->GetAt(i);
      const int item = m_inputs.AddString(device->GetName());
      for (int port = 0; port < GetMidiInDeviceCount(); ++port) {
        if (GetMidiInDevice(port) == device) m_inputs.SetSel(item, TRUE);
      }
    }
  }
  // The ports in use first, in port order; then the other installed outputs.
  for (int port = 0; port < GetMidiOutDeviceCount(); ++port) {
    if (CMidiOutDev* device = GetMidiOutDevice(port)) m_outputs.SetSel(m_outputs.AddString(device->GetName()), TRUE);
  }
  if (KVList<CMidiOutDev*>* devices = GetMidiOutDevList()) {
    for (int i = 0; i < devices->GetCount(); ++i) {
      const char* name = devices->GetAt(i)->GetName();
      bool listed = false;
      for (int item = 0; item < m_outputs.GetCount() && !listed; ++item) {
        CString text;
        m_outputs.GetText(item, text);
        listed = ::strcasecmp(text.GetString(), name) == 0;
      }
      if (!listed) m_outputs.AddString(name);
    }
  }
  return TRUE;
}

void CMidiPortsDlg::MoveSelectedUp() {
  int insertAt = 0;
  for (int i = 0; i < m_outputs.GetCount(); ++i) {
    if (m_outputs.GetSel(i) <= 0) continue;
    if (i > insertAt) {
      CString text;
      m_outputs.GetText(i, text);
      m_outputs.DeleteString(static_cast<UINT>(i));
      m_outputs.InsertString(insertAt, text.GetString());
      m_outputs.SetSel(insertAt, TRUE);
    }
    ++insertAt;
  }
}

BOOL CMidiPortsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kIdMoveUp && HIWORD(wParam) == BN_CLICKED) {
    MoveSelectedUp();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CMidiPortsDlg::OnOK() {
  {
    kv::CWaitCursorScope wait;
    DeleteMidiInPorts();
    for (const std::string& name : SelectedTexts(m_inputs)) AddMidiInPort(name.c_str());
    SaveMidiInPorts();
    DeleteMidiOutPorts();
    for (const std::string& name : SelectedTexts(m_outputs)) AddMidiOutPort(name.c_str());
    SaveMidiOutPorts();
    FindU8MidiPorts();
    ReselectSoundFontDevice();
    CKorvantaDoc::NotifyAllDocuments(kHintMidiPortsChanged, LONG{0});
  }
  // A warning answered with "... jetzt auswählen..." keeps the dialog for a new choice.
  int chooseAgain = 0;
  if (GetMidiOutDeviceCount() == 0) {
    chooseAgain = WarnNoMidiOutPorts(this);
  } else if (GetMidiInDeviceCount() == 0) {
    chooseAgain = WarnNoMidiInPorts(this);
  }
  if (chooseAgain != 0) return;
  CGenDialog::OnOK();
}

int WarnNoMidiInPorts(CWnd* parent) { return Warn<CNoMidiInPortsDlg>(parent, InstalledInputs()); }
int WarnNoMidiOutPorts(CWnd* parent) { return Warn<CNoMidiOutPortsDlg>(parent, InstalledOutputs()); }

void CheckMidiPortsAtStartup(CWnd* parent) {
  if (GetMidiOutDeviceCount() == 0 && WarnNoMidiOutPorts(parent) != 0) CMidiPortsDlg(parent).DoModal();
  if (GetMidiInDeviceCount() == 0 && WarnNoMidiInPorts(parent) != 0) CMidiPortsDlg(parent).DoModal();
}
