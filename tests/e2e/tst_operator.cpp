// What the operator sees and presses: keys on the real windows, the initial
// focus, and the real message boxes and file dialog, each answered from
// inside its own modal loop.

#include "AboutDlg.h"
#include "COrmaNivarelDlg.h"
#include "ConnDlg.h"
#include "ConnEdit.h"
#include "ConnectionBook.h"
#include "ConnectionState.h"
#include "ConnsetDlg.h"
#include "DialogUnits.h"
#include "ModalDriver.h"
#include "ProgressDlg.h"
#include "Prompt.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// The exact texts the boxes must show, compared in full.
const QString kExitQuestion = QStringLiteral("Vuoi veramente uscire dall'applicazione?");
const QString kCancelQuestion = QStringLiteral("Vuoi veramente interrompere lo scaricamento?");

// Picks which dialog enterAndEscape builds for a row.
enum class Window { Main, Progress, Connect, Editor, Settings, About };

} // namespace

// Needed so that Window can be a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Window)

class OperatorTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void enterAndEscape_data();
    void enterAndEscape();
    void busyMainWindowIgnoresEscAndCloseBox();
    void initialFocus();
    void realMessageBoxes_data();
    void realMessageBoxes();
    void fileDialogSuffixAndOverwrite_data();
    void fileDialogSuffixAndOverwrite();

private:
    void writeBook(const QByteArray &lines);

    QTemporaryDir m_dir;
};

void OperatorTest::initTestCase()
{
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

// Clears the connection settings after each test, so a book path or a last name written by one
// test cannot steer the next.
void OperatorTest::cleanup()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
              QStringLiteral("OrmaConnection"))
        .clear();
}

// Truncate replaces any lines an earlier test wrote, and the File setting points the program at
// this book.
void OperatorTest::writeBook(const QByteArray &lines)
{
    const QString book = m_dir.filePath(QStringLiteral("Agenda.csv"));
    QFile file(book);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                       QStringLiteral("OrmaConnection"));
    settings.setValue(QStringLiteral("File"), book);
}

// Enter presses the focused button, elsewhere the default one; Esc acts as the
// cancel button. A key that opens a message box is answered with Esc.
void OperatorTest::enterAndEscape_data()
{
    QTest::addColumn<Window>("window");
    QTest::addColumn<int>("control");   // the focused control; 0: the window
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("box");   // the message box it opens, if any
    QTest::addColumn<bool>("closes");

    const int enter = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    // The key opens the exit question, which is answered with Esc. Esc answers No, so the main
    // window stays open.
    QTest::newRow("main window: Enter on Esci") << Window::Main << 2 << enter << kExitQuestion << false;
    QTest::newRow("main window: Esc") << Window::Main << 0 << esc << kExitQuestion << false;
    QTest::newRow("progress: Enter on Annulla") << Window::Progress << 2 << enter << kCancelQuestion << false;
    QTest::newRow("progress: Esc") << Window::Progress << 0 << esc << kCancelQuestion << false;
    QTest::newRow("connect: Enter on Annulla") << Window::Connect << 2 << enter << QString() << true;
    // Enter in the list presses the default button. With no row chosen, "Connetti" asks for one
    // and the dialog stays.
    QTest::newRow("connect: Enter in the list presses Connetti")
        << Window::Connect << 20006 << enter << QStringLiteral("Prego selezionare un destinatario") << false;
    QTest::newRow("connect: Esc") << Window::Connect << 20006 << esc << QString() << true;
    // The name is empty, so "Crea" reports the missing name instead of closing.
    QTest::newRow("editor: Enter in the name presses Crea")
        << Window::Editor << 20300 << enter << QStringLiteral("Nome connessione non impostato") << false;
    QTest::newRow("editor: Enter on Esci") << Window::Editor << 2 << enter << QString() << true;
    QTest::newRow("editor: Esc") << Window::Editor << 20300 << esc << QString() << true;
    QTest::newRow("settings: Enter on Annulla") << Window::Settings << 2 << enter << QString() << true;
    QTest::newRow("settings: Esc") << Window::Settings << 0 << esc << QString() << true;
    QTest::newRow("about: Enter on OK") << Window::About << 1 << enter << QString() << true;
    QTest::newRow("about: Esc") << Window::About << 0 << esc << QString() << true;
}

void OperatorTest::enterAndEscape()
{
    QFETCH(Window, window);
    QFETCH(int, control);
    QFETCH(int, key);
    QFETCH(QString, box);
    QFETCH(bool, closes);

    // Loopback only, should a connection ever be tried.
    writeBook("alpha;127.0.0.1;1;;;;;1\r\n");
    // The editor is built over this book.
    CConnectionBook book;
    // The progress dialog needs a main window as its owner. owner is declared before dialog, so
    // dialog is destroyed first.
    std::unique_ptr<COrmaNivarelDlg> owner;
    std::unique_ptr<QDialog> dialog;
    switch (window) {
    case Window::Main:
        dialog = std::make_unique<COrmaNivarelDlg>();
        break;
    case Window::Progress:
        owner = std::make_unique<COrmaNivarelDlg>();
        dialog = std::make_unique<CProgressDlg>(owner.get());
        break;
    case Window::Connect:
        dialog = std::make_unique<CConnDlg>();
        // No row chosen: "Connetti" then asks for one.
        GetDlgItemAs<QListWidget>(dialog.get(), 20006)->clearSelection();
        break;
    case Window::Editor:
        dialog = std::make_unique<CConnEdit>(true, &book, nullptr, [](const QString &) { return true; });
        break;
    case Window::Settings:
        dialog = std::make_unique<CConnsetDlg>();
        break;
    case Window::About:
        dialog = std::make_unique<CAboutDlg>();
        break;
    }
    dialog->show();
    // The key events go to the active window, so the test waits until the window system has really
    // activated the dialog.
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Row value 0 means the keys go to the window itself.
    QWidget *target = control ? GetDlgItem(dialog.get(), control) : dialog.get();
    QVERIFY(target);
    target->setFocus();
    // The focus change can arrive later, so it is polled; with control 0 there is nothing to wait
    // for.
    QTRY_VERIFY(control == 0 || target->hasFocus());

    // Created just before the key, so it catches only the boxes that key opens, and answers each
    // with Esc.
    ModalAnswers answers;
    // The key goes to whatever holds the focus, the same place an operator's key would land.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // An empty box column means no modal may open at all.
    QCOMPARE(answers.texts(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(dialog->isVisible(), !closes);
}

// While a command is pending "Esci" is disabled, and the window ignores Esc
// and its close box as the dialog manager does.
void OperatorTest::busyMainWindowIgnoresEscAndCloseBox()
{
    WindowFixture fx;
    // Every reply comes 1500 ms late, so the command started below stays pending long enough for
    // the checks.
    QVERIFY(fx.connect({QStringLiteral("--late"), QStringLiteral("1500")}));
    QPushButton *exit = GetDlgItemAs<QPushButton>(&fx.window, 2);
    GetDlgItemAs<QPushButton>(&fx.window, 1001)->click();
    QVERIFY(!exit->isEnabled());

    QTest::keyClick(&fx.window, Qt::Key_Escape);
    // close() returns false because the close event was refused. No recorded prompt means the
    // refusal came without asking.
    QVERIFY(!fx.window.close());
    QVERIFY(fx.prompts.messages.isEmpty());
    QVERIFY(fx.window.isVisible());

    // Idle again: both ask.
    QTRY_VERIFY_WITH_TIMEOUT(exit->isEnabled(), 10000);
    QTest::keyClick(&fx.window, Qt::Key_Escape);
    QVERIFY(!fx.window.close());
    // Once idle, Esc and the close box each ask the exit question once. The window stays visible,
    // so the recorded answer did not confirm the exit.
    QCOMPARE(fx.prompts.texts(), (QStringList{kExitQuestion, kExitQuestion}));
    QVERIFY(fx.window.isVisible());
}

// "Esci" has the focus when the window first shows; after a failed attempt
// the connect dialog gives it to "Annulla".
void OperatorTest::initialFocus()
{
    // A port bound but not listening refuses the connection at once.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. If
    // it gives 45002, the book says 45000, so base + 2 lands on the held port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QCOMPARE(::bind(holder, reinterpret_cast<const sockaddr *>(&address), size), 0);
    QCOMPARE(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    writeBook(QStringLiteral("alpha;127.0.0.1;%1;;;;;1\r\n").arg(port - 2).toLatin1());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
              QStringLiteral("OrmaConnection"))
        .setValue(QStringLiteral("LastName"), QStringLiteral("alpha"));

    COrmaNivarelDlg window;
    {
        // "Connetti", its error answered, then the focus is read and the
        // dialog left with Esc.
        QWidget *focused = nullptr;
        QWidget *cancel = nullptr;
        // Only the first connect dialog gets "Connetti". The error box and the dialog's second
        // round are left with Esc, so no further attempt is made.
        bool connectPressed = false;
        ModalAnswers answers([&](QDialog *dialog) {
            if (qobject_cast<CConnDlg *>(dialog) && !connectPressed) {
                connectPressed = true;
                cancel = GetDlgItem(dialog, 2);
                GetDlgItemAs<QPushButton>(dialog, 1)->click();
                // Read after click() returns, and so after the error box has been answered inside
                // it: this is the focus the operator finds once the error is gone.
                focused = dialog->focusWidget();
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // As at start-up, the connect dialog comes up from here, and the lambda above answers it.
        window.OnInitDialog();
        ::close(holder);
        // Two modals, in order: the connect dialog, then the error of the refused connection.
        QCOMPARE(answers.shown.size(), 2);
        QCOMPARE(answers.shown.at(0).title, QStringLiteral("Connessione a sistema remoto"));
        // The connection refused: CONNERR_SOCKET_CONNECT.
        QVERIFY2(answers.shown.at(1).text.contains(QStringLiteral("1002")), qPrintable(answers.shown.at(1).text));
        QVERIFY(cancel);
        QCOMPARE(focused, cancel);
    }
    // The attempt failed, so the program stays unconnected.
    QCOMPARE(g_nConnMode, CONN_NONE);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Control 2, "Esci", holds the focus when the window first shows.
    QCOMPARE(QApplication::focusWidget(), GetDlgItem(&window, 2));
}

// The program's prompts as the real QMessageBox shows them.
void OperatorTest::realMessageBoxes_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("defaultNo");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<int>("answer");

    using P = Prompt::Icon;
    using A = Prompt::Answer;
    QTest::newRow("stop, Enter") << int(P::Stop) << false << false << int(Qt::Key_Return)
                                 << int(QMessageBox::Critical) << int(A::Ok);
    QTest::newRow("exclamation, Esc") << int(P::Exclamation) << false << false << int(Qt::Key_Escape)
                                      << int(QMessageBox::Warning) << int(A::Ok);
    QTest::newRow("information, Enter") << int(P::Information) << false << false << int(Qt::Key_Return)
                                        << int(QMessageBox::Information) << int(A::Ok);
    QTest::newRow("no icon, Enter") << int(P::None) << false << false << int(Qt::Key_Return)
                                    << int(QMessageBox::NoIcon) << int(A::Ok);
    QTest::newRow("question, Enter is Yes") << int(P::Question) << true << false << int(Qt::Key_Return)
                                            << int(QMessageBox::Question) << int(A::Yes);
    QTest::newRow("question, Esc is No") << int(P::Question) << true << false << int(Qt::Key_Escape)
                                         << int(QMessageBox::Question) << int(A::No);
    QTest::newRow("question with No default, Enter is No")
        << int(P::Question) << true << true << int(Qt::Key_Return) << int(QMessageBox::Question) << int(A::No);
}

void OperatorTest::realMessageBoxes()
{
    QFETCH(int, icon);
    QFETCH(bool, question);
    QFETCH(bool, defaultNo);
    QFETCH(int, key);
    QFETCH(int, qtIcon);
    QFETCH(int, answer);

    // The box gets a shown parent, as the program's prompts do.
    COrmaNivarelDlg parent;
    parent.show();
    ModalAnswers answers([key](QDialog *box) { QTest::keyClick(box, Qt::Key(key)); });
    Prompt::MessageRequest request;
    request.parent = &parent;
    request.text = QStringLiteral("Testo");
    request.icon = Prompt::Icon(icon);
    request.buttons = question ? Prompt::Buttons::YesNo : Prompt::Buttons::Ok;
    request.defaultNo = defaultNo;
    // Message returns once the row's key has ended the box's modal loop, with the answer that key
    // chose.
    QCOMPARE(int(Prompt::Message(request)), answer);

    QCOMPARE(answers.shown.size(), 1);
    const ShownModal &box = answers.shown.constFirst();
    QCOMPARE(box.title, QStringLiteral("Tessnap"));
    QCOMPARE(box.text, QStringLiteral("Testo"));
    QCOMPARE(int(box.icon), qtIcon);
    if (question) {
        // The Yes and No texts come from a fresh QMessageBox, so the check holds in whatever
        // language Qt's buttons use.
        const QString yes = QMessageBox(QMessageBox::Question, {}, {}, QMessageBox::Yes).button(QMessageBox::Yes)->text();
        const QString no = QMessageBox(QMessageBox::Question, {}, {}, QMessageBox::No).button(QMessageBox::No)->text();
        QCOMPARE(box.defaultButton, defaultNo ? no : yes);
        // Esc always picks No, whichever button is the default.
        QCOMPARE(box.escapeButton, no);
    }
}

// "Cattura..."'s file dialog: the suffix is added, and an existing file is
// replaced only once the operator agrees.
void OperatorTest::fileDialogSuffixAndOverwrite_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("chosen");   // empty: nothing chosen

    // The dialog's default suffix turns "nuova" into "nuova.pcap".
    QTest::newRow("new name, suffix added") << "nuova" << false << false << "nuova.pcap";
    QTest::newRow("name with its suffix") << "piena.pcap" << false << false << "piena.pcap";
    // "vecchia" becomes "vecchia.pcap", which exists, so the dialog asks before replacing it.
    QTest::newRow("existing file, replaced") << "vecchia" << true << true << "vecchia.pcap";
    QTest::newRow("existing file, kept") << "vecchia" << true << false << "";
}

void OperatorTest::fileDialogSuffixAndOverwrite()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, replace);
    QFETCH(QString, chosen);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (exists) {
        // An empty file is enough: only its existence counts.
        QFile file(folder.filePath(QStringLiteral("vecchia.pcap")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    int dialogs = 0;
    // Message boxes, which here can only be the overwrite question, are answered from the row.
    // Only the first file dialog gets a name typed into it.
    ModalAnswers answers([&](QDialog *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        // The file dialog: the name typed, Enter; should it stay open (the
        // replacement refused), it is left with Esc.
        if (++dialogs > 1)
            return;
        // The name Qt's widget-based file dialog gives its file name field.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
        // Refusing the replacement leaves the dialog open. Esc then cancels it, and ChooseFile
        // returns an empty string.
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Escape);
    });

    Prompt::FileRequest request;
    request.save = true;
    request.filter = QStringLiteral("Winpcap (*.pcap)");
    request.defaultSuffix = QStringLiteral("pcap");
    request.initialPath = folder.path();
    request.confirmOverwrite = true;
    const QString result = Prompt::ChooseFile(request);

    // An empty chosen column expects no path at all.
    QCOMPARE(result, chosen.isEmpty() ? QString() : folder.filePath(chosen));
    // The overwrite question adds a second modal, shown with the warning icon.
    QCOMPARE(answers.shown.size(), exists ? 2 : 1);
    if (exists)
        QCOMPARE(answers.shown.at(1).icon, QMessageBox::Warning);
}

QTEST_MAIN(OperatorTest)
#include "tst_operator.moc"
