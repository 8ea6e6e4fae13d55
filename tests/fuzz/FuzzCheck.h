// What every harness uses to report a broken invariant: a message on
// standard error, then abort(), which libFuzzer records as a crash with the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Condition)                                                                       \
    do {                                                                                            \
        if (!(Condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #Condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)
