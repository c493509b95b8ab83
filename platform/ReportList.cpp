/*
 * Builds a read-only table whose columns are fixed when it is made. Each column's alignment is
 * kept so that rows added later by addRow line up like the header. cell and rowTexts read the
 * texts back, with an empty text wherever a cell has no item.
 */
#include "platform/ReportList.h"

#include <QHeaderView>

ReportList::ReportList(const QList<Column>& columns, QWidget* parent)
    : QTableWidget(0, int(columns.size()), parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setHighlightSections(false);
    QStringList captions;
    for (int i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        captions.append(column.caption);
        m_alignments.append(column.alignment);
        // A positive width gives a column the user can resize, starting at that width; zero or
        // less makes the column stretch and share the width left over.
        if (column.width > 0) {
            horizontalHeader()->setSectionResizeMode(i, QHeaderView::Interactive);
            setColumnWidth(i, column.width);
        } else {
            horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    setHorizontalHeaderLabels(captions);
    for (int i = 0; i < columns.size(); ++i)
        horizontalHeaderItem(i)->setTextAlignment(columns[i].alignment);
}

void ReportList::addRow(const QStringList& cells)
{
    const int row = rowCount();
    insertRow(row);
    for (int i = 0; i < columnCount(); ++i) {
        // cells.value(i) gives an empty text for columns past the end of the list, and cells
        // beyond the column count are dropped.
        auto* item = new QTableWidgetItem(cells.value(i));
        item->setTextAlignment(m_alignments.value(i));
        setItem(row, i, item);
    }
}

QString ReportList::cell(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

QStringList ReportList::rowTexts(int row) const
{
    QStringList texts;
    for (int i = 0; i < columnCount(); ++i)
        texts.append(cell(row, i));
    return texts;
}
