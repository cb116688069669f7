# MIPS16 functions as raw halfwords (the assembler takes no MIPS16
# mnemonics and marks no symbol as MIPS16): the test marks them MIPS16, turns
# the placeholder R_MIPS_JALR records into R_MIPS16_26, and names lm16 and
# lstd in the records the assembler wrote against their sections.
        .text
        .type   lm16, @function
lm16:                           # a + b, a local function (first in .text,
        .2byte  0xe820          # jr    $ra   so that references through
        .2byte  0xe4a9          # addu  $2, $4, $5   .text carry no addend)

        .globl  m16_add
        .type   m16_add, @function
m16_add:                        # a + b
        .2byte  0xe820          # jr    $ra
        .2byte  0xe4a9          # addu  $2, $4, $5

        .align  2
        .globl  m16_call_std
        .type   m16_call_std, @function
m16_call_std:                   # std_fn (x)
        .2byte  0x63ff          # addiu $sp, -8
        .2byte  0x6201          # sw    $ra, 4($sp)
        .reloc  ., R_MIPS_JALR, std_fn
        .2byte  0x1800, 0x0000  # jal   std_fn
        .2byte  0x6500          # nop
        .2byte  0x9701          # lw    $7, 4($sp)
        .2byte  0x6301          # addiu $sp, 8
        .2byte  0xef00          # jr    $7
        .2byte  0x6500          # nop

        .align  2
        .globl  m16_call_lstd
        .type   m16_call_lstd, @function
m16_call_lstd:                  # lstd (x), a local function
        .2byte  0x63ff          # addiu $sp, -8
        .2byte  0x6201          # sw    $ra, 4($sp)
        .reloc  ., R_MIPS_JALR, lstd
        .2byte  0x1800, 0x0000  # jal   lstd
        .2byte  0x6500          # nop
        .2byte  0x9701          # lw    $7, 4($sp)
        .2byte  0x6301          # addiu $sp, 8
        .2byte  0xef00          # jr    $7
        .2byte  0x6500          # nop

        .align  2
        .globl  lonely16
        .type   lonely16, @function
lonely16:
        .2byte  0xe820          # jr    $ra
        .2byte  0x6500          # nop

        .set    noreorder
        .align  2
        .globl  std_fn
        .type   std_fn, @function
std_fn:                         # x * 2
        jr      $ra
        addu    $2, $4, $4


        .globl  std_call_lm16
        .type   std_call_lm16, @function
std_call_lm16:                  # lm16 (a, b), from standard code
        j       lm16
        nop

        .section .text.lstd, "ax", @progbits
        .type   lstd, @function
lstd:                           # x * 3
        sll     $2, $4, 1
        jr      $ra
        addu    $2, $2, $4

# Standard code enters m16_add here; the stub marks the way it came by
# adding 1000 to the first argument.
        .section .mips16.fn.m16_add, "ax", @progbits
        .reloc  ., R_MIPS_NONE, m16_add
        addiu   $4, $4, 1000
        lui     $25, %hi(m16_add)
        addiu   $25, $25, %lo(m16_add)
        jr      $25
        nop

# MIPS16 code calls std_fn through here (marked by adding 100). Without an
# R_MIPS_NONE, the stub's first relocation names its function.
        .section .mips16.call.std_fn, "ax", @progbits
        addiu   $4, $4, 100
        j       std_fn
        nop

        .section .mips16.fn.lm16, "ax", @progbits
        .reloc  ., R_MIPS_NONE, lm16
        addiu   $4, $4, 2000
        lui     $25, %hi(lm16)
        addiu   $25, $25, %lo(lm16)
        jr      $25
        nop

        .section .mips16.call.lstd, "ax", @progbits
        .reloc  ., R_MIPS_NONE, lstd
        addiu   $4, $4, 300
        j       lstd
        nop

# Stubs nothing needs: m16_add is MIPS16 code itself, and no standard
# code calls lonely16.
        .section .mips16.call.m16_add, "ax", @progbits
        .reloc  ., R_MIPS_NONE, m16_add
        addiu   $4, $4, 7
        j       m16_add
        nop
        .section .mips16.fn.lonely16, "ax", @progbits
        .reloc  ., R_MIPS_NONE, lonely16
        addiu   $4, $4, 7
        j       lonely16
        nop
