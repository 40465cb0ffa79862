// libFuzzer target: the web-mail reader's XML loader on the input. Every input must end in a
// document or one of the loader's errors, without a crash or a sanitizer report.
//   bin/xmlload_fuzz fuzz-corpus
#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/client/xmldom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  mail::TXmlDDocument d;
  try {
    d.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const vcl::Exception&) {
    return 0;
  }
  // Writing the document back walks every node the loader made.
  volatile std::size_t written = d.GetXml().size();
  (void)written;
  return 0;
}
