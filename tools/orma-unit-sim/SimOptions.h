#pragma once
// Command-line options of orma-unit-sim.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// What replaces or surrounds an answer once a fault applies. At most one.
enum class Fault
{
    None,
    Refuse,       // accept, then close at once (connection level)
    StallBefore,  // never answer
    StallInside,  // send the first half of the answer, then nothing more
    Close,        // close the connection instead of answering
    Reset,        // reset the connection (RST) instead of answering
    Garbage,      // junk bytes (never 0x02) before the real answer
    Oversized,    // a frame of more than 4096 bytes before the real answer
};

enum class PortKind
{
    Programming,
    Gateway,
};

struct SimOptions
{
    std::string address = "127.0.0.1";
    std::uint16_t port = 40002;
    std::optional<std::uint16_t> gatewayPort;

    std::string pcapPath;
    std::optional<std::uint32_t> generateCount;
    std::uint32_t generateSize = 60;
    std::optional<std::uint32_t> total;

    std::array<std::optional<std::uint8_t>, 256> status;   // by command code
    std::uint8_t endStatus = 0x01;

    std::uint8_t pppoeResult = 0;
    bool gatewaySilent = false;

    Fault fault = Fault::None;
    bool faultOnProgramming = true;
    bool faultOnGateway = false;
    std::uint32_t faultAfter = 0;
    std::uint32_t lateMs = 0;
    std::uint32_t splitBytes = 0;
    std::uint32_t rate = 0;

    bool trace = false;

    bool faultOn(PortKind kind) const
    {
        return kind == PortKind::Programming ? faultOnProgramming : faultOnGateway;
    }
};

enum class ParseResult
{
    Run,
    Help,
    Error,
};

ParseResult parseOptions(int argc, char **argv, SimOptions &options, std::string &error);
void printHelp(std::FILE *out);
