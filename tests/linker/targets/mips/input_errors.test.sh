# Damaged MIPS inputs are reported as input errors, never read past:
# a .reginfo shorter than its record, a second ABI-flags or attributes
# section, options too short for their header or for a register-information
# record, an n64 record whose second operation names a special symbol above
# 3, and relocated fields that run past the end of their section.
source "$QUARN_E2E_LIB"

write_file sections.s <<'ASM'
        .text
        .globl  __start
__start:
        jr      $ra
        nop
        .section .short_reginfo,"a",@0x70000006
        .word   1, 2
        .section .second_abiflags,"a",@0x7000002a
        .space  24
ASM
compile_for mipsel-linux-gnu sections.o sections.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -o sections sections.o
expect_clean_failure "damaged special sections" link \
  "error: sections.o: section 3 (.short_reginfo) holds 8 bytes, less than one register-information record" sections
expect_contains "second ABI-flags section" "is a second ABI-flags section" "$link_err"

write_file options.s <<'ASM'
        .section .MIPS.options,"a",@0x7000000d
        .byte   1, 8, 0, 0
        .word   0
ASM
compile_for mipsel-linux-gnu options.o options.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -e 0 -o options options.o
expect_clean_failure "short register-information option" link \
  "register-information option at offset 0 holds 8 bytes, less than its record" options

write_file header.s <<'ASM'
        .section .MIPS.options,"a",@0x7000000d
        .byte   1, 4, 0, 0
        .word   0
ASM
compile_for mipsel-linux-gnu header.o header.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -e 0 -o header header.o
expect_clean_failure "option smaller than its header" link \
  "error: header.o: Warning: bad \`.options' option size 4 smaller than its header" header

# %hi(%neg(%gp_rel(x))): R_MIPS_GPREL16, R_MIPS_SUB, R_MIPS_HI16 in one
# record; its r_ssym byte (offset 12 of the record) is set to 9.
write_file ssym.s <<'ASM'
        .text
        .globl  __start
__start:
        lui     $2, %hi(%neg(%gp_rel(__start)))
        jr      $ra
        nop
ASM
compile_for mips64el-linux-gnuabi64 ssym.o ssym.s
run_capture good "$QUARN" -static -o good ssym.o
expect_eq "composed record links ($good_err)" 0 "$good_status"
python3 - ssym.o <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum = struct.unpack_from("<HH", data, 0x3a)
for i in range(shnum):
    sh = shoff + i * shentsize
    sh_type, = struct.unpack_from("<I", data, sh + 4)
    if sh_type == 4:  # SHT_RELA
        offset, = struct.unpack_from("<Q", data, sh + 0x18)
        data[offset + 12] = 9
        break
open(sys.argv[1], "wb").write(bytes(data))
PY
capture relocs llvm-readelf -r ssym.o
expect_contains "record patched" "R_MIPS_GPREL16/R_MIPS_SUB/R_MIPS_HI16" "$relocs"
run_capture link "$QUARN" -static -o ssym ssym.o
expect_clean_failure "special symbol above 3" link \
  "relocation names special symbol 9, which does not exist" ssym

# A second attributes section.
write_file attributes.s <<'ASM'
        .text
        .globl  __start
__start:
        jr      $ra
        nop
        .section .attr_one,"",@0x6ffffff5
        .byte   0x41
        .section .attr_two,"",@0x6ffffff5
        .byte   0x41
ASM
compile_for mipsel-linux-gnu attributes.o attributes.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -o attributes attributes.o
expect_clean_failure "second attributes section" link \
  "error: attributes.o: section 4 (.attr_two) is a second attributes section" attributes

# Relocations whose fields would run past the end of two-byte sections: a
# data word when applied, and (patched into a GOT16 against a local
# symbol) an instruction the scan would read.
write_file short.s <<'ASM'
        .text
        .globl  __start
__start:
        jr      $ra
        nop
        .section .tiny,"a",@progbits
        .reloc  0, R_MIPS_32, __start
        .2byte  0
        .section .tiny2,"a",@progbits
.Lhere:
        .reloc  0, R_MIPS_32, .Lhere
        .2byte  0
ASM
compile_for mipsel-linux-gnu short.o short.s -mno-abicalls -fno-pic
run_capture link "$QUARN" -static -o short short.o
expect_clean_failure "word past the section end" link "short.o(.tiny+0x0): error: reloc has bad offset 0" short
python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" short.o got16.o rel,.rel.tiny2,0,type,9
run_capture link "$QUARN" -static -o got16 got16.o
expect_clean_failure "instruction past the section end" link \
  "error: got16.o: relocation at offset 0x0 lies outside section" got16
