// The records page's table model: a thin view of the layer's records, which sorts and
// filters; the model only hands its cells to Qt.
#pragma once

#include "RecordsView.h"

#include <QAbstractTableModel>

namespace orv {

class TRecordsModel : public QAbstractTableModel {
public:
    explicit TRecordsModel(TRecordsView& view, QObject* parent = nullptr) : QAbstractTableModel(parent), FView(view) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The view's rows changed (new records, another filter).
    void Refresh();

private:
    TRecordsView& FView;
};

} // namespace orv
