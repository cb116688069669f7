/* Inputs and options a script can name. */
INPUT(start.o -lc AS_NEEDED(libm.so))
GROUP(libgcc.a libc.a)
OUTPUT(a.out)
TARGET(elf32-littlearm)
STARTUP(crt0.o)
EXTERN(main reset_handler)
FORCE_COMMON_ALLOCATION
INHIBIT_COMMON_ALLOCATION
NOCROSSREFS(.text .data)
REGION_ALIAS("flash", rom)
INSERT AFTER .text
