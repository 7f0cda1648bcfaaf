// The database list of the first page and the opening of a database.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "CacheReport.h"
#include "ImageCatalog.h"
#include "UiTexts.h"

#include "uMain.h"

#include "UiPaths.h"

#include "VLBaseUtils.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

#include <exception>

namespace orv {

// ---- database list ------------------------------------------------------------------------

void TFormMain::FillThumbDBList() {
    if (NeedsCacheFolder(ToPath(FThumbCacheDirectory))) {
        FileOpenDialog1.Title = QString::fromUtf8(CacheFolderPickerTitle);
        if (FileOpenDialog1.Execute(this))
            FThumbCacheDirectory = IncludeTrailingPathDelimiter(QDir::toNativeSeparators(FileOpenDialog1.FileName));
    }
    if (NeedsCacheFolder(ToPath(FThumbCacheDirectory)))
        return;

    lvThumbDBs->ClearItems();
    if (!FListAddresses.empty()) {
        // A folder again after an image: the list's own four columns.
        FListAddresses.clear();
        lvThumbDBs->setColumnCount(4);
    }
    lvThumbDBs->setUpdatesEnabled(false);
    struct TResume {
        TListView* list;
        ~TResume() { list->setUpdatesEnabled(true); }
    } resume{lvThumbDBs};
    for (const TThumbDBRow& row : ThumbDBRows(ToPath(FThumbCacheDirectory)))
        lvThumbDBs->AddItem({QString::fromStdString(row.Number), QString::fromStdString(row.Name),
                             QString::fromStdString(row.Description), QString::fromStdString(row.Size)});
}

// ---- opening --------------------------------------------------------------------------------

void TFormMain::ShowStatus(const TStatusTexts& status) {
    StatusBar1->SetPanelText(0, QString::fromStdString(status.Database));
    StatusBar1->Panels[0].Hint = QString::fromStdString(status.DatabaseHint);
    StatusBar1->SetPanelText(1, QString::fromStdString(status.Count));
    FitStatusPanel(StatusBar1, 0);
    ShowSearchIndexStatus();
}

void TFormMain::OpenThumbDB(const QString& FileName) {
    if (LoopRunning()) {
        // The running loop reads the current database: stop it and open afterwards.
        FCancel = true;
        FPendingOpen = FileName;
        return;
    }
    try {
        const std::string shown = FileName.toStdString();
        std::optional<TDatabaseCheck> named = CheckNamedDatabase(FImageCatalog.get(), ToPath(FileName), shown);
        if (!named)
            return;
        TDatabaseCheck& check = *named;
        if (check.Refusal) {
            ShowUiMessage(this, *check.Refusal);
            return;
        }
        StopRecords();           // they are the previous database's
        CurrentThumbsDB.reset(); // its temporary copy goes before the next one is made
        ShowStatus(NoDatabaseStatus());
        TOpenedDatabase opened = LoadThumbDatabase(std::move(check), shown);
        // decided before the database moves into the window
        const TAfterOpen after = AfterOpen(opened, cbNoAutoload->isChecked());
        CurrentThumbsDB = std::move(opened.Db);
        FCurrentThumbDBFile = CurrentThumbsDB ? FileName : QString();
        UpdateReportAction();
        UpdateSearchIndexAction();
        // The views still show the previous database: cleared before the index is read,
        // which lets the window handle clicks meanwhile.
        ClearViews();
        // Also for a database without entries: its report may still find records.
        PrepareSearchPaths();
        FCurrentTileIndex = 0;
        FCurrentImageListIndex = 0;
        ShowStatus(opened.Status);
        if (!after.Pictures) {
            // Views and buttons of the previous database would act on this one.
            ClearViews();
            StartRecords(); // its records are what it has
            if (after.RecordsPage)
                PageControl1->setCurrentWidget(tsRecords);
            return;
        }
        ShowTilePage(true);
        if (after.Fill)
            FillImageBrowser();
        else
            AdvSmoothImageListBox1->Model()->Clear(); // its items' indices belong to the previous database
        btnRefresh->setEnabled(true);
        PageControl1->setCurrentWidget(tsBildbrowser);
        // After the fill: the records are read beside the window, not in the fill's way.
        StartRecords();
    } catch (const std::exception& e) {
        ShowException(this, e);
    }
}

void TFormMain::ClearViews() {
    AdvSmoothImageListBox1->Model()->Clear();
    AdvSmoothTileList1->Clear();
    GDIPPictureContainer1.Clear();
    StatusBar2->SetSimpleText({});
    FCurrentTileIndex = 0;
    FCurrentImageListIndex = 0;
    for (QWidget* b :
         {static_cast<QWidget*>(btnBack), static_cast<QWidget*>(btnForward), static_cast<QWidget*>(btnSaveAll),
          static_cast<QWidget*>(btnSaveAll2), static_cast<QWidget*>(btnRefresh)})
        b->setEnabled(false);
}

void TFormMain::lvThumbDBsDblClick() { lvThumbDBsDblClickAt(lvThumbDBs->viewport()->mapFromGlobal(QCursor::pos())); }

void TFormMain::lvThumbDBsDblClickAt(const QPoint& clientPos) {
    const unsigned hit = lvThumbDBs->HitTest(clientPos);
    if (hit == 0 || (hit & ~TListView::htOnItem) != 0)
        return;
    openThumbDBRow(lvThumbDBs->FirstSelectedRow());
}

void TFormMain::lvThumbDBsEnter() { openThumbDBRow(lvThumbDBs->FirstSelectedRow()); }

void TFormMain::openThumbDBRow(int row) {
    if (row < 0)
        return;
    if (static_cast<std::size_t>(row) < FListAddresses.size())
        return OpenThumbDB(FListAddresses[static_cast<std::size_t>(row)]);
    const QString path = FThumbCacheDirectory + lvThumbDBs->Cell(row, 1);
    if (isExistingFile(path))
        OpenThumbDB(path);
}

void TFormMain::Button1Click() {
    Open.Filter = Tx(texts::DatabaseFilter);
    Open.InitialDir = FThumbCacheDirectory;
    if (Open.Execute(this))
        OpenThumbDB(QDir::toNativeSeparators(QFileInfo(Open.FileName).absoluteFilePath()));
}

void TFormMain::OpenCommandLineFile() {
    std::u16string arg;
    if (GetCmdLineFileArg(arg))
        OpenNamedFile(ToQString(arg));
}

void TFormMain::OpenNamedFile(const QString& given) {
    const QString FileName = QDir::toNativeSeparators(QFileInfo(given).absoluteFilePath());
    if (const auto problem = NamedFileProblem(ToPath(FileName), FileName.toStdString())) {
        ShowUiMessage(this, *problem);
        return;
    }
    OpenThumbDB(FileName);
}

void TFormMain::btnCancelClick() { FCancel = true; }

// ---- status bar ----------------------------------------------------------------------------

void TFormMain::StatusBar1Resize() { FitStatusPanel(StatusBar1, 0); }

void TFormMain::FitStatusPanel(TStatusBar* Bar, int Index) {
    if (!Bar || Bar->SimplePanel || Index < 0 || Index >= int(Bar->Panels.size()) - 1)
        return;
    const TStatusBar::TBorders b = Bar->Borders();
    const int wanted = GetTextWidth(Bar->font(), Bar->PanelText(Index)) + 2 * b.Gap + 10;
    if (!Bar->isVisible()) {
        // Not laid out yet, so no width to keep within; showing it fits it again.
        Bar->SetPanelWidth(Index, wanted);
        return;
    }
    // The panels after it keep their width and show their texts whole (the count must
    // stay readable); a text that does not fit then is cut (the panel elides it).
    int following = 0;
    for (int i = Index + 1; i < int(Bar->Panels.size()); ++i)
        following += b.Gap + std::max(Bar->Panels[i].Width, Bar->PanelTextRoom(Bar->Panels[i].Text));
    const int room = Bar->width() - b.Horizontal - following;
    Bar->SetPanelWidth(Index, wanted <= room ? wanted : std::max(0, room));
}

int TFormMain::GetTextWidth(const QFont& Font, const QString& Text) {
    return QFontMetrics(Font).horizontalAdvance(Text);
}

} // namespace orv
