// Update component: fetches the signed control file over HTTPS, tells whether a newer
// version is offered, downloads the offered files and installs them after checking each
// against the digest in the control file.
#pragma once

#include "ControlFile.h"
#include "UpdateConfig.h"
#include "UpdateFlow.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkReply;

namespace orv {

class TWebUpdate : public QObject {
    Q_OBJECT
public:
    explicit TWebUpdate(QObject* parent = nullptr);

    QUrl URL; // control file, https only; the design's address at first
    QString Agent = QString::fromLatin1(UpdateAgent);
    QString TempDirectory = QStringLiteral(".");
    QString CurrentVersion;   // this build's version unless set
    QString InstallDirectory; // the executable's folder unless set

    // Fetches and checks the control file; waits for the answer (the event loop runs).
    TCheckResult Check();
    // True when the control file offers a newer version than the running one; false
    // otherwise and whenever it cannot be fetched or verified.
    bool NewVersionAvailable();
    // The control file of the last check that found a newer version; empty otherwise.
    const TControlInfo& Control() const { return FControl; }
    TControlStatus LastControlStatus() const { return FLastStatus; }

    // File index, bytes of that file so far, bytes of all files so far, bytes in all.
    using TProgress = std::function<void(qsizetype, qint64, qint64, qint64)>;
    // Downloads every file of the last check into a fresh folder under TempDirectory,
    // checks size and digest, then installs all of them into InstallDirectory. Nothing is
    // installed unless every file matches.
    TDownloadResult DownloadAndInstall(const TProgress& progress = {});

    QString InstallFolder() const;

public slots:
    void Cancel();

private:
    using TFetch = TFetchOutcome;
    // deadlineMs > 0 ends the fetch as failed when it is not done by then.
    TFetch fetch(const QUrl& url, QIODevice& sink, qint64 maxBytes, const std::function<void(qint64)>& onBytes,
                 bool userInput, int deadlineMs = 0);

    QNetworkAccessManager FNet;
    QNetworkReply* FReply = nullptr;
    bool FCancelled = false;
    TControlInfo FControl;
    TControlStatus FLastStatus = TControlStatus::Unsigned;
};

} // namespace orv
