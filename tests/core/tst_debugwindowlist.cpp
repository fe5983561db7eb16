// The debug-window list stays packed: valid slots first, -1 behind them.
#include "debug_window_list.h"

#include <QTest>

#include <vector>

using Slots = std::vector<int>;
// Declaring the metatype lets QTest columns hold std::vector<int>.
Q_DECLARE_METATYPE(Slots)

class TestDebugWindowList : public QObject
{
    Q_OBJECT
private slots:
    void changes_data();
    void changes();
};

void TestDebugWindowList::changes_data()
{
    // Positive numbers are added, negative ones (-index - 1) removed.
    QTest::addColumn<Slots>("steps");
    QTest::addColumn<Slots>("expected");
    QTest::addColumn<bool>("lastAccepted");

    QTest::newRow("adds in launch order") << Slots{3, 1, 7} << Slots{3, 1, 7} << true;
    QTest::newRow("removing a middle slot moves the later ones down")
        << Slots{3, 1, 7, -2} << Slots{3, 7} << true;
    // -1 removes index 0, so every later entry moves down one slot.
    QTest::newRow("removing the first of a full list")
        << Slots{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1} << Slots{1, 2, 3, 4, 5, 6, 7, 8, 9} << true;
    QTest::newRow("removing the last slot") << Slots{3, 1, -2} << Slots{3} << true;
    // -6 names index 5, past the two entries, so remove returns false and the list stays as it
    // was.
    QTest::newRow("removing an unlisted entry changes nothing")
        << Slots{3, 1, -6} << Slots{3, 1} << false;
    QTest::newRow("an eleventh window is refused")
        << Slots{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << Slots{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << false;
    // -5 frees index 4, and the next add goes to the end, not into the freed place.
    QTest::newRow("a freed slot is reused at the end")
        << Slots{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -5, 10} << Slots{0, 1, 2, 3, 5, 6, 7, 8, 9, 10}
        << true;
}

void TestDebugWindowList::changes()
{
    QFETCH(Slots, steps);
    QFETCH(Slots, expected);
    QFETCH(bool, lastAccepted);

    DebugWindowList list;
    // Only the result of the last step is compared.
    bool accepted = true;
    for (int step : steps)
        accepted = step >= 0 ? list.add(step) : list.remove(-step - 1);

    QCOMPARE(accepted, lastAccepted);
    QCOMPARE(int(list.debugCount), int(expected.size()));
    // Every slot past the expected entries must hold -1.
    for (int slot = 0; slot < DebugWindowList::kSlots; ++slot) {
        const int want = slot < int(expected.size()) ? expected[size_t(slot)] : -1;
        QCOMPARE(list.debugEntries[size_t(slot)], want);
    }
    // anyOpen follows whether any entry is left.
    QCOMPARE(list.anyOpen(), !expected.empty());
}

QTEST_MAIN(TestDebugWindowList)
#include "tst_debugwindowlist.moc"
