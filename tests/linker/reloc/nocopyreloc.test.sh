# -z nocopyreloc: position-dependent code that reads a shared object's
# variables can reach them only through copies, so without copies the link
# is refused (once for the section) with the advice to recompile; the same
# code linked with copies, and position-independent code linked without
# them, run and print what the ld.lld-linked programs print. For x86-64
# (run here) and AArch64 (run under qemu-aarch64).
source "$QUARN_E2E_LIB"

write_file lib.c <<'C'
int shared_var = 42;
int shared_arr[4] = { 1, 2, 3, 4 };
C
write_file var.c <<'C'
#include <stdio.h>
extern int shared_var;
extern int shared_arr[4];
int main(void)
{
  shared_arr[1] += shared_var;
  printf("%d %d\n", shared_var, shared_arr[1]);
  return 0;
}
C

# triple runner sysroot reference-type: the targets, with the relocation
# the refusal names.
targets=(
  "x86_64-linux-gnu native / R_X86_64_PC32"
  "aarch64-linux-gnu qemu-aarch64 /usr/aarch64-linux-gnu R_AARCH64_ADR_PREL_PG_HI21"
)

run_in() {
  local dir=$1 runner=$2 sysroot=$3 prog=$4
  if [ "$runner" = native ]; then
    (cd "$dir" && LD_LIBRARY_PATH=. "./$prog")
  else
    (cd "$dir" && "$runner" -L "$sysroot" -E LD_LIBRARY_PATH=. "./$prog")
  fi
}

for row in "${targets[@]}"; do
  read -r triple runner sysroot rtype <<< "$row"
  require_dirs "$sysroot"
  compile_for "$triple" "lib-$triple.o" lib.c -O1 -fPIC
  compile_for "$triple" "var-nopic-$triple.o" var.c -O1 -fno-PIC
  compile_for "$triple" "var-pie-$triple.o" var.c -O1
  mkdir -p "$triple-lld" "$triple-quarn"
  clang --target="$triple" -fuse-ld=lld -shared "lib-$triple.o" -o "$triple-lld/libv.so" \
    || fail "ld.lld link of $triple libv.so"
  run_capture so clang --target="$triple" --ld-path="$QUARN" -shared "lib-$triple.o" \
    -o "$triple-quarn/libv.so"
  expect_eq "$triple: shared object ($so_err)" 0 "$so_status"

  # name object link-arguments...: links with both linkers, same output.
  for spec in "copies var-nopic -no-pie" "pic-nocopy var-pie -no-pie -Wl,-z,nocopyreloc" \
              "pie-nocopy var-pie -Wl,-z,nocopyreloc"; do
    read -r name object args <<< "$spec"
    read -r -a args <<< "$args"
    clang --target="$triple" -fuse-ld=lld "${args[@]}" "$object-$triple.o" -L"$triple-lld" -lv \
      -o "$triple-lld/$name" || fail "ld.lld link of $triple $name"
    capture expected run_in "$triple-lld" "$runner" "$sysroot" "$name"
    expect_eq "$triple: $name as linked by ld.lld" "42 44" "$expected"
    run_capture link clang --target="$triple" --ld-path="$QUARN" "${args[@]}" \
      "$object-$triple.o" -L"$triple-quarn" -lv -o "$triple-quarn/$name"
    expect_eq "$triple: $name: link status ($link_err)" 0 "$link_status"
    capture out run_in "$triple-quarn" "$runner" "$sysroot" "$name"
    expect_eq "$triple: $name: output" "$expected" "$out"
  done

  run_capture nocopy clang --target="$triple" --ld-path="$QUARN" -no-pie "var-nopic-$triple.o" \
    -L"$triple-quarn" -lv -Wl,-z,nocopyreloc -o "$triple-quarn/nocopy"
  expect_eq "$triple: -z nocopyreloc status" 1 "$nocopy_status"
  expect_contains "$triple: -z nocopyreloc message" \
    "error: var-nopic-$triple.o: requires dynamic $rtype reloc against 'shared_var' which may overflow at runtime; recompile with -fPIC" \
    "$nocopy_err"
  expect_eq "$triple: one report for the section" 1 \
    "$(grep -c 'recompile with -fPIC' <<< "$nocopy_err")"
done
