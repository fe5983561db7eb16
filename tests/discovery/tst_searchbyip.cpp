// "Search by IP" from the main window: the address dialog, then the search
// worker and its dialog against that one address.
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "instant_pause.h"
#include "manager.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <atomic>
#include <memory>

namespace {

// Members are built in declaration order, so the fake library, the prompts and the pause all exist
// before the window that is built from them.
struct Fixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    TFManager window{sdk, prompts, pause.fn()};

    Fixture()
    {
        for (int n = 0; n < 3; ++n)
            sdk.addModule(FakeDeviceSdk::makeModule(n)); // 10.0.0.1 .. 10.0.0.3
    }

    // Types each text into the address dialog and presses Enter; the
    // dialog must take the last one. Returns when the search has ended.
    void searchByIp(const QStringList &typed)
    {
        // The typed list is captured by value because the handler runs later, once the address
        // dialog is modal. Each text replaces the previous one, and a refused text leaves the
        // dialog open for the next.
        prompts.whenModal = [typed](QDialog &dialog) {
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
            for (const QString &text : typed) {
                edit->clear();
                QTest::keyClicks(edit, text);
                QTest::keyClick(edit, Qt::Key_Return);
            }
        };
        window.commands().toolButton(Command::SearchByIp)->trigger();
    }

    void broadcast() { window.commands().menuItem(Command::Broadcast)->trigger(); }

    // Column 2 of the device list holds the module's IP address.
    QStringList listedIps()
    {
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("ManListview"));
        QStringList ips;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            ips << list->topLevelItem(row)->text(2);
        return ips;
    }

    QList<int32_t> searchTargets()
    {
        QList<int32_t> targets;
        for (const auto &call : sdk.calls())
            if (call.op == "EnumSearch")
                targets << call.arg;
        return targets;
    }
};

// inet_addr gives the address in network byte order; it is cast to the signed type the fake
// library records.
int32_t target(const char *ip)
{
    return static_cast<int32_t>(inet_addr(ip));
}

} // namespace

class TestSearchByIp : public QObject
{
    Q_OBJECT
private slots:
    void searchesTheTypedAddress();
    void cancelLeavesTheList();
    void nobodyAtTheAddress();
    void stopWhileNothingAnswers();
    void refusedWhileDebugWindowOpen();
    void afterAStoppedBroadcast();
};

void TestSearchByIp::searchesTheTypedAddress()
{
    Fixture f;
    f.broadcast();
    QCOMPARE(f.listedIps().size(), 3);
    // Modules were told to restart; a search by IP does not wait for them.
    f.window.deviceTable().restartPending = true;

    QString caption;
    QString status;
    bool stopEnabled = false;
    // The handler swaps in a second handler before the Return that is accepted, so that the search
    // dialog opened by that Return is caught by the inner lambda.
    f.prompts.whenModal = [&](QDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
        QTest::keyClicks(edit, "10.0.0"); // refused, the dialog stays
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, ".2 ");
        f.prompts.whenModal = [&](QDialog &search) {
            caption = search.windowTitle();
            status = search.findChild<QLabel *>(QStringLiteral("StaticText1"))->text();
            stopEnabled = search.findChild<QPushButton *>(QStringLiteral("BrdStop"))->isEnabled();
        };
        QTest::keyClick(edit, Qt::Key_Return);
    };
    f.window.commands().menuItem(Command::SearchByIp)->trigger();

    QCOMPARE(f.prompts.texts(), QStringList{"Invalid IP address!"});
    // The first run is the broadcast's search dialog. The refusal message does not count as a
    // modal run.
    QCOMPARE(f.prompts.modalRuns,
             (std::vector<QString>{"TBoardInfDlg", "TIPSearchDlg", "TBoardInfDlg"}));
    QCOMPARE(caption, QStringLiteral("Search by IP"));
    QCOMPARE(status, QStringLiteral("Search Tarvolink.\nIP: 10.0.0.2"));
    QVERIFY(stopEnabled);
    QCOMPARE(f.searchTargets(), (QList<int32_t>{-1, target("10.0.0.2")}));
    QCOMPARE(f.listedIps(), QStringList{"10.0.0.2"});
    const DeviceTable &table = f.window.deviceTable();
    QCOMPARE(table.deviceCount, 1);
    // Both the table and the last search's count hold only the one module that answered at the
    // address.
    QCOMPARE(table.lastSearchCount, 1);
    QVERIFY(table.searchByIp);
    QCOMPARE(fixedText(table.searchIp), QStringLiteral("10.0.0.2"));
    // No pause was taken even though restartPending was set, so a search by IP does not wait for
    // restarting modules.
    QCOMPARE(f.pause.durations(), std::vector<int>{});
    QVERIFY(table.restartPending);
    // The broadcast's handles were given back before the new search.
    QCOMPARE(f.sdk.count("Detach"), 3);
}

// Cancelling the address dialog must start no search, give back no handles and keep the
// broadcast's three rows.
void TestSearchByIp::cancelLeavesTheList()
{
    Fixture f;
    f.broadcast();
    f.prompts.whenModal = [](QDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
        QTest::keyClicks(edit, "10.0.0.1");
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("CancelBtn")),
                          Qt::LeftButton);
    };
    f.window.commands().menuItem(Command::SearchByIp)->trigger();

    QCOMPARE(f.listedIps().size(), 3);
    QCOMPARE(f.window.deviceTable().deviceCount, 3);
    // The one search recorded is the broadcast's own.
    QCOMPARE(f.searchTargets().size(), 1);
    QCOMPARE(f.sdk.count("Detach"), 0);
    QCOMPARE(f.prompts.texts(), QStringList());

    // The next use starts with an empty field.
    QString shown = QStringLiteral("unset");
    f.prompts.whenModal = [&shown](QDialog &dialog) {
        shown = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"))->text();
        // Rejecting at once closes the dialog without starting a search; only the field's text was
        // needed.
        dialog.reject();
    };
    f.window.commands().menuItem(Command::SearchByIp)->trigger();
    QCOMPARE(shown, QString());
}

void TestSearchByIp::nobodyAtTheAddress()
{
    Fixture f;
    f.broadcast();
    f.searchByIp({"10.0.0.77"});

    QCOMPARE(f.prompts.texts(), QStringList{"Specified device not found."});
    QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
    QCOMPARE(f.listedIps(), QStringList());
    QCOMPARE(f.window.deviceTable().deviceCount, 0);
    // searchDone is set once the search worker has finished, even though it found nothing.
    QVERIFY(f.window.deviceTable().searchDone.load());
}

void TestSearchByIp::stopWhileNothingAnswers()
{
    // The library calls back with no reply while it waits: a Stop takes
    // effect there, not only when a module answers.
    Fixture f;
    f.sdk.nullReplies = 1000; // five seconds of waiting
    f.sdk.nullReplyIntervalMs = 5;
    f.prompts.whenModal = [&f](QDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
        QTest::keyClicks(edit, "10.0.0.77");
        f.prompts.whenModal = [](QDialog &search) {
            auto *stop = search.findChild<QPushButton *>(QStringLiteral("BrdStop"));
            // The timer's context is the button, and the click comes 50 ms after the search dialog
            // opens, while the library is still sending empty callbacks.
            QTimer::singleShot(50, stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); });
        };
        QTest::keyClick(edit, Qt::Key_Return);
    };
    f.window.commands().menuItem(Command::SearchByIp)->trigger();

    QVERIFY(f.window.deviceTable().searchDone.load());
    QCOMPARE(f.window.deviceTable().deviceCount, 0);
    // Of the 1000 empty callbacks offered 5 ms apart, fewer must have been delivered, or the Stop
    // was only seen at the end.
    QVERIFY2(f.sdk.nullRepliesDelivered() < 1000, "the search went on waiting after Stop");
    QCOMPARE(f.prompts.texts(), QStringList{"Specified device not found."});
}

void TestSearchByIp::refusedWhileDebugWindowOpen()
{
    Fixture f;
    f.broadcast();
    // One open debug window is enough for the search by IP to be refused before its address dialog
    // opens.
    f.window.debugWindows().add(1);
    f.searchByIp({"10.0.0.1"});

    QCOMPARE(f.prompts.texts(), QStringList{"Please close debug windows!"});
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.window);
    // Only the broadcast's dialog ran, so the address dialog never opened and the handler set by
    // searchByIp was never used.
    QCOMPARE(f.prompts.modalRuns, std::vector<QString>{"TBoardInfDlg"});
    QCOMPARE(f.listedIps().size(), 3);
    // Drops the handler that never ran, so it cannot act on a later dialog.
    f.prompts.whenModal = nullptr;
}

void TestSearchByIp::afterAStoppedBroadcast()
{
    Fixture f;
    auto *stop = f.window.findChild<QPushButton *>(QStringLiteral("BrdStop"));
    // The callback runs on the library's thread. BlockingQueuedConnection clicks Stop on the
    // button's thread and waits, so the Stop lands before a second reply.
    f.sdk.afterReply = [stop](int count) {
        if (count == 1)
            QMetaObject::invokeMethod(
                stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); },
                Qt::BlockingQueuedConnection);
    };
    f.broadcast();
    QCOMPARE(f.listedIps(), QStringList{"10.0.0.1"});

    f.sdk.afterReply = nullptr;
    f.searchByIp({"10.0.0.3"});
    // Stop is enabled again for the new search, even though the broadcast before it was stopped.
    QVERIFY(stop->isEnabled());
    QCOMPARE(f.listedIps(), QStringList{"10.0.0.3"});
    QCOMPARE(f.prompts.texts(), QStringList());
}

QTEST_MAIN(TestSearchByIp)
#include "tst_searchbyip.moc"
