/* Every operator and function of expressions, and compound assignments. */
a = 1 + 2 * 3 - 4 / 2 % 3;
b = (a << 4) >> 1 | 0x0f & ~0x3 ^ 0x55;
c = a == b || a != b && a < b && a <= b || a > b || a >= b;
d = !c ? -a : +b;
e = ABSOLUTE(a) + MAX(a, b) + MIN(a, b) + LOG2CEIL(1000);
f = ALIGN(0x1003, 0x10) + ALIGN(8);
g = 10K + 2M + 0777 + 0x1fh + 101b + 12d + 0o17;
a += 1; a -= 1; a *= 3; a /= 3; a <<= 2; a >>= 2; a &= 0xff; a |= 0x100;
h = DEFINED(a) ? a : 0;
i = ORIGIN(nomem) + LENGTH(nomem);
j = ADDR(.text) + SIZEOF(.data) + LOADADDR(.bss) + ALIGNOF(.text);
k = SEGMENT_START("data-segment", 0x20000);
l = CONSTANT(MAXPAGESIZE) + CONSTANT(COMMONPAGESIZE);
m = NEXT(0x100) + BLOCK(16);
HIDDEN(n = 5);
PROVIDE(o = 6);
PROVIDE_HIDDEN(p = 7);
ASSERT(a >= 0, "a is negative");
