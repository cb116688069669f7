# kestrin hosting a linker plugin: the in-tree test plugin claims an object
# carrying its intermediate form, learns how the link resolved its symbols,
# compiles the definitions that prevail and adds the real object, which
# kestrin loads in place of the claimed one; quarn links kestrin's -r
# output and the program runs. Then the option and error cases.
source "$QUARN_SOURCE_DIR/tests/linker/input/plugins/plugin-common.sh"

PATH="$QUARN_BIN_DIR:$PATH"

# ir_object OUT.o TEXT [ASM]: an ARM object whose .qplug section holds
# TEXT, with ASM besides.
ir_object() {
  local out=$1 text=$2
  {
    printf '%s\n' "${3:-}"
    printf '\t.section .qplug,"",%%progbits\n\t.ascii "QPLUG\\n'
    printf '%s' "$text" | sed 's/"/\\"/g' | awk '{ printf "%s\\n", $0 }'
    printf '"\n'
  } > "${out%.o}.s"
  compile_arm "$out" "${out%.o}.s"
}

ir_object main-ir.o 'def main : int twice(int); int main(void) { return twice(20) + 2; }
undef twice'
cat > lib.c <<'SRC'
int twice(int x) { return 2 * x; }
SRC
compile_arm lib.o lib.c -O1

# -r: the claimed object gives way to the plugin's compiled main, which
# takes the place of the intermediate definition without a clash.
run_capture rel kestrin -r -plugin "$PLUGIN" -plugin-opt log=rel.log \
  -plugin-opt=-pass-through=-lc -plugin-opt tag=rel main-ir.o lib.o -o both.o
expect_eq "-r with a plugin" "0" "$rel_status"
expect_eq "-r messages" "" "$rel_err"
capture log cat rel.log
expect_contains "onload" "rel onload api=1 version=1 output=0 name=both.o entries=20 options=log=rel.log,tag=rel" "$log"
expect_contains "the transfer vector" "rel tags 11,1,2,3,15,5,6,7,8,12,18,13,9,25,10,14,16,4,4,0" "$log"
expect_contains "the object is offered and claimed" "rel offer main-ir.o
rel claim main-ir.o syms=2" "$log"
expect_not_contains "the real object is not claimed" "claim lib.o" "$log"
# In a relocatable output every definition is visible from outside; twice
# is lib.o's.
expect_contains "resolutions" "rel resolution main 9
rel resolution twice 7" "$log"
expect_contains "the compiled object is added" "rel add qp-rel-0.o OK" "$log"
expect_contains "clean-up runs" "rel cleanup" "$log"
[ ! -e qp-rel-0.o ] || fail "the plugin's clean-up did not run to the end"
capture syms llvm-readelf -s both.o
expect_contains "main comes from the plugin's object" "FUNC    GLOBAL DEFAULT     1 main" "$syms"
run_capture link "$QUARN" -static start.o both.o -o prog
expect_eq "quarn links the -r output" "0" "$link_status"
run_capture run run_arm ./prog
expect_eq "the program runs" "42" "$run_status"

# The same through the compiler driver.
run_capture drv clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN_BIN_DIR/kestrin" -r \
  -Wl,-plugin,"$PLUGIN" -Wl,-plugin-opt,tag=drv main-ir.o lib.o -o drv.o
expect_eq "kestrin with a plugin through clang" "0" "$drv_status"
run_capture link3 "$QUARN" -static start.o drv.o -o prog3
run_capture run3 run_arm ./prog3
expect_eq "that program runs" "42" "$run3_status"

# An archive member pulled in for main is offered and claimed the same way
# (its own main names it in the archive's index).
ir_object fat-ir.o 'def main : int twice(int); int main(void) { return twice(20) + 2; }
undef twice' $'\t.text\n\t.globl main\nmain:\tbx lr'
llvm-ar rcs libir.a fat-ir.o
run_capture arch kestrin -r -plugin "$PLUGIN" -plugin-opt log=arch.log -plugin-opt tag=arch \
  start.o libir.a lib.o -o arch.o
expect_eq "an archive member claimed" "0" "$arch_status"
capture log cat arch.log
expect_contains "member offered with its offset" "arch claim libir.a@" "$log"
run_capture link2 "$QUARN" -static arch.o -o prog2
expect_eq "quarn links it" "0" "$link2_status"
run_capture run2 run_arm ./prog2
expect_eq "that program runs too" "42" "$run2_status"

# Once all symbols are read no claim holds: a member in intermediate form
# of a library the plugin adds then is offered, but stays out of the link
# (its definition with it).
ir_object late-ir.o 'def main : int helper2(void); int main(void) { return helper2(); }
undef helper2'
ir_object helper-ir.o 'def helper2 : int helper2(void) { return 7; }' \
  $'\t.text\n\t.globl helper2\nhelper2:\tbx lr'
mkdir -p libs
llvm-ar rcs libs/libhelper.a helper-ir.o
run_capture late kestrin -r --verbose -plugin "$PLUGIN" -plugin-opt log=late.log -plugin-opt tag=late \
  -plugin-opt lib=helper -plugin-opt libdir=libs late-ir.o -o late.o
expect_eq "late link status" "0" "$late_status"
capture log cat late.log
expect_contains "the library is added" "late add-lib helper OK" "$log"
expect_contains "the member is offered and claimed" "late claim libs/libhelper.a@" "$log"
expect_contains "but the claim is withdrawn" "no new IR symbols to claimi" "$late_out"
capture syms llvm-readelf -s late.o
expect_eq "helper2 stays undefined" "UND" "$(awk '$8 == "helper2" { print $7 }' <<< "$syms")"

# A program: start.o calls main, so main prevails for a regular reference.
run_capture exe kestrin -e _start -plugin "$PLUGIN" -plugin-opt log=exe.log -plugin-opt tag=exe \
  start.o main-ir.o lib.o -o prog.exe
expect_eq "an executable link" "0" "$exe_status"
capture log cat exe.log
expect_contains "executable output" "exe onload api=1 version=1 output=1" "$log"
expect_contains "referenced from a real object" "exe resolution main 2" "$log"
capture syms llvm-readelf -s prog.exe
expect_eq "main defined" "FUNC GLOBAL" "$(awk '$8 == "main" && $7 != "UND" { print $4, $5 }' <<< "$syms")"

# A plugin that claims nothing leaves the object to the link.
run_capture noclaim kestrin -r -plugin "$PLUGIN" -plugin-opt claim=0 -plugin-opt log=no.log \
  -plugin-opt tag=no main-ir.o lib.o -o none.o
expect_eq "nothing claimed" "0" "$noclaim_status"
capture log cat no.log
expect_not_contains "no claim" "no claim" "$log"
capture syms llvm-readelf -s none.o
expect_not_contains "no main without the plugin" " main" "$syms"

# Messages from the plugin: information and warnings to standard output,
# an error fails the link and removes its output.
run_capture msg kestrin -r -plugin "$PLUGIN" -plugin-opt messages=1 -plugin-opt error=1 \
  -plugin-opt tag=msg main-ir.o lib.o -o msg.o
expect_eq "plugin error status" "1" "$msg_status"
expect_contains "info" "msg: info 1" "$msg_out"
expect_contains "warning" "kestrin: warning: msg: warning 2" "$msg_out"
expect_eq "error" "kestrin: error: msg: error 3" "$msg_err"
[ ! -e msg.o ] || fail "a failed link left its output"

# The same plugin twice is loaded once.
run_capture dup kestrin -r -plugin "$PLUGIN" -plugin "$PLUGIN" -plugin-opt log=dup.log \
  -plugin-opt tag=dup main-ir.o lib.o -o dup.o
expect_eq "duplicate status" "0" "$dup_status"
expect_eq "duplicate" "kestrin: $PLUGIN: duplicated plugin" "$dup_err"
expect_eq "loaded once" "1" "$(grep -c '^dup onload' dup.log)"

# -plugin-opt before any -plugin, and a plugin that cannot be loaded.
run_capture early kestrin -plugin-opt x=1 -plugin "$PLUGIN" lib.o
expect_eq "early option status" "1" "$early_status"
expect_eq "early option" "kestrin: bad -plugin-opt option" "$early_err"
run_capture missing kestrin -plugin ./nowhere.so lib.o
expect_eq "missing plugin status" "1" "$missing_status"
expect_contains "missing plugin" "kestrin: ./nowhere.so: error loading plugin: " "$missing_err"
