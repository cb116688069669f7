@ Entry point and system calls for a program without a C library.
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        mov     fp, #0
        bl      main            @ main is Thumb: the linker turns this into BLX
        b       sys_exit

        .global sys_write
        .type   sys_write, %function
sys_write:                      @ sys_write(fd, buf, len)
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}

        .global sys_exit
        .type   sys_exit, %function
sys_exit:                       @ sys_exit(status), never returns
        mov     r7, #1
        svc     #0
        b       sys_exit
