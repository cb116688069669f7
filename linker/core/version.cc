// Version banner.
#include "linker/core/version.h"

#include <cstdio>

#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// The package this linker ships in, as the build names it.
const char package_string[] = "(Norv Kelvane) 2.34.0.20200220";

} // namespace

const char*
linker_version_string()
{
  return "1.16";
}

std::string
version_package_string()
{
  std::string text(package_string);
  // "(Vendor) 1.2" reads as "Vendor 1.2" in the banner.
  if (!text.empty() && text[0] == '(')
    {
      text.erase(0, 1);
      std::string::size_type close = text.find(')');
      if (close != std::string::npos)
        text.erase(close, 1);
    }
  return text;
}

void
print_version_banner(bool print_short)
{
  // The version line is read by scripts, so it is never translated.
  printf("Norv quarn (%s) %s\n", version_package_string().c_str(), linker_version_string());
  if (print_short)
    return;
  printf("%s", _("Copyright (C) 2020 The quarn authors.\n"));
  printf("%s", _("quarn comes with no warranty of any kind, to the extent that the law\n"
                 "allows.  You may copy and share it under the terms of the licence that\n"
                 "accompanies it; that licence, not this notice, sets your rights.\n"));
}

} // namespace quarn
