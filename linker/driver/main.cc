// Entry point of quarn.
#include "linker/driver/link-main.h"

int main(int argc, char** argv)
{
  quarn::link_main(argc, argv);
}
