// A target for the cost of the allocation trace (scripts/bench where).
//   alloc_loop pairs: rounds of 20,000 malloc+free pairs of 64 bytes; after
//                     each, a line "REALTIME_S NS_PER_PAIR".
//   alloc_loop leak:  every 10 ms, 10,000 blocks of 64 bytes kept for good;
//                     a line with the count kept so far.
// Runs until killed. Built with frame pointers, as the trace wants its targets.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double seconds(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

__attribute__((noinline)) static void pairs(void) {
    enum { PAIRS = 20000 };
    for (;;) {
        const double start = seconds(CLOCK_MONOTONIC);
        for (int i = 0; i < PAIRS; ++i) {
            char* volatile block = malloc(64);
            block[0] = 1;
            free(block);
        }
        const double spent = seconds(CLOCK_MONOTONIC) - start;
        printf("%.3f %.1f\n", seconds(CLOCK_REALTIME), spent * 1e9 / PAIRS);
        fflush(stdout);
    }
}

__attribute__((noinline)) static void leak(void) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    long kept = 0;
    for (;;) {
        for (int i = 0; i < 10000; ++i) {
            char* volatile block = malloc(64);
            block[0] = 1;
        }
        kept += 10000;
        printf("%ld\n", kept);
        fflush(stdout);
        nanosleep(&pause, NULL);
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "leak") == 0) {
        leak();
    } else {
        pairs();
    }
    return 0;
}
