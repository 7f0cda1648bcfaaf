/*
 * Builds the update wizard's pages and drives a TWebUpdate through them: check, offer, licence,
 * file list, download, outcome. The pages carry no logic of their own; the constructor hands each
 * one closures that read the wizard's members, so FCheck, FDownload and their flags decide where
 * Next leads. Leaving the welcome page runs the check, and entering the download page starts the
 * transfer, which turns the page itself when it ends. Execute() clears the flags of an earlier run
 * before it shows the first page. Texts are applied last, once the widgets they go into exist.
 */
#include "WebUpdateWizard.h"

#include "UpdateConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace orv {

namespace {

// A page whose flow the wizard sets with closures.
class TFlowPage : public QWizardPage {
public:
    // An unset closure falls back to a default: no next page, complete, nothing to prepare, valid.
    std::function<int()> Next;
    std::function<bool()> Complete;
    std::function<void()> Init;
    std::function<bool()> Validate;

    // Minus one ends the wizard here. QWizardPage's own version would go on to the next higher id,
    // so the result page would run into the new-version page.
    int nextId() const override { return Next ? Next() : -1; }
    bool isComplete() const override { return Complete ? Complete() : true; }
    void initializePage() override {
        if (Init)
            Init();
    }
    bool validatePage() override { return Validate ? Validate() : true; }
    // Makes the wizard ask isComplete() again. Call it whenever something a Complete closure reads
    // has changed, or the Next button keeps its old state.
    void Changed() { emit completeChanged(); }
};

QLabel* wrappedLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    return l;
}

// The layer names the pages in the wizard's own order.
static_assert(int(TWizardPage::Welcome) == TWebUpdateWizard::PWelcome &&
              int(TWizardPage::License) == TWebUpdateWizard::PLicense &&
              int(TWizardPage::Done) == TWebUpdateWizard::PDone);

// Rounds down, so 999 of 1000 gives 99. An empty whole counts as finished, which also avoids
// dividing by zero.
int percent(qint64 part, qint64 whole) { return whole > 0 ? int(part * 100 / whole) : 100; }

} // namespace

// The closures capture this; setPage() makes the wizard the owner of the pages, so they go when it
// does.
TWebUpdateWizard::TWebUpdateWizard(TWebUpdate* update, QWidget* parent) : QWizard(parent), FUpdate(update) {
    setObjectName(QStringLiteral("wizard"));
    setWindowTitle(QString::fromUtf8(UpdateWizardCaption));
    // Verdana, 12 pixels high at 96 dpi; in points, since the page titles derive their size from it.
    QFont f(QStringLiteral("Verdana"));
    // 12 pixels times 72 points per inch, divided by 96 dots per inch, gives 9.
    f.setPointSize(9);
    f.setBold(true);
    setFont(f);
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::NoCancelButtonOnLastPage);
    // Names the buttons explicitly, without Back: a finished step such as the check or the
    // download is not walked back into.
    setButtonLayout({QWizard::Stretch, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton});

    auto* welcome = new TFlowPage;
    FWelcomeLabel = wrappedLabel(welcome);
    (new QVBoxLayout(welcome))->addWidget(FWelcomeLabel);
    // QWizard also asks for the next id while the page is merely shown. Until the check has run,
    // PResult stands in, because minus one would turn Next into Finish.
    welcome->Next = [this] { return FChecked ? int(WizardPageAfterCheck(FCheck)) : PResult; };
    // QWizard validates a page before it asks for the next id, so the check's answer is in FCheck
    // when Next above chooses the page. It returns true even after a failed check, since the
    // failure is reported on a later page.
    welcome->Validate = [this] {
        runCheck();
        return true;
    };
    setPage(PWelcome, welcome);

    auto* result = new TFlowPage;
    FResultLabel = wrappedLabel(result);
    (new QVBoxLayout(result))->addWidget(FResultLabel);
    // Filled in on entry, because the text depends on how the check and the download went.
    result->Init = [this] { FResultLabel->setText(ResultText()); };
    setPage(PResult, result);

    auto* found = new TFlowPage;
    {
        auto* lay = new QVBoxLayout(found);
        FCurrentVersionLabel = new QLabel(found);
        FNewVersionLabel = new QLabel(found);
        FWhatsNewLabel = new QLabel(found);
        FWhatsNewText = new QPlainTextEdit(found);
        FWhatsNewText->setReadOnly(true);
        FWhatsNewText->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FWhatsNewText, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu;
            // The caption is read from FTexts when the menu opens, so applyTexts() need not touch
            // it.
            menu.addAction(FTexts.WhatsNewPopup, this, [this] { showNotepad(FWhatsNewText->toPlainText()); });
            menu.exec(FWhatsNewText->mapToGlobal(at));
        });
        lay->addWidget(FCurrentVersionLabel);
        lay->addWidget(FNewVersionLabel);
        lay->addWidget(FWhatsNewLabel);
        lay->addWidget(FWhatsNewText);
    }
    // Runs on entry, after the check has filled Control(). An empty CurrentVersion means that this
    // build's own file version is shown.
    found->Init = [this] {
        const QString current = FUpdate->CurrentVersion.isEmpty() ? VersionInfo().FileVersion : FUpdate->CurrentVersion;
        FCurrentVersionLabel->setText(FTexts.CurrentVersion + QStringLiteral(": ") + current);
        FNewVersionLabel->setText(FTexts.NewVersion + QStringLiteral(": ") + FUpdate->Control().Version);
        FWhatsNewText->setPlainText(FUpdate->Control().WhatsNew);
    };
    // The layer decides from whether there is a licence text to show. Its page numbers can be cast
    // to ours because of the static_assert above.
    found->Next = [this] { return int(WizardPageAfterNewVersion(!FUpdate->Control().License.isEmpty())); };
    setPage(PNewVersion, found);

    auto* license = new TFlowPage;
    {
        auto* lay = new QVBoxLayout(license);
        FLicenseText = new QPlainTextEdit(license);
        FLicenseText->setReadOnly(true);
        FLicenseText->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FLicenseText, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu;
            menu.addAction(FTexts.LicensePopup, this, [this] { showNotepad(FLicenseText->toPlainText()); });
            menu.exec(FLicenseText->mapToGlobal(at));
        });
        FAccept = new QRadioButton(license);
        FDecline = new QRadioButton(license);
        // The two buttons share a parent and so exclude each other. Starting on decline keeps Next
        // disabled until the user actively accepts.
        FDecline->setChecked(true);
        lay->addWidget(FLicenseText);
        lay->addWidget(FAccept);
        lay->addWidget(FDecline);
        // One connection is enough: choosing decline also toggles the accept button off.
        connect(FAccept, &QRadioButton::toggled, license, &TFlowPage::Changed);
    }
    license->Init = [this] {
        FLicenseText->setPlainText(FUpdate->Control().License);
        // Entering the page again withdraws an earlier acceptance.
        FDecline->setChecked(true);
    };
    license->Complete = [this] { return FAccept->isChecked(); };
    license->Next = [] { return PComponents; };
    setPage(PLicense, license);

    auto* components = new TFlowPage;
    FComponents = new QListWidget(components);
    (new QVBoxLayout(components))->addWidget(FComponents);
    components->Init = [this] {
        // The page can be entered again in a later run, and without this the files would be listed
        // twice.
        FComponents->clear();
        // German number format whatever the system's locale: 1536 bytes reads as 1,50 with its
        // unit.
        const QLocale de(QLocale::German);
        for (const TUpdateFile& file : FUpdate->Control().Files) {
            auto* item = new QListWidgetItem(file.Name + QStringLiteral("  (") + de.formattedDataSize(file.Size) + u')',
                                             FComponents);
            // The update is one piece: every file comes, or the old version stays.
            item->setFlags(Qt::ItemIsEnabled);
            // The state is set as plain data, so the box is drawn ticked although the flags keep
            // the user from changing it.
            item->setCheckState(Qt::Checked);
        }
    };
    components->Next = [] { return PDownload; };
    setPage(PComponents, components);

    auto* download = new TFlowPage;
    {
        auto* lay = new QVBoxLayout(download);
        FCurrentProgressLabel = new QLabel(download);
        FCurrentProgress = new QProgressBar(download);
        FTotalProgressLabel = new QLabel(download);
        FTotalProgress = new QProgressBar(download);
        lay->addWidget(FCurrentProgressLabel);
        lay->addWidget(FCurrentProgress);
        lay->addWidget(FTotalProgressLabel);
        lay->addWidget(FTotalProgress);
        lay->addStretch();
    }
    // Puts the page back to its unfinished state, then starts the download from the event loop.
    // Started directly, it would hold up initializePage() and the page would not be shown first.
    download->Init = [this, download] {
        FDownloadDone = false;
        FCurrentProgress->setValue(0);
        FTotalProgress->setValue(0);
        download->Changed();
        QTimer::singleShot(0, this, [this] { runDownload(); });
    };
    download->Complete = [this] { return FDownloadDone; };
    download->Next = [this] { return FDownloadDone ? int(WizardPageAfterDownload(FDownload)) : PResult; };
    setPage(PDownload, download);

    auto* done = new TFlowPage;
    FDoneLabel = wrappedLabel(done);
    FRestartLabel = wrappedLabel(done);
    {
        auto* lay = new QVBoxLayout(done);
        lay->addWidget(FDoneLabel);
        lay->addWidget(FRestartLabel);
        lay->addStretch();
    }
    setPage(PDone, done);

    // A fixed button layout shows every button in it: "Neu starten" joins only on the last page.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        QList<QWizard::WizardButton> buttons{QWizard::Stretch, QWizard::NextButton, QWizard::FinishButton,
                                             QWizard::CancelButton};
        // On the last page the order becomes stretch, restart, next, finish, cancel.
        if (id == PDone)
            buttons.insert(1, QWizard::CustomButton1);
        setButtonLayout(buttons);
    });
    connect(this, &QWizard::customButtonClicked, this, [this](int which) {
        if (which == QWizard::CustomButton1) {
            // Set before accept(), so the caller finds it when exec() returns. Nothing is started
            // here.
            FRestartRequested = true;
            accept();
        }
    });

    // Must stay behind the page setup: it reaches through page() and the label pointers without
    // checking them.
    applyTexts();
    setMinimumSize(560, 400);
}

void TWebUpdateWizard::SetTexts(const TWebUpdateWizardGerman& texts) {
    FTexts = texts;
    applyTexts();
}

void TWebUpdateWizard::applyTexts() {
    setButtonText(QWizard::NextButton, FTexts.NextButton);
    setButtonText(QWizard::FinishButton, FTexts.ExitButton);
    setButtonText(QWizard::CancelButton, FTexts.CancelButton);
    setButtonText(QWizard::CustomButton1, FTexts.RestartButton);
    // A text set on a page overrides the wizard's for that page, so these two show their own
    // caption on Next and the others keep the general one.
    page(PWelcome)->setButtonText(QWizard::NextButton, FTexts.StartButton);
    page(PComponents)->setButtonText(QWizard::NextButton, FTexts.GetUpdateButton);

    FWelcomeLabel->setText(FTexts.Welcome);
    page(PNewVersion)->setTitle(FTexts.NewVersionFound);
    page(PNewVersion)->setSubTitle(FTexts.NewVersionAvail);
    FWhatsNewLabel->setText(FTexts.WhatsNew);
    page(PLicense)->setTitle(FTexts.License);
    FAccept->setText(FTexts.AcceptLicense);
    FDecline->setText(FTexts.NotAcceptLicense);
    page(PComponents)->setTitle(FTexts.ComponentsAvail);
    page(PDownload)->setTitle(FTexts.DownloadingFiles);
    FCurrentProgressLabel->setText(FTexts.CurrentProgress);
    FTotalProgressLabel->setText(FTexts.TotalProgress);
    FDoneLabel->setText(FTexts.UpdateComplete);
    FRestartLabel->setText(FTexts.RestartInfo);
}

QString TWebUpdateWizard::ResultText() const {
    // FDownload means something to the result once a download has ended; before that, the layer is
    // told there was none.
    const std::optional<TDownloadResult> download =
        FDownloadDone ? std::optional<TDownloadResult>(FDownload) : std::nullopt;
    switch (WizardResult(FCheck, download)) {
    case TWizardResult::NewVersionFound: return FTexts.NewVersionFound;
    case TWizardResult::CannotConnect: return FTexts.CannotConnect;
    case TWizardResult::NoUpdateOnServer: return FTexts.NoUpdateOnServer;
    case TWizardResult::NoFilesFound: return FTexts.NoFilesFound;
    case TWizardResult::FailedDownload: return FTexts.FailedDownload;
    case TWizardResult::UpdateComplete: return FTexts.UpdateComplete;
    // Leaves the switch for the common return, which also serves a value without a case.
    case TWizardResult::NoNewVersion: break;
    }
    return FTexts.NoNewVersionAvail;
}

int TWebUpdateWizard::Execute(bool changeToExeFolder) {
    if (changeToExeFolder)
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    // These must be cleared before restart(), which enters the first page anew; its Next closure
    // would otherwise follow the previous run's check.
    FChecked = false;
    FDownloadDone = false;
    FRestartRequested = false;
    restart();
    return exec();
}

void TWebUpdateWizard::runCheck() {
    // Override cursors are stacked, so each one set needs its own restore, or the wait cursor
    // stays for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FCheck = FUpdate->Check();
    QApplication::restoreOverrideCursor();
    // Set after the answer is stored. Events are handled while Check() waits, and a query for the
    // next id in that time must not use the old FCheck.
    FChecked = true;
}

void TWebUpdateWizard::runDownload() {
    // The call comes from a timer: by then the user may have left the page, or a download may
    // already be running.
    if (FDownloading || currentId() != PDownload)
        return;
    FDownloading = true;
    FDownload = FUpdate->DownloadAndInstall([this](qsizetype index, qint64 fileDone, qint64 allDone, qint64 all) {
        const auto& files = FUpdate->Control().Files;
        // An index past the end counts as size zero, which percent() shows as a full bar.
        const qint64 fileSize = index < files.size() ? files[index].Size : 0;
        // With files of 1000 and 3000 bytes and half of the second one loaded, the bars show 1500
        // of 3000 as 50 and 2500 of 4000 as 62.
        FCurrentProgress->setValue(percent(fileDone, fileSize));
        FTotalProgress->setValue(percent(allDone, all));
    });
    FDownloading = false;
    // The cancel comes from reject(), which closes the wizard itself, so no page is turned.
    if (FDownload == TDownloadResult::Cancelled)
        return;
    // Must come before Changed() and next(), since both ask closures that read it.
    FDownloadDone = true;
    static_cast<TFlowPage*>(page(PDownload))->Changed();
    next();
}

// Cancel, Escape and the window's close button all end here. A running download is told to stop
// first; runDownload() is still on the call stack then and returns later with the cancelled
// result.
void TWebUpdateWizard::reject() {
    if (FDownloading)
        FUpdate->Cancel();
    QWizard::reject();
}

// Writes the text to a temporary file and opens it with whatever program the desktop uses for
// .txt.
void TWebUpdateWizard::showNotepad(const QString& text) {
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("OrvantaXXXXXX.txt")));
    // The viewer reads the file after this function has returned, so the file must outlive the
    // QTemporaryFile object.
    file.setAutoRemove(false);
    if (!file.open())
        return;
    file.write(text.toUtf8());
    // Flushes the text to disk before the viewer opens it; the file name stays valid after
    // closing.
    file.close();
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.fileName()));
}

} // namespace orv
