/*
 * Turns staged search replies into full device entries. detailPass finds each staged entry's
 * model, and readModule attaches and reads AP info, interface configs, kernel info, the name, the
 * interface addresses and the serial ports through the SDK. Each failing call goes to the report
 * callback together with its step text. A single-interface model reads the main interface directly
 * and stops at the first failure, while other models take their addresses from the IfConfig
 * records and go on past a failing interface. An entry that reads cleanly and fits is appended to
 * the table; in any other case an attached handle is detached.
 */
#include "detail_pass.h"

#include "device_sdk.h"
#include "device_table.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "staging_table.h"
#include "step_texts.h"

#include <algorithm>
#include <cstring>

namespace {

void setAddressText(char (&field)[16], uint32_t address)
{
    setFixedText(field, ipToText(address).toLatin1().constData());
}

// Texts from a module end inside their field, whatever the module sent.
template <size_t N>
void terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

// Reads the main interface's settings (index 255). False after the first
// failing call.
bool readSingleInterface(DeviceSdk &sdk, DeviceEntry &entry, const StepReport &report)
{
    const int32_t main = QXCI_MAIN_INTERFACE;
    InterfaceAddress &address = entry.addresses[0];
    // Unlike readModule's helper, this one leaves setting entry.failed to the caller.
    auto ok = [&](int32_t status, const char *step) {
        if (status == QXCI_OK)
            return true;
        report(entry, step, status);
        return false;
    };
    uint32_t value = 0;
    if (!ok(sdk.GetIP(entry.handle, main, &value), StepText::GetIP))
        return false;
    address.ip = value;
    setAddressText(address.ipText, value);
    if (!ok(sdk.GetNetmask(entry.handle, main, &value), StepText::GetNetmask))
        return false;
    address.netmask = value;
    setAddressText(address.netmaskText, value);
    if (!ok(sdk.GetIPConfig(entry.handle, main, &value), StepText::GetIPConfig))
        return false;
    address.ipConfig = value;
    if (!ok(sdk.GetGateway(entry.handle, main, &value), StepText::GetGateway))
        return false;
    address.gateway = value;
    // A zero gateway leaves the text empty instead of showing 0.0.0.0.
    if (value == 0)
        std::memset(address.gatewayText, 0, sizeof address.gatewayText);
    else
        setAddressText(address.gatewayText, value);
    IpLocation &location = entry.ipLocations[0];
    if (!ok(sdk.GetIPLocation(entry.handle, main, &location), StepText::GetIPLocation))
        return false;
    terminate(location.host);
    return true;
}

// Every interface from its IfConfig record; a failing interface is reported,
// marks the entry failed, and the next one is read.
void readInterfaces(DeviceSdk &sdk, DeviceEntry &entry, const StepReport &report)
{
    for (size_t i = 0; i < entry.addresses.size(); ++i) {
        // readModule sizes ifConfigs, addresses and ipLocations to the same interface count, so i
        // is a valid index into all three.
        const IfConfigRecord &record = entry.ifConfigs[i];
        InterfaceAddress &address = entry.addresses[i];
        address.ip = record.ip;
        address.netmask = record.netmask;
        address.gateway = record.gateway;
        setAddressText(address.ipText, record.ip);
        setAddressText(address.netmaskText, record.netmask);
        setAddressText(address.gatewayText, record.gateway);
        uint32_t ipConfig = 0;
        int32_t status = sdk.GetIPConfig(entry.handle, record.ifNumber, &ipConfig);
        if (status != QXCI_OK) {
            report(entry, StepText::GetIPConfig, status);
            entry.failed = true;
            // The addresses copied from the record stay in place even when this interface's
            // IPConfig or IPLocation call fails.
            continue;
        }
        address.ipConfig = ipConfig;
        IpLocation &location = entry.ipLocations[i];
        status = sdk.GetIPLocation(entry.handle, record.ifNumber, &location);
        if (status != QXCI_OK) {
            report(entry, StepText::GetIPLocation, status);
            entry.failed = true;
            continue;
        }
        terminate(location.host);
    }
}

void readSerialPorts(DeviceSdk &sdk, DeviceEntry &entry, const StepReport &report)
{
    // Ports are numbered from 1 and stored at slot port-1, so a port count of 2 fills slots 0 and
    // 1.
    for (int32_t port = 1; port <= entry.portCount; ++port) {
        const auto slot = static_cast<size_t>(port - 1);
        int32_t status = sdk.GetSerialIOCtl(entry.handle, port, 1, &entry.serialIoctls[slot]);
        // step names the last call made. If the ioctl read fails, the FIFO and interface reads of
        // that port are skipped and the failure is reported as GetSerialIOCtl.
        const char *step = StepText::GetSerialIOCtl;
        if (status == QXCI_OK) {
            status = sdk.GetSerialFIFO(entry.handle, port, 1, &entry.serialFifos[slot]);
            step = StepText::GetSerialFIFO;
        }
        if (status == QXCI_OK) {
            status = sdk.GetSerialInterface(entry.handle, port, 1, &entry.serialInterfaces[slot]);
            step = StepText::GetSerialInterface;
        }
        if (status != QXCI_OK) {
            report(entry, step, status);
            entry.failed = true;
        }
    }
}

} // namespace

bool readModule(DeviceSdk &sdk, DeviceEntry &entry, const ModelInfo &model,
                const StepReport &report)
{
    auto ok = [&](int32_t status, const char *step) {
        if (status == QXCI_OK)
            return true;
        report(entry, step, status);
        entry.failed = true;
        return false;
    };

    // The model name and the interface count come from the model row, not from the module.
    setFixedText(entry.modelName, model.name);
    entry.failed = false;
    entry.ifCount = model.ifCount;
    if (!ok(sdk.Attach(&entry.reply, &entry.handle), StepText::Attach))
        return false;

    // Only programmable modules read AP info and the environment mode; other modules skip both
    // calls.
    if (entry.programmable) {
        entry.apInfo.emplace();
        if (!ok(sdk.GetAPInfo(entry.handle, &*entry.apInfo), StepText::GetAPInfo))
            return false;
        terminate(entry.apInfo->name);
        if (!ok(sdk.GetEnvironmentMode(entry.handle, &entry.envMode), StepText::GetEnvironmentMode))
            return false;
    }

    // A negative interface count from the row sizes the buffers as zero.
    const auto interfaces = static_cast<size_t>(std::max(entry.ifCount, 0));
    entry.ifConfigs.assign(interfaces, IfConfigRecord{});
    int32_t readCount = 0;
    if (!ok(sdk.GetIfConfig(entry.handle, entry.ifCount, &readCount, entry.ifConfigs.data()),
            StepText::GetIfConfig))
        return false;

    entry.kernelInfo.emplace();
    if (!ok(sdk.GetKernelInfo(entry.handle, &*entry.kernelInfo), StepText::GetKernelInfo))
        return false;

    // GetName writes into moduleName; the last byte is then set to NUL whatever the module sent.
    if (!ok(sdk.GetName(entry.handle, entry.moduleName.data()), StepText::GetName))
        return false;
    entry.moduleName.back() = '\0';

    // Sized before either path runs, so both the single-interface and the multi-interface path
    // index 0 to ifCount-1.
    entry.addresses.assign(interfaces, InterfaceAddress{});
    entry.ipLocations.assign(interfaces, IpLocation{});
    // With one interface, any failure ends the whole read at once; with more, each interface is
    // tried and a failure only marks the entry.
    if (entry.ifCount == 1) {
        if (!readSingleInterface(sdk, entry, report)) {
            entry.failed = true;
            return false;
        }
    } else {
        readInterfaces(sdk, entry, report);
    }

    // A negative port count becomes zero, so every per-port buffer below is empty.
    entry.portCount = std::max(model.portCount, 0);
    const auto ports = static_cast<size_t>(entry.portCount);
    entry.serialInterfaces.assign(ports, 0);
    entry.serialIoctls.assign(ports, SerialIoctl{});
    entry.serialFifos.assign(ports, 0);
    // The PPP buffers are per-port blocks of fixed size, filled with zeros here and not read in
    // this pass.
    entry.pppSettings.assign(ports * kPppSettingsSize, 0);
    entry.authUsers.assign(kAuthUsersSize, 0);
    entry.pppOptions.assign(ports * kPppOptionsSize, 0);
    readSerialPorts(sdk, entry, report);

    // Failures inside readInterfaces or readSerialPorts let the reads continue but still make this
    // false.
    return !entry.failed;
}

void detailPass(DeviceSdk &sdk, StagingTable &staging, DeviceTable &table,
                std::span<const ModelInfo> models, const StepReport &report)
{
    // Clamped so that a stagedCount above capacity never indexes past entries.
    const int32_t staged = std::min(staging.stagedCount, StagingTable::kCapacity);
    for (int32_t i = 0; i < staged; ++i) {
        DeviceEntry &entry = staging.entries[static_cast<size_t>(i)];
        const ModelInfo *model = findModel(entry.reply.modelId, models);
        // An entry with no matching model is never attached, so there is nothing to detach.
        if (model == nullptr)
            continue;
        // append runs only after a clean read; a full table falls through to the detach below, the
        // same as a failed read.
        if (readModule(sdk, entry, *model, report) && table.append(entry))
            continue;
        // 0 is never an attached handle, and a failed attach writes none.
        if (entry.handle != 0)
            sdk.Detach(entry.handle);
    }
}
