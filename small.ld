MEMORY { ROM (rx) : ORIGIN = 0x10000, LENGTH = 0x80
         RAM (rw) : ORIGIN = 0x20000, LENGTH = 0x8 }
SECTIONS {
  .text : { *(.text) *(SORT(.text.*)) } > ROM
  .rodata : { *(.rodata*) KEEP(*(.kept)) } > ROM
  .data : { data_start = .; *(.data) } > RAM AT > ROM
  .bss : { *(.bss) *(COMMON) } > RAM
  data_load = LOADADDR(.data);
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) *(.note.GNU-stack) }
}
