// Save&Restart: the checks, then for each selected module the password
// step, login, the ticked groups, the save and restart, logout and a pause;
// the dialog then closes and the main window searches again.
#include "config_dialog.h"

#include "config_step_texts.h"
#include "device_login.h"
#include "device_sdk.h"
#include "device_table.h"
#include "error_report.h"
#include "fixed_text.h"
#include "key_filters.h"
#include "prompts.h"
#include "serial_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace {

// The IPconfigComboBox index that means a static address; only then are IP, netmask and gateway
// sent.
constexpr int kStaticIp = 0;
// Pause in milliseconds after each module's logout, before the next login.
constexpr int kPauseBetweenModulesMs = 1000;

// A negative ifCount counts as 0, and a count above the number of config records is cut to that
// number, so ifConfigs can be indexed below the result.
size_t interfaceCount(const DeviceEntry &entry)
{
    return std::min(static_cast<size_t>(std::max(entry.ifCount, 0)), entry.ifConfigs.size());
}

} // namespace

// The step text, the module's address and the status go into one error report, and the write
// carries on afterwards.
void TFConfig::report(const DeviceEntry &entry, const char *step, int32_t status)
{
    showErrorReport(prompts, this, errorTextWithAddress(entry.reply.ip, step, status));
}

void TFConfig::BitBtn1Click()
{
    // Clicks are ignored while a run is under way.
    if (writing)
        return;
    if (!checkGroups(CheckOccasion::SaveAndRestart) || !checkAddressConflicts()) {
        // Failed checks clear mayClose, so the dialog stays open and nothing is sent.
        mayClose = false;
        return;
    }
    mayClose = true;
    writeModules();
}

void TFConfig::writeModules()
{
    writing = true;
    // The serial skip warning shows at most once per run, across all modules.
    serialSkipTold = false;
    // Set below when any module of the run is told to restart, so that the
    // search that follows waits for all of them.
    table.restartPending = false;
    DeviceLogin login(sdk, prompts, LoginCommand::WriteConfiguration, this);
    // Copies the selection, so the loop walks a fixed list of device-table rows.
    const std::vector<int32_t> rows = selection;
    const int selectedCount = static_cast<int>(rows.size());
    for (const int32_t row : rows) {
        if (row < 0 || row >= table.deviceCount || row >= DeviceTable::kCapacity)
            continue;
        DeviceEntry &entry = table.devices[static_cast<size_t>(row)];
        // login receives the number of selected modules along with the module itself.
        const LoginOutcome outcome = login.login(entry, selectedCount, this);
        if (outcome == LoginOutcome::EndCommand) {
            // The one module's prompt was cancelled: nothing sent, the
            // dialog stays open as it is.
            mayClose = false;
            writing = false;
            return;
        }
        if (outcome == LoginOutcome::SkipModule)
            continue;
        // Runs before WriteDeviceSettings, which sends the Ethernet group from
        // entry.pendingAddresses.
        StoreAddressSettings(row);
        WriteDeviceSettings(entry.handle, row);
        // Each module that logged in is logged out and followed by the pause, whatever its steps
        // reported.
        login.logout(entry, this);
        pause(kPauseBetweenModulesMs);
    }
    writing = false;
    // Reached after every row, skipped ones included; the dialog closes with writeDone set.
    writeDone = true;
    accept();
}

void TFConfig::WriteDeviceSettings(uint32_t handle, int32_t row)
{
    DeviceEntry &entry = table.devices[static_cast<size_t>(row)];
    // written records whether any step was sent and decides whether SaveAndRestart follows.
    written = false;

    if (ServerChkBox->isChecked()) {
        const QByteArray name = Servername->text().toLatin1();
        // The name is sent only when it differs from the module's stored name, both compared as
        // Latin-1 bytes.
        if (name != QByteArray(fixedText(entry.moduleName).toLatin1())) {
            written = true;
            if (const int32_t s = sdk.SetName(handle, name.constData()); s != QXCI_OK)
                report(entry, ConfigStepText::SetName, s);
        }
        const int mode = ModeSelectBox->currentIndex();
        if (mode != entry.envMode) {
            written = true;
            if (const int32_t s = sdk.SetSDKDevFlag(handle, mode); s != QXCI_OK)
                report(entry, ConfigStepText::SetEnvironment, s);
        }
    }

    if (PasswordCheckBox->isChecked()) {
        // A ticked password is always sent, even when it is unchanged.
        written = true;
        const QByteArray password = PasswordEdit->text().toLatin1();
        if (const int32_t s = sdk.SetPassword(handle, password.constData()); s != QXCI_OK)
            report(entry, ConfigStepText::SetPassword, s);
    }

    if (EtherCheckBox->isChecked()) {
        written = true;
        const bool isStatic = IPconfigComboBox->currentIndex() == kStaticIp;
        // Only interfaces that have both a config record and a staged address are written.
        const size_t count = std::min(interfaceCount(entry), entry.pendingAddresses.size());
        for (size_t i = 0; i < count; ++i) {
            const int32_t n = entry.ifConfigs[i].ifNumber;
            const PendingAddress &p = entry.pendingAddresses[i];
            if (isStatic) {
                if (const int32_t s = sdk.SetIP(handle, n, p.ip); s != QXCI_OK)
                    report(entry, ConfigStepText::SetIP, s);
                if (const int32_t s = sdk.SetNetmask(handle, n, p.netmask); s != QXCI_OK)
                    report(entry, ConfigStepText::SetNetmask, s);
                if (const int32_t s = sdk.SetGateway(handle, n, p.gateway); s != QXCI_OK)
                    report(entry, ConfigStepText::SetGateway, s);
            }
            // SetIPConfig goes to every such interface, whether or not the address is static.
            if (const int32_t s = sdk.SetIPConfig(handle, n, p.ipConfig); s != QXCI_OK)
                report(entry, ConfigStepText::SetIPConfig, s);
        }
    }

    if (SerialChkBox->isChecked())
        writeSerial(handle, entry);

    if (PrivateCheckBox->isChecked()) {
        written = true;
        const QByteArray key = PrivateEdit->text().toLatin1();
        if (const int32_t s = sdk.SetPrivateKey(handle, key.constData()); s != QXCI_OK)
            report(entry, ConfigStepText::SetPrivateKey, s);
    }

    if (ReportCheckBox->isChecked()) {
        written = true;
        const QByteArray host = HostipEdit->text().toLatin1();
        // An over-range port is clamped: "70000" reads as 65536 and is cut to 65535; text with no
        // leading digits gives 0.
        const auto port =
            static_cast<uint16_t>(std::min(leadingNumber(UdpportEdit->text()), 65535u));
        const auto period =
            static_cast<uint16_t>(std::min(leadingNumber(RepTimeEdit->text()), 65535u));
        const size_t count = std::min(interfaceCount(entry), entry.ipLocations.size());
        for (size_t i = 0; i < count; ++i) {
            IpLocation &location = entry.ipLocations[i];
            // Host, port and period are written into the entry's stored location before the call,
            // so the table keeps them even when the call fails.
            setFixedText(location.host, host.constData());
            location.port = port;
            location.period = period;
            if (const int32_t s = sdk.SetIPLocation(handle, entry.ifConfigs[i].ifNumber, &location);
                s != QXCI_OK)
                report(entry, ConfigStepText::SetIPLocation, s);
        }
    }

    if (written) {
        if (const int32_t s = sdk.SaveAndRestart(handle); s != QXCI_OK)
            report(entry, ConfigStepText::SaveAndRestart, s);
        // Set even when the save reports a failure, so the search after the run also waits for
        // this module.
        table.restartPending = true;
    }
}

// Each port receives only what differs from the dialog's, and only values
// its tables offer.
void TFConfig::writeSerial(uint32_t handle, DeviceEntry &entry)
{
    // Wanted values come from the dialog's shown record and current ones from this module's table
    // entry, so every selected module is compared against the one shown.
    const DeviceEntry *shown = shownRecord();
    if (shown == nullptr)
        return;
    const int shownPorts = portCountShown();
    const size_t ports = std::min({static_cast<size_t>(std::max(entry.portCount, 0)),
                                   entry.serialIoctls.size(), entry.serialFifos.size(),
                                   entry.serialInterfaces.size(), static_cast<size_t>(shownPorts)});
    for (size_t i = 0; i < ports; ++i) {
        // The device calls number ports from 1.
        const int32_t port = static_cast<int32_t>(i) + 1;
        const SerialIoctl &want = shown->serialIoctls[i];
        const SerialIoctl &have = entry.serialIoctls[i];
        if (want.baud != have.baud || want.lineFormat != have.lineFormat ||
            want.flowControl != have.flowControl) {
            // The speed code is the baud's index in the speed table, e.g. 9600 gives 12; a baud
            // the table lacks, or a flow value this port's table lacks, holds back all three
            // settings.
            const auto code = speedCode(want.baud);
            const bool flowOffered =
                rowOfValue(
                    SerialTables::flowControl(isLastPort(static_cast<int>(i), entry.portCount)),
                    want.flowControl) != nullptr;
            if (code && flowOffered) {
                // written is set only when a call is made, so a held-back port alone does not lead
                // to a save.
                written = true;
                if (const int32_t s =
                        sdk.SetSerialIOCtl(handle, port, *code, want.lineFormat, want.flowControl);
                    s != QXCI_OK)
                    report(entry, ConfigStepText::SetSerialIOCtl, s);
            } else if (!serialSkipTold) {
                serialSkipTold = true;
                prompts.messageBox(
                    this, QStringLiteral("Warning"),
                    QStringLiteral("Port%1: %2 baud or its flow control is not one the port "
                                   "offers, so its speed, line format and flow control are "
                                   "not sent.")
                        .arg(port)
                        .arg(want.baud),
                    PromptIcon::Warning);
            }
        }
        if (shown->serialFifos[i] != entry.serialFifos[i]) {
            written = true;
            if (const int32_t s = sdk.SetSerialFIFO(handle, port, shown->serialFifos[i]);
                s != QXCI_OK)
                report(entry, ConfigStepText::SetSerialFIFO, s);
        }
        if (shown->serialInterfaces[i] != entry.serialInterfaces[i]) {
            written = true;
            if (const int32_t s = sdk.SetSerialInterface(handle, port, shown->serialInterfaces[i]);
                s != QXCI_OK)
                report(entry, ConfigStepText::SetSerialInterface, s);
        }
    }
}
