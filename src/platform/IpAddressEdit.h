#pragma once
// An IPv4 address field: four 0-255 fields that may be blank. The value is a
// 32-bit number whose most significant byte is the first field.

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

class IpAddressEdit final : public QWidget
{
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget *parent = nullptr);

    bool isBlank() const;                 // all four fields empty
    void clear();                         // back to blank
    void setAddress(std::uint32_t address);
    std::uint32_t address() const;        // empty fields read as 0
    QLineEdit *field(int index) const;    // 0..3, for typing into

    void setReadOnly(bool readOnly);

private:
    std::array<QLineEdit *, 4> m_fields{};
};
