// A child for the harness's own tests, built where the address checker is: it ends holding
// heap blocks that nothing points to, for the exit-time leak check to find; with "overflow" it
// first reads past one, an error the address checker reports whatever the leak check is set to.
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  // Several blocks: a stale copy of the last pointer left on the stack cannot hide them all.
  char* volatile block = nullptr;
  for (int i = 0; i < 8; ++i) block = static_cast<char*>(std::malloc(16));
  if (argc > 1 && std::strcmp(argv[1], "overflow") == 0) {
    volatile int past = 16;
    return block[past];
  }
  return 0;
}
