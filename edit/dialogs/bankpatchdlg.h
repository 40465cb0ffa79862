// The bank and patch chooser: a bank select method, a bank and a patch for one output port and
// channel, named after the instrument assigned there. The three boxes keep their values when
// their windows go, so callers read them after the dialog has closed.
#pragma once

#include <functional>

#include "app/properties/gendialog.h"
#include "midi/InstrMgr/instrument.h"
#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CSeq;

namespace kv::bankpatch {
// The instrument on an output port and channel; null without one.
using InstrumentSource = std::function<IInstrument*(int port, int channel)>;
// The sequence's assignment.
InstrumentSource InstrumentsOf(CSeq* seq);
// The patch-name list of a bank of the instrument; the default list without an instrument.
KVComPtr<CNameList> PatchNamesOf(IInstrument* instrument, int bank);
}  // namespace kv::bankpatch

// The 128 patch names of one bank.
class CPatchCombo : public CComboBox {
 public:
  explicit CPatchCombo(CSeq* seq) : m_source(kv::bankpatch::InstrumentsOf(seq)) {}
  explicit CPatchCombo(kv::bankpatch::InstrumentSource source) : m_source(std::move(source)) {}
  void FillPatches(int port, int channel, int bank);
  void SetPatch(int index);
  // The box's selection (-1: none) while its window exists, else the last one.
  int GetPatch();
  const kv::bankpatch::InstrumentSource& Source() const { return m_source; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int m_nIndex = 0;
  kv::bankpatch::InstrumentSource m_source;
};

// A box about the instrument on one port and channel whose value outlives its window.
class CInstrumentCombo : public CComboBox {
 protected:
  explicit CInstrumentCombo(kv::bankpatch::InstrumentSource source) : m_source(std::move(source)) {}
  IInstrument* Instrument() const { return m_source ? m_source(m_nPort, m_nChannel) : nullptr; }
  // Takes the box's value into the member.
  virtual void Keep() = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  kv::bankpatch::InstrumentSource m_source;
  int m_nPort = 0;
  int m_nChannel = 0;
};

// Banks by number and name; "---" is no bank.
class CBankCombo : public CInstrumentCombo {
 public:
  explicit CBankCombo(kv::bankpatch::InstrumentSource source) : CInstrumentCombo(std::move(source)) {}
  void Fill(int port, int channel);
  void SetBank(int bank);
  // The leading number of the selected text (at most 16383), else -1.
  int GetBank();

 private:
  void Keep() override { GetBank(); }
  int m_nBank = -1;
};

// The four bank select methods; the instrument's own is marked "*".
class CBankSelMethodCombo : public CInstrumentCombo {
 public:
  explicit CBankSelMethodCombo(kv::bankpatch::InstrumentSource source) : CInstrumentCombo(std::move(source)) {}
  void Fill(int port, int channel);
  void SetMethod(int method);
  int GetMethod();
  // The text an item is drawn with.
  CString DrawnText(int index) const;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

 private:
  void Keep() override { GetMethod(); }
  int m_nMethod = 0;
};

class CBankPatchDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 184;
  static constexpr int kPatchId = 1057;
  static constexpr int kMethodId = 1055;
  static constexpr int kBankId = 1056;
  static constexpr int kBrowseId = 1742;
  static constexpr int kPortId = 1053;
  static constexpr int kChannelId = 1054;

  // focus: 0 the method box, 1 the bank box, else the patch box.
  CBankPatchDlg(CSeq* seq, CWnd* parent, int focus);
  CBankPatchDlg(kv::bankpatch::InstrumentSource source, CWnd* parent, int focus);
  ~CBankPatchDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  CPatchCombo m_patch;
  CBankSelMethodCombo m_method;
  CBankCombo m_bank;
  int m_nPort = 0;
  int m_nChannel = 0;
  int m_nFocus = 2;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Browse();
  kv::bankpatch::InstrumentSource m_source;
  HBITMAP m_hBrowseBitmap = nullptr;
};
