#include "mail/client/outsidehosts.h"

#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"

namespace mail {

TOutsideHosts TOutsideHosts::Load(const std::string& iniFile) {
  const vcl::TIniFile ini(iniFile.empty() ? ProgramFolder() + "JNK.ini" : iniFile);
  const char* s = "OutsideHosts";
  TOutsideHosts h;
  h.WebMailURL = ini.ReadString(s, "WebMailURL", "");
  h.WebMailSchemaURI = ini.ReadString(s, "WebMailSchemaURI", "");
  h.AOLHost = ini.ReadString(s, "AOLHost", "");
  h.AOLSecure = ini.ReadBool(s, "AOLSecure", false);
  h.WhoisServer = ini.ReadString(s, "WhoisServer", "");
  h.WhoisReferralSuffix = ini.ReadString(s, "WhoisReferralSuffix", "");
  h.WhoisPort = ini.ReadInteger(s, "WhoisPort", 43);
  h.DNSServer = ini.ReadString(s, "DNSServer", "");
  h.SMTPPort = ini.ReadInteger(s, "SMTPPort", 25);
  return h;
}

}  // namespace mail
