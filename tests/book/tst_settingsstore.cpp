/*
 * Checks ReadSetting, WriteSetting and DefaultBookPath against a real settings file kept away from
 * the user's own settings. initTestCase redirects the standard locations and fixes the
 * organization and application names once for the run. init then points user-scope native settings
 * at a new temporary folder before every test, so each test starts with nothing stored.
 * settingsFile and writeSettingsFile let a test read or hand-edit that file directly. This shows
 * that every read goes to disk, and how the values that WriteSetting stores look as INI keys.
 */
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSettingsStore final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void absentValue();
    void emptyValueIsPresent();
    void roundTrip_data();
    void roundTrip();
    void lengthLimit_data();
    void lengthLimit();
    void nothingCached();
    void handEditedListValue();
    void failedWrite();
    void defaultBookPath();

private:
    QString settingsFile() const;
    void writeSettingsFile(const QByteArray &content) const;

    // Holds the redirected config and data homes for the whole run; it is removed only when the
    // test object is destroyed.
    QTemporaryDir m_home;
    // Replaced in each init, which destroys the previous test's folder together with its settings
    // file.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestSettingsStore::initTestCase()
{
    // Never the user's own settings, whatever a test does.
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    // Enabled after the environment is set, so standard locations, including the one
    // DefaultBookPath uses, land in test-only folders.
    QStandardPaths::setTestModeEnabled(true);
    // These two names choose the folder and file name of the settings; settingsFile and
    // defaultBookPath spell them out too, so a change here must be made there as well.
    QCoreApplication::setOrganizationName(QStringLiteral("Brenvol Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("OrmaConnection"));
}

void TestSettingsStore::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Must run before any ReadSetting or WriteSetting of the test, otherwise values would go to
    // the previous folder, which was just deleted with its QTemporaryDir.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config->path());
}

QString TestSettingsStore::settingsFile() const
{
    // The organization name is the folder and the application name is the file under the per-test
    // folder set in init.
    return m_config->filePath(QStringLiteral("Brenvol Applications/OrmaConnection.conf"));
}

void TestSettingsStore::writeSettingsFile(const QByteArray &content) const
{
    // Creates the organization folder first, because a hand-written file may come before any
    // WriteSetting; the file is then truncated and written whole.
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

void TestSettingsStore::absentValue()
{
    QString value = QStringLiteral("vecchio");
    // A missing key returns false and also clears the output, here the preset text.
    QVERIFY(!ReadSetting(value, "File"));
    QVERIFY(value.isEmpty());

    // Storing another key must not make File appear.
    QVERIFY(WriteSetting(QStringLiteral("x"), "LastName"));
    QVERIFY(!ReadSetting(value, "File"));
    QVERIFY(value.isEmpty());
}

void TestSettingsStore::emptyValueIsPresent()
{
    // A null QString stored still counts as present: the read succeeds and yields empty text,
    // unlike an absent key.
    QVERIFY(WriteSetting(QString(), "PPPoE port"));
    QString value = QStringLiteral("vecchio");
    QVERIFY(ReadSetting(value, "PPPoE port"));
    QVERIFY(value.isEmpty());
}

void TestSettingsStore::roundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("File") << QByteArray("File") << "/home/operatore/Documenti/Agenda città.csv";
    QTest::newRow("LastName") << QByteArray("LastName") << "L'Aquila \"Centro\"; Škoda 日本";
    QTest::newRow("LastType") << QByteArray("LastType") << "3";
    QTest::newRow("PPPoE connection") << QByteArray("PPPoE connection") << "Connessione PPPoE";
    QTest::newRow("PPPoE ip") << QByteArray("PPPoE ip") << "10.1.168.192";
    QTest::newRow("PPPoE port") << QByteArray("PPPoE port") << "40001";
    QTest::newRow("Isdn Ras connection") << QByteArray("Isdn Ras connection") << "ISDN, linea 1";
    // Leading and trailing spaces, '=', '#' and '@' inside a value must come back unchanged.
    QTest::newRow("Analog Ras connection") << QByteArray("Analog Ras connection") << "  a=b #c @d  ";
    // Text starting with @Variant( must come back as that literal text rather than be read as an
    // encoded value.
    QTest::newRow("at sign first") << QByteArray("LastName") << "@Variant(x)";
}

void TestSettingsStore::roundTrip()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QVERIFY(WriteSetting(text, name.constData()));
    QVERIFY(QFile::exists(settingsFile()));

    QString value;
    QVERIFY(ReadSetting(value, name.constData()));
    QCOMPARE(value, text);

    // Spaces in the names belong to the key.
    QSettings direct(settingsFile(), QSettings::IniFormat);
    // The file holds exactly one key, named as the setting was given, so WriteSetting adds no
    // group to the name.
    QCOMPARE(direct.childKeys(), QStringList({QString::fromLatin1(name)}));
}

void TestSettingsStore::lengthLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");

    // Each é counts two bytes, so 129 of them plus 'a' make 259 and 130 make 260. Values of 260
    // bytes or more are written but read back as absent.
    QTest::newRow("259 bytes") << QString(259, u'a') << true;
    QTest::newRow("260 bytes") << QString(260, u'a') << false;
    QTest::newRow("259 bytes, accented") << QString(129, u'é') + u'a' << true;
    QTest::newRow("260 bytes, accented") << QString(130, u'é') << false;
}

void TestSettingsStore::lengthLimit()
{
    QFETCH(QString, text);
    QFETCH(bool, present);
    QVERIFY(WriteSetting(text, "File"));
    QString value = QStringLiteral("vecchio");
    QCOMPARE(ReadSetting(value, "File"), present);
    // A refused read clears the output, as an absent key does.
    QCOMPARE(value, present ? text : QString());
}

void TestSettingsStore::nothingCached()
{
    QVERIFY(WriteSetting(QStringLiteral("uno"), "LastName"));
    QString value;
    QVERIFY(ReadSetting(value, "LastName"));
    QCOMPARE(value, QStringLiteral("uno"));

    // Rewritten behind the store's back; the next read sees the new text, so reads keep no cached
    // copy.
    writeSettingsFile("[General]\nLastName=cambiato fuori\n");
    QVERIFY(ReadSetting(value, "LastName"));
    QCOMPARE(value, QStringLiteral("cambiato fuori"));
}

void TestSettingsStore::handEditedListValue()
{
    // Unquoted, QSettings parses a comma as a list separator; ReadSetting must still return the
    // whole text.
    writeSettingsFile("[General]\nFile=/home/op/a,b.csv\n");
    QString value;
    QVERIFY(ReadSetting(value, "File"));
    QCOMPARE(value, QStringLiteral("/home/op/a,b.csv"));
}

void TestSettingsStore::failedWrite()
{
    // The settings folder cannot be made: a file stands in its place.
    QFile blocker(m_config->filePath(QStringLiteral("Brenvol Applications")));
    // The file takes the organization folder's name, so the settings file can never be created.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QVERIFY(!WriteSetting(QStringLiteral("/tmp/Agenda.csv"), "File"));
    QString value;
    // Nothing was stored, so the read finds no value.
    QVERIFY(!ReadSetting(value, "File"));
}

void TestSettingsStore::defaultBookPath()
{
    const QString path = DefaultBookPath();
    // The book file is Agenda.csv directly inside the application data location.
    QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Agenda.csv");
    QVERIFY(path.endsWith(QStringLiteral("/Brenvol Applications/OrmaConnection/Agenda.csv")));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
