#pragma once
// The connection editor: creates entries (staying open after each) or
// modifies the shown one; every accepted change is saved and reloaded through
// the connect dialog.

#include <QDialog>

#include <functional>

class CConnectionBook;
class CConnectionEntry;
class IpAddressEdit;
class QComboBox;
class QLineEdit;
class QPushButton;

class CConnEdit final : public QDialog
{
    Q_OBJECT
public:
    // Saves the book and reloads it selecting the name; true when saved.
    using SaveAndReload = std::function<bool(const QString &name)>;

    CConnEdit(bool createMode, CConnectionBook *book, CConnectionEntry *entry,
              SaveAndReload saveAndReload, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CConnEdit)

    // Control ids of the template.
    static constexpr int IDC_NAME = 20300;
    static constexpr int IDC_MODE = 20301;
    static constexpr int IDC_LAN_ADDRESS = 20302;
    static constexpr int IDC_LAN_PORT = 20303;
    static constexpr int IDC_WAN_ADDRESS = 20017;
    static constexpr int IDC_WAN_PORT = 20018;
    static constexpr int IDC_ISDN_NUMBER = 20304;
    static constexpr int IDC_ANALOG_NUMBER = 20305;

private:
    void CreateControls();
    void OnInitDialog();
    void OnOkClicked();
    bool Validate();
    void StoreInto(CConnectionEntry &entry) const;
    void ClearForm();

    bool m_bCreateMode;
    CConnectionBook *m_pBook;      // the connect dialog's, not owned
    CConnectionEntry *m_pEntry;    // not owned; destroyed by every reload
    SaveAndReload m_saveAndReload;

    IpAddressEdit *m_ipLanAddress = nullptr;
    IpAddressEdit *m_ipWanAddress = nullptr;
    QComboBox *m_cbPreferredMode = nullptr;
    QLineEdit *m_editName = nullptr;
    QLineEdit *m_editLanBasePort = nullptr;   // its text is the LAN base port
    QLineEdit *m_editWanBasePort = nullptr;   // its text is the WAN base port
    QLineEdit *m_editIsdnNumber = nullptr;
    QLineEdit *m_editAnalogNumber = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
