// Decoding helpers of the receive cycle: the header lines of a message with their encoded words
// decoded, and the text of its last text part in UTF-8 (the program's code page).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/classes.h"

namespace mail {

class TMessaging {
 public:
  // The header lines of the message (up to the blank line that ends it) as they stand, each with
  // its RFC 2047 encoded words decoded. The caller owns the list.
  static std::unique_ptr<vcl::TStringList> DecodeLines(std::string_view message);
  // text := the text of the last part whose type is text/*, converted from the part's character
  // set; "" when the message has none.
  static void DecodeTextPart(std::string_view message, std::string& text);
};

}  // namespace mail
