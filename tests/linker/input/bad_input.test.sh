# Damaged objects, archives and scripts: every link below ends with status
# 1 and an error that names the damaged file, never an internal error, and
# leaves no output behind; each runs under a memory limit and a time limit
# (the memory limit only outside the sanitizer build, whose shadow memory
# needs the address space).
source "$QUARN_E2E_LIB"

corrupt() {
  python3 "$QUARN_SOURCE_DIR/tests/lib/corrupt-elf.py" "$@" || fail "could not damage $1: $*"
}

write_file main.c <<'C'
extern int helper(int);
int counter = 3;
int *pointer = &counter;
__thread int tls_value;
const char *greeting = "hello";
int buffer[16];
int main(void)
{
  tls_value = helper(counter) + buffer[2];
  return *pointer + tls_value + greeting[0] - 'h' - 3 - helper(3);
}
C
write_file helper.c <<'C'
int helper(int v) { return v; }
__asm__(".globl __aeabi_read_tp\n.type __aeabi_read_tp, %function\n"
        "__aeabi_read_tp:\n  mrc p15, 0, r0, c13, c0, 3\n  bx lr\n");
C
# A global symbol inside merged strings.
write_file merge.s <<'S'
        .section .rodata.str1.1,"aMS",%progbits,1
        .globl message
message:
        .asciz "hello"
        .text
        .globl use_message
use_message:
        ldr r0, =message
        bx lr
S
compile_arm main.o main.c -g
compile_arm helper.o helper.c
compile_arm merge.o merge.s
for n in 1 2 3; do
  printf '\t.bss\n\t.globl big%s\nbig%s:\n\t.space 16\n' $n $n > big$n.s
  compile_arm big$n.o big$n.s
  corrupt big$n.o huge$n.o shdr,.bss,size,0x90000000
done
for n in 1 2 3 4; do
  printf 'int member%s(int v) { return v + %s; }\n' $n $n > member$n.c
  compile_arm member$n.o member$n.c
done
llvm-ar --format=gnu rcs lib.a member1.o member2.o member3.o member4.o

# The links run with the limits, from a subshell so that the limit stays
# there.
limited_link() {
  (
    if [ -z "${QUARN_E2E_SANITIZED:-}" ]; then ulimit -v 1048576; fi
    exec timeout "$E2E_TIME_LIMIT" "$QUARN" "$@"
  )
}

# bad_link NAME EXPECTED_TEXT LINK_ARGS...: the link of LINK_ARGS into
# out-NAME fails with EXPECTED_TEXT and leaves no out-NAME.
bad_link() {
  local name=$1 expected=$2
  shift 2
  run_capture link limited_link -e main -o "out-$name" "$@"
  [ "$link_status" -eq 1 ] || fail "$name: status $link_status, expected 1: $link_err"
  expect_contains "$name: message" "$expected" "$link_err"
  expect_not_contains "$name: no internal error" "internal error" "$link_err"
  [ ! -e "out-$name" ] || fail "$name: out-$name left behind"
}

# The undamaged inputs link (so that each failure below is the damage's).
capture ok limited_link -e main -o good main.o helper.o merge.o lib.a
[ -s good ] || fail "no output from the undamaged link"

# case | damaged copy of | edits | the message, naming the damaged file
cases=(
  "section-size|main.o|shdr,.text,size,0xfffffff0|bad-section-size.o: section 2 (.text) at offset"
  "section-offset|main.o|shdr,.data,offset,0xffffff00|bad-section-offset.o: section 6 (.data)"
  "symbol-shndx|main.o|sym,counter,shndx,0x80|bad-symbol-shndx.o: bad section index 128 for symbol"
  "symbol-index|main.o|rel,.rel.text,0,sym,0x7fff|bad-symbol-index.o: relocation 0 of section 2 refers to symbol index 32767"
  "reloc-offset|main.o|rel,.rel.data,0,offset,0x10000|bad-reloc-offset.o: relocation 0 of section 6 is at offset 0x10000"
  "data-type-136|main.o|rel,.rel.data,0,type,136|bad-data-type-136.o: unsupported reloc 136 against global symbol counter"
  "data-type-200|main.o|rel,.rel.data,1,type,200|bad-data-type-200.o: unsupported reloc 200 against local symbol"
  "data-type-16|main.o|rel,.rel.data,0,type,16|bad-data-type-16.o: unsupported reloc 16 against global symbol counter"
  "debug-type-111|main.o|rel,.rel.debug_info,0,type,111|bad-debug-type-111.o(.debug_info+0x8): error: cannot relocate unimplemented reloc R_ARM_TLS_IE12GP"
  "debug-type-136|main.o|rel,.rel.debug_info,0,type,136|bad-debug-type-136.o(.debug_info+0x8): error: cannot relocate invalid reloc 136"
  "tbss-align|main.o|shdr,.tbss,addralign,0x80000001|bad-tbss-align.o: invalid alignment 2147483649 for section \".tbss\""
  "merged-value|merge.o|sym,message,value,0xfffffff0|bad-merged-value.o: symbol message has value 0xfffffff0, outside its section"
  "tbss-huge-align|main.o|shdr,.tbss,addralign,0x40000000|bad-tbss-huge-align.o: alignment 0x40000000 of section \".tbss\" is larger than the 0x10000000 allowed"
  "data-huge-align|main.o|shdr,.data,addralign,0x80000000|bad-data-huge-align.o: alignment 0x80000000 of section \".data\" is larger"
  "symbol-value|main.o|sym,counter,value,0xfffffff0|bad-symbol-value.o: symbol counter has value 0xfffffff0, outside its section"
  "exidx-flags|main.o|shdr,.ARM.exidx,flags,0|EXIDX section .ARM.exidx of bad-exidx-flags.o"
  "tbss-type|main.o|shdr,.tbss,type,0x12345|bad-tbss-type.o: thread-local section 10 (.tbss) has unsupported type 0x12345"
  "tbss-note|main.o|shdr,.tbss,type,7|bad-tbss-note.o: thread-local section 10 (.tbss) has unsupported type 0x7"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name source edits expected <<< "$entry"
  corrupt "$source" "bad-$name.o" $edits
  others=(main.o helper.o)
  [ "$source" = main.o ] && others=(helper.o)
  bad_link "$name" "$expected" "bad-$name.o" "${others[@]}"
done

# The same damage in a relocatable link.
corrupt main.o bad-r-index.o rel,.rel.text,0,sym,0x7fff
bad_link r-index "bad-r-index.o: relocation 0 of section 2 refers to symbol index 32767" \
  -r bad-r-index.o helper.o
corrupt main.o bad-r-type.o rel,.rel.debug_info,0,type,136
bad_link r-type "bad-r-type.o: unsupported reloc 136 against local symbol" -r bad-r-type.o helper.o
# .text retyped as an unwind table or as a section without bytes, in the
# plain link, a shared object and a link that keeps relocations.
corrupt main.o bad-text-exidx.o shdr,.text,type,0x70000001
corrupt main.o bad-text-nobits.o shdr,.text,type,8
for mode in -pie -shared --emit-relocs; do
  bad_link "text-exidx$mode" "EXIDX section .text(2) links to invalid section 0 in bad-text-exidx.o" \
    "$mode" bad-text-exidx.o helper.o
  bad_link "text-nobits$mode" \
    "bad-text-nobits.o: relocation section 3 applies to section 2, which has no contents" \
    "$mode" bad-text-nobits.o helper.o
done

# A symbol table claiming all its entries are local: the relocations
# against the former globals name undefined locals.
corrupt main.o bad-all-local.o shdr,.symtab,info,$(llvm-readelf -s main.o | grep -cE '^ +[0-9]+:')
for mode in -r --emit-relocs; do
  bad_link "all-local$mode" \
    "bad-all-local.o: relocation 0 of section 2 refers to local symbol 14, which is undefined" \
    "$mode" bad-all-local.o helper.o
done

# Damage that only links keeping relocations see: a relocation section
# marked allocated, a global symbol defined in a relocation section (which
# has an output section there, without an address; alone and beside a
# sound definition of the same name), and the same symbol in
# a -r link that also asks for collection (refused, the relocations against
# the dropped symbol still written).
corrupt main.o bad-alloc-rel.o shdr,.rel.ARM.exidx,flags,0x42
corrupt main.o bad-symbol-in-rel.o sym,counter,shndx,7
for mode in -r --emit-relocs; do
  bad_link "alloc-rel$mode" "bad-alloc-rel.o: relocation section 5 (.rel.ARM.exidx) is marked allocated" \
    "$mode" bad-alloc-rel.o helper.o
  bad_link "symbol-in-rel$mode" \
    "bad-symbol-in-rel.o: symbol counter is defined in section 7, which holds no data" \
    "$mode" bad-symbol-in-rel.o helper.o
  bad_link "symbol-in-rel-twice$mode" \
    "bad-symbol-in-rel.o: symbol counter is defined in section 7, which holds no data" \
    "$mode" bad-symbol-in-rel.o main.o helper.o
done
bad_link symbol-in-rel-gc "cannot mix -r with --gc-sections" -r --gc-sections bad-symbol-in-rel.o helper.o
# A global symbol defined in the address-significance table, which no link
# lays out: under collection (with --emit-relocs too) the code that uses it
# fails as it does without.
# addrsig_index OBJECT: the number of OBJECT's address-significance table.
addrsig_index() {
  local sections
  capture sections llvm-readelf -S "$1"
  awk '{ for (i = 1; i < NF; i++) if ($i == ".llvm_addrsig") { gsub(/[][]/, "", $(i - 1)); print $(i - 1); exit } }' \
    <<< "$sections"
}
addrsig=$(addrsig_index main.o)
corrupt main.o bad-symbol-in-addrsig.o "sym,counter,shndx,$addrsig"
bad_link symbol-in-addrsig \
  "bad-symbol-in-addrsig.o:main.c:function main: error: relocation refers to global symbol \"counter\", which is defined in a discarded section" \
  --emit-relocs --gc-sections bad-symbol-in-addrsig.o helper.o
# The same for a thread-local symbol reached through the GOT of a static
# link: once its .tbss is collected, the output has no TLS data at all.
# ie_object NAME FUNCTION SYMBOL DEFINITION: NAME.o, whose FUNCTION loads
# the thread-local SYMBOL through the GOT (initial exec) and whose
# DEFINITION lines define it.
ie_object() {
  {
    printf '\t.text\n\t.globl %s\n\t.type %s, %%function\n%s:\n' "$2" "$2" "$2"
    printf '\tldr r0, 1f\n0:\tadd r0, pc, r0\n\tldr r0, [r0]\n\tbx lr\n'
    printf '1:\t.word %s(gottpoff) + (. - 0b - 8)\n' "$3"
    printf '%s\n' "$4"
  } > "$1.s"
  compile_arm "$1.o" "$1.s"
}
ie_object tls-ie main tls_word "$(cat <<'S'
        .section .tbss,"awT",%nobits
        .globl tls_word
tls_word:
        .space 4
        .addrsig
        .addrsig_sym tls_word
S
)"
addrsig=$(addrsig_index tls-ie.o)
corrupt tls-ie.o bad-tls-in-addrsig.o "sym,tls_word,shndx,$addrsig"
for mode in --gc-sections "--emit-relocs --gc-sections" "--threads --thread-count 4 --gc-sections"; do
  # shellcheck disable=SC2086 # the mode is several options
  bad_link "tls-in-addrsig${mode// /}" \
    "bad-tls-in-addrsig.o: TLS GOT entry for symbol tls_word in an output without TLS data" \
    $mode bad-tls-in-addrsig.o helper.o
done
# Next to an object whose TLS data is kept, the output has a TLS segment:
# the lost symbol must still not take an offset from it. Through the GOT
# (initial exec) and directly (local exec, whose field sits in a literal
# pool that the line table gives line 0: the place is the object's).
ie_object keep-tls keep kept_tls "$(cat <<'S'
        .section .tdata,"awT",%progbits
        .globl kept_tls
kept_tls:
        .word 7
S
)"
corrupt main.o bad-le-in-addrsig.o "sym,tls_value,shndx,$(addrsig_index main.o)"
# A script that throws the TLS data away while its placement waits for
# collection loses the symbol the same way, from undamaged input.
write_file drop-tbss.t <<'T'
SECTIONS {
  .text : { *(.text*) }
  .tdata : { *(.tdata*) }
  /DISCARD/ : { tls-ie.o(.tbss) }
}
T
lost_tls_cases=(
  "ie-addrsig|bad-tls-in-addrsig.o: undefined or discarded symbol tls_word in GOT|--gc-sections bad-tls-in-addrsig.o"
  "ie-addrsig-threads|bad-tls-in-addrsig.o: undefined or discarded symbol tls_word in GOT|--threads --thread-count 4 --gc-sections bad-tls-in-addrsig.o"
  "ie-script|tls-ie.o: undefined or discarded symbol tls_word in GOT|--gc-sections -T drop-tbss.t tls-ie.o"
  "le-addrsig|bad-le-in-addrsig.o:main.c:function main: error: relocation refers to global symbol \"tls_value\", which is defined in a discarded section|--gc-sections bad-le-in-addrsig.o"
)
for entry in "${lost_tls_cases[@]}"; do
  IFS='|' read -r name expected args <<< "$entry"
  # shellcheck disable=SC2086 # the arguments are several words
  bad_link "lost-tls-$name" "$expected" -u keep $args helper.o keep-tls.o
  expect_not_contains "lost-tls-$name: no line 0" ":0:" "$link_err"
done
# The ARM objects' relocation sections are REL; a RELA one is refused once,
# whichever passes meet it.
expect_rel_section_refused 32 little 40 2 rela
# A global symbol defined in the string table, in a shared object whose
# sections wait for collection.
corrupt main.o bad-symbol-in-strtab.o sym,main,shndx,1
bad_link symbol-in-strtab-gc \
  "bad-symbol-in-strtab.o: symbol main is defined in section 1, which is not in the output" \
  -shared --gc-sections bad-symbol-in-strtab.o helper.o

# A relocation section retyped as a section group lists members past the
# object's sections.
corrupt main.o bad-r-group.o shdr,.rel.data,type,17
bad_link r-group "bad-r-group.o: section 4354 in section group 7 out of range" \
  -r bad-r-group.o helper.o
# Relocation sections that apply to other relocation sections, in the
# links that keep relocations.
for target in 3:text 13:debug-info; do
  corrupt main.o "bad-relrel-${target#*:}.o" "shdr,.rel.data,info,${target%%:*}"
  for mode in -r --emit-relocs; do
    bad_link "relrel-${target#*:}$mode" \
      "bad-relrel-${target#*:}.o: relocation section 7 applies to relocation section ${target%%:*}" \
      "$mode" "bad-relrel-${target#*:}.o" helper.o
  done
done

# Damage that leaves a usable link: a symbol past the end of its section
# and, in a relocatable link, a relocation type that means nothing on ARM
# against a global symbol (copied as it is). Both are warned about.
corrupt main.o past-end.o sym,counter,value,0x40
run_capture past limited_link -e main -o out-past-end past-end.o helper.o
[ "$past_status" -eq 0 ] || fail "past-end: status $past_status: $past_err"
expect_contains "past-end: warning" \
  "past-end.o: symbol counter has value 0x40, past the end of section 6 (size 0xc)" "$past_err"
# An executable .bss holds no code and gets no stubs.
corrupt main.o exec-bss.o shdr,.bss,flags,6
run_capture execbss limited_link -e main -o out-exec-bss exec-bss.o helper.o
[ "$execbss_status" -eq 0 ] || fail "exec-bss: status $execbss_status: $execbss_err"
# Writable code named as read-only-after-relocation data (and as TLS
# data) stays out of the PT_GNU_RELRO segment, which is read-write only.
write_file relro.s <<'S'
        .section .data.rel.ro,"aw"
        .globl ro_word
ro_word: .word ro_word
        .section .tdata,"awT"
        .globl td_word
td_word: .word 5
S
compile_arm relro.o relro.s
# Initialised thread-local data and an aligned .tbss of no known type:
# once placed between the relro sections, it cut the relro area short.
write_file tls-block.s <<'S'
        .section .tdata,"awT"
        .globl td_block_word
td_block_word: .word 5
        .section .tbss,"awT",%nobits
        .p2align 6
        .globl tb_block
tb_block: .space 100
S
compile_arm tls-block.o tls-block.s
corrupt tls-block.o bad-tbss-relro.o shdr,.tbss,type,0x12345
bad_link tbss-relro "bad-tbss-relro.o: thread-local section 4 (.tbss) has unsupported type 0x12345" \
  -z relro bad-tbss-relro.o main.o helper.o
for section in .data.rel.ro .tdata; do
  flags=0x7
  [ "$section" = .tdata ] && flags=0x407
  corrupt relro.o "exec$section.o" "shdr,$section,flags,$flags"
  run_capture execro limited_link -e main -z relro -o "out-exec$section" main.o helper.o \
    "exec$section.o"
  [ "$execro_status" -eq 0 ] || fail "exec$section: status $execro_status: $execro_err"
  capture execro_segments llvm-readelf -lS "out-exec$section"
  expect_contains "exec$section: relro segment kept" "GNU_RELRO" "$execro_segments"
done
corrupt main.o r-global-type.o rel,.rel.data,0,type,136
run_capture rtype limited_link -r -o out-r-global-type.o r-global-type.o helper.o
[ "$rtype_status" -eq 0 ] || fail "r-global-type: status $rtype_status: $rtype_err"
expect_contains "r-global-type: warning" \
  "r-global-type.o: unexpected invalid reloc 136 in object file" "$rtype_err"
capture rtype_relocs llvm-readelf -r out-r-global-type.o
grep -Eq '^00000004 +[0-9a-f]{6}88 .* counter$' <<< "$rtype_relocs" ||
  fail "r-global-type: the type-136 record against counter is not in the output: $rtype_relocs"

# .bss sections whose sum does not fit in 32 bits: the one pushed past the
# limit is named, wherever it comes in the link.
bad_link bss-two "section .bss (huge2.o: section .bss): address" huge1.o huge2.o helper.o -e helper
bad_link bss-three "huge3.o: section .bss lies at offset 0x120000000" \
  huge1.o huge2.o huge3.o helper.o -e helper

# Addresses near the top of the address space, from a script and from the
# command line.
echo 'SECTIONS { . = 0xfffffff0; .text : { *(.text) } .data : { *(.data) } }' > top.t
echo 'SECTIONS { . = SEGMENT_START("text-segment", 0xfffffff0); .text : { *(.text) } }' > segment.t
bad_link dot-top "section .text (main.o: section .text): address 0xfffffff0" \
  main.o helper.o -T top.t
bad_link segment-start-top "section .text (main.o: section .text): address" \
  main.o helper.o -T segment.t
bad_link text-segment-top "(main.o: section .text): address" \
  main.o helper.o -Ttext-segment=0xfffffff0

# Damaged archive members, read by one thread and by several.
for tag in one four; do
  threads=()
  [ "$tag" = four ] && threads=(--threads --thread-count 4)
  corrupt lib.a bad-size.a member,3,size,999999999
  bad_link "member-size-$tag" "bad-size.a: member at " main.o helper.o ${threads[@]+"${threads[@]}"} \
    --whole-archive bad-size.a
  corrupt lib.a bad-magic.a member,2,magic,xx
  bad_link "member-magic-$tag" "bad-magic.a: malformed archive header at" main.o helper.o \
    ${threads[@]+"${threads[@]}"} --whole-archive bad-magic.a
  corrupt lib.a bad-member.a "member,2,name,/99999"
  bad_link "member-name-$tag" "bad-member.a: bad extended name index at" main.o helper.o \
    ${threads[@]+"${threads[@]}"} --whole-archive bad-member.a
done
# A member object whose section runs far past the member, in a threaded
# link, stops before anything is sized from it.
corrupt member2.o bad-member2.o shdr,.text,size,0xfffffff0
llvm-ar --format=gnu rcs bad-members.a member1.o bad-member2.o member3.o member4.o
bad_link member-section "bad-members.a(bad-member2.o): section" main.o helper.o \
  --threads --thread-count 4 --whole-archive bad-members.a

# A hidden reference bound to a function of a shared object, in MIPS
# links: the symbol gets no dynamic entry for its global GOT word.
write_file mips-main.c <<'C'
extern int ext(int);
int main(void) { return ext(1); }
C
echo 'int ext(int v) { return v; }' > mips-ext.c
compile_for mipsel-linux-gnu mips-main.o mips-main.c -fPIC -O1
compile_for mipsel-linux-gnu mips-ext.o mips-ext.c -fPIC -O1
capture mips_lib "$QUARN" -shared -o mips-ext.so mips-ext.o
corrupt mips-main.o bad-mips-hidden.o sym,ext,other,2
for mode in -shared -pie; do
  bad_link "mips-hidden$mode" \
    "bad-mips-hidden.o:mips-main.c:function main: error: hidden symbol 'ext' is not defined locally" \
    "$mode" bad-mips-hidden.o mips-ext.so
done

# The inputs that once crashed the fuzz targets, linked as a user would:
# objects and shared objects as they are, archives without the byte that
# chose how the fuzz target read them.
regressions=$QUARN_SOURCE_DIR/fuzz/regressions
for input in "$regressions"/object/* "$regressions"/shared/* "$regressions"/archive/*; do
  [ -e "$input" ] || continue
  kind=$(basename "$(dirname "$input")")
  name=$kind-$(basename "$input" | cut -c1-18)
  case $kind in
    object) cp "$input" "$name.o"; args=("$name.o") ;;
    shared) cp "$input" "$name.so"; args=(main.o helper.o "$name.so") ;;
    archive) tail -c +2 "$input" > "$name.a"; args=(main.o helper.o --whole-archive "$name.a") ;;
  esac
  bad_link "$name" "$name" "${args[@]}"
done
