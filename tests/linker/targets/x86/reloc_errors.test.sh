# Relocations that cannot be applied as written: values that do not fit
# their fields (32-bit, 16- and 8-bit, PC-relative 8-bit, and x32's 32-bit
# words) are reported with the symbol, a TLS rewrite whose instruction
# would reach outside its section is reported and writes nothing, and an
# unknown relocation type is an ordinary error naming the object. Nothing
# of this ends in an internal error.
source "$QUARN_E2E_LIB"

write_file overflow.s <<'S'
  .text
  .globl _start
_start:
  movl $big, %eax
  .data
  .byte byte_value
  .short short_value
  .byte pc_target - .
  .globl near
near:
  .byte 0
S
clang -c overflow.s -o overflow.o || fail "assemble"
run_capture link "$QUARN" -static -o out overflow.o --defsym big=0x100000000 \
  --defsym byte_value=0x1ff --defsym short_value=0x12345 --defsym pc_target=0x10
expect_eq "overflow link status" 1 "$link_status"
expect_contains "32-bit overflow" "relocation overflow: reference to 'big'" "$link_err"
expect_contains "8-bit overflow" "relocation overflow: reference to 'byte_value'" "$link_err"
expect_contains "16-bit overflow" "relocation overflow: reference to 'short_value'" "$link_err"
expect_contains "PC-relative 8-bit overflow" "relocation overflow: reference to 'pc_target'" \
  "$link_err"

# Values that fit, signed or not, pass.
run_capture link "$QUARN" -static -o out overflow.o --defsym big=0xffffffff \
  --defsym byte_value=-1 --defsym short_value=0xffff --defsym pc_target=near
expect_eq "fitting values" "" "$link_err"

write_file x32.s <<'S'
  .data
  .globl _start
_start:
  .long far + 0x20000000
S
clang --target=x86_64-linux-gnux32 -c x32.s -o x32.o || fail "assemble x32"
run_capture link "$QUARN" -static -o x32 x32.o --defsym far=0xf0000000
expect_eq "x32 overflow status" 1 "$link_status"
expect_contains "x32 32-bit overflow" "relocation overflow: reference to 'far'" "$link_err"

# A general-dynamic marker at the very start of its section: the sequence
# it names would begin before the section.
write_file tls.s <<'S'
  .text
  .globl _start
_start:
  .reloc ., R_X86_64_TLSGD, tv - 4
  .long 0x11223344
  ret
  .section .tbss,"awT",@nobits
  .globl tv
tv:
  .zero 4
S
clang -c tls.s -o tls.o || fail "assemble TLS"
run_capture link "$QUARN" -static -o tls tls.o
expect_eq "TLS out of range status" 1 "$link_status"
expect_contains "TLS out of range" "TLS relocation out of range" "$link_err"
run_capture link "$QUARN" -static -o tls tls.o --noinhibit-exec
expect_contains "nothing written" "44332211 c3" "$(llvm-readelf -x .text tls)"

# An unknown relocation type (99, patched into an R_X86_64_NONE).
write_file unknown.s <<'S'
  .text
  .globl _start
_start:
  .reloc ., R_X86_64_NONE, _start
  ret
S
clang -c unknown.s -o unknown.o || fail "assemble unknown"
python3 - <<'PY'
import struct
data = bytearray(open("unknown.o", "rb").read())
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum = struct.unpack_from("<HH", data, 0x3a)
for i in range(shnum):
    base = shoff + i * shentsize
    sh_type, = struct.unpack_from("<I", data, base + 4)
    if sh_type == 4:  # SHT_RELA
        offset, = struct.unpack_from("<Q", data, base + 0x18)
        info, = struct.unpack_from("<Q", data, offset + 8)
        struct.pack_into("<Q", data, offset + 8, (info & ~0xffffffff) | 99)
open("unknown.o", "wb").write(data)
PY
run_capture link "$QUARN" -static -o unknown unknown.o
expect_eq "unknown type status" 1 "$link_status"
expect_contains "unknown type" "unknown.o: unsupported reloc 99 against global symbol _start" \
  "$link_err"
expect_not_contains "object named once" "unknown.o: unknown.o" "$link_err"

# A general-dynamic marker in data keeps its model there, but nothing in an
# executable provides the GOT pair it would name.
write_file tls_data.s <<'S'
  .text
  .globl _start
_start:
  ret
  .data
  .reloc ., R_X86_64_TLSGD, tv - 4
  .long 0
  .section .tbss,"awT",@nobits
  .globl tv
tv:
  .zero 4
S
clang -c tls_data.s -o tls_data.o || fail "assemble TLS data"
run_capture link "$QUARN" -static -o tls_data tls_data.o
expect_eq "TLS in data status" 1 "$link_status"
expect_contains "TLS in data" "unsupported reloc 19 outside executable code" "$link_err"

# Local-exec TLS against a global has no form in a shared object: one error
# naming the object once.
write_file tpoff.s <<'S'
  .text
  .globl f
f:
  movl %fs:tv@tpoff, %eax
  ret
  .section .tbss,"awT",@nobits
  .globl tv
tv:
  .zero 4
S
clang -c tpoff.s -o tpoff.o || fail "assemble tpoff"
run_capture link "$QUARN" -shared -o tpoff.so tpoff.o
expect_eq "local-exec in shared object status" 1 "$link_status"
expect_contains "local-exec in shared object" \
  "tpoff.o: unsupported reloc 23 against global symbol tv" "$link_err"
expect_not_contains "local-exec names the object once" "tpoff.o: tpoff.o" "$link_err"

# A REL relocation section (R_X86_64_64, and R_X86_64_32 in x32) is an
# ordinary error, and so is a RELA section in an i386 object (R_386_32).
expect_rel_section_refused 64 little 62 1
expect_rel_section_refused 32 little 62 10
expect_rel_section_refused 32 little 3 1 rela
