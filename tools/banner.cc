// The version banner every tool prints.
#include <cstdio>
#include <cstdlib>

#include "tools/helpers.h"

#ifndef TOOLS_RELEASE
// Used only when the build does not define TOOLS_RELEASE itself.
#define TOOLS_RELEASE "2.34.0.20200220"
#endif

void
print_tool_version(const char* name)
{
  printf("Norv %s %s\n", name, "(Norv Kelvane) " TOOLS_RELEASE);
  printf("%s", _("Copyright (C) 2020 The quarn authors.\n"));
  printf("%s", _("This program comes with no warranty of any kind, to the extent that the\n"
                 "law allows.  You may copy and share it under the terms of the licence\n"
                 "that accompanies it; that licence, not this notice, sets your rights.\n"));
  // Never returns: the process exits with status 0, so callers such as an option switch need no
  // break after it.
  exit(0);
}
