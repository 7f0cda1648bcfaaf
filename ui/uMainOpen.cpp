// The database list of the first page and the opening of a database.
#include "uMain.h"

#include "UiPaths.h"

#include "SystemErrorText.h"
#include "VLBaseUtils.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

#include <exception>

namespace orv {

const QString ThumbDBFileNames[ThumbDBCount] = {
    QStringLiteral("thumbcache_16.db"),   QStringLiteral("thumbcache_32.db"),   QStringLiteral("thumbcache_48.db"),
    QStringLiteral("thumbcache_96.db"),   QStringLiteral("thumbcache_256.db"),  QStringLiteral("thumbcache_768.db"),
    QStringLiteral("thumbcache_1024.db"), QStringLiteral("thumbcache_1280.db"), QStringLiteral("thumbcache_1920.db"),
    QStringLiteral("thumbcache_2560.db"),
};

const QString ThumbDBDescriptions[ThumbDBCount] = {
    QStringLiteral("Bildgröße 16 Pixel "),   QStringLiteral("Bildgröße 32 Pixel "),
    QStringLiteral("Bildgröße 48 Pixel "),   QStringLiteral("Bildgröße 96 Pixel "),
    QStringLiteral("Bildgröße 256 Pixel "),  QStringLiteral("Bildgröße 768 Pixel "),
    QStringLiteral("Bildgröße 1024 Pixel "), QStringLiteral("Bildgröße 1280 Pixel "),
    QStringLiteral("Bildgröße 1920 Pixel "), QStringLiteral("Bildgröße 2560 Pixel "),
};

// ---- database list ------------------------------------------------------------------------

void TFormMain::FillThumbDBList() {
    if (!isExistingFolder(FThumbCacheDirectory)) {
        FileOpenDialog1.Title = QStringLiteral("Verzeichnis mit Miniturbildern");
        if (FileOpenDialog1.Execute(this))
            FThumbCacheDirectory = IncludeTrailingPathDelimiter(QDir::toNativeSeparators(FileOpenDialog1.FileName));
    }
    if (!isExistingFolder(FThumbCacheDirectory))
        return;

    lvThumbDBs->ClearItems();
    lvThumbDBs->setUpdatesEnabled(false);
    struct TResume {
        TListView* list;
        ~TResume() { list->setUpdatesEnabled(true); }
    } resume{lvThumbDBs};
    for (int i = 0; i < ThumbDBCount; ++i) {
        const QString p = FThumbCacheDirectory + ThumbDBFileNames[i];
        if (!isExistingFile(p))
            continue;
        const std::int64_t size = FileSizeOf(ToPath(p), false);
        if (size <= 0)
            continue;
        lvThumbDBs->AddItem(
            {QString::number(i), ThumbDBFileNames[i], ThumbDBDescriptions[i], ToQString(FormatByteSize(size, true))});
    }
}

// ---- opening --------------------------------------------------------------------------------

namespace {

void ShowUnreadable(QWidget* owner, const QString& FileName, const std::error_code& why) {
    ShowMessageBox(owner, QMessageBox::Critical, QStringLiteral("Miniaturansichten-DB nicht lesbar"),
                   QStringLiteral("Die Datei kann nicht gelesen werden: ") + ToQString(GermanErrorReason(why)) + u'\n' +
                       FileName);
}

} // namespace

void TFormMain::OpenThumbDB(const QString& FileName) {
    if (LoopRunning()) {
        // The running loop reads the current database: stop it and open afterwards.
        FCancel = true;
        FPendingOpen = FileName;
        return;
    }
    if (!isExistingFile(FileName))
        return;
    try {
        // One opening, one copy of a locked cache, for the check and the index alike.
        TEvidenceAttempt attempt;
        auto evidence = TEvidenceFile::Open(ToPath(FileName), attempt);
        std::error_code readError = attempt.openError;
        if (!evidence || !TVLThumbsDB::IsKnownThumbDB(*evidence, readError)) {
            if (readError) {
                // Unread evidence is not damaged evidence: say why it could not be read.
                ShowUnreadable(this, FileName, readError);
                return;
            }
            ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Minituransichten-DB ungültig"),
                           QStringLiteral("Entweder handelt es sich um keine gültige Datenbank mit "
                                          "Miniaturansichten oder das Format wird nicht unterstützt."));
            return;
        }
        CurrentThumbsDB.reset(); // its temporary copy goes before the next one is made
        StatusBar1->SetPanelText(0, QStringLiteral("Keine Datenbank gewählt"));
        StatusBar1->Panels[0].Hint.clear();
        StatusBar1->SetPanelText(1, QStringLiteral("keine Bilder"));
        CurrentThumbsDB = TVLThumbsDB::CreateBuffered(std::move(evidence));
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
        if (!CurrentThumbsDB || CurrentThumbsDB->ThumbnailImages.empty()) {
            // Views and buttons of the previous database would act on this one.
            ClearViews();
            return;
        }
        StatusBar1->SetPanelText(0, QStringLiteral("DB: ") + FileName);
        StatusBar1->Panels[0].Hint = FileName;
        StatusBar1->SetPanelText(1, QStringLiteral("Bilder: ca. ") +
                                        QString::number(CurrentThumbsDB->ThumbnailImages.size()));
        FitStatusPanel(StatusBar1, 0);
        ShowTilePage(true);
        if (!cbNoAutoload->isChecked())
            FillImageBrowser();
        else
            AdvSmoothImageListBox1->Model()->Clear(); // its items' indices belong to the previous database
        btnRefresh->setEnabled(true);
        PageControl1->setCurrentWidget(tsBildbrowser);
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
    const int row = lvThumbDBs->FirstSelectedRow();
    if (row < 0)
        return;
    const QString path = FThumbCacheDirectory + lvThumbDBs->Cell(row, 1);
    if (isExistingFile(path))
        OpenThumbDB(path);
}

void TFormMain::Button1Click() {
    Open.Filter = QStringLiteral("Miniaturbilder DB (*.db)|*.DB|Alle Dateien (*.*)|*.*");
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
    const QFileInfo info(given);
    const QString FileName = QDir::toNativeSeparators(info.absoluteFilePath());
    // A picked file always exists; a named one may not, and silence would look like a hang.
    if (!info.exists()) {
        ShowUnreadable(this, FileName, std::make_error_code(std::errc::no_such_file_or_directory));
        return;
    }
    if (info.isDir()) {
        ShowUnreadable(this, FileName, std::make_error_code(std::errc::is_a_directory));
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
