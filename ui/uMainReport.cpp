// "Bericht speichern...": the open database's case report (one HTML page and the stored
// bytes of each record beside it) into a folder the user picks, with progress and
// "Abbruch" as save-all has, then the offer to open it in the browser.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "HtmlReport.h"

#include "UiPaths.h"
#include "UpdateConfig.h"
#include "uMain.h"
#include "uMainLoops.h"

#include "ThumbDecoders.h"

#include <QCoreApplication>
#include <QDateTime>

#include <filesystem>

namespace orv {

namespace {

namespace fs = std::filesystem;

// report.html, or report-2.html and so on when a report is already there: nothing is replaced.
fs::path freeReportName(const fs::path& folder) {
    for (int n = 1;; ++n) {
        const fs::path page = folder / (n == 1 ? std::string("report.html") : "report-" + std::to_string(n) + ".html");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(page, ec)) &&
            !fs::exists(fs::symlink_status(report::HtmlFilesFolder(page), ec)))
            return page;
    }
}

} // namespace

void TFormMain::UpdateReportAction() {
    if (miSaveReport)
        miSaveReport->setEnabled(CurrentThumbsDB != nullptr && !LoopRunning());
}

void TFormMain::miSaveReportClick() {
    if (LoopRunning() || !CurrentThumbsDB)
        return;
    RunReported(this, [this] {
        FileOpenDialog1.Title = QStringLiteral("Ziel für den Bericht");
        if (!FileOpenDialog1.Execute(this))
            return;
        const fs::path page = freeReportName(ToPath(FileOpenDialog1.FileName));
        const QString file = FCurrentThumbDBFile;
        report::THtmlResult result;
        {
            FComeBackTo = PageControl1->currentIndex();
            PageControl1->setCurrentIndex(2);
            TLongJob::TOptions progress;
            progress.Bar = ProgressBar1;
            progress.Label = lblProgress;
            progress.CancelButton = btnCancel;
            progress.Maximum = 100;
            progress.LabelFormat = QStringLiteral("Bericht: Datensatz %1");
            progress.StartText = QStringLiteral("Bericht: Datenbank wird gelesen ...");
            progress.OnEnd = [this] { PageControl1->setCurrentIndex(FComeBackTo); };
            TLongJob job = StartLongJob(std::move(progress));
            miSaveReport->setEnabled(false);

            // The walk and the hashes run beside the window, which keeps answering meanwhile;
            // "Abbruch" stops them between records.
            auto [built, why] = job.RunBeside([path = ToPath(file), given = file.toStdString(),
                                               resolvePaths = ReportPathResolver()](TJob& core) {
                core.StartPhase("Bericht: Datenbank wird gelesen ...");
                report::TReportOptions options;
                options.fileSha256 = true;
                options.decodes = [](std::span<const std::uint8_t> bytes) { return QtThumbDecoder().Decodes(bytes); };
                options.job = &core;
                std::string reason;
                auto r = report::BuildFileReport(path, given, options, reason);
                if (r && resolvePaths)
                    resolvePaths(*r); // the original paths from the search index in use
                return std::make_pair(std::move(r), reason);
            });
            if (job.Cancelled()) {
                result.cancelled = true;
            } else if (!built) {
                result.error = file.toStdString() + ": " + why;
            } else {
                const auto& info = VersionInfo();
                report::THtmlOptions options;
                options.tool = {info.ProductName.isEmpty() ? "Orvanta" : info.ProductName.toStdString(),
                                info.FileVersion.toStdString(),
                                QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()};
                const std::vector<report::THtmlInput> inputs = {{&*built, ""}};
                // Here, not beside: each record's step shows before the next one is saved.
                TJob& core = job.Core();
                core.StartPhase("Bericht: Bilder werden gespeichert ...");
                result = report::WriteHtmlReport(page, inputs, options, [&](std::size_t done, std::size_t total) {
                    core.SetTotal(total);
                    core.SetDone(done);
                    job.Step(ProgressPercent(static_cast<int>(done), static_cast<int>(total)), static_cast<int>(done),
                             done == total);
                    return !job.Cancelled();
                });
            }
        }
        UpdateReportAction(); // the loop has ended
        if (result.cancelled)
            return;
        if (!result.ok) {
            ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Bericht speichern"),
                           QStringLiteral("Der Bericht konnte nicht gespeichert werden:\n") +
                               QString::fromStdString(result.error));
            return;
        }
        const QString saved = ToQString(page);
        if (AskQuestion(this, QStringLiteral("Bericht speichern"),
                        QStringLiteral("Der Bericht wurde gespeichert:\n%1\n\nIm Browser öffnen?").arg(saved)))
            OpenLocalFile(saved);
    });
}

} // namespace orv
