// The connect dialog waiting for the PPPoE gateway's answer, fed arbitrary
// frames. Input: one byte choosing the header variant, then a series of
// events: a frame of any content posted as the configuration link posts it,
// the link's timeout, or a new "Connetti" once the wait has ended.
// The gateway is a loopback socket that takes the call and never answers by
// itself; the phonebook entry cannot be dialled, so an accepted call ends in
// the dial's error report. Checked after each event: while the answer is
// awaited the configuration link is open, the dialog is busy and the wait
// cursor is up once; when the wait ends, every link is closed, nothing is
// connected, the dialog is usable again and the operator was told why.

#include "ConnDlg.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "FuzzCheck.h"
#include "Prompt.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>

#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString g_strFolder;
int g_nListener = -1;
int g_nMessages = 0;
CConnDlg *g_pDialog = nullptr;

std::uint16_t Listen()
{
    g_nListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    REQUIRE(g_nListener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    REQUIRE(::bind(g_nListener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    REQUIRE(::listen(g_nListener, 16) == 0);
    socklen_t size = sizeof address;
    REQUIRE(::getsockname(g_nListener, reinterpret_cast<sockaddr *>(&address), &size) == 0);
    return ntohs(address.sin_port);
}

// The gateway takes each call and hangs up without a word.
void AcceptCalls()
{
    for (int peer; (peer = ::accept(g_nListener, nullptr, nullptr)) >= 0;)
        ::close(peer);
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    REQUIRE(file.write(bytes) == bytes.size());
}

void Deliver(std::uint32_t message, Frame frame = {})
{
    PostMessage(g_pDialog->handle(), message, 0, std::move(frame));
    QCoreApplication::sendPostedEvents();
}

bool Enabled(int id)
{
    return GetDlgItem(g_pDialog, id)->isEnabled();
}

void Check(bool waitEnded, int messagesBefore)
{
    REQUIRE(g_nConnMode == CONN_NONE && g_pProgLink == nullptr);
    REQUIRE(g_pDialog->result() != QDialog::Accepted);
    if (g_pDialog->isAwaitingPppoeAnswer()) {
        REQUIRE(g_pConfLink != nullptr);
        REQUIRE(WaitCursor::Count() == 1);
        REQUIRE(!Enabled(CConnDlg::IDC_CONNECT) && !Enabled(CConnDlg::IDC_CANCEL));
        return;
    }
    REQUIRE(g_pConfLink == nullptr);
    REQUIRE(WaitCursor::Count() == 0);
    REQUIRE(Enabled(CConnDlg::IDC_CONNECT) && Enabled(CConnDlg::IDC_CANCEL));
    REQUIRE(!waitEnded || g_nMessages > messagesBefore);
}

void Call(std::int32_t variant)
{
    g_pDialog->m_nHeaderVariant = variant;
    g_pDialog->OnConnect();
    AcceptCalls();
    REQUIRE(g_pDialog->isAwaitingPppoeAnswer());
    Check(false, g_nMessages);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);

    char folder[] = "/tmp/fuzz_gateway.XXXXXX";
    REQUIRE(::mkdtemp(folder) != nullptr);
    g_strFolder = QString::fromLocal8Bit(folder);
    std::atexit([] { QDir(g_strFolder).removeRecursively(); });
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, g_strFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_strFolder);
    const QDir dir(g_strFolder);
    REQUIRE(dir.mkpath(QStringLiteral("Brenvol Applications")));

    // One entry reached through PPPoE, chosen last time; the gateway on
    // loopback (the address is kept with its octets reversed).
    const QString book = dir.filePath(QStringLiteral("Agenda.csv"));
    WriteFile(book, "Gateway;;;;;0612345;;3;1;;;0;;0;0;0\r\n");
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                           QStringLiteral("OrmaConnection"));
        settings.setValue(QStringLiteral("File"), book);
        settings.setValue(QStringLiteral("LastName"), QStringLiteral("Gateway"));
        settings.setValue(QStringLiteral("LastType"), QStringLiteral("3"));
        settings.setValue(QStringLiteral("PPPoE connection"), QStringLiteral("pppoe"));
        settings.setValue(QStringLiteral("PPPoE ip"), QStringLiteral("1.0.0.127"));
        settings.setValue(QStringLiteral("PPPoE port"), QString::number(Listen()));
    }
    // A PPPoE entry whose device can never be used: the dial stops at once.
    WriteFile(dir.filePath(QStringLiteral("Brenvol Applications/Phonebook.conf")),
              "[Entries]\n1\\Name=pppoe\n1\\DeviceType=PPPoE\n1\\Device=no such device\nsize=1\n");

    static Prompt::Script script;
    script.onMessage = [](const Prompt::MessageRequest &) {
        ++g_nMessages;
        return Prompt::Answer::Ok;
    };
    Prompt::SetScript(&script);
    g_pDialog = new CConnDlg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Every run starts with a fresh call.
    if (g_pDialog->isAwaitingPppoeAnswer())
        Deliver(WM_UNIT_TIMEOUT);
    const std::int32_t variant = input.ConsumeIntegralInRange<std::int32_t>(0, 4);
    Call(variant);

    while (input.remaining_bytes() > 0) {
        const bool awaiting = g_pDialog->isAwaitingPppoeAnswer();
        const int messages = g_nMessages;
        switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            Deliver(WM_UNIT_TIMEOUT);
            break;
        case 1:
            if (!awaiting) {
                Call(variant);
                continue;
            }
            break;
        default: {
            const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 64);
            Deliver(WM_UNIT_DATA, input.ConsumeBytes<std::uint8_t>(length));
            break;
        }
        }
        Check(awaiting, messages);
        if (!awaiting)
            REQUIRE(g_nMessages == messages);   // nobody waits: nothing to say
    }
    return 0;
}
