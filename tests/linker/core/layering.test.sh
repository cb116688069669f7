# The layers of linker/: core includes only common/ and include/ beside
# itself, and only the driver includes linker/driver/; the DWARF readers
# shared with libvusk stay below every linker.
src=${QUARN_SOURCE_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)}
cd "$src" || exit 1

above='linker/(input|symbols|output|layout|reloc|script|debug|incremental|targets|driver)/'
status=0

core_violations=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$above" linker/core)
if [ -n "$core_violations" ]; then
  echo "linker/core includes a layer above it:"
  echo "$core_violations"
  status=1
fi

driver_violations=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]linker/driver/' \
                      --exclude-dir=driver linker)
if [ -n "$driver_violations" ]; then
  echo "a subsystem includes linker/driver:"
  echo "$driver_violations"
  status=1
fi

# The shared DWARF readers, ARM arithmetic and attribute model include only common/ and
# include/, and the object-file library and the tools nothing of the
# linkers.
dwarf_violations=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](linker|scriptlinker|libvusk|tools)/' \
                     common/dwarf common/arm common/attributes)
vusk_violations=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](linker|scriptlinker)/' \
                    libvusk tools)
if [ -n "$dwarf_violations$vusk_violations" ]; then
  echo "common/dwarf, common/arm, common/attributes, libvusk or tools include a linker:"
  echo "$dwarf_violations$vusk_violations"
  status=1
fi

# The check is empty when the tree is not where it looks.
[ -f linker/core/quarn.h ] || { echo "no linker/core/quarn.h under $src"; status=1; }
exit $status
