/*
 * Builds the configuration dialog's test setup and drives it. add puts each module in the scripted
 * SDK and reads it into the device table through readModule, as a search would, then clears the
 * call log. open installs a hook that runs once the dialog is modal and splits the log there, so
 * openingOps reports what the opening sent and ops what the dialog sent since. The user helpers
 * find controls by object name and mostly act through clicks, key presses and signals, so the
 * dialog's own slots run.
 */
#include "config_fixture.h"

#include "detail_pass.h"
#include "model_table.h"

#include <QTest>

FakeModule protectedModule(int n)
{
    FakeModule m = FakeDeviceSdk::makeModule(n);
    m.kernelInfo.flags = QXCI_KERNEL_FLAG_PASSWORD;
    return m;
}

FakeModule oldKernelModule(int n)
{
    FakeModule m = FakeDeviceSdk::makeModule(n);
    m.kernelInfo.version = 0x01080200;
    return m;
}

ConfigFixture::ConfigFixture(const QString &firstArgument)
    : dialog(sdk, prompts, pause.fn(), table, firstArgument)
{}

int32_t ConfigFixture::add(const FakeModule &module)
{
    sdk.addModule(module);
    DeviceEntry entry;
    entry.reply = module.reply;
    entry.programmable = (module.reply.modelId & QXCI_MODEL_PROGRAMMABLE) != 0;
    const ModelInfo *model = findModel(module.reply.modelId);
    // qFatal ends the whole run if the model is unknown or the read fails, since every later check
    // rests on this entry.
    if (model == nullptr || !readModule(sdk, entry, *model, {}))
        qFatal("module not read");
    table.append(entry);
    table.lastSearchCount = table.deviceCount;
    sdk.clearCalls();
    return table.deviceCount - 1;
}

void ConfigFixture::addModules(int count)
{
    for (int n = 0; n < count; ++n)
        add(FakeDeviceSdk::makeModule(n));
}

bool ConfigFixture::open(std::vector<int32_t> rows, std::function<void()> whileOpen)
{
    prompts.whenModal = [this, whileOpen](QDialog &) {
        openingLog = sdk.calls(); // what the opening sent is the opening's
        sdk.clearCalls();
        if (whileOpen)
            whileOpen();
        if (dialog.isVisible())
            QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
    };
    const bool wrote =
        MConfigurationClick({sdk, prompts, table, debugWindows, nullptr}, dialog, rows);
    // When a check stopped the opening before the dialog ran, the hook never fired, so the whole
    // log is the opening's.
    if (!dialogRan())
        openingLog = sdk.calls();
    return wrote;
}

void ConfigFixture::tick(const char *name, bool on)
{
    QCheckBox *b = box(name);
    if (b->isChecked() != on)
        b->click();
}

void ConfigFixture::type(const char *name, const QString &text)
{
    QLineEdit *e = edit(name);
    e->clear();
    // Key events pass each character through the edit's key filters and length limit, as typing
    // would.
    QTest::keyClicks(e, text);
}

void ConfigFixture::pick(const char *name, int index)
{
    QComboBox *c = combo(name);
    c->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so it is
    // emitted here to run the dialog's pick handling.
    emit c->activated(index);
}

void ConfigFixture::apply(const QStringList &steps)
{
    for (const QString &step : steps) {
        // "PasswordEdit=abc" types abc into PasswordEdit and "EtherCheckBox" ticks that box; only
        // the text between the first and any second '=' is typed.
        const QStringList parts = step.split(QLatin1Char('='));
        if (parts.size() == 1)
            tick(parts[0].toLatin1().constData());
        else
            type(parts[0].toLatin1().constData(), parts[1]);
    }
}

void ConfigFixture::selectPorts(std::initializer_list<int> rows)
{
    QTreeWidget *list = ports();
    list->clearSelection();
    for (int row : rows)
        list->topLevelItem(row)->setSelected(true);
}

void ConfigFixture::save()
{
    child<QPushButton>("BitBtn1")->click();
}

QStringList ConfigFixture::portRow(int row)
{
    QStringList cells;
    QTreeWidgetItem *item = ports()->topLevelItem(row);
    for (int column = 0; column < ports()->columnCount(); ++column)
        cells << item->text(column);
    return cells;
}

std::vector<std::string> ConfigFixture::ops(int module)
{
    std::vector<std::string> names;
    for (const auto &call : sdk.callsOn(FakeDeviceSdk::handleOf(module)))
        names.push_back(call.op);
    return names;
}

std::vector<std::string> ConfigFixture::openingOps(int module)
{
    std::vector<std::string> names;
    for (const auto &call : openingLog)
        if (call.handle == FakeDeviceSdk::handleOf(module))
            names.push_back(call.op);
    return names;
}
