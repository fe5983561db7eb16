/*
 * Opens the configuration dialog for the selected rows, but only after checks. Rows outside the
 * table are dropped. All remaining rows must share one model id, and each one must pass the
 * single-connection check. Old and new kernels may not be mixed. A DeviceLogin pass then runs over
 * every row, and any EndCommand or SkipModule outcome aborts the opening. Only after all of that
 * does LoadDeviceSettings fill the dialog and the prompts run it modally. The return value is
 * whatever the dialog reports about having written to modules.
 */
#include "config_opening.h"

#include "config_dialog.h"
#include "device_login.h"
#include "device_table.h"
#include "prompts.h"

#include <QDialog>

namespace {

constexpr uint32_t kKernel2 = 0x2000000u;

bool isNewKernel(const DeviceEntry &entry)
{
    // An entry without kernelInfo counts as an old kernel.
    return entry.kernelInfo && entry.kernelInfo->version >= kKernel2;
}

void refuse(const ConfigOpening &opening, const char *text)
{
    opening.prompts.messageBox(opening.mainWindow, QStringLiteral("Error"),
                               QString::fromLatin1(text), PromptIcon::Critical);
}

} // namespace

bool MConfigurationClick(const ConfigOpening &opening, TFConfig &dialog,
                         std::span<const int32_t> selected)
{
    DeviceTable &table = opening.table;
    std::vector<int32_t> rows;
    for (const int32_t row : selected)
        if (row >= 0 && row < table.deviceCount && row < DeviceTable::kCapacity)
            rows.push_back(row);
    if (rows.empty())
        return false;

    // The model of the first valid row is the reference that every other row must match.
    const uint16_t referenceModel = table.devices[static_cast<size_t>(rows.front())].reply.modelId;
    bool oldKernelSeen = false;
    bool newKernelSeen = false;
    for (const int32_t row : rows) {
        const DeviceEntry &entry = table.devices[static_cast<size_t>(row)];
        (isNewKernel(entry) ? newKernelSeen : oldKernelSeen) = true;
        if (entry.reply.modelId != referenceModel) {
            refuse(opening, "Please select the same Tarvolink device!");
            return false;
        }
        const int32_t one[] = {row};
        if (!singleConnectionCheck(opening.prompts, opening.mainWindow, table, opening.debugWindows,
                                   one))
            return false;
        // Tested after each row, so the refusal comes as soon as both kinds of kernel have been
        // seen.
        if (oldKernelSeen && newKernelSeen) {
            refuse(opening, "Kernel version conflict.");
            return false;
        }
    }

    // Each new kernel's password is proved once; the writer logs in again.
    DeviceLogin login(opening.sdk, opening.prompts, LoginCommand::OpenConfiguration, &dialog);
    for (const int32_t row : rows) {
        DeviceEntry &entry = table.devices[static_cast<size_t>(row)];
        // Each login is told how many rows are being configured together.
        const LoginOutcome outcome = login.login(entry, static_cast<int>(rows.size()), nullptr);
        if (outcome == LoginOutcome::EndCommand || outcome == LoginOutcome::SkipModule)
            return false;
    }

    dialog.LoadDeviceSettings(rows);
    opening.prompts.runModal(dialog);
    return dialog.wroteModules();
}
