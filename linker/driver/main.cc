// Entry point of quarn.
int main(int, char**)
{
  return 0;
}
