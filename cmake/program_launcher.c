/* Starts a foreign program through the emulator, for the tests of a cross
 * build: the emulator's words and the program's path (kWords, from the
 * header that the build makes for each program) come first, then this
 * launcher's own arguments. A compiled program rather than a script, so that
 * it needs no descriptor of its own and runs under any descriptor limit.
 *
 * The emulator passes on only the last environment entry of a name; a
 * program reads the first. So every later entry of a name is left out here,
 * and the program sees what it would see on its own machine. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include LAUNCHER_WORDS

extern char** environ;

static int SameName(const char* a, const char* b) {
  while (*a != '\0' && *a != '=' && *a == *b) ++a, ++b;
  return (*a == '=' || *a == '\0') && (*b == '=' || *b == '\0');
}

int main(int argc, char** argv) {
  size_t words = sizeof kWords / sizeof kWords[0];
  char** args = calloc(words + (size_t)argc, sizeof *args);
  size_t entries = 0;
  while (environ[entries] != NULL) ++entries;
  char** env = calloc(entries + 1, sizeof *env);
  if (args == NULL || env == NULL) return 127;
  for (size_t i = 0; i < words; ++i) args[i] = (char*)kWords[i];
  for (int i = 1; i < argc; ++i) args[words + (size_t)i - 1] = argv[i];

  size_t kept = 0;
  for (size_t i = 0; i < entries; ++i) {
    int seen = 0;
    for (size_t j = 0; j < kept && !seen; ++j) seen = SameName(environ[i], env[j]);
    if (!seen) env[kept++] = environ[i];
  }
  execve(args[0], args, env);
  perror(args[0]);
  return 127;
}
