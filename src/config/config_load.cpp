// Loading the dialog from the device table, the address step, the module
// group, and the close rule.
#include "config_dialog.h"

#include "address_checks.h"
#include "device_table.h"
#include "field_colours.h"
#include "fixed_text.h"
#include "ipv4_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>

namespace {

// Stored when a box's text does not read as an address.
constexpr uint32_t kNotAnAddress = 0xFFFFFFFFu;

DeviceEntry *entryAt(DeviceTable &table, int32_t row)
{
    // Returns null for a negative row, a row at or past deviceCount, and a row at or past the
    // table's capacity.
    if (row < 0 || row >= table.deviceCount || row >= DeviceTable::kCapacity)
        return nullptr;
    return &table.devices[static_cast<size_t>(row)];
}

// Interfaces whose records are all there.
size_t interfacesOf(const DeviceEntry &entry)
{
    // A negative count means none. For example, an ifCount of 3 with only two records in one of
    // the lists gives 2.
    const size_t declared = static_cast<size_t>(std::max(entry.ifCount, 0));
    return std::min(
        {declared, entry.ifConfigs.size(), entry.addresses.size(), entry.ipLocations.size()});
}

QString decimalOrEmpty(uint16_t value)
{
    // A 0 leaves the box empty instead of showing 0.
    return value == 0 ? QString() : QString::number(value);
}

} // namespace

void TFConfig::LoadDeviceSettings(std::span<const int32_t> selected)
{
    loading = true;
    selection.clear();
    // Rows that entryAt rejects are dropped, so the selection may end up shorter than what was
    // passed in.
    for (const int32_t row : selected)
        if (entryAt(table, row) != nullptr)
            selection.push_back(row);
    writeDone = false;
    mayClose = true;

    bool programmable = false;
    for (const int32_t row : selection) {
        DeviceEntry &entry = *entryAt(table, row);
        lastRow = row;
        // One pending record per interface, starting from what the module
        // has, so an interface the dialog does not show is never sent zeros.
        entry.pendingAddresses.assign(static_cast<size_t>(std::max(entry.ifCount, 0)), {});
        for (size_t i = 0; i < entry.pendingAddresses.size() && i < entry.addresses.size(); ++i) {
            const InterfaceAddress &a = entry.addresses[i];
            entry.pendingAddresses[i] = {a.ip, a.netmask, a.gateway, a.ipConfig};
        }
        // The last selected row decides whether the serial and advanced pages are shown.
        programmable = entry.programmable;
    }
    ConfigPage->setTabVisible(ConfigPage->indexOf(TabSerial), programmable);
    ConfigPage->setTabVisible(ConfigPage->indexOf(TabAdv), programmable);
    AdvPageControl->setVisible(programmable);
    ModeSelectBox->setVisible(programmable);
    Mode_static_text->setVisible(programmable);

    // Snapshot of the valid part of the table. clearSecrets later zeroes its password copies.
    copy.assign(table.devices.begin(),
                table.devices.begin() + std::clamp(table.deviceCount, 0, DeviceTable::kCapacity));

    programSwitch = true;
    AdvPageControl->setCurrentIndex(0);
    ConfigPage->setCurrentIndex(0);
    programSwitch = false;
    currentPage = 0;
    currentSubPage = 0;

    // Unticking a ticked box runs its toggled handler, which switches that group off again.
    for (QCheckBox *box : {ServerChkBox, PasswordCheckBox, EtherCheckBox, SerialChkBox,
                           PrivateCheckBox, ReportCheckBox})
        box->setChecked(false);
    for (QLineEdit *secret : {PasswordEdit, ConfirmEdit, PrivateEdit, ConfirmPrvEdit})
        secret->clear();

    if (DeviceEntry *record = shownRecord()) {
        Servername->setText(fixedText(record->moduleName));
        // Out-of-range modes are clamped: for example 5 becomes 1 and -1 becomes 0.
        ModeSelectBox->setCurrentIndex(std::clamp(record->envMode, 0, 1));
        loadAddresses(*record);
        loadSerialPage(*record);
        // Seeds the first pending record from the boxes that were just filled.
        StoreAddressSettings(shownRow());
    }
    loading = false;
}

void TFConfig::loadAddresses(const DeviceEntry &record)
{
    const SearchReply &reply = record.reply;
    if (reply.ifAddress == reply.ip) {
        IPEditItem->setText(ipToText(reply.ip));
    } else {
        // Reached under another address than the one it is configured with.
        IPEditItem->setText(
            QStringLiteral("%1(%2)").arg(ipToText(reply.ip), ipToText(reply.ifAddress)));
        IPEditItem->setEnabled(false);
        IPStaticText->setEnabled(false);
    }

    const size_t count = interfacesOf(record);
    for (size_t i = 0; i < count; ++i) {
        // The first interface with a nonzero flag supplies the netmask, gateway, IP config and
        // report settings. Later interfaces are not shown.
        if (record.ifConfigs[i].flag == 0)
            continue;
        const InterfaceAddress &a = record.addresses[i];
        NetmaskEditItem->setText(fixedText(a.netmaskText));
        GatewayEditItem->setText(fixedText(a.gatewayText));
        // A value above 3 is outside the four choices and leaves the selector unchanged.
        if (a.ipConfig <= 3)
            IPconfigComboBox->setCurrentIndex(static_cast<int>(a.ipConfig));
        const IpLocation &location = record.ipLocations[i];
        HostipEdit->setText(fixedText(location.host));
        UdpportEdit->setText(decimalOrEmpty(location.port));
        RepTimeEdit->setText(decimalOrEmpty(location.period));
        break;
    }
}

void TFConfig::StoreAddressSettings(int32_t row)
{
    DeviceEntry *entry = entryAt(table, row);
    if (entry == nullptr || entry->pendingAddresses.empty())
        return;
    // Only the first interface takes the box values. Any other interface keeps what
    // LoadDeviceSettings copied from the module.
    PendingAddress &p = entry->pendingAddresses.front();
    p.ip = addressValue(IPEditItem->text()).value_or(kNotAnAddress);
    p.netmask = addressValue(NetmaskEditItem->text()).value_or(kNotAnAddress);
    p.gateway = addressValue(GatewayEditItem->text()).value_or(kNotAnAddress);
    // currentIndex is -1 when nothing is chosen, and that case is stored as 0.
    p.ipConfig = static_cast<uint32_t>(std::max(IPconfigComboBox->currentIndex(), 0));
}

void TFConfig::OnServerChk()
{
    const bool on = ServerChkBox->isChecked();
    for (QWidget *field :
         {static_cast<QWidget *>(Servername), static_cast<QWidget *>(ModeSelectBox)}) {
        setFieldColour(*field, on);
        field->setEnabled(on);
    }
    ServerStatic->setEnabled(on);
}

void TFConfig::BitBtn2Click()
{
    mayClose = true;
    // Calls the base reject directly, because this class overrides reject to come back here.
    QDialog::reject();
}

// Esc is the Cancel button; nothing ends the dialog while it writes.
void TFConfig::reject()
{
    if (writing)
        return;
    BitBtn2Click();
}

void TFConfig::closeEvent(QCloseEvent *event)
{
    // A close request is ignored while mayClose is false, and also at any time during a write.
    if (!mayClose || writing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFConfig::done(int result)
{
    // The base done runs first and ends the dialog, then the secrets are wiped.
    QDialog::done(result);
    clearSecrets();
}

void TFConfig::clearSecrets()
{
    for (QLineEdit *secret : {PasswordEdit, ConfirmEdit, PrivateEdit, ConfirmPrvEdit})
        secret->clear();
    for (DeviceEntry &entry : copy)
        entry.password.fill('\0');
    copy.clear();
    copy.shrink_to_fit();
}
