#include "BookFile.h"

#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringConverter>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int FIELD_COUNT = 16;
constexpr int MIN_FIELD_COUNT = 8;
constexpr qint64 READ_CHUNK = 64 * 1024;
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

constexpr QStringConverter::Flags UTF8_FLAGS =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

bool IsAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Valid UTF-8 that is not plain ASCII. Decoding must give back the very bytes,
// so a line read as UTF-8 is always written back unchanged.
bool IsUtf8Text(const QByteArray &bytes)
{
    if (IsAscii(bytes))
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, UTF8_FLAGS);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    QStringEncoder encoder(QStringConverter::Utf8, UTF8_FLAGS);
    const QByteArray back = encoder.encode(text);
    return back == bytes;
}

// An empty column gives an empty text, never a null one.
QString DecodeText(const QByteArray &bytes, BookCharset charset)
{
    QString text;
    if (charset == BookCharset::Utf8) {
        QStringDecoder decoder(QStringConverter::Utf8, UTF8_FLAGS);
        text = decoder.decode(bytes);
    } else {
        text = DecodeWindows1252(bytes);
    }
    return text.isNull() ? QStringLiteral("") : text;
}

// The leading decimal number as the C library reads it: optional white space
// and sign, then digits; no digits read 0, and numbers past 64 bits stop at
// the limit. Each column keeps the low bits it needs, so a value written as
// the unsigned form of a negative number reads back as that number.
std::int64_t LeadingNumber(const QByteArray &field)
{
    const char *p = field.constData();
    const char *end = p + field.size();
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    constexpr std::uint64_t LIMIT = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude > LIMIT / 10 ? LIMIT
                                           : std::min(magnitude * 10 + std::uint64_t(*p - '0'), LIMIT);
    }
    if (negative)
        return magnitude == LIMIT ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    return magnitude == LIMIT ? std::numeric_limits<std::int64_t>::max()
                              : static_cast<std::int64_t>(magnitude);
}

std::uint32_t LowBits32(const QByteArray &field)
{
    return static_cast<std::uint32_t>(LeadingNumber(field));
}

// The forms inet_addr takes: dotted quad, fewer parts or a single number, each
// part decimal, octal with a leading 0 or hexadecimal with 0x.
std::uint32_t ReadAddress(const QByteArray &field)
{
    in_addr address {};
    if (inet_aton(field.constData(), &address) == 0)
        return ADDRESS_NOT_SET;
    const std::uint32_t host = ntohl(address.s_addr);
    return host == 0 ? ADDRESS_NOT_SET : host;
}

std::uint16_t ReadPort(const QByteArray &field)
{
    const auto port = static_cast<std::uint16_t>(LowBits32(field));
    return port == 0 ? PORT_NOT_SET : port;
}

QString ReadPhoneNumber(const QByteArray &field, BookCharset charset)
{
    return NormalizePhoneNumber(DecodeText(field, charset));
}

// Splits at semicolons; the 16th field keeps the rest of the line.
QList<QByteArray> SplitFields(const QByteArray &line)
{
    QList<QByteArray> fields;
    qsizetype start = 0;
    while (fields.size() < FIELD_COUNT - 1) {
        const qsizetype separator = line.indexOf(';', start);
        if (separator < 0)
            break;
        fields.append(line.mid(start, separator - start));
        start = separator + 1;
    }
    fields.append(line.mid(start));
    return fields;
}

QString BookLineText(const CConnectionEntry &entry)
{
    return QStringList {
        entry.m_pszName,
        QString::number(entry.m_dwLanAddress),
        QString::number(entry.m_wLanBasePort),
        QString::number(entry.m_dwWanAddress),
        QString::number(entry.m_wWanBasePort),
        entry.m_pszIsdnNumber,
        entry.m_pszAnalogNumber,
        QString::number(entry.m_nPreferredMode),
        QString::number(entry.m_bExtraFlag ? 1 : 0),
        JoinExtraItems(entry.m_lstExtraItems),
        entry.m_pszExtraText1,
        QString::number((entry.m_bExtraFlags1Bit0 ? 1 : 0) + (entry.m_bExtraFlags1Bit1 ? 2 : 0)),
        entry.m_pszExtraText2,
        QString::number((entry.m_bExtraFlags2Bit0 ? 1 : 0) + (entry.m_bExtraFlags2Bit1 ? 2 : 0)),
        QString::number(entry.m_nExtraByte),
        QString::number(static_cast<std::uint32_t>(entry.m_nExtraValue)),
    }.join(u';');
}

QByteArray EncodeUtf8(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf8, UTF8_FLAGS);
    return encoder.encode(text);
}

// The bytes of the entry's line, and the character set they are in.
// Windows-1252 keeps the files written on Windows as they were; bytes that
// would load as UTF-8 go as UTF-8 so that the text comes back unchanged.
QByteArray EncodeBookLine(const CConnectionEntry &entry, BookCharset *written = nullptr)
{
    const QString text = BookLineText(entry);
    QByteArray line;
    BookCharset charset = BookCharset::Windows1252;
    if (entry.m_charset != BookCharset::Windows1252 || !EncodeWindows1252(text, line) || IsUtf8Text(line)) {
        line = EncodeUtf8(text);
        charset = BookCharset::Utf8;
    }
    if (written)
        *written = charset;
    return line;
}

QByteArray FormatBookLine(const CConnectionEntry &entry)
{
    return EncodeBookLine(entry) + "\r\n";
}

// The name's bytes as the next save writes them, A to Z lowered.
QByteArray NameSortKey(const CConnectionEntry &entry)
{
    BookCharset charset = BookCharset::Windows1252;
    EncodeBookLine(entry, &charset);
    QByteArray key;
    if (charset == BookCharset::Utf8 || !EncodeWindows1252(entry.m_pszName, key))
        key = EncodeUtf8(entry.m_pszName);
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Unsigned bytes, a shorter name before the longer one it begins.
bool KeyLess(const QByteArray &left, const QByteArray &right)
{
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char l, char r) { return static_cast<unsigned char>(l) < static_cast<unsigned char>(r); });
}

} // namespace

int LoadConnectionBook(CConnectionBook &book, const QString &path, const QString *selectName)
{
    // A copy, since the name may belong to an entry about to be destroyed.
    const QString wanted = selectName ? *selectName : QString();
    book.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return LoadConnectionBook(book, file, selectName ? &wanted : nullptr);
}

int LoadConnectionBook(CConnectionBook &book, QIODevice &device, const QString *selectName)
{
    const QString wanted = selectName ? *selectName : QString();
    const QString *select = selectName ? &wanted : nullptr;
    book.clear();

    int lineNumber = 1;
    const auto parse = [&](QByteArray line) {
        if (lineNumber == 1 && line.startsWith(UTF8_BOM))
            line.remove(0, qsizetype(sizeof UTF8_BOM - 1));
        ParseBookLine(line, book, select);
    };

    QByteArray pending;
    QByteArray chunk(READ_CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 count = device.read(chunk.data(), READ_CHUNK);
        if (count < 0)
            return lineNumber;
        if (count == 0)
            break;
        pending.append(chunk.constData(), count);
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            qsizetype length = end - start;
            if (length > 0 && pending.at(end - 1) == '\r')
                --length;
            parse(pending.mid(start, length));
            ++lineNumber;
        }
        pending.remove(0, start);
    }
    if (!pending.isEmpty())
        parse(pending);
    return 0;
}

bool SaveConnectionBook(const CConnectionBook &book, const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Unless committed, the new file is thrown away and the old one stays.
    // In a folder the operator cannot write to, the file itself is rewritten:
    // a failure then leaves it cut short, as a plain write would.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < book.count(); ++i) {
        QByteArray line = FormatBookLine(*book.at(i));
        // The loader skips a byte order mark at the start of the file: a first
        // entry whose line begins with those very bytes keeps them behind one
        // of its own.
        if (i == 0 && line.startsWith(UTF8_BOM))
            line.prepend(UTF8_BOM);
        if (file.write(line) != line.size())
            return false;
    }
    return file.commit();
}

bool ParseBookLine(const QByteArray &line, CConnectionBook &book, const QString *selectName)
{
    const QList<QByteArray> fields = SplitFields(line);
    if (fields.size() < MIN_FIELD_COUNT)
        return false;

    const BookCharset charset = IsUtf8Text(line) ? BookCharset::Utf8 : BookCharset::Windows1252;
    const QString name = BookNameAsLoaded(DecodeText(fields[0], charset));
    if (name.isEmpty() || book.findByName(name))
        return false;

    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_charset = charset;
    entry->m_pszName = name;
    entry->m_dwLanAddress = ReadAddress(fields[1]);
    entry->m_wLanBasePort = ReadPort(fields[2]);
    entry->m_dwWanAddress = ReadAddress(fields[3]);
    entry->m_wWanBasePort = ReadPort(fields[4]);
    entry->m_pszIsdnNumber = ReadPhoneNumber(fields[5], charset);
    entry->m_pszAnalogNumber = ReadPhoneNumber(fields[6], charset);
    entry->m_nPreferredMode = static_cast<ConnMode>(LowBits32(fields[7]));

    if (fields.size() == FIELD_COUNT) {
        entry->m_bExtraFlag = static_cast<std::int32_t>(LowBits32(fields[8])) > 0;
        entry->m_lstExtraItems = DecodeText(fields[9], charset).split(u',', Qt::SkipEmptyParts);
        entry->m_pszExtraText1 = DecodeText(fields[10], charset);
        const std::uint32_t flags1 = LowBits32(fields[11]);
        entry->m_bExtraFlags1Bit0 = (flags1 & 1u) != 0;
        entry->m_bExtraFlags1Bit1 = (flags1 & 2u) != 0;
        entry->m_pszExtraText2 = DecodeText(fields[12], charset);
        const std::uint32_t flags2 = LowBits32(fields[13]);
        entry->m_bExtraFlags2Bit0 = (flags2 & 1u) != 0;
        entry->m_bExtraFlags2Bit1 = (flags2 & 2u) != 0;
        entry->m_nExtraByte = static_cast<std::uint8_t>(LowBits32(fields[14]));
        entry->m_nExtraValue = static_cast<std::int32_t>(LowBits32(fields[15]));
    }

    entry->m_bSelected = selectName && *selectName == entry->m_pszName;
    book.append(std::move(entry));
    return true;
}

QString BookNameAsLoaded(const QString &name)
{
    QString loaded = name;
    loaded.remove(u'\'');
    loaded.remove(u'"');
    return loaded;
}

void SortBookByName(CConnectionBook &book)
{
    const int count = book.count();
    std::vector<QByteArray> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        keys.push_back(NameSortKey(*book.at(i)));
    // Bubble sort: equal names never change places.
    for (int i = 0; i < count; ++i) {
        for (int j = 1; j < count - i; ++j) {
            const auto previous = static_cast<std::size_t>(j - 1);
            const auto current = static_cast<std::size_t>(j);
            if (KeyLess(keys[current], keys[previous])) {
                book.swap(j - 1, j);
                std::swap(keys[previous], keys[current]);
            }
        }
    }
}

QString NormalizePhoneNumber(const QString &text)
{
    QString number;
    for (const QChar ch : text) {
        if (ch == u' ' || ch == u'"' || ch == u'\'')
            continue;
        if (ch == u'+')
            number += QLatin1String("00");
        else
            number += ch;
    }
    return number.isEmpty() ? QString() : number;
}

QString JoinExtraItems(const QStringList &items)
{
    return items.join(u',');
}
