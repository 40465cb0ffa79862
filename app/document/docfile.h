// Project files as the document sees them: the exception that carries a file status, the status
// texts, and the path helpers of opening and saving.
#pragma once

#include <string>

#include "app/views/filedlgs.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/win/types.h"

class CSeq;

namespace kv::doc {

// The reader's and writer's status of success.
constexpr int kFileOk = 21;
// The reader's status of a file that is no project file.
constexpr int kFileNotProject = 2;

// The text of a file status (the status table; "Allgemeiner Fehler" for unknown ones).
CString FileStatusText(int status);
// Writes the sequence in the save format through a replacing write; the file status (3 when the
// file cannot be made). The sequence keeps its own save format.
int WriteSeqFile(CSeq* seq, const char* path, int format);
// The warning box with the status's text, for any status but success.
void ReportFileStatus(int status);
// The text of string `id`, else the program's own.
CString Text(UINT id, const char* fallback);
// The application's warning box.
void ShowWarning(const char* text);

// Whether `text` ends in `ending`, compared without case.
bool EndsWithNoCase(std::string_view text, std::string_view ending);
// Whether the file exists, can be opened and is empty.
bool IsEmptyFile(const char* path);
// Gives the path the extension (the file dialogs' rule).
using kv::files::ApplyFileExtension;

// "User Name", "ShowProjectInfo" and the other values under the application's registry key.
CString ReadAppString(const char* name);
DWORD ReadAppDword(const char* name, DWORD fallback);
void WriteAppDword(const char* name, DWORD value);

}  // namespace kv::doc

// A load or save that ended with a file status other than success.
class CSeqFileException : public CFileException {
 public:
  CSeqFileException(int status, const char* message)
      : CFileException(genericException, -1), m_nStatus(status), m_strMessage(message != nullptr ? message : "") {
    m_text = GetErrorMessage();
  }
  const char* what() const noexcept override { return m_text.c_str(); }
  // The carried text, else the status's.
  std::string GetErrorMessage() const {
    return m_strMessage.IsEmpty() ? std::string(kv::doc::FileStatusText(m_nStatus).GetString())
                                  : std::string(m_strMessage.GetString());
  }

  int m_nStatus;
  CString m_strMessage;

 private:
  std::string m_text;
};
