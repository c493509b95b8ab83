#pragma once

#include <QTableWidget>

// A read-only report list: grid lines, whole-row selection, fixed columns with their captions,
// widths and alignments. Rows are added as texts, one per column.
class ReportList final : public QTableWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportList)

public:
    struct Column
    {
        QString caption;
        int width = 0; // 0 = shares the remaining width
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    ReportList(const QList<Column>& columns, QWidget* parent = nullptr);

    void addRow(const QStringList& cells);
    void clearRows() { setRowCount(0); }
    // The text of a cell; empty when there is no such cell.
    QString cell(int row, int column) const;
    // All cells of a row.
    QStringList rowTexts(int row) const;

private:
    QList<Qt::Alignment> m_alignments;
};
