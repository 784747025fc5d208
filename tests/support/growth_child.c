// A target for the growth trace, built as distributions build programs
// (-O2, no frame pointers): every round it leaks memory from one function,
// and now and then opens a file, starts a thread and maps memory that it
// keeps, each from a function of its own called from main. With "churn", a
// thread also allocates and frees about 20,000 blocks a second and prints,
// once a second, "churn SECONDS NS": the nanoseconds of its own processor
// time one malloc+free pair took in its last second (its pace, for the
// benchmarks; the thread's own time, so that others' use of the processors
// does not count, while traps into the kernel on its behalf do).
// Arguments: [churn] [rounds] (default: until killed), or "exec MS": grow for
// MS milliseconds, then run sleep(1) in its place. Writes "ready" once it runs.
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { BLOCK = 4096, MOST_FILES = 256, MOST_THREADS = 16, MOST_MAPPINGS = 128, MAPPING = 64 * 1024 };

static void* volatile kept;
static FILE* files[MOST_FILES];
static int file_count;
static int thread_count;
static int mapping_count;

__attribute__((noinline)) static void fill_cache(void) {
    char* block = malloc(BLOCK);
    memset(block, 1, BLOCK);
    kept = block;
}

__attribute__((noinline)) static void open_log(void) {
    if (file_count < MOST_FILES) {
        files[file_count++] = fopen("/dev/null", "r");
    }
}

static void* idle(void* unused) {
    (void)unused;
    for (;;) {
        pause();
    }
    return NULL;
}

__attribute__((noinline)) static void spawn_worker(void) {
    pthread_t thread;
    if (thread_count < MOST_THREADS && pthread_create(&thread, NULL, idle, NULL) == 0) {
        ++thread_count;
    }
}

__attribute__((noinline)) static void map_arena(void) {
    if (mapping_count < MOST_MAPPINGS) {
        char* arena = mmap(NULL, MAPPING, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (arena != MAP_FAILED) {
            arena[0] = 1;
            ++mapping_count;
        }
    }
}

static double seconds_of(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Batches of 5,000 pairs, 250 ms apart: about 20,000 a second.
static void* churn(void* unused) {
    (void)unused;
    double busy = 0;
    long pairs = 0;
    double reported = seconds_of(CLOCK_MONOTONIC);
    for (;;) {
        const double start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < 5000; ++i) {
            char* volatile block = malloc(64 + (i % 8) * 32);
            block[0] = (char)i;
            free(block);
        }
        busy += seconds_of(CLOCK_THREAD_CPUTIME_ID) - start;
        pairs += 5000;
        if (seconds_of(CLOCK_MONOTONIC) - reported >= 1.0) {
            struct timespec wall;
            clock_gettime(CLOCK_REALTIME, &wall);
            printf("churn %ld.%03ld %.1f\n", (long)wall.tv_sec, wall.tv_nsec / 1000000, busy * 1e9 / (double)pairs);
            fflush(stdout);
            busy = 0;
            pairs = 0;
            reported = seconds_of(CLOCK_MONOTONIC);
        }
        const struct timespec pause_time = {0, 250 * 1000 * 1000};
        nanosleep(&pause_time, NULL);
    }
    return NULL;
}

int main(int argc, char** argv) {
    const int with_churn = argc > 1 && strcmp(argv[1], "churn") == 0;
    const int then_exec = argc > 2 && strcmp(argv[1], "exec") == 0;
    // A round takes 10 ms and a little more.
    const long rounds = then_exec ? atol(argv[2]) / 10 : argc > 1 + with_churn ? atol(argv[1 + with_churn]) : 0;
    if (with_churn) {
        // Its pace goes to standard output, which a test stops reading after "ready".
        signal(SIGPIPE, SIG_IGN);
        pthread_t thread;
        pthread_create(&thread, NULL, churn, NULL);
    }
    puts("ready");
    fflush(stdout);
    const struct timespec pause_time = {0, 10 * 1000 * 1000};
    long round = 0;
    for (; rounds == 0 || round < rounds; ++round) {
        fill_cache();
        if (round % 10 == 0) {
            open_log();
        }
        if (round % 50 == 0) {
            spawn_worker();
        }
        if (round % 20 == 0) {
            map_arena();
        }
        nanosleep(&pause_time, NULL);
    }
    // The files are used: the compiler may not leave their stores out (and
    // with them, open_log's own frame, as a tail call to fopen).
    for (int at = 0; at < file_count; ++at) {
        fclose(files[at]);
    }
    if (then_exec) {
        execl("/bin/sleep", "sleep", "60", (char*)NULL);
        return 1;
    }
    return 0;
}
