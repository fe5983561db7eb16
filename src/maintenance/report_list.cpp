/*
 * Free functions that build and fill the read-only report lists. A dialog makes its list, wraps it
 * with framed, adds rows, then sets cells by the row index that addReportRow returned.
 */
#include "report_list.h"

#include <QFrame>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

QTreeWidget *makeReportList(QWidget *parent, const char *name, const QStringList &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    // A flat list (no root decoration or expansion, one row selectable, no editing, fixed column
    // order), so it reads as a table.
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsMovable(false);
    return list;
}

int addReportRow(QTreeWidget &list, const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(&list, cells);
    // The item is appended last, so its index equals the row count minus one: 0 for the first row.
    return list.indexOfTopLevelItem(item);
}

void setReportCell(QTreeWidget &list, int row, int column, const QString &text)
{
    // A row out of range gives a null item, and the call then does nothing.
    if (QTreeWidgetItem *item = list.topLevelItem(row))
        item->setText(column, text);
}

void fitReportColumns(QTreeWidget &list)
{
    for (int column = 0; column < list.columnCount(); ++column)
        list.resizeColumnToContents(column);
}

QFrame *framed(QWidget *parent, QWidget *inner)
{
    auto *bevel = new QFrame(parent);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto *layout = new QVBoxLayout(bevel);
    layout->addWidget(inner);
    inner->setParent(bevel);
    return bevel;
}
