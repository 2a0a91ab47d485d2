#pragma once
// The fuzz targets' checks: a broken one stops the run, naming itself in the
// crash report.

#include <cstdio>
#include <cstdlib>

#define REQUIRE(condition)                                                                      \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
