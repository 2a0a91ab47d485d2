/*
 * Writes one event line to stdout, newline and flush included, under a shared lock.
 */
#include "Console.h"

#include <cstdio>
#include <mutex>

void sayLine(const std::string &line)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
