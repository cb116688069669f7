# Objects with one damaged record, for ARM, x86-64 and AArch64, in the
# links that trust that record later on (-r, --emit-relocs, a static
# executable, a shared object with a dynamic list): each link reports the
# damage naming the file and ends with status 1, with no internal error,
# and leaves neither the output nor its -Map file behind.
source "$QUARN_E2E_LIB"

corrupt() {
  python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" "$@" || fail "could not damage $1: $*"
}

write_file prog.c <<'C'
static int counter = 3;
static int table[4] = {1, 2, 3, 4};
int *pointer = &counter;
int *element = &table[2];
static int helper(int v) { return v + counter + table[v & 3]; }
int entry(int v) { return helper(v); }
C
echo '{ entry; };' > dynamic.list

for triple in arm-linux-gnueabihf x86_64-linux-gnu aarch64-linux-gnu; do
  arch=${triple%%-*}
  compile_for "$triple" "$arch.o" prog.c -O1
  rel=.rela.text
  [ "$arch" = arm ] && rel=.rel.text
  # The sound object links in every mode used below.
  for mode in -r --emit-relocs -static "-shared --dynamic-list=dynamic.list"; do
    # shellcheck disable=SC2086 # the mode is several options
    run_capture sound "$QUARN" $mode -e entry -o "sound-$arch" "$arch.o"
    expect_eq "$arch ${mode}: sound object: $sound_err" 0 "$sound_status"
  done
  # The local symbols, as the compiler numbered them.
  table_index=$(llvm-readelf -s "$arch.o" | awk '$8 == "table" { sub(":", "", $1); print $1 }')
  [ -n "$table_index" ] || fail "$arch.o: no local symbol table"
  symtab_entries=$(llvm-readelf -s "$arch.o" | grep -cE '^ +[0-9]+:')

  # case | edits | link modes (comma-separated) | message after "FILE: "
  cases=(
    "text-name|shdr,.text,name,0x7ffffff0|-r,--emit-relocs,-static|bad section name offset for section"
    "rel-name|shdr,$rel,name,0x7ffffff0|-r,--emit-relocs,-static|bad section name offset for section"
    "data-name|shdr,.data,name,0x7ffffff0|-r,-static|bad section name offset for section"
    "local-name|sym,#$table_index,name,0x7ffffff0|-r,--emit-relocs -shared|local symbol $table_index section name out of range"
    "global-name|sym,entry,name,0x7ffffff0|-r,-static|bad global symbol name offset 2147483632"
    "locals-count|shdr,.symtab,info,$((symtab_entries + 29))|-shared --dynamic-list=dynamic.list,-r|symbol table has $((symtab_entries + 29)) local symbols but only $symtab_entries entries"
    "reloc-offset|rel,$rel,0,offset,0x10000|-static,--emit-relocs|relocation 0 of section 2 is at offset 0x10000, past the section's"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r name edits modes expected <<< "$entry"
    bad="bad-$arch-$name.o"
    corrupt "$arch.o" "$bad" $edits
    IFS=, read -r -a mode_list <<< "$modes"
    for mode in "${mode_list[@]}"; do
      what="$arch $name ($mode)"
      # shellcheck disable=SC2086 # the mode is several options
      run_bounded link "$QUARN" $mode -e entry -o out -Map out.map "$bad"
      expect_clean_failure "$what" link "$bad: $expected" out
      [ ! -e out.map ] || fail "$what: the map file was left behind"
    done
  done
done
