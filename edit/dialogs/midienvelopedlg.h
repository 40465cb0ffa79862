// The MIDI envelope dialog "MIDI-Hüllkurve": the message kind, number and channel of a new MIDI
// envelope of a track (kinds 1 wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN). Until
// the dialog itself is built an installed answer fills it (tests); without one it is cancelled.
#pragma once

#include <functional>

#include "platform/ui/wnd.h"

class CKorvantaDoc;
class CTrack;

class CMidiEnvelopeDialog {
 public:
  static constexpr UINT kTemplateId = 710;
  using Answer = std::function<INT_PTR(CMidiEnvelopeDialog& dialog)>;

  CMidiEnvelopeDialog(CKorvantaDoc* document, CTrack* track, CWnd* parent = nullptr)
      : m_pDocument(document), m_pTrack(track), m_pParent(parent) {}

  INT_PTR DoModal() { return Installed() ? Installed()(*this) : IDCANCEL; }
  static void InstallAnswer(Answer answer) { Installed() = std::move(answer); }

  int m_nType = 3;
  int m_nValue = 0;    // controller, RPN or NRPN number
  int m_nChannel = 0;  // 0-based
  CKorvantaDoc* m_pDocument;
  CTrack* m_pTrack;
  CWnd* m_pParent;

 private:
  static Answer& Installed() {
    static Answer answer;
    return answer;
  }
};
