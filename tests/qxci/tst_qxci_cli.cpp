// qxci against the simulator: search and get, targets.
#include "qxci_runner.h"
#include "sim_process.h"

#include <QtTest>

using namespace qxtest;

class TestQxciCli : public QObject
{
    Q_OBJECT

private slots:
    void searchAndGetShareFieldNames()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "3", "--first-ip", "127.0.0.10", "--module",
                            "2:password=secret", "--module", "1:name=Pump 2"}),
                 qPrintable(sim.error()));
        QxciRun search = runQxci({"search", "--json"});
        QVERIFY2(search.exitCode == 0, search.what());
        QxciRun get = runQxci({"get", "--all"});
        QVERIFY2(get.exitCode == 0, get.what());
        const QJsonArray found = search.jsonArray(), settings = get.jsonArray();
        QCOMPARE(found.size(), 3);
        QCOMPARE(settings.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject f = found[i].toObject(), s = settings[i].toObject();
            for (const char *key : {"mac", "model", "name"})
                QCOMPARE(f[key], s[key]);
            QCOMPARE(f["ip"], s["ip"]);
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(s["name"].toString(), m["name"].toString());
            QCOMPARE(s["ports"].toArray()[1].toObject()["speed"].toInt(),
                     m["ports"].toArray()[1].toObject()["baud"].toInt());
        }
        QCOMPARE(found[1].toObject()["name"].toString(), QStringLiteral("Pump 2"));
        QVERIFY(found[2].toObject()["passwordRequired"].toBool());
        QVERIFY(!get.out.contains("secret") && !get.out.contains("assword"));

        QxciRun csv = runQxci({"get", "--csv", "02:51:58:00:00:02"});
        QVERIFY2(csv.exitCode == 0, csv.what());
        const QList<QByteArray> lines = csv.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("mac,model,name,mode,ipConfig,ip,netmask,gateway,"));
        QVERIFY(lines[1].startsWith("02:51:58:00:00:02,QX-7310A-P,Pump 2,Running,Static IP,"
                                    "127.0.0.11,255.255.255.0,0.0.0.0,"));
    }

    void targetsThatDoNotSelectAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no target") << QStringList{"get"} << "no targets";
        QTest::newRow("unknown MAC") << QStringList{"get", "02:51:58:00:00:99"}
                                     << "target 02:51:58:00:00:99: no module found";
        QTest::newRow("neither MAC nor IP") << QStringList{"get", "pump"} << "neither";
        QTest::newRow("two modules at one address")
            << QStringList{"get", "127.0.0.10"} << "ambiguous: 2 modules";
        QTest::newRow("unknown model") << QStringList{"get", "--model", "QX-1"} << "unknown model";
        QTest::newRow("filter matches none")
            << QStringList{"get", "--name", "Boiler*"} << "no module matches";
        QTest::newRow("unknown option") << QStringList{"get", "--colour"} << "colour";
    }

    void targetsThatDoNotSelectAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--module", "1:ip=127.0.0.10"}),
            qPrintable(sim.error()));
        QxciRun r = runQxci(args);
        QVERIFY2(r.exitCode == 2, r.what());
        QVERIFY2(r.err.contains(message.toUtf8()), r.what());
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQxciCli)
#include "tst_qxci_cli.moc"
