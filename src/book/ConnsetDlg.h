#pragma once
// General connection settings: the address book file, the phonebook entries
// for PPPoE, ISDN and analog connections, the PPPoE gateway address and port.

#include <QDialog>

class IpAddressEdit;
class QComboBox;
class QLineEdit;
class QPushButton;

class CConnsetDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CConnsetDlg(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CConnsetDlg)

    bool m_bBookCreated = false;   // "Crea nuova" was confirmed

    static constexpr int IDC_BOOK_PATH = 20003;
    static constexpr int IDC_BROWSE = 20004;
    static constexpr int IDC_CREATE_BOOK = 20012;
    static constexpr int IDC_PPPOE_LIST = 20005;
    static constexpr int IDC_PPPOE_PROPERTIES = 20006;
    static constexpr int IDC_PPPOE_ADDRESS = 20007;
    static constexpr int IDC_PPPOE_PORT = 20026;
    static constexpr int IDC_ISDN_LIST = 20008;
    static constexpr int IDC_ISDN_PROPERTIES = 20010;
    static constexpr int IDC_ANALOG_LIST = 20009;
    static constexpr int IDC_ANALOG_PROPERTIES = 20011;

private:
    void CreateControls();
    void OnInitDialog();
    void OnBrowse();
    void OnCreateBook();
    void OnProperties(QComboBox *list);
    void OnOK();

    QLineEdit *m_editBookPath = nullptr;   // its text is the book path
    QComboBox *m_cbPppoe = nullptr;
    QPushButton *m_btnPppoeProperties = nullptr;
    IpAddressEdit *m_ipPppoeAddress = nullptr;
    QLineEdit *m_editPppoePort = nullptr;  // its text is the port, as typed
    QComboBox *m_cbIsdn = nullptr;
    QPushButton *m_btnIsdnProperties = nullptr;
    QComboBox *m_cbAnalog = nullptr;
    QPushButton *m_btnAnalogProperties = nullptr;
};
