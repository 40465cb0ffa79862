// The application base with its own INI file, the drawing objects every view and dialog shares,
// and the registration of named window classes.
#pragma once

#include "platform/ui/app.h"
#include "platform/mfc/exceptions.h"
#include "platform/ui/gdi.h"
#include "platform/win/types.h"

class CBaseApp : public CWinApp {
  DECLARE_DYNCREATE(CBaseApp)
 public:
  CBaseApp() : CWinApp(nullptr) {}

  // Long modal loops call it so that the application does its periodic work.
  virtual void OnBackgroundWork() {}
  virtual void ShowWarning(LPCSTR /*text*/, UINT /*helpId*/) {}
  virtual void ShowWarningId(UINT /*stringId*/, UINT /*helpId*/) {}
  virtual BOOL IsLanguageMode1() { return FALSE; }
  virtual BOOL IsLanguageMode2() { return FALSE; }
  virtual BOOL IsLanguageMode6() { return FALSE; }
  virtual BOOL IsDoubleByteCharset() { return FALSE; }
  virtual BYTE GetCharset() { return 0; }

  // The INI file is `fileName` in the configuration root; `section` is the default section.
  void SetIniFile(LPCSTR fileName, LPCSTR section);
  const CString& GetIniPath() const { return m_strIniPath; }
  // A null section means the default one throughout.
  int GetIniKeys(LPCSTR section, LPSTR buffer, int size);
  int GetIniInt(LPCSTR key, int defaultValue, LPCSTR section = nullptr);
  void GetIniString(CString& out, LPCSTR key, LPCSTR defaultValue = nullptr, LPCSTR section = nullptr);
  BOOL WriteIniString(LPCSTR key, LPCSTR value, LPCSTR section = nullptr);

 private:
  LPCSTR Section(LPCSTR section) const { return section != nullptr ? section : m_strSection.GetString(); }
  CString m_strIniPath;
  CString m_strSection;
};

// The application object as a CBaseApp; null when there is none or it is another kind.
CBaseApp* GetBaseApp();

// Process-wide and never destroyed: they are used until the very end of the program.
extern CFont& g_fontNormal;
extern CFont& g_fontAnsi;
extern CFont& g_fontBold;
extern CFont& g_fontItalic;
extern CFont& g_fontSmall;
extern CPalette& g_palette;
extern int g_nLineHeight;
extern int g_nAvgCharWidth;
// The set that lyric, event and text fonts use where their own stored set is 128.
extern BYTE g_textCharset;

// Creates the five shared fonts at `pointSize` and sets the line height (bold height plus
// external leading, at least 8) and the average character width from the bold font.
void CreateAppFonts(int pointSize, BYTE charset, int boldWeight);
// The halftone palette; palettes change nothing on this display, the object exists for callers.
void CreateAppPalette();
void SetTextCharset(BYTE charset);
class CResourceException : public CException {
 public:
  const char* what() const noexcept override { return "resource failure"; }
};

// Registers the class once with DefWindowProc; raises a resource exception when that fails.
LPCSTR RegisterNamedWndClass(LPCSTR className, UINT style, HCURSOR cursor, HBRUSH background, HICON icon);
