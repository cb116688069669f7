// A whole link run from its command line, as quarn's entry point runs it;
// also run in-process by the fuzz targets.
#ifndef QUARN_LINKER_DRIVER_LINK_MAIN_H
#define QUARN_LINKER_DRIVER_LINK_MAIN_H

namespace quarn
{

// Links as the command line ARGV (ARGV[0] the program's name) asks and
// ends the process through linker_exit with the link's status.
[[noreturn]] void link_main(int argc, char** argv);

} // namespace quarn

#endif // QUARN_LINKER_DRIVER_LINK_MAIN_H
