# Native Client outputs of more than one loadable segment: the code segment
# comes first in memory but follows the others in the file, which start
# with the headers. Executables, PIEs, shared objects and static programs
# with data, TLS and an indirect function, for i386, x86-64, x32 and ARM
# (whose layout is the same): the link succeeds, no two loadable segments
# share file bytes or addresses, every allocated section lies inside its
# segment at the matching offset, and addresses and offsets agree modulo
# the page. (Such programs cannot run here.)
source "$QUARN_E2E_LIB"

write_file prog.c <<'C'
int counter = 3;
__thread int per_thread = 5;
const char msg[] = "hello";
static int impl(void) { return 7; }
static void *resolve(void) { return (void *)impl; }
int ifn(void) __attribute__((ifunc("resolve")));
int f(void) { return counter + per_thread + msg[0] + ifn(); }
void _start(void) { for (;;) f(); }
C

# check_layout FILE: the segment and section checks above.
check_layout() {
  local file=$1 type off vaddr paddr filesz memsz rest i j
  local -a l_off l_addr l_filesz l_memsz
  while read -r type off vaddr paddr filesz memsz rest; do
    [ "$type" = LOAD ] || continue
    l_off+=($((off))) l_addr+=($((vaddr))) l_filesz+=($((filesz))) l_memsz+=($((memsz)))
    [ $(((off - vaddr) % 0x10000)) -eq 0 ] || fail "$file: LOAD at $vaddr, offset $off: not congruent"
  done < <(llvm-readelf -l --wide "$file")
  [ "${#l_off[@]}" -ge 2 ] || fail "$file: ${#l_off[@]} loadable segments"
  for ((i = 0; i < ${#l_off[@]}; i++)); do
    for ((j = i + 1; j < ${#l_off[@]}; j++)); do
      if ((l_filesz[i] > 0 && l_filesz[j] > 0 && l_off[i] < l_off[j] + l_filesz[j]
           && l_off[j] < l_off[i] + l_filesz[i])); then
        fail "$file: segments $i and $j share file bytes"
      fi
      if ((l_addr[i] < l_addr[j] + l_memsz[j] && l_addr[j] < l_addr[i] + l_memsz[i])); then
        fail "$file: segments $i and $j share addresses"
      fi
    done
  done
  local name stype addr size es flags found
  while read -r name stype addr off size es flags rest; do
    [[ $flags == *A* ]] || continue
    # Thread-local zeros take no room in their loadable segment.
    [[ $stype == NOBITS && $flags == *T* ]] && continue
    addr=$((0x$addr)) off=$((0x$off)) size=$((0x$size))
    found=
    for ((i = 0; i < ${#l_off[@]}; i++)); do
      ((addr >= l_addr[i] && addr + size <= l_addr[i] + l_memsz[i])) || continue
      found=1
      [ "$stype" = NOBITS ] && break
      ((off - l_off[i] == addr - l_addr[i] && off + size <= l_off[i] + l_filesz[i])) \
        || fail "$file: $name at offset $off is not where its segment puts it"
      break
    done
    [ -n "$found" ] || fail "$file: $name lies in no loadable segment"
  done < <(llvm-readelf -S --wide "$file" | sed -n 's/^ *\[ *[0-9]*\] //p')
}

for flavour in "i386-linux-gnu x86-32 elf_i386_nacl" \
               "x86_64-linux-gnu x86-64 elf_x86_64_nacl" \
               "x86_64-linux-gnux32 x86-64 elf32_x86_64_nacl" \
               "arm-linux-gnueabihf arm armelf_nacl"; do
  read -r triple arch emulation <<< "$flavour"
  # Every input carries the note that selects Native Client.
  clang --target="$triple" -O1 -fPIC -S prog.c -o prog.s || fail "$triple: compile"
  {
    printf '  .section .note.NaCl,"a",%%note\n  .long 5, %d, 1\n' $((${#arch} + 1))
    printf '  .asciz "NaCl"\n  .p2align 2\n  .asciz "%s"\n  .p2align 2\n' "$arch"
    cat prog.s
  } > nacl.s
  compile_for "$triple" "$arch.o" nacl.s
  for flags in "" -pie -shared -static; do
    out="$emulation${flags:-.exe}"
    run_bounded link "$QUARN" $flags -o "$out" "$arch.o" --print-output-format
    expect_eq "$out: status" 0 "$link_status"
    expect_contains "$out: the Native Client format" nacl "$link_out"
    check_layout "$out"
  done
done
