// Automation members of the program's clips pane called over its local socket, for the program
// tests that check what the pane holds.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "edit/commands/docautomation.h"
#include "app/shell/ddeserver.h"
#include "platform/com/variant.h"

namespace kvtest {

// A number argument of an automation member.
inline VARIANT IntArg(VARTYPE vt, LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_I2) v.iVal = static_cast<SHORT>(value);
  if (vt == VT_I4) v.lVal = value;
  if (vt == VT_BOOL) v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// The result of an automation member over the program's socket in `runDir`; nullopt without an
// answer.
inline std::optional<int> InvokeMember(const std::filesystem::path& runDir, const std::string& name, std::vector<VARIANT> args) {
  const int fd = kv::dde::Connect((runDir / "ZARVO Start 1.0").string());
  if (fd < 0) return std::nullopt;
  std::optional<std::string> reply;
  if (kv::dde::WriteFrame(fd, kv::docauto::MakeInvokeRequest(name, args))) reply = kv::dde::ReadFrame(fd);
  ::close(fd);
  VARIANT result;
  VariantInit(&result);
  if (!reply || !kv::docauto::ReadInvokeReply(*reply, &result, nullptr, nullptr)) return std::nullopt;
  return result.vt == VT_I4 ? static_cast<int>(result.lVal) : static_cast<int>(result.iVal);
}

// A console member over the program's socket in `runDir`: `take` gets the third argument the
// member of `name` gives back for strip `strip` (from 1) of the strip kind `kind` ("Midi",
// "Audio" ...), when it answered 1; false otherwise. The argument is freed after `take`.
template <class Take>
inline bool ConsoleReply(const std::filesystem::path& runDir, const std::string& name, const std::string& kind, int strip,
                         Take take) {
  const int fd = kv::dde::Connect((runDir / "ZARVO Start 1.0").string());
  if (fd < 0) return false;
  std::vector<VARIANT> args(3);
  args[0] = kv::VariantFromUtf8(kind);
  args[1] = IntArg(VT_I2, strip);
  VariantInit(&args[2]);
  std::optional<std::string> reply;
  if (kv::dde::WriteFrame(fd, kv::docauto::MakeInvokeRequest(name, args))) reply = kv::dde::ReadFrame(fd);
  ::close(fd);
  for (VARIANT& v : args) VariantClear(&v);
  VARIANT result;
  VariantInit(&result);
  std::vector<VARIANT> out;
  const bool answered = reply && kv::docauto::ReadInvokeReply(*reply, &result, &out, nullptr) && result.iVal == 1 && out.size() == 3;
  if (answered) take(out[2]);
  for (VARIANT& v : out) VariantClear(&v);
  return answered;
}

// A console member's number or flag (nothing to free); nullopt without an answer of 1.
inline std::optional<VARIANT> ConsoleValue(const std::filesystem::path& runDir, const std::string& name,
                                           const std::string& kind, int strip) {
  std::optional<VARIANT> value;
  ConsoleReply(runDir, name, kind, strip, [&](const VARIANT& v) {
    if (v.vt != VT_BSTR) value = v;
  });
  return value;
}

// A console member's text; nullopt without an answer of 1 or when it gave no text.
inline std::optional<std::string> ConsoleText(const std::filesystem::path& runDir, const std::string& name,
                                              const std::string& kind, int strip) {
  std::optional<std::string> text;
  ConsoleReply(runDir, name, kind, strip, [&](const VARIANT& v) {
    if (v.vt == VT_BSTR) text = kv::BstrToUtf8(v.bstrVal);
  });
  return text;
}

// The clips dump the program writes through automation into its data folder `dataDir`; empty
// when the member failed or wrote nothing.
inline std::string DumpTrackClips(const std::filesystem::path& runDir, const std::filesystem::path& dataDir) {
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  // A name of its own for each dump: the dump writes only a new file.
  static int serial = 0;
  const std::string file = "clips" + std::to_string(++serial) + ".txt";
  const std::u16string wide(file.begin(), file.end());
  name.bstrVal = ::SysAllocString(wide.c_str());
  const std::optional<int> status = InvokeMember(runDir, "DumpTrackClips", {name});
  VariantClear(&name);
  std::string dump;
  std::error_code ec;
  if (status != 0 || !std::filesystem::exists(dataDir, ec)) return dump;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir)) {
    if (entry.path().filename() != file) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    dump.assign(std::istreambuf_iterator<char>(in), {});
  }
  return dump;
}

// The number of clips a dump lists on a track (1-based); -1 when the track is not listed.
inline int ClipsOnTrack(const std::string& dump, int track) {
  const std::string head = "Track " + std::to_string(track) + ": ";
  const size_t at = dump.find(head);
  if (at == std::string::npos) return -1;
  const std::string line = dump.substr(at, dump.find("\r\n", at) - at);
  return static_cast<int>(std::count(line.begin(), line.end(), ';'));
}

}  // namespace kvtest
