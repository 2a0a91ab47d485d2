#pragma once
// One accepted connection, served on its own thread: reads requests, answers
// them as the unit or the gateway would, and applies the chosen fault.

#include "SimOptions.h"
#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class RecordSource;

class SimSession final
{
public:
    // The thread ends when the peer closes, on a fault that closes, or once
    // stopFd becomes readable.
    SimSession(UniqueFd socket, PortKind kind, const SimOptions &options, const RecordSource &records,
               std::uint32_t total, int stopFd);
    SimSession(const SimSession &) = delete;
    SimSession &operator=(const SimSession &) = delete;
    ~SimSession();

    bool finished() const { return m_finished.load(); }

private:
    enum class Outcome
    {
        Continue,
        Close,
    };

    void run();
    Outcome processInput();
    Outcome handleCommand(std::uint8_t code);
    Outcome handleConfig(std::uint16_t code, const std::uint8_t *payload, std::size_t size);
    Outcome answer(std::vector<std::uint8_t> reply);
    bool deliver(const std::vector<std::uint8_t> &bytes);
    bool sendAll(const std::uint8_t *data, std::size_t size);
    bool waitForStop(std::chrono::steady_clock::time_point until);
    const char *kindName() const;

    UniqueFd m_socket;
    const PortKind m_kind;
    const SimOptions &m_options;
    const RecordSource &m_records;
    const std::uint32_t m_total;
    const int m_stopFd;

    std::vector<std::uint8_t> m_input;
    std::uint64_t m_nextRecord = 0;
    std::uint64_t m_requests = 0;
    bool m_muted = false;   // a reply was cut short: nothing more is sent
    std::atomic<bool> m_finished{false};
    std::thread m_thread;   // last, so it starts with every member ready
};
