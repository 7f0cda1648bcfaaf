/*
 * Fetches the control file over HTTPS, keeps the offer it yields, and on request downloads the
 * offered files and hands them to the installer. Check must come first: it fills FControl, and
 * DownloadAndInstall fails at once when that holds no files. Both go through fetch, which waits in
 * a nested event loop, so Cancel can be called while they run and reaches them through FCancelled
 * and FReply.
 */
#include "WebUpdate.h"

#include "UpdateConfig.h"
#include "UpdateInstaller.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

namespace orv {

TWebUpdate::TWebUpdate(QObject* parent) : QObject(parent) {
    FNet.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    URL = UpdateConfig().ControlUrl(ControlPathDesign);
}

QString TWebUpdate::InstallFolder() const {
    return InstallDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : InstallDirectory;
}

// The abort ends a running transfer; the flag covers the moments between two transfers. Check and
// DownloadAndInstall clear the flag when they start, so a cancel made before them has no effect.
void TWebUpdate::Cancel() {
    FCancelled = true;
    if (FReply)
        FReply->abort();
}

// Returns only when the reply has finished. The body goes to sink chunk by chunk, so after any
// outcome but Ok the sink may hold part of a file or an error page.
TWebUpdate::TFetch TWebUpdate::fetch(const QUrl& url, QIODevice& sink, qint64 maxBytes,
                                     const std::function<void(qint64)>& onBytes, bool userInput, int deadlineMs) {
    if (FCancelled)
        return TFetch::Cancelled;
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return TFetch::Failed;
    const TUpdateConfig& cfg = UpdateConfig();

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, Agent);
    req.setTransferTimeout(cfg.TransferTimeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    if (!cfg.ExtraCaCertificates.isEmpty())
        ssl.addCaCertificates(cfg.ExtraCaCertificates);
    req.setSslConfiguration(ssl);

    QNetworkReply* reply = FNet.get(req);
    FReply = reply;
    qint64 received = 0;
    bool tooLarge = false, writeFailed = false;
    QEventLoop loop;
    // With loop as context the connection ends when this call returns, so the captured locals are
    // not used after they are gone.
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // Checked before writing: with maxBytes 100 and 90 bytes in, a chunk of 20 makes 110 and
        // none of it reaches the sink.
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (sink.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        if (onBytes)
            onBytes(received);
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout restarts with every byte; this one does not.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    if (deadlineMs > 0)
        deadline.start(deadlineMs);
    // A reply that is already finished sends no further signal to quit the loop, so waiting for it
    // would hang.
    if (!reply->isFinished())
        loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    FReply = nullptr;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    const QUrl finalUrl = reply->url();
    reply->deleteLater();

    // An abort also shows up as a network error, so the flags that tell its cause are read before
    // the error.
    if (FCancelled)
        return TFetch::Cancelled;
    if (tooLarge)
        return TFetch::TooLarge;
    if (timedOut || writeFailed || finalUrl.scheme() != QLatin1String("https"))
        return TFetch::Failed;
    // Qt reports these statuses as errors too, so they must be sorted out before the general test.
    if (status == 404 || status == 410)
        return TFetch::NotFound;
    if (error != QNetworkReply::NoError || status != 200)
        return TFetch::Failed;
    return TFetch::Ok;
}

TCheckResult TWebUpdate::Check() {
    FCancelled = false;
    // The old offer goes first, so a check that fails leaves nothing for DownloadAndInstall to
    // use.
    FControl = {};
    FLastStatus = TControlStatus::Unsigned;
    TUpdateCheck check(UpdateConfig().SelfUpdate);
    if (const auto early = check.BeforeFetch())
        return *early;
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    // The check holds the window until the answer is in.
    const TFetch fetched = fetch(URL, body, MaxControlFileSize, {}, false, UpdateConfig().ControlFetchDeadlineMs);
    const QByteArray& data = body.data();
    const QByteArray& key = UpdateConfig().PublicKey;
    const QString current = CurrentVersion.isEmpty() ? VersionInfo().FileVersion : CurrentVersion;
    // The views point into body and the configured key without copying; both outlive this call.
    const TCheckResult result =
        check.Answer(fetched, std::string_view(data.constData(), std::size_t(data.size())),
                     std::string_view(key.constData(), std::size_t(key.size())), current.toStdString());
    FLastStatus = check.Status();
    FControl = ToControlInfo(check.Offer()); // empty unless a newer version is offered
    return result;
}

bool TWebUpdate::NewVersionAvailable() { return Check() == TCheckResult::NewVersion; }

// Takes the files one by one and stops at the first that fails. The installer reads them from
// work, which is deleted on return, so installing has to happen in here.
TDownloadResult TWebUpdate::DownloadAndInstall(const TProgress& progress) {
    FCancelled = false;
    if (FControl.Files.isEmpty() || !UpdateConfig().SelfUpdate)
        return TDownloadResult::Failed;
    QTemporaryDir work(QDir(TempDirectory).absoluteFilePath(QStringLiteral("OrvantaUpdate-XXXXXX")));
    if (!work.isValid())
        return TDownloadResult::Failed;

    qint64 total = 0;
    for (const TUpdateFile& f : FControl.Files)
        total += f.Size;
    qint64 before = 0;
    QList<TStagedFile> staged;
    for (qsizetype i = 0; i < FControl.Files.size(); ++i) {
        const TUpdateFile& f = FControl.Files[i];
        // Files lie beside the control file on the same host.
        QUrl relative;
        // Set as a path, not parsed as a URL, so a colon or question mark in the name stays part
        // of it. A control file at /up/ctl and the name bin/x give /up/bin/x.
        relative.setPath(f.Name);
        const QUrl url = URL.resolved(relative);
        // Named by index, so folders in the offered name need not exist here.
        const QString local = work.filePath(QString::number(i));
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly))
            return TDownloadResult::Failed;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The digest is taken as the bytes arrive; the file is only a staging copy.
        struct THashingSink : QIODevice {
            QFile& file;
            QCryptographicHash& h;
            THashingSink(QFile& fl, QCryptographicHash& hh) : file(fl), h(hh) { open(WriteOnly); }
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char* d, qint64 n) override {
                h.addData(QByteArrayView(d, n));
                return file.write(d, n);
            }
        } sink(out, hash);
        // The wizard's "Abbruch" stays usable while files arrive.
        const TFetch r = fetch(
            url, sink, f.Size,
            [&](qint64 got) {
                // With files of 100 and 300 bytes, 50 bytes into the second this reports 150 of
                // 400.
                if (progress)
                    progress(i, got, before + got, total);
            },
            true);
        // Closing flushes what is still buffered; the size test below and the installer look at
        // the file on disk.
        out.close();
        if (r == TFetch::Cancelled)
            return TDownloadResult::Cancelled;
        if (r != TFetch::Ok || out.size() != f.Size || hash.result() != f.Sha256)
            return TDownloadResult::Failed;
        before += f.Size;
        if (progress)
            progress(i, f.Size, before, total);
        staged.append({f, local});
    }
    if (FCancelled)
        return TDownloadResult::Cancelled;
    return InstallUpdateFiles(InstallFolder(), staged) ? TDownloadResult::Ok : TDownloadResult::Failed;
}

} // namespace orv
