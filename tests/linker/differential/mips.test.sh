# The differential check on MIPS: o32 little- and big-endian and n64
# little-endian, under qemu with the cross libraries.
source "$QUARN_E2E_LIB"
require_tools qemu-mipsel qemu-mips qemu-mips64el
require_dirs /usr/mipsel-linux-gnu/lib /usr/mips-linux-gnu/lib /usr/mips64el-linux-gnuabi64/lib
source "$QUARN_SOURCE_DIR/tests/linker/differential/differential.sh"

for flavour in "mipsel mipsel-linux-gnu qemu-mipsel" "mips mips-linux-gnu qemu-mips" \
               "mips64el mips64el-linux-gnuabi64 qemu-mips64el"; do
  read -r name triple qemu <<< "$flavour"
  DIFF_RUN=("$qemu" -L "/usr/$triple")
  differential_check "$name" "$triple" ld.lld
done
differential_finish
