// The property dialogs of an expression mark ("Eigenschaften von Vortragszeichen") and of a hairpin
// ("Gabeleigenschaften") that the staff view opens on the item under the pointer.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"

class CEvent;
class CSeq;

// The dialogs read and show times and durations through the sequence of the event's view.
class CMarkPropsDlg : public CGenDialog {
 public:
  CMarkPropsDlg(UINT templateId, CWnd* parent, CSeq* seq) : CGenDialog(templateId, parent), m_seq(seq) {}
  CSeq* GetBoundSeq() override { return m_seq; }

 private:
  CSeq* m_seq;
};

class CExpressionPropsDlg : public CMarkPropsDlg {
 public:
  static constexpr UINT kTemplateId = 240;
  static constexpr int kIdTime = 1019, kIdText = 1204;
  CExpressionPropsDlg(CWnd* parent, CSeq* seq);
  CPropTime m_time{0, 0, 0x7FFFFFFF};
  CPropText m_text{"", 0x7FFFFFFF};
};

class CHairpinPropsDlg : public CMarkPropsDlg {
 public:
  static constexpr UINT kTemplateId = 250;
  static constexpr int kIdTime = 1019, kIdCrescendo = 1256, kIdDiminuendo = 1257, kIdDuration = 1147;
  CHairpinPropsDlg(CWnd* parent, CSeq* seq);
  CPropTime m_time{0, 0, 0x7FFFFFFF};
  // The radio index: 0 crescendo, 1 diminuendo.
  CPropInt m_direction{0};
  CPropDur m_duration{0};
};

// The event's time and text (expression) or time, direction and duration (hairpin) through the
// dialog; true when confirmed, the event then changed.
bool EditExpressionProperties(CEvent& event, CSeq* seq, CWnd* parent);
bool EditHairpinProperties(CEvent& event, CSeq* seq, CWnd* parent);
