/*
 * Supplies the update tests with a throwaway TLS certificate, signed control files, a small HTTPS
 * server on the loopback address and timers that deal with modal windows. The certificate is built
 * with OpenSSL and passed to Qt as PEM text; a control file is put together by ControlBody and
 * completed by Signed. The server and the timers act only while an event loop runs, so a test that
 * blocks without one gets no answer from them. What they saw is collected in lists and counters
 * for the test to read.
 */
#include "UpdateTestSupport.h"

#include "ProcessLaunch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orv::test {

namespace {

// BIO_get_mem_data only points into the BIO's own buffer. The bytes are copied here, so the caller
// may free the BIO afterwards.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, n);
}

void addExt(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("extension");
    // X509_add_ext stores a copy, so ext still belongs to this function and is freed next.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

} // namespace

TServerIdentity MakeServerIdentity() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("keygen");
    // X.509 counts versions from zero: 2 means version 3, which extensions require.
    X509_set_version(cert, 2);
    // The mask keeps the low 31 bits of the clock, so the serial number is never negative and fits
    // a 32-bit long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    // Valid from one hour ago until 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    addExt(cert, NID_basic_constraints, "critical,CA:TRUE");
    // TLS clients match the host against this extension. BaseUrl uses the bare address, which
    // needs the IP entry; a DNS entry does not cover it.
    addExt(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Must stay the last change to the certificate, as the signature covers all fields and
    // extensions set above.
    X509_sign(cert, key, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    TServerIdentity id{QSslCertificate(bioBytes(certBio), QSsl::Pem), QSslKey(bioBytes(keyBio), QSsl::Ec, QSsl::Pem)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    // Qt reports unreadable PEM as a null object and does not throw, so this has to be asked for.
    if (id.Certificate.isNull() || id.Key.isNull())
        throw std::runtime_error("pem");
    return id;
}

TSigner::TSigner() : FKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!FKey)
        throw std::runtime_error("ed25519 keygen");
}

TSigner::~TSigner() { EVP_PKEY_free(FKey); }

QByteArray TSigner::PublicKey() const {
    // A raw Ed25519 public key has 32 bytes and a signature 64. The length goes in as the size of
    // the buffer.
    QByteArray out(32, '\0');
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(FKey, reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
}

QByteArray TSigner::Sign(const QByteArray& message) const {
    QByteArray sig(64, '\0');
    std::size_t len = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; OpenSSL accepts it only through the
    // one-shot EVP_DigestSign.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, FKey);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return sig;
}

QByteArray ControlBody(const QString& version, const QList<TOfferedFile>& files, const QStringList& whatsNew,
                       const QStringList& license) {
    // A file "a" with the content "abc" gives a line starting "File: 3 ba7816bf" and ending in "
    // a": size, SHA-256 in hex, name. The last line also ends in a newline, so Signed can append
    // directly.
    QByteArray b = QByteArray(ControlFileMagic) + "\nVersion: " + version.toUtf8() + "\nDate: 14/12/2026\n";
    for (const QString& l : whatsNew)
        b += "WhatsNew: " + l.toUtf8() + "\n";
    for (const QString& l : license)
        b += "License: " + l.toUtf8() + "\n";
    for (const TOfferedFile& f : files)
        b += "File: " + QByteArray::number(f.Content.size()) + ' ' +
             QCryptographicHash::hash(f.Content, QCryptographicHash::Sha256).toHex() + ' ' + f.Name.toUtf8() + '\n';
    return b;
}

QByteArray Signed(const QByteArray& body, const TSigner& signer) {
    // The signature covers the body byte for byte, with its final newline but without the
    // signature line itself.
    return body + "Signature: " + signer.Sign(body).toBase64() + "\n";
}

THttpsServer::THttpsServer(const TServerIdentity& identity) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(identity.Certificate);
    conf.setPrivateKey(identity.Key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(conf);
    QObject::connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the loop takes them all.
        while (FServer.hasPendingConnections())
            handle(static_cast<QSslSocket*>(FServer.nextPendingConnection()));
    });
    QObject::connect(&FServer, &QSslServer::errorOccurred, this, [this](QSslSocket*, auto) { ++HandshakeFailures; });
    // No port is given, so the system picks a free one and servers of parallel test runs do not
    // collide.
    if (!FServer.listen(QHostAddress::LocalHost))
        throw std::runtime_error("listen");
}

QString THttpsServer::BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(Port()); }

void THttpsServer::handle(QSslSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // A request may arrive in pieces. Nothing is answered until the blank line that ends the
        // headers is there.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        // "GET /x HTTP/1.1" splits into three parts and value(1) is "/x". On a malformed line
        // value() yields an empty text instead of failing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        TRequest r{QString::fromLatin1(first.value(1)), {}};
        for (const QByteArray& l : lines)
            if (l.toLower().startsWith("user-agent:"))
                r.Agent = QString::fromLatin1(l.mid(11).trimmed());
        Requests.append(r);
        buffer->clear();
        const auto it = FBodies.constFind(r.Path);
        QByteArray response;
        if (it != FBodies.cend() && FSlow.contains(r.Path)) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(it->size()) + "\r\nConnection: close\r\n\r\n");
            // The timer belongs to the socket, so it stops with it when the client hangs up early.
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket,
                             [this, socket, drip, body = *it, sent = qsizetype(0)]() mutable {
                                 // One byte goes out per tick: a body of 3 bytes takes three
                                 // ticks, and the fourth closes the connection.
                                 if (sent == body.size()) {
                                     drip->stop();
                                     socket->disconnectFromHost();
                                     return;
                                 }
                                 socket->write(body.mid(sent++, 1));
                                 ++SlowBytesSent;
                             });
            drip->start(FSlow.value(r.Path));
            return;
        }
        if (it == FBodies.cend())
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       QByteArray::number(it->size()) + "\r\nConnection: close\r\n\r\n" + *it;
        socket->write(response);
        // Closes only after the data written above has been sent.
        socket->disconnectFromHost();
    });
}

// Looks for a modal window every 10 ms and acts on the first one only. If none appears before the
// timeout, it gives up silently. The timer deletes itself, so the returned pointer is valid only
// until then.
QTimer* OnNextModal(std::function<void(QWidget*)> action, int timeoutMs) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && !deadline.hasExpired())
            return;
        // Stopped before the action, which may run an event loop of its own; another tick in there
        // would act twice.
        timer->stop();
        timer->deleteLater();
        if (modal)
            action(modal);
    });
    timer->start(10);
    return timer;
}

// The text is written later, from the timer, so a non-null pointer must stay valid until the box
// has appeared.
void AnswerNextMessageBox(bool yes, QString* text) {
    OnNextModal([yes, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        if (text)
            *text = box->text();
        // Boxes that only inform have no Yes or No button; there OK is clicked.
        QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
        (b ? b : box->button(QMessageBox::Ok))->click();
    });
}

TBoxAnswerer::TBoxAnswerer() : FTimer(new QTimer) {
    QObject::connect(FTimer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        // Marks the box, since a tick while it is still closing would record and click it again.
        box->setProperty("answered", true);
        Texts << box->text();
        QAbstractButton* b = box->button(QMessageBox::Yes);
        (b ? b : box->button(QMessageBox::Ok))->click();
    });
    FTimer->start(10);
}

// Deleting the timer also ends its connection, so the closure cannot run with a dead this.
TBoxAnswerer::~TBoxAnswerer() { delete FTimer; }

TModalCloser::TModalCloser() : FTimer(new QTimer) {
    QObject::connect(FTimer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("closedByTest").toBool())
            return;
        modal->setProperty("closedByTest", true);
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A message box is recorded as "QMessageBox: " and its text, another window by its class
        // name alone.
        Shown << QString::fromLatin1(modal->metaObject()->className()) + (box ? ": " + box->text() : QString());
        modal->close();
    });
    FTimer->start(10);
}

TModalCloser::~TModalCloser() { delete FTimer; }

TStandInPkexec::TStandInPkexec(const QByteArray& body) {
    const QString path = FDir.filePath(QStringLiteral("pkexec"));
    if (!body.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("#!/bin/sh\n" + body + "\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // An empty text stands for a system without a helper, while the nullopt in the destructor
    // lifts the override altogether.
    detail::SetElevationHelperForTesting(body.isEmpty() ? std::u16string() : path.toStdU16String());
}

TStandInPkexec::~TStandInPkexec() { detail::SetElevationHelperForTesting(std::nullopt); }

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    // The marker tells a missing file from an empty one, which gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList FileListing(const QString& dir) {
    QStringList out;
    // Hidden files are included so that a leftover starting with a dot is not overlooked. The
    // iterator promises no order, hence the sort.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace orv::test
