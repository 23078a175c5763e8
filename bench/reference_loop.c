/* The yardstick of the whole-run comparison (bench/compare.sh): a bare C
   program that counts a volatile float from 1 past 1.0E7, one increment a
   pass, as the program's pause counts. */
int main(void) {
  volatile float count = 1.0f;
  while (count <= 1e7f) count = count + 1.0f;
  return 0;
}
