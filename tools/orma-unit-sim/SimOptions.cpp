/*
 * Turns the simulator's command line into SimOptions, with getopt_long on long options only. Each
 * option is checked and stored by applyOption as it is met; the first bad value stops parsing with
 * a message in error. Checks that span several options (pcap against generate, size needing
 * generate) run after the whole line has been read. A repeated option replaces the earlier value,
 * except that faults must not differ and --status collects one status per code. printHelp prints
 * the usage text that documents these rules.
 */
#include "SimOptions.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The limits and defaults given here (65519, the fault list, the exit statuses) are the ones the
// parsing below enforces or the rest of the simulator is expected to follow.
const char HELP_TEXT[] = R"(Usage: orma-unit-sim [OPTION]...
Simulated Orma capture unit and PPPoE gateway, for tests, benchmarks and demos.

It listens on a programming port (the unit's side of the programming link) and,
if asked, on a gateway port (the PPPoE gateway's side of the configuration
link). Both ports are served at the same time, each connection in its own
thread. Once every port listens, one line per port is written on stdout:
  listening programming ADDRESS:PORT
  listening gateway ADDRESS:PORT
SIGTERM or SIGINT end the program (exit status 0).

Listening:
  --address ADDR       IPv4 address to listen on (default 127.0.0.1)
  --port PORT          programming port (default 40002; 0 = any free port)
  --gateway-port PORT  also listen as the PPPoE gateway on PORT (0 = any free
                       port); without this option there is no gateway port

Records served by the download commands:
  --pcap FILE          serve the records of a capture file, read with libpcap,
                       with their timestamps, lengths and packet bytes
  --generate N         serve N generated records: Ethernet/IPv4/UDP frames that
                       carry the record number, timestamps 1 ms apart
  --size S             packet bytes of each generated record (default 60,
                       at most 65519)
  --total N            announce N as the total of record bytes instead of the
                       real sum (the sum of 16 + packet bytes over the records)
  Without --pcap or --generate there are no records and the total is 0.

Programming port: requests and answers (bytes in hexadecimal):
  02 A0 00 00  download begin: 02 00 00 04 and the total, 32-bit big-endian;
               the next record served is the first one again
  02 A1 00 00  download next: 02 00 LL LL, the 16-byte record header in network
               byte order (seconds, microseconds, captured length, length on
               the wire) and the packet bytes; once every record was served:
               02 ST 00 00 with ST = --end-status
  02 A2 00 00, 02 A3 00 00, 02 A4 00 00  capture start, start SIP only, stop:
               02 00 00 00
  any other command code: 02 FF 00 00. A payload announced by a command's
  length field is read and ignored.
  02 00 0B 00 00 FF 32 00 00 00 00  release: no answer; line
               "release programming". Any request whose byte 1 is 00 is read
               in the 11-byte layout of the gateway port and handled as there.
  Each connection has its own place in the records, starting at the first.
  --status CODE=ST     answer command CODE (hexadecimal, e.g. A2) with status ST
                       and no payload; may be repeated for several codes
  --end-status ST      status of download next once the records are exhausted
                       (default 1; 0 gives a reply without payload)

Gateway port: requests have an 11-byte header (02, 16-bit length, 00 00,
16-bit request code, 00 00 00 00):
  FF31 PPPoE call, followed by length bytes (the number and a zero byte):
               line "pppoe-call NUMBER" (bytes outside printable ASCII and the
               backslash written as \xHH), then the answer 02 RR 00 00 with
               RR = --pppoe-result
  FF32 release: line "release gateway", no answer
  any other code: line "unknown gateway CODE", no answer
  --pppoe-result N     result byte of the PPPoE answer (default 0 = accepted)
  --gateway-silent     never answer a PPPoE call

Faults and delivery. A fault acts on the programming port unless --fault-on
says otherwise, and only from request K+1 of each connection on, with
K = --fault-after. Requests are the command frames of the programming port and
the PPPoE calls of the gateway port; releases are not counted and never
answered. At most one of these:
  --refuse             accept each connection and close it at once, before
                       reading anything (--fault-after does not apply)
  --stall-before       never answer
  --stall-inside       send the first half of the answer, then nothing more on
                       that connection
  --close              close the connection instead of answering
  --reset              reset the connection (RST) instead of answering
  --garbage            send 16 junk bytes, none of them 0x02, before the answer
  --oversized          send a frame whose header announces 5000 payload bytes
                       (5004 in all, more than 4096), its filler bytes (never
                       0x02), then the answer
Delivery, combined freely with each other and with the faults above:
  --late MS            answer after MS milliseconds
  --split N            send each answer in pieces of N bytes, one send each
                       (TCP_NODELAY is always on)
  --rate B             send answers at about B bytes per second (pieces of
                       --split bytes, or of B/100 bytes, at least 1)
Which requests:
  --fault-after K      answer the first K requests of each connection normally
                       (default 0)
  --fault-on WHICH     programming (default), gateway or both

Other:
  --trace              also write the lines "connect KIND", "request KIND CODE"
                       (hexadecimal: 2 digits for a command, 4 for an 11-byte
                       request), "disconnect KIND" and "refused KIND", KIND
                       being programming or gateway
  --help               show this help and exit

Numbers are decimal, or hexadecimal with a 0x prefix. Every stdout line is
flushed as it is written; errors go to stderr. Exit status: 0 after SIGTERM,
SIGINT or --help; 1 when a port cannot be opened or the capture file cannot be
read; 2 for bad options.
)";

enum OptionId
{
    // Starting at 256 keeps every id apart from the character values getopt_long returns,
    // including the '?' and ':' used for errors.
    OPT_ADDRESS = 256,
    OPT_PORT,
    OPT_GATEWAY_PORT,
    OPT_PCAP,
    OPT_GENERATE,
    OPT_SIZE,
    OPT_TOTAL,
    OPT_STATUS,
    OPT_END_STATUS,
    OPT_PPPOE_RESULT,
    OPT_GATEWAY_SILENT,
    OPT_REFUSE,
    OPT_STALL_BEFORE,
    OPT_STALL_INSIDE,
    OPT_CLOSE,
    OPT_RESET,
    OPT_GARBAGE,
    OPT_OVERSIZED,
    OPT_LATE,
    OPT_SPLIT,
    OPT_RATE,
    OPT_FAULT_AFTER,
    OPT_FAULT_ON,
    OPT_TRACE,
    OPT_HELP,
};

// A null flag makes getopt_long return the val field. The all-zero entry ends the table.
const option LONG_OPTIONS[] = {
    {"address", required_argument, nullptr, OPT_ADDRESS},
    {"port", required_argument, nullptr, OPT_PORT},
    {"gateway-port", required_argument, nullptr, OPT_GATEWAY_PORT},
    {"pcap", required_argument, nullptr, OPT_PCAP},
    {"generate", required_argument, nullptr, OPT_GENERATE},
    {"size", required_argument, nullptr, OPT_SIZE},
    {"total", required_argument, nullptr, OPT_TOTAL},
    {"status", required_argument, nullptr, OPT_STATUS},
    {"end-status", required_argument, nullptr, OPT_END_STATUS},
    {"pppoe-result", required_argument, nullptr, OPT_PPPOE_RESULT},
    {"gateway-silent", no_argument, nullptr, OPT_GATEWAY_SILENT},
    {"refuse", no_argument, nullptr, OPT_REFUSE},
    {"stall-before", no_argument, nullptr, OPT_STALL_BEFORE},
    {"stall-inside", no_argument, nullptr, OPT_STALL_INSIDE},
    {"close", no_argument, nullptr, OPT_CLOSE},
    {"reset", no_argument, nullptr, OPT_RESET},
    {"garbage", no_argument, nullptr, OPT_GARBAGE},
    {"oversized", no_argument, nullptr, OPT_OVERSIZED},
    {"late", required_argument, nullptr, OPT_LATE},
    {"split", required_argument, nullptr, OPT_SPLIT},
    {"rate", required_argument, nullptr, OPT_RATE},
    {"fault-after", required_argument, nullptr, OPT_FAULT_AFTER},
    {"fault-on", required_argument, nullptr, OPT_FAULT_ON},
    {"trace", no_argument, nullptr, OPT_TRACE},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

// Matches RecordSource::PACKET_BYTES_MAX, so a generated record never exceeds what a reply can
// carry.
constexpr std::uint32_t RECORD_BYTES_MAX = 65535 - 16;

// Decimal or 0x-hexadecimal, nothing else around it, at most max.
bool parseNumber(const char *text, std::uint64_t max, std::uint64_t &value)
{
    // Requiring a leading digit rejects signs and spaces, which strtoull would otherwise accept.
    // For example, "-1" would wrap to a huge value.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 accepts the 0x prefix for hexadecimal.
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    // errno catches values beyond unsigned long long; the end check rejects trailing text such as
    // "12ms".
    if (errno != 0 || end == text || *end != '\0' || parsed > max)
        return false;
    value = parsed;
    return true;
}

// The value is checked against max before the cast, so each caller passes a max that fits T.
// Example: a port is uint16_t with max 65535.
template <typename T>
bool parseInto(const char *name, const char *text, std::uint64_t max, T &target, std::string &error)
{
    std::uint64_t value = 0;
    if (!parseNumber(text, max, value)) {
        error = std::string("--") + name + ": '" + (text ? text : "") + "' is not a number from 0 to "
                + std::to_string(max);
        return false;
    }
    target = static_cast<T>(value);
    return true;
}

// CODE=STATUS, CODE in hexadecimal (01..FF).
bool parseStatus(const char *text, SimOptions &options, std::string &error)
{
    const char *equals = std::strchr(text, '=');
    // The code is the text before '=', or the whole text when there is none, in which case the
    // check below fails.
    const std::string code(text, equals ? static_cast<std::size_t>(equals - text) : std::strlen(text));
    std::uint64_t codeValue = 0;
    // Up to four characters, so the "0xA2" form fits as well as "A2".
    bool codeOk = !code.empty() && code.size() <= 4;
    if (codeOk) {
        char *end = nullptr;
        codeValue = std::strtoull(code.c_str(), &end, 16);
        // strspn rejects spaces and signs, which strtoull would skip or accept. Example: "A2=4"
        // sets code 0xA2 to 4; "0=1" is refused because codes start at 1.
        codeOk = *end == '\0' && codeValue >= 1 && codeValue <= 0xFF
                 && std::strspn(code.c_str(), "0123456789abcdefABCDEFxX") == code.size();
    }
    std::uint64_t status = 0;
    if (equals == nullptr || !codeOk || !parseNumber(equals + 1, 0xFF, status)) {
        error = std::string("--status: '") + text
                + "' is not CODE=STATUS (CODE hexadecimal 01 to FF, STATUS 0 to 255)";
        return false;
    }
    // A later --status for the same code replaces the earlier status.
    options.status[codeValue] = static_cast<std::uint8_t>(status);
    return true;
}

bool setFault(SimOptions &options, Fault fault, std::string &error)
{
    // Repeating the same fault is accepted; a second, different fault is an error.
    if (options.fault != Fault::None && options.fault != fault) {
        error = "only one of --refuse, --stall-before, --stall-inside, --close, --reset, "
                "--garbage and --oversized may be given";
        return false;
    }
    options.fault = fault;
    return true;
}

bool applyOption(int id, const char *arg, SimOptions &options, std::string &error)
{
    // Each case returns false with error set when the value is invalid.
    switch (id) {
    case OPT_ADDRESS: {
        in_addr address = {};
        // Validated as IPv4 but stored as the text given.
        if (::inet_pton(AF_INET, arg, &address) != 1) {
            error = std::string("--address: '") + arg + "' is not an IPv4 address";
            return false;
        }
        options.address = arg;
        return true;
    }
    case OPT_PORT:
        return parseInto("port", arg, 65535, options.port, error);
    // Port 0 is accepted and, per the help, means any free port. Without this option no gateway
    // port is served.
    case OPT_GATEWAY_PORT: {
        std::uint16_t port = 0;
        if (!parseInto("gateway-port", arg, 65535, port, error))
            return false;
        options.gatewayPort = port;
        return true;
    }
    case OPT_PCAP:
        options.pcapPath = arg;
        return true;
    // A count of 0 is treated as no --generate by the checks in parseOptions.
    case OPT_GENERATE: {
        std::uint32_t count = 0;
        if (!parseInto("generate", arg, 0xFFFFFFFFu, count, error))
            return false;
        options.generateCount = count;
        return true;
    }
    case OPT_SIZE:
        return parseInto("size", arg, RECORD_BYTES_MAX, options.generateSize, error);
    // Replaces the announced total; the records served do not change.
    case OPT_TOTAL: {
        std::uint32_t total = 0;
        if (!parseInto("total", arg, 0xFFFFFFFFu, total, error))
            return false;
        options.total = total;
        return true;
    }
    case OPT_STATUS:
        return parseStatus(arg, options, error);
    case OPT_END_STATUS:
        return parseInto("end-status", arg, 0xFF, options.endStatus, error);
    case OPT_PPPOE_RESULT:
        return parseInto("pppoe-result", arg, 0xFF, options.pppoeResult, error);
    case OPT_GATEWAY_SILENT:
        options.gatewaySilent = true;
        return true;
    case OPT_REFUSE:
        return setFault(options, Fault::Refuse, error);
    case OPT_STALL_BEFORE:
        return setFault(options, Fault::StallBefore, error);
    case OPT_STALL_INSIDE:
        return setFault(options, Fault::StallInside, error);
    case OPT_CLOSE:
        return setFault(options, Fault::Close, error);
    case OPT_RESET:
        return setFault(options, Fault::Reset, error);
    case OPT_GARBAGE:
        return setFault(options, Fault::Garbage, error);
    case OPT_OVERSIZED:
        return setFault(options, Fault::Oversized, error);
    case OPT_LATE:
        // Capped at one hour, 3600000 ms.
        return parseInto("late", arg, 3600000, options.lateMs, error);
    case OPT_SPLIT:
        // parseNumber allows 0, so a zero piece size is refused separately; the same applies to
        // --rate.
        if (!parseInto("split", arg, 65535, options.splitBytes, error))
            return false;
        if (options.splitBytes == 0) {
            error = "--split: the piece size must be at least 1";
            return false;
        }
        return true;
    case OPT_RATE:
        if (!parseInto("rate", arg, 0xFFFFFFFFu, options.rate, error))
            return false;
        if (options.rate == 0) {
            error = "--rate: the rate must be at least 1 byte per second";
            return false;
        }
        return true;
    case OPT_FAULT_AFTER:
        return parseInto("fault-after", arg, 0xFFFFFFFFu, options.faultAfter, error);
    // Each value sets both flags, so the last --fault-on wins.
    case OPT_FAULT_ON:
        if (std::strcmp(arg, "programming") == 0) {
            options.faultOnProgramming = true;
            options.faultOnGateway = false;
        } else if (std::strcmp(arg, "gateway") == 0) {
            options.faultOnProgramming = false;
            options.faultOnGateway = true;
        } else if (std::strcmp(arg, "both") == 0) {
            options.faultOnProgramming = true;
            options.faultOnGateway = true;
        } else {
            error = std::string("--fault-on: '") + arg + "' is not programming, gateway or both";
            return false;
        }
        return true;
    case OPT_TRACE:
        options.trace = true;
        return true;
    // Ids that are not in the option table.
    default:
        return false;
    }
}

} // namespace

ParseResult parseOptions(int argc, char **argv, SimOptions &options, std::string &error)
{
    // opterr = 0 silences getopt's own messages. optind = 1 makes every call start scanning from
    // argv[1].
    opterr = 0;
    optind = 1;
    bool sizeGiven = false;
    for (;;) {
        // Saved before the call, because after an error optind has already moved past the faulty
        // argument, which the message must name.
        const int previous = optind;
        // No short options. The leading ':' makes a missing value return ':' instead of '?'.
        const int id = getopt_long(argc, argv, ":", LONG_OPTIONS, nullptr);
        if (id == -1)
            break;
        // --help returns at once; options after it are neither applied nor checked.
        if (id == OPT_HELP)
            return ParseResult::Help;
        if (id == '?' || id == ':') {
            const char *given = previous < argc ? argv[previous] : "";
            error = id == ':' ? std::string("option '") + given + "' needs a value"
                              : std::string("unknown option '") + given + "'";
            return ParseResult::Error;
        }
        if (!applyOption(id, optarg, options, error))
            return ParseResult::Error;
        // generateSize has a default, so its value cannot show whether --size was given; this flag
        // records it.
        sizeGiven = sizeGiven || id == OPT_SIZE;
    }
    // Any argument left at optind is not an option.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return ParseResult::Error;
    }
    // Both non-empty would be ambiguous, since stored records would hide the generated ones.
    if (!options.pcapPath.empty() && options.generateCount) {
        error = "--pcap and --generate cannot be used together";
        return ParseResult::Error;
    }
    if (sizeGiven && !options.generateCount) {
        error = "--size needs --generate";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

void printHelp(std::FILE *out)
{
    // The help text ends with its own newline.
    std::fputs(HELP_TEXT, out);
}
