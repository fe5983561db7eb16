// The password, Ethernet, private-key and auto-IP-report groups: what each
// tick box enables, the IP configuration selector, the number edits, and the
// checks made when a page or a sub-page is left and before writing.
#include "config_dialog.h"

#include "address_checks.h"
#include "device_table.h"
#include "field_colours.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "key_filters.h"
#include "prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>

namespace {

// Index of Static IP in IPconfigComboBox. With any other choice the three address boxes stay off,
// and saving does not test them.
constexpr int kStaticIp = 0;
// Sub-tab indexes, in the order buildAdvancedPage adds the tabs.
constexpr int kPrivateKeySubPage = 0;
constexpr int kReportSubPage = 1;
// Largest value the port and period boxes keep. For example, 70000 brings up the error and clears
// the box, while 65535 stays.
constexpr uint32_t kMaxNumber = 65535;

// Edits change both their enabled state and their colour. Labels change only their enabled state.
void enableGroup(bool on, std::initializer_list<QLineEdit *> edits,
                 std::initializer_list<QLabel *> labels)
{
    for (QLineEdit *edit : edits) {
        edit->setEnabled(on);
        setFieldColour(*edit, on);
    }
    for (QLabel *label : labels)
        label->setEnabled(on);
}

} // namespace

void TFConfig::PasswordCheckBoxClick()
{
    enableGroup(PasswordCheckBox->isChecked(), {PasswordEdit, ConfirmEdit},
                {PasswordStaticText, ConfirmStaticText});
}

void TFConfig::PrivateCheckBoxClick()
{
    enableGroup(PrivateCheckBox->isChecked(), {PrivateEdit, ConfirmPrvEdit},
                {PrivateStaticText, ConfirmPrvStaticText});
}

void TFConfig::ReportCheckBoxClick()
{
    enableGroup(ReportCheckBox->isChecked(), {HostipEdit, UdpportEdit, RepTimeEdit},
                {HostipStaticText, UdpportStaticText, RepTimeStaticText});
}

void TFConfig::EtherCheckBoxClick()
{
    const bool on = EtherCheckBox->isChecked();
    const bool isStatic = IPconfigComboBox->currentIndex() == kStaticIp;
    for (QLineEdit *edit : {IPEditItem, NetmaskEditItem, GatewayEditItem}) {
        // The address boxes need both the tick and Static IP, while the selector needs only the
        // tick. So when DHCP is chosen, the boxes stay off even though the group is ticked.
        setFieldColour(*edit, on && isStatic);
        edit->setEnabled(on && isStatic);
    }
    setFieldColour(*IPconfigComboBox, on);
    IPconfigComboBox->setEnabled(on);
    for (QLabel *label : {IPStaticText, NetmaskStaticText, GatewayStaticText, IPconfigStaticText})
        label->setEnabled(on);
}

void TFConfig::IPconfigComboBoxChange()
{
    // Runs only on a user choice, and the selector is enabled only while EtherCheckBox is ticked,
    // so the tick needs no check here.
    const bool isStatic = IPconfigComboBox->currentIndex() == kStaticIp;
    for (QLineEdit *edit : {IPEditItem, NetmaskEditItem, GatewayEditItem}) {
        setFieldColour(*edit, isStatic);
        edit->setEnabled(isStatic);
    }
    // Writes the new choice and the current text of the boxes into the first pending record of the
    // shown row straight away.
    StoreAddressSettings(shownRow());
}

void TFConfig::numberEditChange(QLineEdit *edit, const char *message)
{
    if (leadingNumber(edit->text()) <= kMaxNumber)
        return;
    prompts.messageBox(this, QStringLiteral("Error"), QString::fromLatin1(message),
                       PromptIcon::Critical);
    // Clearing fires textChanged again, this time with empty text.
    edit->clear();
}

void TFConfig::showError(const QString &text)
{
    prompts.messageBox(this, QStringLiteral("Error"), text, PromptIcon::Warning);
}

void TFConfig::showPage(int page, int subPage)
{
    // Set around the tab changes so that ConfigPageChanged and AdvPageControlChanged ignore them.
    // A negative index leaves that tab control as it is.
    programSwitch = true;
    if (page >= 0) {
        ConfigPage->setCurrentIndex(page);
        currentPage = page;
    }
    if (subPage >= 0) {
        AdvPageControl->setCurrentIndex(subPage);
        currentSubPage = subPage;
    }
    programSwitch = false;
}

// Every ticked group is checked, in this order; the first failure is shown.
bool TFConfig::checkGroups(CheckOccasion occasion)
{
    // The indexes are looked up rather than assumed, because LoadDeviceSettings can hide tabs.
    const int serverPage = ConfigPage->indexOf(TabServer);
    const int advancedPage = ConfigPage->indexOf(TabAdv);
    const bool subPageOnly = occasion == CheckOccasion::SubPageLeave;
    const bool saving = occasion == CheckOccasion::SaveAndRestart;

    // Leaving only a sub-tab of the advanced page skips the password and address checks, since
    // both are on the server page.
    if (!subPageOnly && PasswordCheckBox->isChecked() &&
        PasswordEdit->text() != ConfirmEdit->text()) {
        showError(QStringLiteral("Please re-type your new password."));
        showPage(serverPage);
        return false;
    }
    if (PrivateCheckBox->isChecked() && PrivateEdit->text() != ConfirmPrvEdit->text()) {
        showError(QStringLiteral("Please re-type your new private key."));
        showPage(advancedPage, kPrivateKeySubPage);
        return false;
    }
    // Saving tests the address boxes only when they are sent (static IP).
    const bool testAddresses = !subPageOnly && EtherCheckBox->isChecked() &&
                               (!saving || IPconfigComboBox->currentIndex() == kStaticIp);
    if (testAddresses) {
        const char *failure = IsValidHostAddress(IPEditItem->text());
        if (failure == nullptr)
            failure = IsValidNetmask(NetmaskEditItem->text());
        if (failure == nullptr)
            failure = IsValidGateway(GatewayEditItem->text());
        if (failure != nullptr) {
            showError(QString::fromLatin1(failure));
            // Only a save jumps to the failing page. On a page change, the page handler has
            // already moved the dialog back to the page being left.
            if (saving)
                showPage(serverPage);
            return false;
        }
    }
    if (ReportCheckBox->isChecked()) {
        if (const char *failure = IsValidHostAddress(HostipEdit->text())) {
            showError(QString::fromLatin1(failure));
            if (saving)
                showPage(advancedPage, kReportSubPage);
            return false;
        }
    }
    return true;
}

// A static address goes to one module only, and never to an address that
// another listed module has: two modules on one address would both be lost.
bool TFConfig::checkAddressConflicts()
{
    if (!EtherCheckBox->isChecked() || IPconfigComboBox->currentIndex() != kStaticIp)
        return true;
    const QString address = IPEditItem->text();
    // For example, three selected modules with Static IP chosen stop here with a message naming 3,
    // before any address is compared.
    if (selection.size() > 1) {
        showError(QStringLiteral("Static IP would give all %1 selected modules the same IP address "
                                 "%2. Select one module to give it a static address, or choose "
                                 "DHCP.")
                      .arg(selection.size())
                      .arg(address));
        showPage(ConfigPage->indexOf(TabServer));
        return false;
    }
    const std::optional<uint32_t> value = addressValue(address);
    // Text that does not read as an address is not compared with other modules.
    if (!value)
        return true;
    const int32_t own = shownRow();
    // Rows past the table's capacity are never read, even if deviceCount is larger.
    const int32_t count = std::min(table.deviceCount, DeviceTable::kCapacity);
    for (int32_t row = 0; row < count; ++row) {
        const DeviceEntry &other = table.devices[static_cast<size_t>(row)];
        // The module's own row is skipped. A match on another row's reply address or on its
        // interface address counts as a conflict.
        if (row == own || (other.reply.ip != *value && other.reply.ifAddress != *value))
            continue;
        showError(QStringLiteral("%1 is the IP address of another module in the list (%2). "
                                 "Give this module an address that no other module has.")
                      .arg(address, fixedText(other.moduleName)));
        showPage(ConfigPage->indexOf(TabServer));
        return false;
    }
    return true;
}

// A page the user picks is left only when the ticked groups pass; otherwise
// the dialog goes back (or to the failing group's page).
void TFConfig::ConfigPageChanged(int index)
{
    if (programSwitch)
        return;
    const int wanted = index;
    // The tab widget has already switched, so it is put back first. If a check fails, the dialog
    // stays on the old page or on the page that checkGroups showed.
    showPage(currentPage);
    if (!checkGroups(CheckOccasion::PageLeave))
        return;
    showPage(wanted);
}

void TFConfig::AdvPageControlChanged(int index)
{
    if (programSwitch)
        return;
    const int wanted = index;
    showPage(-1, currentSubPage);
    if (!checkGroups(CheckOccasion::SubPageLeave))
        return;
    // Same put-back-then-check order as ConfigPageChanged, but only the sub-tab moves.
    showPage(-1, wanted);
}
