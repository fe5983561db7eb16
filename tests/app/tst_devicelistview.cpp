// The main list: the order of two cells under each column, the direction a
// header click gives, whole-list sorts with cells that are no numbers, and
// the red rows of modules with an open debug window.
#include "debug_window_list.h"
#include "device_list_view.h"
#include "device_table.h"
#include "fixed_text.h"

#include <QHeaderView>
#include <QImage>
#include <QSettings>
#include <QStyle>
#include <QTest>

#include <arpa/inet.h>

namespace {

// This returns -1, 0 or 1. The cases check only the sign of compareRows, never its magnitude.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// A listed module: model name, address (also its interface's), AP id and
// serial number; everything else as a search leaves it.
DeviceEntry entry(const char *model, const char *ip, uint32_t apId, uint32_t serial)
{
    DeviceEntry e;
    // The model id is fixed for every entry; only the arguments differ between rows.
    e.reply.modelId = 0xC128;
    e.reply.apId = apId;
    // inet_addr gives the address in network byte order. The interface address equals the reply's,
    // so the row's IP cell is filled from this interface.
    e.reply.ip = inet_addr(ip);
    e.reply.ifAddress = e.reply.ip;
    e.programmable = true;
    setFixedText(e.modelName, model);
    e.ifCount = 1;
    InterfaceAddress address{};
    address.ip = e.reply.ip;
    setFixedText(address.ipText, ip);
    e.addresses = {address};
    // A version of 0x02010000 shows as "2.1". The third value is the serial number shown in column
    // 9.
    e.kernelInfo = KernelInfo{0x02010000, 0, serial, 0};
    return e;
}

// This collects column c's cell texts in the rows' current display order.
QStringList column(const DeviceListView &view, int c)
{
    QStringList cells;
    for (int row = 0; row < view.topLevelItemCount(); ++row)
        cells << view.topLevelItem(row)->text(c);
    return cells;
}

} // namespace

class TestDeviceListView : public QObject
{
    Q_OBJECT
private slots:
    void compare_data();
    void compare();
    void headerClicks();
    void sortsRowsThatAreNoNumbers();
    void debuggedRowsAreRed();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void draggedWidthsAreKept();
};

void TestDeviceListView::compare_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // The view's sort direction is flipped later, so the same pair must then give the opposite
    // sign.
    QTest::addColumn<int>("ascending"); // sign of compare(a, b)

    // The bytes are compared as they are: 'A' (0x41) is below 'a' (0x61).
    QTest::newRow("model names as bytes: upper case first") << 0 << "QX-A"
                                                            << "QX-a" << -1;
    QTest::newRow("model names equal") << 0 << "QX-7320A-P"
                                       << "QX-7320A-P" << 0;
    // The accented letter's byte value exceeds 0x7f, so it sorts after 'z' (0x7a).
    QTest::newRow("bytes above 0x7f after ASCII") << 1 << "\u00e9"
                                                  << "z" << 1;
    QTest::newRow("empty text cell first") << 1 << ""
                                           << "Pump" << -1;
    QTest::newRow("text cell after empty one") << 4 << "demo.exe"
                                               << "" << 1;
    QTest::newRow("two empty cells equal") << 10 << ""
                                           << "" << 0;
    // The cells compare as text: at the eighth character '1' is below '9', so ".10" comes first.
    QTest::newRow("IP as text: .10 before .9") << 2 << "10.0.0.10"
                                               << "10.0.0.9" << -1;
    QTest::newRow("netmask as text") << 3 << "255.255.255.0"
                                     << "255.255.0.0" << 1;
    // '1.a' is above '1.10' because 'a' (0x61) is above '1' (0x31).
    QTest::newRow("AP version as text") << 6 << "1.a"
                                        << "1.10" << 1;
    // '2.1' is above '10.0' because '2' is above '1' at the first character.
    QTest::newRow("kernel version as text") << 7 << "2.1"
                                            << "10.0" << 1;
    QTest::newRow("MAC as text") << 8 << "02:00:00:00:00:0a"
                                 << "02:00:00:00:00:09" << 1;
    // By value 0x9 is 9 and 0x10 is 16, although the text "0x9" would sort after "0x10".
    QTest::newRow("AP id by value, not text") << 5 << "0x9"
                                              << "0x10" << -1;
    // 0x80000001 is 2147483649, which is negative as a signed 32-bit value. Read unsigned, it
    // stays above 0x1001.
    QTest::newRow("AP id unsigned above 2^31") << 5 << "0x80000001"
                                               << "0x1001" << 1;
    QTest::newRow("AP id N/A before a number") << 5 << "N/A"
                                               << "0x1" << -1;
    QTest::newRow("AP id N/A equals N/A") << 5 << "N/A"
                                          << "N/A" << 0;
    QTest::newRow("serial by value: 9 before 10") << 9 << "9"
                                                  << "10" << -1;
    // "-1" read as an unsigned 32-bit value is 4294967295, which is above 4000.
    QTest::newRow("serial -1 is the largest unsigned value") << 9 << "-1"
                                                             << "4000" << 1;
    QTest::newRow("serial empty cell before a number") << 9 << ""
                                                       << "5" << -1;
}

void TestDeviceListView::compare()
{
    QFETCH(int, column);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, ascending);

    DeviceListView view;
    QTreeWidgetItem x;
    QTreeWidgetItem y;
    x.setText(column, a);
    y.setText(column, b);
    // A new view already sorts one column ascending. A click on another header sorts that column
    // ascending, but a click on the current one would flip it to descending.
    if (column != view.currentSortColumn())
        view.ManListviewColumnClick(column);
    // Swapping the arguments must negate the sign, so the comparison is antisymmetric.
    QCOMPARE(sign(view.compareRows(x, y)), ascending);
    QCOMPARE(sign(view.compareRows(y, x)), -ascending);
    view.ManListviewColumnClick(column); // the same header again: descending
    QCOMPARE(sign(view.compareRows(x, y)), -ascending);
}

void TestDeviceListView::headerClicks()
{
    // The entries are appended out of model order, and addRows sorts them.
    DeviceTable table;
    table.append(entry("QX-B", "10.0.0.9", 0x1001, 3));
    table.append(entry("QX-C", "10.0.0.10", 0x1001, 1));
    table.append(entry("QX-A", "10.0.0.2", 0x1001, 2));
    DeviceListView view;
    view.addRows(table);

    // Sorted by model name from the start.
    QCOMPARE(column(view, 0), (QStringList{"QX-A", "QX-B", "QX-C"}));

    view.ManListviewColumnClick(0);
    QCOMPARE(column(view, 0), (QStringList{"QX-C", "QX-B", "QX-A"}));

    // Another column sorts ascending, and the one left returns to ascending.
    view.ManListviewColumnClick(2);
    // The IPs sort as text: the eighth characters '1', '2' and '9' give this order.
    QCOMPARE(column(view, 2), (QStringList{"10.0.0.10", "10.0.0.2", "10.0.0.9"}));
    // Column 0 was left descending. Leaving it resets its direction to 1, so a later click on it
    // sorts ascending.
    QCOMPARE(view.sortDirection(0), 1);
    view.ManListviewColumnClick(2);
    QCOMPARE(column(view, 2), (QStringList{"10.0.0.9", "10.0.0.2", "10.0.0.10"}));
    view.ManListviewColumnClick(0);
    QCOMPARE(column(view, 0), (QStringList{"QX-A", "QX-B", "QX-C"}));
    QCOMPARE(view.sortDirection(2), 1);

    // Rows keep their entries whatever the order.
    for (int row = 0; row < 3; ++row) {
        // entryIndex maps a row to its position in table.devices whatever the display order.
        // Matching the model names shows that the mapping survives each re-sort.
        const DeviceEntry &e =
            table.devices[size_t(DeviceListView::entryIndex(*view.topLevelItem(row)))];
        QCOMPARE(fixedText(e.modelName), view.topLevelItem(row)->text(0));
    }
}

void TestDeviceListView::sortsRowsThatAreNoNumbers()
{
    DeviceTable table;
    table.append(entry("QX-1", "10.0.0.1", 0x20, 7));
    table.append(entry("QX-2", "10.0.0.2", 0, 5)); // AP id 0 shows N/A
    table.append(entry("QX-3", "10.0.0.3", 0x9, 0xFFFFFFFF));
    table.append(entry("QX-4", "10.0.0.4", 0, 6));
    DeviceListView view;
    view.addRows(table);

    // Two AP ids are 0 and show "N/A". Ascending, they come before the numbers 0x9 (9) and 0x20
    // (32).
    view.ManListviewColumnClick(5);
    const QStringList ascending = column(view, 5);
    // The two N/A rows compare equal, so their order between them is not checked.
    QCOMPARE(ascending.mid(2), (QStringList{"0x9", "0x20"}));
    QCOMPARE(ascending.mid(0, 2), (QStringList{"N/A", "N/A"}));
    view.ManListviewColumnClick(5);
    QCOMPARE(column(view, 5).mid(0, 2), (QStringList{"0x20", "0x9"}));

    view.ManListviewColumnClick(9);
    // Serial 0xFFFFFFFF shows "-1" but sorts last, because the comparison reads it as unsigned.
    QCOMPARE(column(view, 9), (QStringList{"5", "6", "7", "-1"}));
}

void TestDeviceListView::debuggedRowsAreRed()
{
    DeviceTable table;
    for (const char *model : {"QX-C", "QX-A", "QX-B"})
        table.append(entry(model, "10.0.0.1", 0x1001, 1));
    // The view reads this list when it paints rows, so later add and remove calls change the
    // colours it draws.
    DebugWindowList debugWindows;
    DeviceListView view;
    view.setDebugWindows(&debugWindows);
    view.addRows(table);
    view.resize(600, 200);
    view.show();
    // grab() needs the window to be on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Entry 0 ("QX-C") is the last row once sorted.
    auto redRows = [&view] {
        // A row counts as red when any pixel inside its rectangle has red above 200 with green and
        // blue below 60.
        const QImage image = view.viewport()->grab().toImage();
        QList<int> rows;
        for (int row = 0; row < view.topLevelItemCount(); ++row) {
            const QRect area = view.visualItemRect(view.topLevelItem(row));
            bool red = false;
            for (int y = area.top(); y <= area.bottom() && !red; ++y)
                for (int x = area.left(); x <= area.right() && !red; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
                }
            if (red)
                rows << row;
        }
        return rows;
    };
    QCOMPARE(redRows(), QList<int>{});
    debugWindows.add(0);
    // update() only schedules a repaint, so QTRY_COMPARE polls until the painted image shows the
    // change.
    view.viewport()->update();
    QTRY_COMPARE(redRows(), QList<int>{2});
    // The view's own answer for the row is checked as well as its pixels.
    QVERIFY(view.drawnRed(*view.topLevelItem(2)));

    // Closed again: black text.
    debugWindows.remove(0);
    view.viewport()->update();
    QTRY_COMPARE(redRows(), QList<int>{});
}

void TestDeviceListView::columnsFitTheirTexts_data()
{
    // Each row pairs a column with the widest text it is expected to hold.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("widest");
    QTest::newRow("model name") << 0 << "QX-7320A-P";
    QTest::newRow("IP address") << 2 << "255.255.255.255";
    QTest::newRow("subnet mask") << 3 << "255.255.255.255";
    QTest::newRow("kernel version") << 7 << "2.10.3";
    QTest::newRow("MAC address") << 8 << "02:51:58:00:00:00";
    QTest::newRow("serial number") << 9 << "20261212";
}

void TestDeviceListView::columnsFitTheirTexts()
{
    // What fitted the widths at the font they were laid out for fits them
    // at the font in use: the widest cell, with the cell's margins.
    QFETCH(int, column);
    QFETCH(QString, widest);
    // Clearing the settings drops any widths a previous test saved, so restoreColumnWidths falls
    // back to the defaults.
    QSettings().clear();
    DeviceListView view;
    view.restoreColumnWidths();
    // The cell margins are the style's horizontal focus-frame margin plus 1 px, on each side.
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    QVERIFY2(view.columnWidth(column) >= view.fontMetrics().horizontalAdvance(widest) + margins,
             qPrintable(QStringLiteral("%1 px for %2").arg(view.columnWidth(column)).arg(widest)));
}

void TestDeviceListView::draggedWidthsAreKept()
{
    QSettings().clear();
    {
        // The view is destroyed at the end of this block, and the dragged width must be stored by
        // then for the next view to read it.
        DeviceListView view;
        view.restoreColumnWidths();
        view.header()->resizeSection(1, 217); // as a drag of the header does
    }
    DeviceListView next;
    next.restoreColumnWidths();
    QCOMPARE(next.columnWidth(1), 217);
    // A column that was not dragged keeps its default width.
    QCOMPARE(next.columnWidth(2), DeviceListView::defaultColumnWidth(2));

    // A damaged settings file changes nothing.
    QSettings().setValue(QStringLiteral("ManListview/columnWidths"),
                         QVariantMap{{QStringLiteral("2"), -5}, {QStringLiteral("x"), 40}});
    // The stored map has a negative width for column 2 and a key that is no column number. Both
    // are ignored, and column 2 keeps its default.
    DeviceListView damaged;
    damaged.restoreColumnWidths();
    QCOMPARE(damaged.columnWidth(2), DeviceListView::defaultColumnWidth(2));
}

QTEST_MAIN(TestDeviceListView)
#include "tst_devicelistview.moc"
