# A script that loads .data elsewhere with AT() and follows it with a plain
# .bss: the .bss keeps .data's load offset and shares its segment, the load
# segments come out in address order, and the program sees its data and a
# zeroed .bss, as the ld.lld-linked one does. On ARM under qemu-arm and on
# x86-64 natively, linked directly and through the compiler driver; the
# load address lies below the data, above it, and past an ALIGN between
# the two sections.
source "$QUARN_E2E_LIB"
require_tools clang ld.lld llvm-readelf qemu-arm

write_arm_start start-arm.s

write_file start-x86_64.s <<'ASM'
        .text
        .globl  _start
_start:
        call    main
        movl    %eax, %edi
        movl    $60, %eax
        syscall
        .globl  sys_write
sys_write:
        movl    $1, %eax
        syscall
        ret
ASM

# The data words, then the OR of the .bss words, in hex; the exit status
# says whether the .bss was zero.
write_file prog.c <<'C'
int sys_write(int fd, const void *buf, unsigned len);
int data_words[4] = { 1, 2, 3, 4 };
int more_words[2] __attribute__((section(".data.more"))) = { 5, 6 };
int bss_words[1024];

static void put(unsigned v)
{
  char b[9];
  for (int i = 0; i < 8; i++)
    b[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 15];
  b[8] = ' ';
  sys_write(1, b, 9);
}

int main(void)
{
  unsigned bss = 0;
  for (int i = 0; i < 4; i++)
    put(data_words[i]);
  put(more_words[0] + more_words[1]);
  for (int i = 0; i < 1024; i++)
    bss |= bss_words[i];
  put(bss);
  sys_write(1, "\n", 1);
  return bss != 0;
}
C

expected="00000001 00000002 00000003 00000004 0000000b 00000000 "

# write_script NAME TEXT DATA LOAD BETWEEN: code at TEXT, .data at DATA
# loaded at LOAD, BETWEEN (a statement or nothing) before the .bss.
write_script() {
  write_file "$1.ld" <<LD
SECTIONS
{
  . = $2;
  .text : { *(.text*) }
  . = ALIGN(0x10000);
  .rodata : { *(.rodata*) }
  .ARM.exidx : { *(.ARM.exidx*) }
  .eh_frame : { *(.eh_frame) }
  . = $3;
  .data : AT($4) { *(.data) }
  .data.more : { *(.data.more) }
  $5
  .bss : { *(.bss*) *(COMMON) }
}
LD
}

# check_loads PROG LOAD: the PT_LOAD rows ascend by address with offsets
# congruent to their addresses modulo their alignment (the script's ALIGN
# raises it above the page), and .data, its follower and .bss lie in one
# segment whose load address is LOAD.
check_loads() {
  local prog=$1 load=$2 previous=-1 off vaddr paddr memsz align data bss n=0
  while read -r off vaddr paddr memsz align; do
    (( vaddr > previous )) || fail "$prog: load segment at $vaddr is not above the one before"
    (( off % align == vaddr % align )) || fail "$prog: load segment at $vaddr has offset $off, alignment $align"
    previous=$((vaddr))
    if (( paddr == load )); then
      n=$((n + 1))
      read -r data bss < <(llvm-readelf -S -W "$prog" \
        | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".data" { d = $3 } $1 == ".bss" { b = $3 } END { print d, b }')
      (( 16#$data == vaddr )) || fail "$prog: the segment loaded at $paddr does not start with .data"
      (( 16#$bss < vaddr + memsz )) || fail "$prog: .bss lies outside the segment of .data"
    fi
  done < <(llvm-readelf -l -W "$prog" | awk '$1 == "LOAD" { print $2, $3, $4, $6, $NF }')
  expect_eq "$prog: segments loaded at $load" 1 "$n"
}

for arch in arm x86_64; do
  case $arch in
    arm) triple=arm-linux-gnueabihf text=0x10000 data=0x40000; runner=(qemu-arm) ;;
    x86_64) triple=x86_64-linux-gnu text=0x400000 data=0x600000; runner=() ;;
  esac
  compile_for $triple start-$arch.o start-$arch.s
  compile_for $triple prog-$arch.o prog.c -O1
  objs=(start-$arch.o prog-$arch.o)
  # name: load address of .data, statement before .bss
  for variant in "below:$((data - 0x10000)):" "above:$((data + 0x40000)):" \
      "aligned:$((data + 0x40000)):. = ALIGN(64);"; do
    IFS=: read -r name load between <<< "$variant"
    name=$arch-$name
    write_script "$name" $text $data "$(printf '0x%x' "$load")" "$between"

    ld.lld -T "$name.ld" -o "$name.lld" "${objs[@]}" || fail "ld.lld link of $name"
    capture lld_out "${runner[@]}" "./$name.lld"
    expect_eq "$name: ld.lld program output" "$expected" "$lld_out"

    run_capture link "$QUARN" -T "$name.ld" -o "$name" "${objs[@]}"
    expect_eq "$name: link status ($link_err)" 0 "$link_status"
    capture out "${runner[@]}" "./$name"
    expect_eq "$name: output" "$expected" "$out"
    check_loads "$name" "$load"

    run_capture driver clang --target=$triple -nostdlib -static --ld-path="$QUARN" \
      -Wl,-T,"$name.ld" -o "$name.driver" "${objs[@]}"
    expect_eq "$name: driver link status ($driver_err)" 0 "$driver_status"
    capture out "${runner[@]}" "./$name.driver"
    expect_eq "$name: output of the driver's link" "$expected" "$out"
    check_loads "$name.driver" "$load"
  done
done
