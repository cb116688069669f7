	.section .text.b,"ax",%progbits
	.globl fb
fb:	bx lr
	.section .text.a,"ax",%progbits
	.globl fa
fa:	bx lr
	.section .unused,"ax",%progbits
	.globl never
never:	bx lr
	.section .kept,"a",%progbits
	.word 7
	.section myorphan,"a",%progbits
	.word 9
