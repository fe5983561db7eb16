// The report of a download (and of a factory default): one row per
// selected module with its name, address and status. While `closesProgress`
// is set, its OK also closes the download's progress dialog.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

class TUpgRepDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TUpgRepDlg(QWidget *parent = nullptr);

    static QString downloadTitle() { return QStringLiteral("Upgrade Report"); }

    bool closesProgress = true;
    // The progress dialog's close rule, run by OK while closesProgress is set.
    std::function<void()> closeProgress;

    void setTitleText(const QString &text);
    QString titleText() const;
    void clearRows();
    // A row; its status may follow with setStatus().
    int addRow(const QString &name, const QString &ip, const QString &status = {});
    void setStatus(int row, const QString &status);
    QTreeWidget *list() const { return RepListView; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OKBtnClick();

    QLabel *StaticText1;
    QTreeWidget *RepListView;
    QPushButton *OKBtn;
};
