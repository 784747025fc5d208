// A C++ target for the allocation trace: it leaks objects made with new from
// one function and grows a vector from another. Arguments and "ready" as
// leak_child's. Built with frame pointers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Node {
    Node* next;
    char payload[488];
};

Node* volatile kept_nodes = nullptr;
std::vector<long> growing;

__attribute__((noinline)) void leak_nodes() {
    for (int i = 0; i < 4; ++i) {
        Node* node = new Node{};
        node->next = kept_nodes;
        kept_nodes = node;
    }
}

__attribute__((noinline)) void grow_vector() {
    for (int i = 0; i < 64; ++i) {
        growing.push_back(i);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long life_ms = argc > 1 ? std::atol(argv[1]) : 0;
    std::puts("ready");
    std::fflush(stdout);
    for (long round = 0; life_ms == 0 || round * 2 < life_ms; ++round) {
        leak_nodes();
        grow_vector();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}
