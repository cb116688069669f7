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

# Each directory of linker/ includes exactly the subsystems its row of the
# table in docs/layout.md names: the table stays true as includes change.
include_table=$(sed -n '/^Who includes whom/,$p' docs/layout.md)
table_rows=$(grep -E '^\| `linker/[a-z]+/` \|' <<< "$include_table" || true)
rows=0
while IFS= read -r row; do
  [ -n "$row" ] || continue
  dir=$(sed -E 's/^\| `linker\/([a-z]+)\/`.*/\1/' <<< "$row")
  documented=$(cut -d'|' -f3 <<< "$row" | grep -oE '`[a-z]+`' | tr -d '`' | sort -u | tr '\n' ' ')
  actual=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"linker/[a-z_]+/' "linker/$dir" \
             | sed -E 's/.*"linker\/([a-z_]+)\//\1/' | grep -vx "$dir" | sort -u | tr '\n' ' ' || true)
  if [ "$documented" != "$actual" ]; then
    echo "linker/$dir includes [${actual% }], docs/layout.md says [${documented% }]"
    status=1
  fi
  rows=$((rows + 1))
done <<< "$table_rows"
# Every directory of linker/ has its row.
for dir in linker/*/; do
  dir=${dir#linker/}
  dir=${dir%/}
  grep -qE "^\| \`linker/$dir/\` \|" <<< "$include_table" || { echo "docs/layout.md has no row for linker/$dir"; status=1; }
done

# The check is empty when the tree is not where it looks.
[ -f linker/core/quarn.h ] || { echo "no linker/core/quarn.h under $src"; status=1; }
exit $status
