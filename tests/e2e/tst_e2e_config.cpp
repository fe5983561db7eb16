// Configuration end to end with the real library and the simulator: three
// modules configured at once (name, serial speed and parity, password), then
// the static address of a password-protected one; each time the search that
// follows lists them with their new settings after their restart, and a new
// password is asked for once and accepted.
#include "config_tool.h"
#include "sim_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace e2e;

class TestE2eConfig : public QObject
{
    Q_OBJECT

private slots:
    void configureSeveralModulesThenOneAddress()
    {
        qxtest::SimProcess sim;
        QVERIFY2(sim.start({"--count", "4", "--first-ip", "127.0.0.30", "--restart-delay-ms", "300",
                            "--model", "0xC128", "--module", "3:password=secret"}),
                 qPrintable(sim.error()));
        Tool tool;
        tool.search();
        QCOMPARE(tool.list->topLevelItemCount(), 4);

        // Three modules at once.
        tool.configure({"127.0.0.30", "127.0.0.31", "127.0.0.32"}, [](QDialog &d) {
            tick(d, "ServerChkBox");
            type(d, "Servername", QStringLiteral("Configured"));
            tick(d, "PasswordCheckBox");
            type(d, "PasswordEdit", QStringLiteral("newpw"));
            type(d, "ConfirmEdit", QStringLiteral("newpw"));
            tick(d, "SerialChkBox");
            auto *ports = control<QTreeWidget>(d, "CfgListView");
            ports->topLevelItem(0)->setSelected(true);
            ports->topLevelItem(1)->setSelected(true);
            pick(d, "Speed", 16); // 115200
            pick(d, "Parity", 1); // even
            control<QPushButton>(d, "BitBtn1")->click();
        });
        QCOMPARE(tool.prompts.texts().join("|"), QString());
        // The search that followed lists them under their new names.
        QCOMPARE(tool.namesByIp(), (QMap<QString, QString>{{"127.0.0.30", "Configured"},
                                                           {"127.0.0.31", "Configured"},
                                                           {"127.0.0.32", "Configured"},
                                                           {"127.0.0.33", "Module-4"}}));
        for (int i = 0; i < 3; ++i) {
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(m.value("name").toString(), QStringLiteral("Configured"));
            QVERIFY(m.value("hasPassword").toBool());
            QCOMPARE(m.value("restarts").toInt(), 1);
            for (const QJsonValue port : m.value("ports").toArray()) {
                QCOMPARE(port.toObject().value("baud").toInt(), 115200);
                QCOMPARE(port.toObject().value("lineFormat").toInt(), 0x1B);
            }
        }
        QCOMPARE(sim.control().module(3).value("restarts").toInt(), 0);

        // The new password is asked for once, and accepted.
        tool.prompts.passwords = {QStringLiteral("newpw")};
        tool.configure({"127.0.0.31"}, [](QDialog &) {});
        QCOMPARE(tool.prompts.passwordPrompts.size(), size_t(1));
        QCOMPARE(tool.prompts.modalRuns.back(), QStringLiteral("FConfig"));
        QCOMPARE(tool.prompts.texts(), QStringList());

        // A static address for the protected module: its password is asked
        // for once, by the opening; it answers at the new address after its
        // restart.
        tool.prompts.passwords = {QStringLiteral("secret")};
        tool.configure({"127.0.0.33"}, [](QDialog &d) {
            tick(d, "EtherCheckBox");
            type(d, "IPEditItem", QStringLiteral("127.0.0.50"));
            type(d, "NetmaskEditItem", QStringLiteral("255.255.255.0"));
            type(d, "GatewayEditItem", QString());
            control<QPushButton>(d, "BitBtn1")->click();
        });
        QCOMPARE(tool.prompts.passwordPrompts.size(), size_t(2));
        QCOMPARE(tool.prompts.texts(), QStringList());
        QCOMPARE(tool.namesByIp().value(QStringLiteral("127.0.0.50")), QStringLiteral("Module-4"));
        QVERIFY(!tool.namesByIp().contains(QStringLiteral("127.0.0.33")));
        const QJsonObject moved = sim.control().module(3);
        QCOMPARE(moved.value("ip").toString(), QStringLiteral("127.0.0.50"));
        QCOMPARE(moved.value("ipConfig").toInt(), 0);
    }
};

QTEST_MAIN(TestE2eConfig)
#include "tst_e2e_config.moc"
