// The rows of a report-style list inside a dialog, each as its cells joined
// by "|", in order: what a user reads in a report.
#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

inline QStringList dialogRows(QWidget &dialog, const char *listName)
{
    QStringList rows;
    auto *view = dialog.findChild<QTreeWidget *>(QString::fromLatin1(listName));
    if (view == nullptr)
        return rows;
    for (int r = 0; r < view->topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < view->columnCount(); ++c)
            cells << view->topLevelItem(r)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}
