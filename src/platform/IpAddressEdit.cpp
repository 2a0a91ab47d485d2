/*
 * Builds the address edit from four frameless line edits with dot labels between them in a tight
 * row; one shared validator limits each field's input, and the value is packed and unpacked one
 * byte per field, first field highest.
 */
#include "IpAddressEdit.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

IpAddressEdit::IpAddressEdit(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Shared by all four fields and parented to the widget, so it lives as long as they do.
    auto *validator = new QIntValidator(0, 255, this);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto *edit = new QLineEdit(this);
        edit->setMaxLength(3);
        edit->setValidator(validator);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFrame(false);
        layout->addWidget(edit, 1);
        m_fields[i] = edit;
    }
    setFocusProxy(m_fields[0]);
    // The base-color background makes the frameless fields and dots read as a single edit box.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

bool IpAddressEdit::isBlank() const
{
    for (const QLineEdit *edit : m_fields) {
        if (!edit->text().isEmpty())
            return false;
    }
    return true;
}

void IpAddressEdit::clear()
{
    for (QLineEdit *edit : m_fields)
        edit->clear();
}

void IpAddressEdit::setAddress(std::uint32_t address)
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

std::uint32_t IpAddressEdit::address() const
{
    std::uint32_t value = 0;
    for (const QLineEdit *edit : m_fields) {
        // Empty text gives 0 from toUInt; any larger number is held to 255 so it cannot spill into
        // the next byte.
        const unsigned field = qMin(edit->text().toUInt(), 255u);
        value = (value << 8) | field;
    }
    return value;
}

QLineEdit *IpAddressEdit::field(int index) const
{
    // at() throws on an index outside 0..3.
    return m_fields.at(static_cast<std::size_t>(index));
}

void IpAddressEdit::setReadOnly(bool readOnly)
{
    for (QLineEdit *edit : m_fields)
        edit->setReadOnly(readOnly);
}
