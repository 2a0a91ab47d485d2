// Stand-in for pppd in the tests. It keeps pppd's contract: log lines on
// stdout with nodetach, "local IP address" before "remote IP address", an
// exit status for a failure, and exit status 5 when SIGTERM, SIGINT or SIGHUP
// ends the link. Driven by the environment:
//   FAKE_PPPD_ARGS       file that receives the arguments, one per line
//   FAKE_PPPD_PID        file that receives the process id
//   FAKE_PPPD_REMOTE     far end's address to report (default 127.0.0.1),
//                        "none" to report none
//   FAKE_PPPD_EXIT       exit with this status after the local address line
//   FAKE_PPPD_DELAY_MS   wait this long before the address lines
//   FAKE_PPPD_IGNORE_TERM=1  ignore the terminating signals
//   FAKE_PPPD_CHAT       run the connect option of the peers file named by
//                        "call" (in TESSNAP_PPP_PEERS_DIR) through /bin/sh as
//                        pppd does, with the variables of the "set" options,
//                        and chat replaced by a program that writes the
//                        arguments it gets, one per line, to this file

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_bSignalled = 0;

void OnSignal(int)
{
    g_bSignalled = 1;
}

void Say(const std::string &line)
{
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0)
        std::exit(1);
}

std::string Env(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

// The value of "connect" in a peers file, unquoted as pppd reads it.
std::string ConnectOption(const std::string &peer)
{
    std::ifstream file(Env("TESSNAP_PPP_PEERS_DIR", "/etc/ppp/peers") + "/" + peer);
    const std::string option = "connect \"";
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, option.size(), option) != 0)
            continue;
        std::string value;
        for (std::size_t i = option.size(); i < line.size() && line[i] != '"'; ++i)
            value += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
        return value;
    }
    return std::string();
}

void RunConnectScript(int argc, char **argv, const std::string &output)
{
    std::string command;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "call")
            command = ConnectOption(value);
        else if (option == "set" && value.find('=') != std::string::npos)
            setenv(value.substr(0, value.find('=')).c_str(), value.substr(value.find('=') + 1).c_str(), 1);
    }
    const std::string chat = "/usr/sbin/chat ";
    if (command.compare(0, chat.size(), chat) != 0)
        return;
    const std::string echo = "printf '%s\\n' " + command.substr(chat.size()) + " > '" + output + "'";
    if (std::system(echo.c_str()) != 0)
        std::exit(8);
}

} // namespace

int main(int argc, char **argv)
{
    if (FILE *file = std::fopen(Env("FAKE_PPPD_PID", "/dev/null").c_str(), "w")) {
        std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
        std::fclose(file);
    }
    if (FILE *file = std::fopen(Env("FAKE_PPPD_ARGS", "/dev/null").c_str(), "w")) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(file, "%s\n", argv[i]);
        std::fclose(file);
    }

    const std::string chatOutput = Env("FAKE_PPPD_CHAT", "");
    if (!chatOutput.empty())
        RunConnectScript(argc, argv, chatOutput);

    struct sigaction action = {};
    action.sa_handler = Env("FAKE_PPPD_IGNORE_TERM", "") == "1" ? SIG_IGN : OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);

    const long delayMs = std::atol(Env("FAKE_PPPD_DELAY_MS", "0").c_str());
    timespec delay = {delayMs / 1000, (delayMs % 1000) * 1000000L};
    while (!g_bSignalled && nanosleep(&delay, &delay) != 0) {
    }

    // From here a signal waits in the mask until sigsuspend takes it.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    if (g_bSignalled)
        return 5;

    Say("Using interface ppp0");
    Say("local  IP address 10.64.64.64");   // pppd pads "local" to line up
    const std::string status = Env("FAKE_PPPD_EXIT", "");
    if (!status.empty())
        return std::atoi(status.c_str());
    const std::string remote = Env("FAKE_PPPD_REMOTE", "127.0.0.1");
    if (remote != "none")
        Say("remote IP address " + remote);

    while (!g_bSignalled)
        sigsuspend(&previous);
    return 5;
}
