// The node dialog "Knoten bearbeiten": the time and value of one automation envelope node. The
// envelope tool opens it with the node's value normalised to 0..1 and a value kind from the
// envelope manager's kind tests (0 gain, 1 pan, 2 other, 3 7-bit MIDI, 4 14-bit MIDI, 5 wheel).
// Until the dialog itself is built it answers Cancel and leaves value and time as passed in.
#pragma once

#include "app/properties/timeprops.h"
#include "platform/ui/wnd.h"

class CSeq;

class CEditNodeDlg {
 public:
  // seq formats and parses the times; time, earliest and latest are UTicks on its time server.
  CEditNodeDlg(CSeq* seq, LONGLONG time, double value, LONGLONG earliest, LONGLONG latest, int kind, CWnd* parent)
      : m_time(seq, time, earliest, latest), m_value(value), m_kind(kind), m_pSeq(seq), m_pParent(parent) {}

  // IDOK with m_value (0..1) and m_time set from the fields; otherwise both are unchanged.
  INT_PTR DoModal() { return IDCANCEL; }

  CPropXTime m_time;
  double m_value;
  int m_kind;
  CSeq* m_pSeq;
  CWnd* m_pParent;
};
