// A target for the allocation trace: every round it leaks eight blocks from
// one function and one from another, and allocates and frees in a third.
// Arguments: [milliseconds to live] (default: until killed). Writes "ready"
// once it runs. Built with frame pointers, so whole stacks can be walked.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { BLOCK = 1000, FAST_PER_ROUND = 8, SLOW_PER_ROUND = 1 };

// Kept reachable so that no one mistakes them for garbage.
static void* volatile last_kept;

__attribute__((noinline)) static void leak_fast(void) {
    for (int i = 0; i < FAST_PER_ROUND; ++i) {
        char* block = malloc(BLOCK);
        memset(block, 1, BLOCK);
        last_kept = block;
    }
}

__attribute__((noinline)) static void leak_slow(void) {
    char* block = malloc(BLOCK);
    memset(block, 2, BLOCK);
    last_kept = block;
}

__attribute__((noinline)) static void churn(void) {
    // Through a volatile pointer: the compiler may not leave the pair out.
    char* volatile block = malloc(4 * BLOCK);
    memset(block, 3, 4 * BLOCK);
    free(block);
}

int main(int argc, char** argv) {
    const long life_ms = argc > 1 ? atol(argv[1]) : 0;
    puts("ready");
    fflush(stdout);
    const struct timespec pause = {0, 2 * 1000 * 1000};
    for (long round = 0; life_ms == 0 || round * 2 < life_ms; ++round) {
        leak_fast();
        leak_slow();
        churn();
        nanosleep(&pause, NULL);
    }
    return 0;
}
