/*
 * Hands the records to Qt's table views as text. Rows, cells and counts are read from FView or
 * RecordColumns on each call and not cached here, so a change in the view has to be announced by a
 * model reset: sort wraps its own, Refresh serves changes already made.
 */
#include "RecordsModel.h"

namespace orv {

int TRecordsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(FView.RowCount());
}

int TRecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(RecordColumns().size());
}

QVariant TRecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromStdString(FView.Cell(static_cast<std::size_t>(index.row()), column));
    if (role == Qt::TextAlignmentRole && RecordColumns()[column].numeric)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const TRecordColumn& c = RecordColumns()[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(c.heading.data(), static_cast<qsizetype>(c.heading.size()));
    if (role == Qt::ToolTipRole) // the report's column name, as in CSV and JSON
        return QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size()));
    return {};
}

void TRecordsModel::sort(int column, Qt::SortOrder order) {
    // Sorting happens inside the reset, so attached views drop their old indexes and read the new
    // order afterwards.
    beginResetModel();
    FView.Sort(static_cast<std::size_t>(column), order == Qt::AscendingOrder);
    endResetModel();
}

void TRecordsModel::Refresh() {
    beginResetModel();
    endResetModel();
}

} // namespace orv
