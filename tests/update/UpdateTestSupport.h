// A throw-away PKI, an Ed25519 signer, control-file building and a small HTTPS server
// on 127.0.0.1 for the update tests.
#pragma once

#include "ControlFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace orv::test {

// A self-signed certificate for 127.0.0.1 and localhost with its private key.
struct TServerIdentity {
    QSslCertificate Certificate;
    QSslKey Key;
};
TServerIdentity MakeServerIdentity();

class TSigner {
public:
    TSigner();
    ~TSigner();
    TSigner(const TSigner&) = delete;
    TSigner& operator=(const TSigner&) = delete;
    QByteArray PublicKey() const;                     // raw 32 bytes
    QByteArray Sign(const QByteArray& message) const; // raw 64 bytes

private:
    EVP_PKEY* FKey;
};

struct TOfferedFile {
    QString Name;
    QByteArray Content;
};

// The unsigned body of a control file.
QByteArray ControlBody(const QString& version, const QList<TOfferedFile>& files, const QStringList& whatsNew = {},
                       const QStringList& license = {});
// Body plus its signature line.
QByteArray Signed(const QByteArray& body, const TSigner& signer);

// Serves fixed bodies by path over HTTPS; records each request's path and user agent.
class THttpsServer : public QObject {
public:
    explicit THttpsServer(const TServerIdentity& identity);
    quint16 Port() const { return FServer.serverPort(); }
    QString BaseUrl() const;
    void Serve(const QString& path, const QByteArray& body) {
        FBodies.insert(path, body);
        FSlow.remove(path);
    }
    // Serves body one byte every intervalMs after the headers; SlowBytesSent counts them.
    void ServeSlowly(const QString& path, const QByteArray& body, int intervalMs) {
        FBodies.insert(path, body);
        FSlow.insert(path, intervalMs);
    }
    int SlowBytesSent = 0;

    struct TRequest {
        QString Path;
        QString Agent;
    };
    QList<TRequest> Requests;
    int HandshakeFailures = 0;

private:
    void handle(QSslSocket* socket);
    QSslServer FServer;
    QHash<QString, QByteArray> FBodies;
    QHash<QString, int> FSlow;
};

// Runs action(modal) for the next modal widget that appears, once, from a timer. The
// watch ends with the first modal widget or after timeoutMs; deleting the returned timer
// ends it early.
QTimer* OnNextModal(std::function<void(QWidget*)> action, int timeoutMs = 20000);
// Clicks the button of the next message box; text receives the box's text.
void AnswerNextMessageBox(bool yes, QString* text = nullptr);
// Answers every message box that appears while the object lives with Yes (or OK) and
// keeps their texts in order.
class TBoxAnswerer {
public:
    TBoxAnswerer();
    ~TBoxAnswerer();
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;
    QStringList Texts;

private:
    QTimer* FTimer;
};

// Closes (rejects) every modal window that appears while the object lives and keeps its
// class name and, for a message box, its text: "QMessageBox: <text>", "orv::TWebUpdateWizard".
class TModalCloser {
public:
    TModalCloser();
    ~TModalCloser();
    TModalCloser(const TModalCloser&) = delete;
    TModalCloser& operator=(const TModalCloser&) = delete;
    QStringList Shown;

private:
    QTimer* FTimer;
};

// The elevation helper is, for the object's lifetime, a stand-in made of the given shell
// script body, or (body empty) none at all.
class TStandInPkexec {
public:
    explicit TStandInPkexec(const QByteArray& body);
    ~TStandInPkexec();
    TStandInPkexec(const TStandInPkexec&) = delete;
    TStandInPkexec& operator=(const TStandInPkexec&) = delete;
    QString Folder() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};

// A file's bytes, or "<missing>"; every file below dir, relative and sorted.
QByteArray ReadFileBytes(const QString& path);
QStringList FileListing(const QString& dir);

// Collects the addresses handed to the desktop, in place of a browser: register it with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void open(const QUrl& url) { Urls << url; }
};

} // namespace orv::test
