// A target for the allocation trace, built with frame pointers at -O1: its
// leaking function returns early when it has nothing to do, and gcc then
// sets its frame pointer up only after that return (shrink-wrapping), so its
// first bytes are not those of a function with a frame pointer although its
// frame is sound where it calls malloc. Writes "ready" once it runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { BLOCK = 1000 };

struct node {
    struct node* next;
    char data[BLOCK];
};

static struct node* volatile kept;

// Calls malloc through a pointer the compiler cannot see through, so the
// call stays a call (not a tail call) after the frame is set up.
static void* (*volatile allocate)(size_t) = malloc;

__attribute__((noinline)) static struct node* keep_record(int fill) {
    if (fill < 0) {
        return NULL;  // the early return, before any frame is set up
    }
    struct node* node = allocate(sizeof *node);
    memset(node->data, fill, sizeof node->data);
    node->next = kept;
    kept = node;
    return node;
}

int main(int argc, char** argv) {
    (void)argv;
    puts("ready");
    fflush(stdout);
    const struct timespec pause_time = {0, 2 * 1000 * 1000};
    for (int round = 0;; ++round) {
        keep_record(round % 100 - argc + 1);  // negative now and then: the early path is taken too
        nanosleep(&pause_time, NULL);
    }
    return 0;
}
