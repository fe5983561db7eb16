// The configuration dialog TFConfig: the settings of the modules selected
// in the main list, loaded from the first of them into a working copy, in
// groups that the user ticks and edits; Save&Restart checks the ticked
// groups and writes them to every selected module. Created once and reused;
// UI thread only.
#pragma once

#include "device_entry.h"
#include "pause.h"

#include <QDialog>

#include <cstdint>
#include <span>
#include <vector>

class DeviceSdk;
class Prompts;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
struct DeviceTable;

class TFConfig final : public QDialog
{
    Q_OBJECT
public:
    // Every module call goes through `sdk`, every message through
    // `prompts`, the pause between modules through `pause`; `table` is the
    // main window's device table. All of them outlive the dialog.
    // `firstArgument` is the tool's first command-line argument: "-XQRTZ"
    // lets the private key take 16 characters instead of 15.
    TFConfig(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, DeviceTable &table,
             const QString &firstArgument, QWidget *parent = nullptr);
    ~TFConfig() override;

    // Fills the dialog for `selected` (device-table rows in list order; the
    // first is the shown module) and rebuilds the working copy.
    void LoadDeviceSettings(std::span<const int32_t> selected);

    // Copies the address boxes and the IP configuration into the first
    // pending address of the table entry at `row`.
    void StoreAddressSettings(int32_t row);

    // What the dialog holds between loading and closing.
    const std::vector<DeviceEntry> &workingCopy() const { return copy; }
    int32_t shownRow() const { return selection.empty() ? -1 : selection.front(); }
    int32_t lastSelectedRow() const { return lastRow; }
    int selectedCount() const { return static_cast<int>(selection.size()); }
    int portRow() const { return portRowIndex; }
    bool closeAllowed() const { return mayClose; }

    // Whether the last modal run ended with the write loop (then the main
    // window searches again).
    bool wroteModules() const { return writeDone; }

public slots:
    void done(int result) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Form (config_form.cpp).
    void buildServerPage(QWidget *page);
    void buildSerialPage(QWidget *page);
    void buildAdvancedPage(QWidget *page);
    void connectHandlers();

    // Loading and the module group (config_load.cpp).
    void loadAddresses(const DeviceEntry &record);
    void OnServerChk();
    void BitBtn2Click();
    void clearSecrets();

    // Serial page (config_serial.cpp).
    void loadSerialPage(const DeviceEntry &record);
    void SerialChkBoxClick();
    void CfgListViewClick();
    void ShowPortSettings(int port);
    void rebuildFlowItems(int port);
    void serialComboPicked(int column);
    DeviceEntry *shownRecord();
    int portCountShown() const;
    std::vector<int> selectedPorts() const;

    // Advanced groups, key filters and page checks (config_groups.cpp).
    enum class CheckOccasion { PageLeave, SubPageLeave, SaveAndRestart };
    void PasswordCheckBoxClick();
    void PrivateCheckBoxClick();
    void ReportCheckBoxClick();
    void EtherCheckBoxClick();
    void IPconfigComboBoxChange();
    void numberEditChange(QLineEdit *edit, const char *message);
    // True when the ticked groups pass; otherwise shows the first failure,
    // switches to its page as the occasion says and returns false.
    bool checkGroups(CheckOccasion occasion);
    // At Save&Restart: true unless the Ethernet group would give a static
    // address to several modules at once, or one that another listed
    // module has; then says why and returns false.
    bool checkAddressConflicts();
    void ConfigPageChanged(int index);
    void AdvPageControlChanged(int index);
    void showPage(int page, int subPage = -1);
    void showError(const QString &text);

    // Save&Restart (config_writer.cpp).
    void BitBtn1Click();
    void writeModules();
    void WriteDeviceSettings(uint32_t handle, int32_t row);
    void writeSerial(uint32_t handle, DeviceEntry &entry);
    void report(const DeviceEntry &entry, const char *step, int32_t status);

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;
    DeviceTable &table;

    std::vector<DeviceEntry> copy;  // the working copy
    std::vector<int32_t> selection; // rows in list order at the last loading
    int32_t lastRow = -1;
    int portRowIndex = 0;
    int interfaceIndex = 0, speedIndex = 0, parityIndex = 0, dataBitsIndex = 0, stopBitsIndex = 0,
        flowIndex = 0, fifoIndex = 0;
    bool written = false;
    bool mayClose = true;
    bool writing = false;
    bool writeDone = false;
    bool loading = false;
    bool programSwitch = false; // a page change made by the dialog itself
    bool serialSkipTold = false;
    int currentPage = 0;
    int currentSubPage = 0;

    QTabWidget *ConfigPage;
    QWidget *TabServer;
    QWidget *TabSerial;
    QWidget *TabAdv;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

    QCheckBox *ServerChkBox;
    QLabel *Mode_static_text;
    QComboBox *ModeSelectBox;
    QLabel *ServerStatic;
    QLineEdit *Servername;
    QCheckBox *PasswordCheckBox;
    QLabel *PasswordStaticText;
    QLineEdit *PasswordEdit;
    QLabel *ConfirmStaticText;
    QLineEdit *ConfirmEdit;
    QCheckBox *EtherCheckBox;
    QLabel *IPStaticText;
    QLineEdit *IPEditItem;
    QLabel *NetmaskStaticText;
    QLineEdit *NetmaskEditItem;
    QLabel *GatewayStaticText;
    QLineEdit *GatewayEditItem;
    QLabel *IPconfigStaticText;
    QComboBox *IPconfigComboBox;

    QCheckBox *SerialChkBox;
    QGroupBox *SettingsBox;
    QLabel *TypeStatic, *SpeedStatic, *FlowStatic, *FifoStatic, *DataStatic, *ParityStatic,
        *StopStatic;
    QComboBox *PortType, *Speed, *Flowctrl, *Fifo, *Databit, *Parity, *Stopbit;
    QTreeWidget *CfgListView;

    QTabWidget *AdvPageControl;
    QWidget *PrivateTabSheet;
    QWidget *ReportTabSheet;
    QCheckBox *PrivateCheckBox;
    QLabel *PrivateStaticText;
    QLineEdit *PrivateEdit;
    QLabel *ConfirmPrvStaticText;
    QLineEdit *ConfirmPrvEdit;
    QCheckBox *ReportCheckBox;
    QLabel *HostipStaticText;
    QLineEdit *HostipEdit;
    QLabel *UdpportStaticText;
    QLineEdit *UdpportEdit;
    QLabel *RepTimeStaticText;
    QLineEdit *RepTimeEdit;
};
