// MD5 digests as the mail protocols use them (APOP, HTTP digest authentication).
#pragma once

#include <string>
#include <string_view>

namespace net {

// Lower-case hexadecimal MD5 of the bytes.
std::string MD5Hex(std::string_view data);

}  // namespace net
