# A freestanding static ARM program: ARM and Thumb functions calling each
# other (BL turned into BLX both ways), MOVW/MOVT pairs, literal pools,
# data words pointing at Thumb functions; run under qemu-arm.
source "$QUARN_E2E_LIB"

write_file start.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     fp, #0
        bl      main
        b       sys_exit

        .global sys_write
        .type   sys_write, %function
sys_write:
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}

        .global sys_exit
        .type   sys_exit, %function
sys_exit:
        mov     r7, #1
        svc     #0
        b       sys_exit

        @ An ARM function reached from Thumb through a literal-pool address
        @ and a direct BL.
        .global arm_add3
        .type   arm_add3, %function
arm_add3:
        ldr     r1, =three
        ldr     r1, [r1]
        add     r0, r0, r1
        bx      lr
        .ltorg

        .data
three:  .word   3
ASM

write_file thumb.c <<'C'
int sys_write(int fd, const void *buf, unsigned len);
int arm_add3(int);
int arm_twice(int);
extern int scale;

static const char text[] = "interwork ok\n";
int (*volatile fp_arm)(int) = arm_twice;

int thumb_sub1(int x) { return x - 1; }

int main(void)
{
  int v = arm_add3(1);            /* 4: BLX to ARM */
  v = fp_arm(v);                  /* 10: the word holds an ARM address */
  v = arm_twice(v) * scale;       /* 22 * 2 = 44 */
  sys_write(1, text, sizeof text - 1);
  return v - 2;                   /* 42 */
}
C

write_file arm.c <<'C'
int thumb_sub1(int);
int scale = 2;
int (*volatile fp_thumb)(int) = thumb_sub1;
static int table[4] = { 1, 2, 3, 4 };

/* ARM code calling Thumb code directly and through a word holding the
   Thumb bit; the global addresses come from MOVW/MOVT pairs. */
int arm_twice(int x)
{
  x = thumb_sub1(x + 1) + 1;      /* BLX to Thumb: x + 1 */
  x = fp_thumb(x + 1);            /* x + 1 */
  return 2 * x + table[0] - 1;    /* 2x + 2 */
}
C

compile_arm start.o start.s
compile_arm thumb.o thumb.c -mthumb -march=armv7-a -fno-pic
compile_arm arm.o arm.c -marm -march=armv7-a -fno-pic

llvm-objdump -dr arm.o > arm.dis
expect_contains "arm.o uses MOVW" "R_ARM_MOVW_ABS_NC" "$(cat arm.dis)"
expect_contains "thumb.o calls ARM" "R_ARM_THM_CALL" "$(llvm-objdump -r thumb.o)"

run_capture link "$QUARN" -static -o prog start.o thumb.o arm.o
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"

run_capture run run_arm ./prog
expect_eq "program output" "interwork ok" "$run_out"
expect_eq "program status" 42 "$run_status"
