/* A version script inside a linker script. */
VERSION
{
  V1 { global: f; g*; extern "C++" { "ns::f()"; ns::*; }; local: *; };
  V2 { global: h; } V1;
}
SECTIONS { .text : { *(.text) } }
