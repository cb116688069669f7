/* A full layout: memory regions, program headers, sections with fills,
   sorting, KEEP, PROVIDE, data statements and assertions. */
ENTRY(_start)
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
SEARCH_DIR("/usr/lib")
MEMORY
{
  rom (rx) : ORIGIN = 0x08000000, LENGTH = 256K
  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
PHDRS
{
  headers PT_PHDR PHDRS;
  text PT_LOAD FILEHDR PHDRS FLAGS(5);
  data PT_LOAD;
  note PT_NOTE;
}
stack_size = DEFINED(stack_size) ? stack_size : 0x800;
SECTIONS
{
  . = SEGMENT_START("text-segment", 0x10000) + SIZEOF_HEADERS;
  .text : ALIGN(16)
  {
    KEEP(*(.vectors))
    *(SORT_BY_NAME(.text.sorted.*))
    *(EXCLUDE_FILE(*crtend.o) .text .text.*)
    . = ALIGN(4);
    LONG(0xdeadbeef) SHORT(1) BYTE(2) QUAD(3)
    FILL(0x90909090)
  } >rom AT>rom :text =0xe7fe
  PROVIDE(etext = .);
  .rodata : { *(.rodata*) } :text
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; }
  . = DATA_SEGMENT_ALIGN(CONSTANT(MAXPAGESIZE), CONSTANT(COMMONPAGESIZE));
  .data : AT(LOADADDR(.rodata) + SIZEOF(.rodata))
  {
    PROVIDE_HIDDEN(__data_start = .);
    *(.data*)
  } >ram :data
  . = DATA_SEGMENT_RELRO_END(0, .);
  .bss (NOLOAD) : SUBALIGN(8) { *(.bss*) *(COMMON) } >ram
  . = DATA_SEGMENT_END(.);
  _end = ALIGN(., MAX(8, ALIGNOF(.data)));
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
ASSERT(_end <= ORIGIN(ram) + LENGTH(ram), "ram overflows")
