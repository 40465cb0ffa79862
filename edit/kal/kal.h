// The script language: values, the interpreter's run on a project, evaluation of expression
// texts and the hooks through which a run talks to the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

class CKorvantaDoc;
class CProperty;

namespace kv::kal {

enum KalType : std::uint8_t { kInt = 0, kWord = 1, kLong = 2, kDword = 3, kString = 4, kNil = 5, kNotVariable = 6 };

// A value: a type code and 32 bits; a string's text lives in the run's heap.
struct KalValue {
  KalType type = kNil;
  std::uint32_t bits = 0;
  const char* text = nullptr;

  std::int32_t AsSigned() const;  // int sign-extended, word zero-extended, 32-bit types as they are
  bool IsNumber() const { return type <= kDword; }
};
KalValue MakeValue(KalType type, std::uint32_t bits);

enum ErrorCode : int {
  kErrSyntax = 1,
  kErrDivide = 2,
  kErrArgCount = 3,
  kErrUnknownWord = 4,
  kErrUnknownVariable = 5,
  kErrConstant = 6,
  kErrMemory = 7,
  kErrOpenString = 8,
  kErrTooComplex = 9,
  kErrType = 10,
  kErrRedefined = 11,
  kErrEvalStack = 12,
  kErrRange = 14,
  kErrOnlyPerEvent = 15,
  kErrNotPerEvent = 16,
  kErrUserError = 17,
  kErrGeneral = 18,
  kErrBrackets = 19,
  kErrUndef = 20,
  kErrExit = 21,
  kErrCancel = 22,
  kErrInclude = 23,
  kErrDisabled = 24,
};
// The message of a script error (string 16802 + code).
const char* ErrorMessage(int code);

// Where a run comes from: the panel and the socket may not load libraries.
enum class KalSourceKind { kUser, kSocket, kPanel };

// The "KAL View" values a run uses; read once at start (KalLoadSettings).
struct KalSettings {
  int maxEvalStack = 32;
  int heapInitSize = 4096;
  bool sendMidiRaw = false;
  std::string dllFolder;  // empty: no library may be loaded
  std::string kalFolder;  // stored path of the script folder
  std::string kalFolderInUse;
};
// Sorts the word table and takes the settings; out-of-range sizes fall back to the defaults.
void KalLoadSettings(const KalSettings& settings);
const KalSettings& GetKalSettings();

// How a run talks to the user. Every unset member does nothing (asks answer OK, no key held).
struct KalUi {
  std::function<void(UINT stringId, const std::string& text)> warning;
  std::function<void(const std::string& text)> errorBox;
  std::function<void(const std::string& text)> statusText;
  // The information box of `pause`: true for OK.
  std::function<bool(const std::string& text)> okCancel;
  // The empty OK/Cancel box after Escape.
  std::function<void()> escapeBox;
  // Key presses of Escape queued since the last call (the display back end).
  std::function<bool()> escapePressed;
  // The single-value dialog with caption "KAL", the prompt and one field: true for OK.
  std::function<bool(CProperty& field, const std::string& prompt, UINT helpId)> askValue;
  std::function<void()> beep;
  std::function<void()> waitCursor;
};
void InstallKalUi(KalUi ui);
const KalUi& GetKalUi();

// Runs a script on the document. False only when another run is in progress. `result` receives
// the texts of the first and third expressions' values, or "#ERROR#".
bool KalRun(CKorvantaDoc* doc, std::string_view text, char* result = nullptr, std::size_t resultSize = 0,
            const char* exchangeName = nullptr, std::int32_t* exchangeValue = nullptr,
            KalSourceKind source = KalSourceKind::kUser);
bool KalIsBusy();
// The error of the last run that ended with one, 0 when it ended normally (tests, the panels).
int KalLastError();
// The error box text of the last run that ended with an error.
const std::string& KalLastErrorText();

// Reading: the next top-level expression from `pos`; `line` is the line at `pos` and counts on,
// `firstLine` receives the expression's first line.
// False at the end; a warning when the text ended in an open expression.
bool KalReadExpression(std::string_view text, std::size_t& pos, int& line, bool first, std::string& out,
                       int* firstLine = nullptr);

}  // namespace kv::kal
