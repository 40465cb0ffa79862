// "Kodierungseinstellungen für Microsoft Audio": the sample rate, the bit rates valid for it, and
// the five texts of a Windows Media audio file.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/afxdlg.h"

// Whether the bit rate (kbit/s) may be used at the rate code (kHz) in mono or stereo.
bool IsValidWmaBitrate(int bitRate, int rateCode, bool stereo);
// 11 → 11025, 22 → 22050, 44 → 44100, any other code × 1000.
int WmaRateOfCode(int rateCode);

class CMSAudioOptionsDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 584;
  static constexpr int kRateId = 1926, kBitrateId = 1927, kTitleId = 1921, kAuthorId = 1922, kDescriptionId = 1923,
                       kRatingId = 1924, kCopyrightId = 1925, kStereoId = 1624;
  static constexpr int kRateCodes[] = {8, 11, 16, 22, 32, 44, 48};
  static constexpr int kBitrates[] = {5, 6, 8, 10, 12, 16, 20, 22, 32, 36, 40, 44, 48, 64, 80, 96, 128};

  explicit CMSAudioOptionsDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void FillBitrates();
  void OnBitrateChange();

  CString m_title, m_author, m_description, m_rating, m_copyright;
  int m_stereo = 1;
  int m_bitRate = 64;  // kbit/s; -1 when no rate is valid
  int m_rateCode = 44;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CComboBox m_rates, m_bitrates;
};
