// A program that uses the shared object's data, which needs a copy
// relocation, and its versioned function.
extern int shared_data[8];
extern int shared_fn(int);
int main(void) { return shared_fn(shared_data[2]); }
