#pragma once
// One unit of the address book. Text fields are null (QString()) when not set.

#include "ConnMode.h"

#include <QString>
#include <QStringList>

#include <cstdint>

constexpr std::uint32_t ADDRESS_NOT_SET = 0xFFFFFFFF;
constexpr std::uint16_t PORT_NOT_SET = 0xFFFF;

// The character set a line of the book file was read in, so that it is
// written back the same way.
enum class BookCharset : std::uint8_t { Windows1252, Utf8 };

class CConnectionEntry final
{
public:
    CConnectionEntry() = default;

    bool m_bSelected = false;
    QString m_pszName;
    std::uint32_t m_dwLanAddress = ADDRESS_NOT_SET;
    std::uint16_t m_wLanBasePort = PORT_NOT_SET;
    std::uint32_t m_dwWanAddress = ADDRESS_NOT_SET;
    std::uint16_t m_wWanBasePort = PORT_NOT_SET;
    QString m_pszIsdnNumber;     // null = not set
    QString m_pszAnalogNumber;   // null = not set
    ConnMode m_nPreferredMode = CONN_NONE;

    // Carried columns 9 to 16: read, held and written back unchanged.
    QString m_pszExtraText1;     // column 11
    QString m_pszExtraText2;     // column 13
    bool m_bExtraFlag = true;    // column 9
    QStringList m_lstExtraItems; // column 10
    bool m_bExtraFlags1Bit0 = false;
    bool m_bExtraFlags1Bit1 = false;
    bool m_bExtraFlags2Bit0 = false;
    bool m_bExtraFlags2Bit1 = false;
    std::int32_t m_nExtraValue = 0;   // column 16
    std::uint8_t m_nExtraByte = 0;    // column 15

    BookCharset m_charset = BookCharset::Windows1252;
};
