// The records page ("Datensätze") and the details pane: every record of the open cache,
// read beside the window once the cache is open, in a table that sorts and filters, and
// the fields of the selected picture. What they show is the layer's (RecordsView).
#include "RecordsModel.h"
#include "UiTexts.h"

#include "UiPaths.h"
#include "uMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <chrono>

namespace orv {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

void TFormMain::CreateRecordsPage() {
    FRecords = std::make_unique<TRecordsView>();
    const QSize design = static_cast<TDesignPanel*>(TabSheet2)->DesignSize(); // as the other pages
    auto* page = new TDesignPanel(design);
    tsRecords = page;
    tsRecords->setObjectName(QStringLiteral("tsRecords"));
    PageControl1->addTab(page, VirtualImageList1.value(6), Tx(texts::PageRecords));

    auto* bar = new TDesignPanel(QSize(design.width(), 30));
    page->Align(bar, TAlign::Top, 30);
    edtRecordFilter = new QLineEdit();
    edtRecordFilter->setObjectName(QStringLiteral("edtRecordFilter"));
    edtRecordFilter->setPlaceholderText(Tx(texts::RecordFilterPlaceholder));
    edtRecordFilter->setClearButtonEnabled(true);
    bar->Align(edtRecordFilter, TAlign::Left, 320);
    lblRecords = new QLabel();
    lblRecords->setObjectName(QStringLiteral("lblRecords"));
    bar->Align(lblRecords, TAlign::Client, 0, TMargins{10, 3, 3, 3});

    FRecordsModel = new TRecordsModel(*FRecords, this);
    tvRecords = new QTableView();
    tvRecords->setObjectName(QStringLiteral("tvRecords"));
    tvRecords->setModel(FRecordsModel);
    tvRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvRecords->setSelectionMode(QAbstractItemView::SingleSelection);
    tvRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvRecords->setTabKeyNavigation(false);
    tvRecords->setWordWrap(false);
    tvRecords->setSortingEnabled(true);
    tvRecords->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // record order until asked
    tvRecords->horizontalHeader()->setMaximumSectionSize(420);               // a long path does not take the page
    tvRecords->verticalHeader()->hide();
    tvRecords->verticalHeader()->setDefaultSectionSize(tvRecords->fontMetrics().height() + 6);
    page->Align(tvRecords, TAlign::Client, 0);

    connect(edtRecordFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        FRecords->SetFilter(text.toStdString());
        FRecordsModel->Refresh();
        ShowRecordsCount();
    });
    connect(tvRecords->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { tvRecordsSelect(current.row()); });
    ShowRecordsCount();
}

void TFormMain::CreateDetailsPane() {
    dwDetails = new QDockWidget(QStringLiteral("Details"), this);
    dwDetails->setObjectName(QStringLiteral("dwDetails"));
    dwDetails->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    tvDetails = new QTableWidget(0, 2);
    tvDetails->setObjectName(QStringLiteral("tvDetails"));
    tvDetails->setHorizontalHeaderLabels({Tx(texts::DetailsColumnField), Tx(texts::DetailsColumnValue)});
    tvDetails->horizontalHeader()->setStretchLastSection(true);
    tvDetails->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tvDetails->verticalHeader()->hide();
    tvDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvDetails->setTabKeyNavigation(false);
    tvDetails->setWordWrap(true);
    tvDetails->installEventFilter(this);
    dwDetails->setWidget(tvDetails);
    dwDetails->setMinimumWidth(300);
    addDockWidget(Qt::RightDockWidgetArea, dwDetails);
    dwDetails->hide(); // until the examiner asks for it

    miDetails = new QAction(Tx(texts::MenuDetails), this);
    pmMain->insertAction(miEntryNames, miDetails);
    miDetails->setObjectName(QStringLiteral("miDetails"));
    miDetails->setCheckable(true);
    miDetails->setChecked(false); // the pages keep their room until the examiner asks for it
    miDetails->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_D));
    miDetails->setShortcutContext(Qt::WindowShortcut);
    addAction(miDetails);
    connect(miDetails, &QAction::toggled, this, [this] { UpdateDetailsPane(); });
    // The pane's own close button hides it as the menu would.
    connect(dwDetails->toggleViewAction(), &QAction::triggered, this,
            [this](bool shown) { miDetails->setChecked(shown); });
    connect(AdvSmoothImageListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    ShowDetails(AdvSmoothImageListBox1->Model()->Item(current.row()).Tag);
            });
    connect(AdvSmoothTileList1, &TTileList::TileClicked, this, [this](int tile) {
        if (tile >= 0 && tile < AdvSmoothTileList1->TileCount())
            ShowDetails(AdvSmoothTileList1->Tile(tile).Tag);
    });
    FRecordsTimer = new QTimer(this);
    FRecordsTimer->setInterval(40);
    connect(FRecordsTimer, &QTimer::timeout, this, &TFormMain::PollRecords);
}

void TFormMain::UpdateDetailsPane() {
    const bool wanted = miDetails->isChecked();
    if (wanted == dwDetails->isVisible())
        return;
    // The window grows by the pane and shrinks back, so the pages keep their room; a
    // maximised window or one not yet shown keeps its size.
    const int paneWidth = dwDetails->minimumWidth();
    const bool resizable = isVisible() && !isMaximized() && !isFullScreen();
    dwDetails->setVisible(wanted);
    if (resizable)
        resize(width() + (wanted ? paneWidth : -paneWidth), height());
}

// ---- reading the records ------------------------------------------------------------------

void TFormMain::StartRecords() {
    StopRecords();
    if (CurrentThumbsDB) {
        FRecordsTask = std::make_shared<TRecordsTask>();
        FRecordsTask->cache = CurrentInput();
        FRecordsTask->resolvePaths = ReportPathResolver();
        FRecordsRun = std::async(std::launch::async, [task = FRecordsTask] { task->Run(); });
        FRecordsTimer->start();
    }
    ShowRecordsCount();
    ShowDetails(-1);
}

void TFormMain::StopRecords() {
    if (FRecordsTask) {
        // Stops between records; ends among the abandoned ones, never waited for here.
        FRecordsTask->job->Cancel();
        FAbandonedSearchTasks.push_back(std::move(FRecordsRun));
        FRecordsTask.reset();
    }
    std::erase_if(FAbandonedSearchTasks, [](const std::future<void>& f) {
        return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    FRecordsReport.reset();
    FRecordsWhy.clear();
    FRecords->Reset(nullptr);
    FRecordsModel->Refresh();
    FRecordsTimer->stop();
    ShowRecordsCount();
    ShowDetails(-1);
}

void TFormMain::PollRecords() {
    if (!FRecordsTask) {
        FRecordsTimer->stop();
        return;
    }
    if (FRecordsRun.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ShowRecordsCount(); // its progress
        return;
    }
    FRecordsTimer->stop();
    FRecordsRun.get();
    const auto task = std::move(FRecordsTask);
    FRecordsTask.reset();
    FRecordsReport = task->report;
    FRecordsWhy = task->why;
    FRecords->Reset(FRecordsReport);
    FRecords->SetFilter(edtRecordFilter->text().toStdString());
    const QHeaderView* header = tvRecords->horizontalHeader();
    if (header->sortIndicatorSection() >= 0)
        FRecords->Sort(static_cast<std::size_t>(header->sortIndicatorSection()),
                       header->sortIndicatorOrder() == Qt::AscendingOrder);
    FRecordsModel->Refresh();
    tvRecords->resizeColumnsToContents(); // measures the rows in view only
    ShowRecordsCount();
    // The picture selected meanwhile gets its fields now.
    const QModelIndex current = AdvSmoothImageListBox1->currentIndex();
    ShowDetails(current.isValid() ? AdvSmoothImageListBox1->Model()->Item(current.row()).Tag : -1);
}

bool TFormMain::RecordsReady() const { return !FRecordsTask; }

void TFormMain::ShowRecordsCount() {
    QString text;
    if (FRecordsTask) {
        const TJob::TSnapshot s = FRecordsTask->job->Snapshot();
        text = Tx(texts::RecordsReading);
        if (s.total)
            text += QStringLiteral(" %1 %").arg(s.done * 100 / s.total);
    } else if (!FRecordsWhy.empty()) {
        text = Tx(texts::RecordsUnreadable) + qs(FRecordsWhy);
    } else if (FRecords->Report()) {
        text = qs(RecordsCountText(FRecords->RowCount(), FRecords->Report()->rows.size()));
    }
    lblRecords->setText(text);
}

// ---- selection -------------------------------------------------------------------------

void TFormMain::ShowDetails(std::int32_t entry) {
    FDetailsEntry = entry;
    ShowDetailFields(EntryDetails(*FRecords, entry, FRecordsTask != nullptr, FRecordsWhy));
}

void TFormMain::ShowDetailFields(std::vector<TDetailField> fields) {
    FDetails = std::move(fields);
    tvDetails->clearContents();
    tvDetails->setRowCount(static_cast<int>(FDetails.size()));
    for (int i = 0; i < static_cast<int>(FDetails.size()); ++i) {
        const TDetailField& f = FDetails[static_cast<std::size_t>(i)];
        auto* value = new QTableWidgetItem(qs(f.value));
        value->setToolTip(value->text());
        tvDetails->setItem(i, 0, new QTableWidgetItem(qs(f.label)));
        tvDetails->setItem(i, 1, value);
    }
    tvDetails->resizeRowsToContents();
}

void TFormMain::CopyDetails() {
    // The selected fields' values; with none selected, every field with its label.
    const QList<QModelIndex> rows = tvDetails->selectionModel()->selectedRows();
    QString text;
    if (rows.isEmpty()) {
        text = qs(DetailsText(FDetails));
    } else {
        for (const QModelIndex& r : rows)
            if (r.row() < static_cast<int>(FDetails.size()))
                text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                        qs(FDetails[static_cast<std::size_t>(r.row())].value);
    }
    QApplication::clipboard()->setText(text);
}

bool TFormMain::DetailsKey(QObject* watched, QEvent* e) {
    if (watched != tvDetails || e->type() != QEvent::KeyPress)
        return false;
    if (!static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy))
        return false;
    CopyDetails();
    return true;
}

void TFormMain::tvRecordsSelect(int shownRow) {
    if (shownRow < 0 || static_cast<std::size_t>(shownRow) >= FRecords->RowCount())
        return;
    const report::TReportRow& row = FRecords->Row(static_cast<std::size_t>(shownRow));
    if (!row.entry) {
        // A record without a picture of the browser: its fields all the same.
        FDetailsEntry = -1;
        ShowDetailFields(RecordDetails(*FRecords->Report(), row));
        return;
    }
    // The browser holds the pictures in entry order; entries without data are left out.
    const TThumbListModel* items = AdvSmoothImageListBox1->Model();
    int lo = 0, hi = items->ItemCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (items->Item(mid).Tag < *row.entry)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < items->ItemCount() && items->Item(lo).Tag == *row.entry) {
        const QModelIndex at = items->index(lo);
        AdvSmoothImageListBox1->setCurrentIndex(at);
        AdvSmoothImageListBox1->scrollTo(at);
    }
    ShowDetails(*row.entry);
}

} // namespace orv
