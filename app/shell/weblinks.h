// The program's web commands: the maker's address (the "Korvanta URL" value of the application
// key under HKEY_LOCAL_MACHINE, else the built-in address) and the fixed web links. Only http and
// https addresses are opened, by the desktop's browser and without a shell; a stored value that is
// anything else is not followed.
#pragma once

#include <string>

// An absolute http or https address with a host and without blanks or control characters.
bool IsWebAddress(const std::string& url);

// Opens `url` in the desktop's browser; false for anything but a web address or when no browser
// can be started.
bool OpenWebAddress(const std::string& url);

// The maker's address: the stored "Korvanta URL" when it is a web address, else `builtIn`.
std::string KorvantaWebAddress(const std::string& builtIn);
