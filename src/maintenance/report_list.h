// What the report dialogs of the maintenance commands share: a read-only
// report-style list, its rows, and the bevel frame around it.
#pragma once

#include <QStringList>

class QFrame;
class QTreeWidget;
class QWidget;

QTreeWidget *makeReportList(QWidget *parent, const char *name, const QStringList &columns);
// Appends a row of `cells` (one per column); returns its index.
int addReportRow(QTreeWidget &list, const QStringList &cells);
void setReportCell(QTreeWidget &list, int row, int column, const QString &text);
// Each column as wide as its contents.
void fitReportColumns(QTreeWidget &list);
// `inner` inside a sunken bevel frame.
QFrame *framed(QWidget *parent, QWidget *inner);
