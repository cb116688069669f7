/* Entry point that calls fa and fb, then returns twice(counter) plus big[1]; bounds holds the
   myorphan section's start and stop. */
extern int twice(int);
extern int counter;
extern void fa(void), fb(void);
extern int __start_myorphan[], __stop_myorphan[];
int big[3];
int* bounds[2] = {__start_myorphan, __stop_myorphan};
int _start(void) { fa(); fb(); return twice(counter) + big[1]; }
