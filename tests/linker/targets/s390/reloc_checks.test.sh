# S/390 relocation fields and TLS rewrites on objects made by the
# test-only writer: values that do not fit their field are reported and
# leave the field as it was (PC16, PC32 and 32-bit data included), the
# initial-exec and general-dynamic code of an executable moves to local
# exec, debugging information keeps TLS-block offsets, data relocations of
# a shared object's debugging information are written, and a dynamic
# relocation the loader cannot apply is an ordinary error.
source "$QUARN_E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixtures.sh"

# 31-bit fields.
write_file f32.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
# 0: R_390_12 4095 into a000; 2: R_390_12 4096; 4: R_390_20 -1 into b000 00;
# 8: PC16DBL +0xfffe; 10: PC16DBL +0x10000; 12: PC32DBL to an odd address;
# 16: R_390_16 32768; 18: R_390_8 256
data .text a000 a000 b00000 00 eeee eeee eeeeeeee eeee ee 00 07fe
symbol .text local section .text 0
symbol v4095 local notype abs 4095
symbol v4096 local notype abs 4096
symbol minus1 local notype abs 0xffffffff
symbol v32768 local notype abs 32768
symbol v256 local notype abs 256
symbol _start global func .text 20 2
rela .text 0 v4095 2 0
rela .text 2 v4096 2 0
rela .text 4 minus1 57 0
rela .text 8 .text 17 0x10006
rela .text 10 .text 17 0x1000a
rela .text 12 .text 19 13
rela .text 16 v32768 3 0
rela .text 18 v256 1 0
DESC
make_object f32
run_capture link "$QUARN" -o f32 --noinhibit-exec f32.o
expect_eq "31-bit fields: --noinhibit-exec keeps the output" 0 "$link_status"
expect_eq "31-bit fields" "afffa000bfffff007fffeeee00000000eeeeee0007fe" "$(section_hex f32 .text)"
for at in 0x2 0xa 0x10 0x12; do
  expect_contains "overflow at $at" "f32.o(.text+$at): error: relocation overflow" "$link_err"
done
expect_eq "four overflows" 4 "$(grep -c 'relocation overflow' <<< "$link_err")"
expect_contains "odd PC32DBL target" "warning: R_390_PC32DBL target misaligned at 400060" "$link_err"
run_capture link "$QUARN" -o f32 f32.o
expect_eq "overflows fail the link" 1 "$link_status"

# 64-bit fields: PC32DBL, PC32 and 32-bit data 8 GiB away, PC16 64 KiB
# back; -1 fits a 32-bit word as a signed value.
write_file f64.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text c010eeeeeeee eeeeeeee eeeeeeee eeee eeeeeeee eeeeeeee 07fe
symbol .text local section .text 0
symbol far local notype abs 0x200000000
symbol minus1 local notype abs 0xffffffffffffffff
symbol _start global func .text 24 2
rela .text 2 far 19 2
rela .text 6 far 5 0
rela .text 10 far 4 0
rela .text 14 .text 16 -0x10000
rela .text 16 minus1 4 0
rela .text 20 .text 5 4
DESC
make_object f64
run_capture link "$QUARN" -o f64 --noinhibit-exec f64.o
expect_eq "64-bit fields" "c010eeeeeeee""eeeeeeee""eeeeeeee""eeee""ffffffff""fffffff0""07fe" \
  "$(section_hex f64 .text)"
for at in 0x2 0x6 0xa 0xe; do
  expect_contains "overflow at $at" "f64.o(.text+$at): error: relocation overflow" "$link_err"
done
expect_eq "four overflows" 4 "$(grep -c 'relocation overflow' <<< "$link_err")"

# TLS in a 31-bit executable: l R1,0(X,B) loads become lr, basr becomes a
# no-op, a load with a displacement is refused; a local-dynamic offset is
# a thread-pointer offset in code and a block offset in .debug_info.
write_file tls32.txt <<'DESC'
elf 32 big 22
section .text progbits ax 4
data .text 5811c000 581c3000 5811c004 0de1 07fe 00000000
section .tdata progbits awT 4
data .tdata 00000000 00000005
section .debug_info progbits - 1
data .debug_info 00000000
symbol tv local tls .tdata 4 4
symbol _start global func .text 14 2
rela .text 0 tv 37 0
rela .text 4 tv 37 0
rela .text 8 tv 37 0
rela .text 12 tv 38 0
rela .text 16 tv 52 0
rela .debug_info 0 tv 52 0
DESC
make_object tls32
run_capture link "$QUARN" -o tls32 --noinhibit-exec tls32.o
expect_contains "displacement refused" "tls32.o(.text+0x8): error: unsupported op for IE to LE" \
  "$link_err"
expect_eq "relaxed code" "18110700181307005811c004070707fefffffffc" "$(section_hex tls32 .text)"
expect_eq "debugging information keeps the block offset" 00000004 \
  "$(section_hex tls32 .debug_info)"
# A shared object keeps the dynamic code.
run_capture link "$QUARN" -shared -o tls32.so tls32.o
expect_eq "shared TLS link: $link_err" 0 "$link_status"
expect_eq "shared code untouched" "5811c000581c30005811c0040de107fe00000004" \
  "$(section_hex tls32.so .text)"

# An undefined weak TLS symbol of an executable: the initial-exec word
# holds the plain value.
write_file weak64.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text 07fe
section .data progbits aw 8
data .data 0000000000000000
symbol wtls weak tls undef 0
symbol _start global func .text 0 2
rela .data 0 wtls 48 0x10
DESC
make_object weak64
run_capture link "$QUARN" -o weak64 weak64.o
expect_eq "weak TLS link: $link_err" 0 "$link_status"
expect_eq "undefined weak TLS value" 0000000000000010 "$(section_hex weak64 .data)"

# A shared object's debugging information gets its link-time values.
write_file lib64.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text 07fe 0700
section .data progbits aw 8
data .data 0000000000000007
section .debug_info progbits - 1
data .debug_info eeeeeeeeeeeeeeee eeeeeeee
symbol lib_func global func .text 0 2
symbol ext_data global object .data 0 8
rela .debug_info 0 lib_func 22 0
rela .debug_info 8 ext_data 4 0
DESC
make_object lib64
run_capture link "$QUARN" -shared -o lib64.so lib64.o
expect_eq "64-bit shared link: $link_err" 0 "$link_status"
capture syms llvm-readelf -s lib64.so
func=$(awk '$8 == "lib_func" { print $2; exit }' <<< "$syms")
data=$(awk '$8 == "ext_data" { print $2; exit }' <<< "$syms")
expect_eq "debug words" "$func${data:8:8}" "$(section_hex lib64.so .debug_info)"

# Data of a shared object reached from position-dependent code: a copy
# relocation, and with -z nocopyreloc an ordinary error for a field the
# loader cannot fill.
write_file nc16.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text e31000000004 07fe
symbol _start global func .text 6 2
symbol ext_data global notype undef 0
rela .text 4 ext_data 3 0
DESC
write_file nc20.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text e31000000004 07fe
symbol _start global func .text 6 2
symbol ext_data global notype undef 0
rela .text 2 ext_data 57 0
DESC
make_object nc16
make_object nc20
run_capture link "$QUARN" -o nc16 -Ttext-segment=0x1000 --dynamic-linker /lib/ld64.so.1 nc16.o lib64.so
expect_eq "copy link: $link_err" 0 "$link_status"
capture relocs llvm-readelf -r nc16
expect_contains "copy relocation" "R_390_COPY" "$relocs"
run_capture link "$QUARN" -o nc20 -z nocopyreloc --dynamic-linker /lib/ld64.so.1 nc20.o lib64.so
expect_eq "no copy: the link fails" 1 "$link_status"
expect_contains "no copy: ordinary error" \
  "error: nc20.o: requires unsupported dynamic reloc; recompile with -fPIC" "$link_err"
expect_not_contains "no copy: no internal error" "internal error" "$link_err"

# Words of a shared object holding the address of a GOT entry with a
# thread-pointer offset (R_390_TLS_IE64): the loader moves them by the load
# address, so their RELATIVE relocations name the GOT words that the TPOFF
# relocations fill.
write_file ie64.txt <<'DESC'
elf 64 big 22
section .text progbits ax 4
data .text 07fe
section .data progbits aw 8
data .data 0000000000000000 0000000000000000
section .tdata progbits awT 8
data .tdata 0000000000000001 0000000000000002
symbol t global tls .tdata 8 8
symbol lt local tls .tdata 0 8
symbol f global func .text 0 2
rela .data 0 t 48 0
rela .data 8 lt 48 0
DESC
make_object ie64
run_capture link "$QUARN" -shared -o ie64.so ie64.o
expect_eq "IE64 shared link: $link_err" 0 "$link_status"
capture relocs llvm-readelf -r ie64.so
sections=$(llvm-readelf -S --wide ie64.so)
data_addr=$((16#$(awk '{ for (i = 1; i < NF; i++) if ($i == ".data") print $(i + 2) }' <<< "$sections")))
data=$(section_hex ie64.so .data)
for sym in t lt; do
  got_word=$(awk -v s=$sym '$3 == "R_390_TLS_TPOFF" && $5 == s { print $1 }' <<< "$relocs")
  [ -n "$got_word" ] || fail "no TPOFF GOT word for $sym in [$relocs]"
  place=$(awk -v w="$(printf '%x' $((16#$got_word)))" '$3 == "R_390_RELATIVE" && $4 == w { print $1 }' <<< "$relocs")
  [ -n "$place" ] || fail "no RELATIVE relocation of the GOT word of $sym in [$relocs]"
  at=$((16#$place - data_addr))
  expect_eq "the word of $sym holds its GOT word's address" "$got_word" "${data:$((2 * at)):16}"
done

# A REL relocation section (R_390_32) is an ordinary error in both classes.
expect_rel_section_refused 32 big 22 4
expect_rel_section_refused 64 big 22 4
