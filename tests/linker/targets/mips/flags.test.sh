# Merging the processor-specific claims of o32 inputs: compatible sets give
# the merged e_flags, EI_ABIVERSION, .MIPS.abiflags and .reginfo that
# llvm-readelf shows; conflicting ones give their warnings and errors.
source "$QUARN_E2E_LIB"

# object NAME [clang flags...]: NAME.o with one function f_NAME.
object() {
  local name=$1
  shift
  echo "int f_$name(void) { return 1; }" > "$name.c"
  compile_for mipsel-linux-gnu "$name.o" "$name.c" -mno-abicalls -fno-pic -O2 "$@"
}

object mips32 -march=mips32
object mips32r2 -march=mips32r2
object fp64 -march=mips32r2 -mfp64
object soft -march=mips32r2 -msoft-float
object nan2008 -march=mips32r2 -mnan=2008
compile_for mips64el-linux-gnuabin32 n32.o mips32.c -mno-abicalls -fno-pic -O2

# A MIPS32 and a MIPS32R2 object: the newer architecture wins in both the
# header and the ABI flags; the FPXX code keeps ABI version 0.
run_capture link "$QUARN" -static -e f_mips32 -o merged mips32.o mips32r2.o
expect_eq "compatible link ($link_err)" 0 "$link_status"
capture info llvm-readelf -h -A merged
expect_contains "merged e_flags" "0x70001001, noreorder, o32, mips32r2" "$info"
expect_contains "ABI version" "ABI Version:                       0" "$info"
expect_contains "merged ISA" "ISA: MIPS32r2" "$info"
expect_contains "merged FP ABI" "FP ABI: Hard float (32-bit CPU, Any FPU)" "$info"
expect_contains "GPR size" "GPR size: 32" "$info"
# Without small data there is no _gp: the gp value of .reginfo is 0.
expect_contains ".reginfo gp value" "GP: 0x0" "$info"
capture segments llvm-readelf -l merged
expect_contains "PT_MIPS_REGINFO" "REGINFO" "$segments"
expect_contains "PT_MIPS_ABIFLAGS" "ABIFLAGS" "$segments"

# FPXX meeting FP64 becomes FP64 without a word, and FP64 code marks the
# header with ABI version 3.
run_capture link "$QUARN" -static -e f_mips32r2 -o fp64 mips32r2.o fp64.o
expect_eq "fp64 link ($link_err)" 0 "$link_status"
expect_eq "fp64 link is quiet" "" "$link_err"
capture info llvm-readelf -h -A fp64
expect_contains "fp64 ABI version" "ABI Version:                       3" "$info"
expect_contains "fp64 FP ABI" "FP ABI: Hard float (32-bit CPU, 64-bit FPU)" "$info"

# Soft float after FPXX: a warning, the link succeeds and keeps FPXX.
run_capture link "$QUARN" -static -e f_mips32r2 -o soft mips32r2.o soft.o
expect_eq "soft-float link status" 0 "$link_status"
expect_contains "soft-float warning" \
  "warning: soft.o: FP ABI -msoft-float is incompatible with -mfpxx" "$link_err"

# NaN encodings and word sizes cannot be mixed.
run_capture link "$QUARN" -static -e f_mips32r2 -o nan mips32r2.o nan2008.o
expect_eq "NaN conflict status" 1 "$link_status"
expect_contains "NaN conflict" \
  "error: nan2008.o: linking -mnan=2008 module with previous -mnan=legacy modules" "$link_err"

run_capture link "$QUARN" -static -e f_mips32 -o mixed n32.o mips32r2.o
expect_eq "32/64 conflict status" 1 "$link_status"
expect_contains "32/64 conflict" "error: mips32r2.o: linking 32-bit code with 64-bit code" \
  "$link_err"
