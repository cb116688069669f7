# kestrin's command line as a user meets it: banners, help, the emulation
# choice, --verbose with every built-in script, option errors, response
# files, and loading stopping at a missing input.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
sep='=================================================='

run_capture bare kestrin
expect_eq "bare status" 1 "$bare_status"
expect_eq "bare text" "kestrin: no input files" "$bare_err"

capture v kestrin -v
expect_eq "-v" "Norv kestrin (Norv Kelvane) 0.1" "$v"
capture V kestrin -V
expect_eq "-V" "Norv kestrin (Norv Kelvane) 0.1
  Supported emulations:
   armelf_linux_eabi
   armelfb_linux_eabi" "$V"
capture version kestrin --version
expect_contains "--version banner" "Norv kestrin (Norv Kelvane) 0.1
Copyright" "$version"

run_capture badm kestrin -m foo a.o
expect_eq "-m foo status" 1 "$badm_status"
expect_eq "-m foo text" "kestrin: unrecognised emulation mode: foo
Supported emulations: armelf_linux_eabi armelfb_linux_eabi" "$badm_err"
# -mips2 and -m486 leave the emulation alone; the last -m wins.
capture mode kestrin --verbose -m armelfb_linux_eabi -m486 -mips2 -marmelf_linux_eabi
expect_contains "last -m" 'OUTPUT_FORMAT("elf32-littlearm"' "$mode"
capture envmode env KESTRINEMULATION=armelfb_linux_eabi kestrin --verbose
expect_contains "KESTRINEMULATION" 'OUTPUT_FORMAT("elf32-bigarm", "elf32-bigarm",' "$envmode"

capture help kestrin --help
expect_contains "usage" "Usage: kestrin [options] file..." "$help"
targets=$(grep "supported targets:" <<< "$help")
expect_contains "the ELF targets" "elf32-littlearm elf32-bigarm" "$targets"
for format in srec binary; do
  expect_not_contains "no $format output, which cannot be written" " $format" "$targets"
done
# MRI FORMAT S asks for S-records, which cannot be written: refused at the
# script, with its place, and nothing is left behind.
write_file start.s <<'ASM'
        .text
        .global _start
_start: bx lr
ASM
compile_arm start.o start.s
printf 'LOAD start.o\nFORMAT S\n' > srec.mri
run_capture srec kestrin -c srec.mri -o srec.out
expect_clean_failure "MRI FORMAT S" srec "srec.mri:2: FORMAT S: S-record output is not supported" \
  srec.out
expect_contains "short and long forms" "  -c FILE, --mri-script FILE  Read MRI format linker script" "$help"
expect_contains "aliases share a line" "  -Bdynamic, -dy, -call_shared" "$help"
expect_contains "long entries wrap" "  --sysroot=<DIRECTORY>       Override the default sysroot location" "$help"
expect_contains "response files" "  @FILE                       Read options from FILE" "$help"
expect_contains "emulations" "kestrin: supported emulations: armelf_linux_eabi armelfb_linux_eabi" "$help"
expect_contains "ELF help" "  -z now                      Mark object non-lazy runtime binding" "$help"
expect_contains "ARM help" "armelf_linux_eabi: 
  --thumb-entry=<sym>         Set the entry point to be Thumb symbol <sym>" "$help"
expect_not_contains "hidden rows" "noinhibit_exec" "$help"
expect_not_contains "two-dash rows only" "-N, -omagic" "$help"
expect_contains "two-dash rows" "-N, --omagic" "$help"

capture target_help kestrin --target-help
expect_contains "target help" "armelfb_linux_eabi: 
  --thumb-entry=<sym>" "$target_help"

# --verbose: every row of the selection table, framed, and parsed.
check_script() {
  local title=$1
  shift
  local out
  capture out kestrin --verbose "$@"
  expect_contains "$* frame" "using internal linker script:
$sep
/* $title */" "$out"
  case "$out" in
    *"}

$sep") ;;
    *) fail "$*: the script does not end with the separator" ;;
  esac
}
check_script "Script for -r" -r
check_script "Script for -r" -r -N
check_script "Script for -Ur" -Ur
check_script "Script for -N" -N
check_script "Script for -n" -n
check_script "Script for -z combreloc" 
check_script "Default linker script, for normal executables" -z nocombreloc
check_script "Script for -z combreloc -z relro -z now" -z now
check_script "Script for -z combreloc" -z now -z norelro
check_script "Script for -z separate-code" -z nocombreloc -z separate-code
check_script "Script for -z combreloc -z separate-code" -z separate-code
check_script "Script for -z combreloc -z separate-code -z relro -z now" -z separate-code -z now -z norelro
check_script "Script for -pie" -pie -z nocombreloc
check_script "Script for -pie -z combreloc" -pie
check_script "Script for -pie -z combreloc -z relro -z now" -pie -z now
check_script "Script for -pie -z separate-code" -pie -z nocombreloc -z separate-code
check_script "Script for -pie -z combreloc -z separate-code" -pie -z separate-code
check_script "Script for -pie -z combreloc -z separate-code -z relro -z now" -pie -z separate-code -z now
check_script "Script for -shared" -shared -z nocombreloc
check_script "Script for -shared" -shared -z nocombreloc -z now
check_script "Script for -shared -z combreloc" -shared
check_script "Script for -shared -z combreloc -z relro -z now" -shared -z now
check_script "Script for -shared -z separate-code" -shared -z nocombreloc -z separate-code
check_script "Script for -shared -z combreloc -z separate-code" -shared -z separate-code
check_script "Script for -shared -z combreloc -z separate-code -z relro -z now" -shared -z separate-code -z now

# An external script is printed from its file.
printf 'SECTIONS { .text : { *(.text) } }\n' > one.t
run_capture ext kestrin --verbose -T one.t a.o
expect_contains "external script" "using external linker script:
$sep
SECTIONS { .text : { *(.text) } }" "$ext_out"
run_capture twice kestrin -T one.t -T one.t a.o
expect_eq "twice status" 1 "$twice_status"
expect_eq "twice" "kestrin: error: linker script file 'one.t' appears multiple times" "$twice_err"

# A broken script names its file and line.
printf 'SECTIONS {\n  .text : { *(.text) }\n}\n}\n' > broken.t
run_capture broken kestrin -T broken.t a.o
expect_eq "broken status" 1 "$broken_status"
expect_eq "broken" "kestrin:broken.t:4: syntax error" "$broken_err"
printf 'V1 { global: foo }\n' > bad.map
run_capture badmap kestrin --version-script bad.map a.o
expect_eq "version script" "kestrin:bad.map:1: syntax error in VERSION script" "$badmap_err"

# Response files expand before anything else.
printf -- '-m foo\n' > args.rsp
run_capture rsp kestrin @args.rsp
expect_contains "response file" "unrecognised emulation mode: foo" "$rsp_err"

# Past the script stage the inputs are loaded: a missing one ends the link.
run_capture link kestrin a.o -o out
expect_eq "link status" 1 "$link_status"
expect_eq "link" "kestrin: cannot find a.o: No such file or directory" "$link_err"
[ ! -e out ] || fail "a stopped link left an output"
run_capture nodef kestrin --no-define-common a.o
expect_eq "no-define-common" "kestrin: --no-define-common may not be used without -shared" "$nodef_err"
capture pof kestrin --print-output-format -EB -m armelfb_linux_eabi
expect_eq "print-output-format" "elf32-bigarm" "$pof"
capture sysroot kestrin --sysroot=/opt/root --print-sysroot
expect_eq "print-sysroot" "/opt/root" "$sysroot"
capture nosysroot kestrin --sysroot=/ --print-sysroot
expect_eq "sysroot /" "" "$nosysroot"
run_capture verbose_link kestrin --verbose a.o
expect_contains "mode line" "kestrin: mode armelf_linux_eabi" "$verbose_link_out"

# A -T script with INSERT adds to the built-in script instead of replacing it.
printf 'SECTIONS { .extra : { *(.extra) } } INSERT AFTER .text\n' > insert.t
run_capture insert kestrin --verbose -T insert.t a.o
expect_contains "INSERT keeps the built-in script" "using internal linker script:
$sep
/* Script for -z combreloc */" "$insert_out"
