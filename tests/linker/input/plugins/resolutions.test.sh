# A plugin claims files of its own format, reports their symbols, learns
# how each was resolved, and hands back ARM objects it compiles at link
# time; the programs that come out run.
source "$QUARN_SOURCE_DIR/tests/linker/input/plugins/plugin-common.sh"

# --- Every resolution of the matrix, in a dynamic link through the compiler
# driver. ---
write_file main.c <<'C'
#include <stdio.h>
int ir_main_used(void);
int real_def(void) { return 5; }
int both_def(void) { return 1; }
int dup_ir(void);
int main(void)
{
  printf("result %d %d %d\n", ir_main_used(), both_def(), dup_ir());
  return 0;
}
C
write_file a.qp <<'IR'
QPLUG
code : #include <stdio.h>
code : int real_def(void); int ir_only(void); int ir_b_def(void);
def ir_main_used : int ir_main_used(void) { puts("ir says hi"); return real_def() + ir_only() + ir_b_def(); }
def ir_only : int ir_only(void) { return 10; }
undef real_def
weakdef both_def : int both_def(void) { return 99; }
undef ir_b_def
weakundef nowhere
undef puts
def dup_ir : int dup_ir(void) { return 7; }
def cb_from_lib : int cb_from_lib(void) { return 3; }
IR
write_file b.qp <<'IR'
QPLUG
def ir_b_def : int ir_b_def(void) { return 100; }
weakdef dup_ir : int dup_ir(void) { return 8; }
IR
write_file cb.c <<'C'
int cb_from_lib(void);
int lib_calls_cb(void) { return cb_from_lib(); }
C
compile_arm main.o main.c -fPIC
compile_arm cb.o cb.c -fPIC
run_capture lib "$QUARN" -shared -o libcb.so cb.o
expect_eq "shared library status" 0 "$lib_status"

for api in 1 2 3; do
  rm -f res$api.log
  run_capture link clang --target=$ARM_TRIPLE -mfloat-abi=hard --ld-path="$QUARN" -o prog$api \
    main.o a.qp b.qp libcb.so -Wl,-rpath,"$E2E_WORK" \
    -Wl,--plugin,"$PLUGIN" -Wl,--plugin-opt,log=res$api.log -Wl,--plugin-opt,api=$api
  expect_eq "v$api link status ($link_err)" 0 "$link_status"
  capture resolutions grep -E '^plugin (resolution|get_symbols)' res$api.log
  exported=9
  [ $api -eq 1 ] && exported=2
  nosyms_status=OK
  expect_eq "v$api resolutions" "plugin get_symbols v$api a.qp OK
plugin resolution ir_main_used 2
plugin resolution ir_only 3
plugin resolution real_def 7
plugin resolution both_def 4
plugin resolution ir_b_def 6
plugin resolution nowhere 1
plugin resolution puts 8
plugin resolution dup_ir 2
plugin resolution cb_from_lib $exported
plugin get_symbols v$api b.qp OK
plugin resolution ir_b_def 3
plugin resolution dup_ir 5" "$resolutions"
  run_capture run run_arm ./prog$api
  expect_eq "v$api program status" 0 "$run_status"
  expect_eq "v$api program output" "ir says hi
result 115 1 7" "$run_out"
  expect_eq "v$api cleanup runs once" 1 "$(count_lines 'plugin cleanup' res$api.log)"
done
capture dynsym llvm-readelf --dyn-syms prog3
expect_contains "callback of the shared library exported" " cb_from_lib" "$dynsym"

# --- A static program wholly in the plugin's form, linked directly: the
# entry point, --defsym, COMDAT keys across two claimed files, a common
# symbol. ---
write_file entry.qp <<'IR'
QPLUG
code : int ir_value(void); int grp_fn(void); extern int cbuf[4];
def _start : __attribute__((naked)) void _start(void) { __asm__("bl main\n mov r7, #1\n svc #0"); }
def main : int main(void) { cbuf[1] = 2; return ir_value() + grp_fn() - cbuf[1] + 2; }
def ir_value : int ir_value(void) { return 40; }
def assigned_sym : int assigned_sym = 5;
common cbuf size=16 : int cbuf[4];
IR
write_file c1.qp <<'IR'
QPLUG
def grp_fn comdat=grp : int grp_fn(void) { return 2; }
weakdef grp_weak comdat=grp : int grp_weak(void) { return 0; }
IR
write_file c2.qp <<'IR'
QPLUG
def grp_fn comdat=grp : int grp_fn(void) { return 9; }
IR
run_capture static "$QUARN" -static -o static --defsym=assigned_sym=0x1000 --debug=plugin \
  --plugin "$PLUGIN" --plugin-opt log=static.log --plugin-opt keep=1 entry.qp c1.qp c2.qp
expect_eq "static link status ($static_err)" 0 "$static_status"
capture resolutions grep -E '^plugin resolution' static.log
expect_eq "static resolutions" "plugin resolution _start 2
plugin resolution main 3
plugin resolution ir_value 3
plugin resolution assigned_sym 4
plugin resolution cbuf 3
plugin resolution grp_fn 3
plugin resolution grp_weak 3
plugin resolution grp_fn 5" "$resolutions"
run_capture run run_arm ./static
expect_eq "static program status" 42 "$run_status"

# The recording of --debug=plugin: claims, symbols and a copy of every
# replacement file.
expect_contains "recording announced" "quarn: recording to quarn-recording-" "$static_err"
recording=$(ls -d quarn-recording-*)
capture log cat "$recording/log"
expect_contains "plugin line" "PLUGIN: $PLUGIN" "$log"
expect_contains "claimed line" "CLAIMED: entry.qp $(stat -c %s entry.qp)" "$log"
expect_contains "symbols line" "SYMBOLS: 5 entry.qp" "$log"
expect_contains "symbol entry" "    3: D  D assigned_sym" "$log"
expect_contains "common entry" "    4: C  D cbuf" "$log"
expect_contains "comdat entry" "    0: D  D grp_fn [comdat: grp]" "$log"
expect_contains "replacement copy" "REPLACEMENT: qp-plugin-0.o -> $recording/00000-qp-plugin-0.o" "$log"
expect_contains "replacement files are offered, not claimed" "UNCLAIMED: qp-plugin-0.o" "$log"
cmp -s qp-plugin-0.o "$recording/00000-qp-plugin-0.o" || fail "replacement copy differs"

# --- Two plugins: the first that claims a file wins, and the second is not
# even asked about it. ---
cp "$PLUGIN" second.so
write_file extra.c <<'C'
int extra_value(void) { return 1; }
C
compile_arm extra.o extra.c
rm -f first.log second.log
run_capture two "$QUARN" -static -o two --plugin "$PLUGIN" --plugin-opt log=first.log \
  --plugin-opt tag=first --plugin "$E2E_WORK/second.so" --plugin-opt log=second.log \
  --plugin-opt tag=second entry.qp c1.qp extra.o
expect_eq "two-plugin link status ($two_err)" 0 "$two_status"
capture first cat first.log
capture second cat second.log
expect_contains "first claims" "first claim entry.qp syms=5" "$first"
expect_not_contains "second not offered a claimed file" "second offer entry.qp" "$second"
expect_contains "second offered what the first left" "second offer extra.o" "$second"
expect_contains "second told of replacement files" "second new-input qp-first-0.o" "$second"
expect_eq "first cleanup once" 1 "$(count_lines 'first cleanup' first.log)"
expect_eq "second cleanup once" 1 "$(count_lines 'second cleanup' second.log)"
run_capture run run_arm ./two
expect_eq "two-plugin program status" 42 "$run_status"
