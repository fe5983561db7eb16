// The calls that let one process work on many modules at once: searches
// with options of their own on several threads, and image files read
// without a module.
#include "client_fixture.h"
#include "image_maker.h"
#include "sim_process.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qxtest;

namespace {

// Result sink for one dsc_EnumSearchEx call. Each search gets its own instance through the user
// pointer, so the two searches running at once never share a vector.
struct Heard
{
    std::vector<SearchReply> replies;
    // Counts the callback calls that came with a null reply, which carry no module.
    int idleCalls = 0;
};

// Search callback. It copies each reply into the Heard passed as user and counts null calls. It
// returns 1 every time, so it never asks a search to end early.
int32_t collect(const SearchReply *reply, void *user)
{
    auto *heard = static_cast<Heard *>(user);
    if (reply)
        heard->replies.push_back(*reply);
    else
        ++heard->idleCalls;
    return 1;
}

} // namespace

class TestClientParallelApi : public QObject
{
    Q_OBJECT

private slots:
    // Runs a broadcast search on a second thread while the main thread searches one address. Both
    // pass 300 as their own window, and the test checks that neither search mixes in the other's
    // replies or takes the 5000 ms process-wide window.
    void searchesWithOwnOptionsRunAtOnce()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "4", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        // A process-wide window that the searches below must not take.
        QCOMPARE(dsc_SetSearchOpt(5000, 0), int32_t(QXCI_OK));
        Heard broadcast, byAddress;
        int32_t broadcastStatus = 0, byAddressStatus = 0;
        qint64 broadcastMs = 0;
        // The broadcast runs on its own thread and is timed there. The thread captures by
        // reference, so its status and results are read only after the join below.
        std::thread other([&] {
            QElapsedTimer t;
            t.start();
            broadcastStatus = dsc_EnumSearchEx(0xFFFFFFFFu, 300, 0, collect, &broadcast);
            broadcastMs = t.elapsed();
        });
        byAddressStatus = dsc_EnumSearchEx(addressOf("127.0.0.12"), 300, 0, collect, &byAddress);
        other.join();
        QCOMPARE(broadcastStatus, int32_t(QXCI_OK));
        QCOMPARE(byAddressStatus, int32_t(QXCI_OK));
        QCOMPARE(broadcast.replies.size(), size_t(4));
        // The process-wide window was set to 5000 ms, so a broadcast that finishes under 2000 ms
        // shows the search used its own 300 ms argument.
        QVERIFY2(broadcastMs < 2000, qPrintable(QString::number(broadcastMs)));
        QCOMPARE(byAddress.replies.size(), size_t(1));
        QCOMPARE(dotted(byAddress.replies[0].ip), QStringLiteral("127.0.0.12"));

        // Argument checks on single values: 99 is refused where 300 was accepted, a third argument
        // of 11 is refused where 0 was accepted, and a null callback is refused.
        QCOMPARE(dsc_EnumSearchEx(0xFFFFFFFFu, 99, 0, collect, &broadcast),
                 int32_t(QXCI_E_INVALID_ARG));
        QCOMPARE(dsc_EnumSearchEx(0xFFFFFFFFu, 300, 11, collect, &broadcast),
                 int32_t(QXCI_E_INVALID_ARG));
        QCOMPARE(dsc_EnumSearchEx(0xFFFFFFFFu, 300, 0, nullptr, nullptr),
                 int32_t(QXCI_E_INVALID_ARG));
        // Leaves the process-wide options at 1000 and 2 instead of the 5000 ms window set at the
        // start.
        QCOMPARE(dsc_SetSearchOpt(1000, 2), int32_t(QXCI_OK));
    }

    // Builds AP, firmware and kernel image files with makeImage and reads them with
    // dsc_GetImageInfo, with no module attached. It then checks that an altered file, a foreign
    // file, a missing file and a null path each give their own error.
    void imageInfoTellsTypeAndVersions()
    {
        QTemporaryDir dir;
        ImageOptions ap;
        ap.apName = "pump.exe";
        ap.apId = 0x2002;
        ap.apVersion = "3.4";
        const QString apPath = makeImage(dir, ap);
        ImageOptions firmware;
        firmware.type = "firmware";
        firmware.kernel = "2.5.1";
        firmware.withAp = true;
        firmware.apVersion = "1.7";
        const QString frmPath = makeImage(dir, firmware);
        ImageOptions kernel;
        kernel.type = "kernel";
        kernel.kernel = "3.0";
        const QString krPath = makeImage(dir, kernel);
        QVERIFY(!apPath.isEmpty() && !frmPath.isEmpty() && !krPath.isEmpty());

        // One ImageInfo is reused for every call. Each call's checks cover only the fields that
        // image type is expected to set.
        ImageInfo info{};
        QCOMPARE(dsc_GetImageInfo(apPath.toUtf8().constData(), &info), int32_t(QXCI_OK));
        QCOMPARE(info.type, uint32_t(QXCI_IMAGE_AP));
        QCOMPARE(info.apId, 0x2002u);
        // Version text packs one byte per part from the top byte down: "3.4" gives 0x03040000 and
        // "2.5.1" gives 0x02050100.
        QCOMPARE(info.apVersion, 0x03040000u);
        QCOMPARE(QString(info.apName), QStringLiteral("pump.exe"));
        // The reported size is the whole file's size on disk.
        QCOMPARE(info.size, uint32_t(QFileInfo(apPath).size()));
        QVERIFY(info.flags & QXCI_IMAGE_FLAG_HAS_AP);

        QCOMPARE(dsc_GetImageInfo(frmPath.toUtf8().constData(), &info), int32_t(QXCI_OK));
        QCOMPARE(info.type, uint32_t(QXCI_IMAGE_FIRMWARE));
        QCOMPARE(info.kernelVersion, 0x02050100u);
        QCOMPARE(info.apVersion, 0x01070000u);
        QCOMPARE(dsc_GetImageInfo(krPath.toUtf8().constData(), &info), int32_t(QXCI_OK));
        QCOMPARE(info.type, uint32_t(QXCI_IMAGE_KERNEL));
        QVERIFY(!(info.flags & QXCI_IMAGE_FLAG_HAS_AP));

        // A flipped body byte, a foreign file, no file.
        QFile f(krPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Reads the last byte and writes it back with its low bit flipped. The length stays the
        // same, so only a check of the content can notice the change.
        f.seek(f.size() - 1);
        char last = 0;
        f.getChar(&last);
        f.seek(f.size() - 1);
        f.putChar(char(last ^ 1));
        f.close();
        // The altered image is reported as corrupt, not as a format error, unlike the text file
        // below.
        QCOMPARE(dsc_GetImageInfo(krPath.toUtf8().constData(), &info),
                 int32_t(QXCI_E_FILE_CORRUPT));
        const QString text = dir.filePath("notes.txt");
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // 200 'x' bytes: a file with no image layout at all, which gets E_FILE_FORMAT.
        t.write(QByteArray(200, 'x'));
        t.close();
        QCOMPARE(dsc_GetImageInfo(text.toUtf8().constData(), &info), int32_t(QXCI_E_FILE_FORMAT));
        QCOMPARE(dsc_GetImageInfo(dir.filePath("none.ap").toUtf8().constData(), &info),
                 int32_t(QXCI_E_FILE_NOT_FOUND));
        // A null path is an argument error, not a missing file.
        QCOMPARE(dsc_GetImageInfo(nullptr, &info), int32_t(QXCI_E_INVALID_ARG));
    }
};

QTEST_GUILESS_MAIN(TestClientParallelApi)
#include "tst_client_parallel_api.moc"
