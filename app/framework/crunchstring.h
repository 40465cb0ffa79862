// The shortened form of a name for places that have no room for it: blanks between words go,
// each word starts with a capital ("audio track 1" -> "AudioTrack1").
#pragma once

#include "platform/mfc/cstring.h"

class CCrunchString {
 public:
  explicit CCrunchString(const char* text);
  virtual ~CCrunchString();
  CCrunchString(const CCrunchString&) = delete;
  CCrunchString& operator=(const CCrunchString&) = delete;

  // Builds the shortened form from the source; works on UTF-8 characters, not bytes.
  void Crunch();
  const CString& GetSource() const { return m_strSource; }
  const CString& GetCrunched() const { return m_strCrunched; }
  operator const char*() const { return m_strCrunched; }

 private:
  CString m_strSource;
  CString m_strCrunched;
};

// The number of live CCrunchString objects.
extern int g_nCrunchStrings;
