# Branches that cannot reach their targets go through long-branch and
# interworking stubs: ARM and Thumb calls across a 48 MB gap, in both
# directions, with absolute and position-independent stubs, and calls
# between ARM and Thumb code on cores without BLX. Each program runs under
# qemu-arm and reports what its calls added up to in its exit status.
source "$QUARN_E2E_LIB"

# Near code in .text, far code in .far placed 48 MB above it.
write_file far.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     r0, #0
        bl      far_arm          @ ARM -> ARM, far
        bl      far_thumb        @ ARM -> Thumb, far
        bl      near_thumb       @ ARM -> Thumb, near
        mov     r7, #1
        svc     #0

        .global near_arm
        .type   near_arm, %function
near_arm:
        add     r0, r0, #100
        bx      lr

        .thumb
        .global near_thumb
        .type   near_thumb, %function
        .thumb_func
near_thumb:
        push    {r4, lr}
        bl      far_thumb2       @ Thumb -> Thumb, far
        pop     {r4, pc}

        .section .far, "ax", %progbits
        .arm
        .global far_arm
        .type   far_arm, %function
far_arm:
        push    {r4, lr}
        add     r0, r0, #1
        bl      near_arm         @ ARM -> ARM, far, backwards
        pop     {r4, pc}

        .thumb
        .global far_thumb
        .type   far_thumb, %function
        .thumb_func
far_thumb:
        adds    r0, r0, #10
        bx      lr

        .global far_thumb2
        .type   far_thumb2, %function
        .thumb_func
far_thumb2:
        adds    r0, r0, #20
        bx      lr
ASM

compile_for arm-linux-gnueabihf far.o far.s -march=armv7-a

# The address of symbol $2 in the output $1.
symbol_address() {
  llvm-readelf -s "$1" | awk -v s="$2" '$8 == s { print $2 }'
}

for mode in abs pic; do
  opts=()
  [ "$mode" = pic ] && opts=(--pic-veneer)
  run_capture link "$QUARN" -static --section-start=.text=0x10000 --section-start=.far=0x3010000 "${opts[@]}" \
    -o far-$mode far.o
  expect_eq "$mode: link status" 0 "$link_status"
  expect_eq "$mode: link messages" "" "$link_err"
  expect_eq "$mode: far_arm placed far" 03010000 "$(symbol_address far-$mode far_arm)"

  run_capture run run_arm ./far-$mode
  expect_eq "$mode: calls through stubs" 131 "$run_status"

  # The stubs carry no mapping symbols; look for their words instead.
  capture words llvm-readelf -x .text -x .far far-$mode
  if [ "$mode" = abs ]; then
    # ldr pc, [pc, #-4] loads the target straight into the PC.
    expect_contains "abs: long ARM stub" "04f01fe5" "$words"
    expect_not_contains "abs: no PIC stub" "0cf08fe0" "$words"
  else
    # ldr ip, [pc]; add pc, pc, ip
    expect_contains "pic: PC-relative stub" "00c09fe5 0cf08fe0" "$words"
    expect_not_contains "pic: no absolute stub" "04f01fe5" "$words"
  fi
done

# ARMv4T has no BLX: every call between ARM and Thumb code, near or far,
# goes through a stub that switches state with BX.
write_file v4t.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     r0, #0
        bl      t_add1           @ ARM -> Thumb, near
        bl      far_t_add2       @ ARM -> Thumb, far
        bl      far_a_add4       @ ARM -> ARM, far
        mov     r7, #1
        svc     #0

        .global a_add8
        .type   a_add8, %function
a_add8:
        add     r0, r0, #8
        bx      lr

        .thumb
        .global t_add1
        .type   t_add1, %function
        .thumb_func
t_add1:
        push    {r4, lr}
        adds    r0, r0, #1
        bl      a_add8           @ Thumb -> ARM, near
        pop     {r4}
        pop     {r1}
        bx      r1

        .section .far, "ax", %progbits
        .thumb
        .global far_t_add2
        .type   far_t_add2, %function
        .thumb_func
far_t_add2:
        push    {r4, lr}
        adds    r0, r0, #2
        bl      a_add8           @ Thumb -> ARM, far
        pop     {r4}
        pop     {r1}
        bx      r1

        .arm
        .p2align 2
        .global far_a_add4
        .type   far_a_add4, %function
far_a_add4:
        add     r0, r0, #4
        bx      lr
ASM

compile_for arm-linux-gnueabi v4t.o v4t.s -march=armv4t
for mode in abs pic; do
  opts=()
  [ "$mode" = pic ] && opts=(--pic-veneer)
  run_capture link "$QUARN" -static --section-start=.text=0x10000 --section-start=.far=0x3010000 "${opts[@]}" \
    -o v4t-$mode v4t.o
  expect_eq "v4t $mode: link status" 0 "$link_status"
  expect_eq "v4t $mode: link messages" "" "$link_err"
  capture dis llvm-objdump -d --no-show-raw-insn v4t-$mode
  expect_not_contains "v4t $mode: no BLX" "blx" "$dis"
  # 1 + 8 + 2 + 8 + 4
  run_capture run run_arm ./v4t-$mode
  expect_eq "v4t $mode: calls through stubs" 23 "$run_status"
done

# Code in a section that is not executable gets no stub table: a far branch
# from there is an error of the link, not a crash.
write_file noexec.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        bl      in_data
        mov     r7, #1
        svc     #0

        .section .rodata.code, "a", %progbits
        .global in_data
        .type   in_data, %function
in_data:
        b       far_arm

        .section .far, "ax", %progbits
        .global far_arm
        .type   far_arm, %function
far_arm:
        bx      lr
ASM
compile_for arm-linux-gnueabihf noexec.o noexec.s -march=armv7-a
run_capture link "$QUARN" -static --section-start=.text=0x10000 \
  --section-start=.far=0x3010000 -o noexec noexec.o
expect_eq "non-executable code: link status" 1 "$link_status"
expect_contains "non-executable code: message" \
  "noexec.o(.rodata.code+0x0): error: relocation R_ARM_JUMP24 needs a stub" "$link_err"
