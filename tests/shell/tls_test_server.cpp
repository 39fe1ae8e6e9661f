/*
 * Provides an HTTPS server on the loopback address together with the throwaway certificate that
 * lets a client accept it. A certificate is generated with OpenSSL, carried over to Qt as PEM,
 * added to the process-wide trusted authorities and handed to the server. Each connection collects
 * its request up to the blank line, records the path and then gets the scripted reply from a timer
 * that writes one chunk per tick. The certificate has to be trusted before the client connects,
 * and the reply set before the request arrives.
 */
#include "tls_test_server.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace app::test {

namespace {

QByteArray toPem(BIO* bio)
{
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes are copied out while the BIO is
    // still alive.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed. The -1 appends
    // it at the end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

LoopbackCertificate LoopbackCertificate::generate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    // Every certificate of a process has a name and serial of its own: among several trusted ones
    // with the same name, a verifier may take the wrong one as the issuer and refuse the chain.
    static long generated = 0;
    ++generated;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), generated);
    // Starting an hour in the past keeps the certificate valid for a clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    // This points into the certificate, so the entries added below change it directly and the name
    // must not be freed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    const std::string organisation = "loopback test " + std::to_string(generated);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(organisation.c_str()), -1, -1, 0);
    // The issuer is a copy of the subject, so it is set only after both entries are in place;
    // otherwise the two names would differ.
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    // The client connects by address, and the host check compares that address with this entry.
    addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers all fields set above.
    X509_sign(certificate.get(), key.get(), EVP_sha256());

    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certificateBio.get(), certificate.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

    LoopbackCertificate identity;
    identity.certificate = QSslCertificate(toPem(certificateBio.get()), QSsl::Pem);
    identity.key = QSslKey(toPem(keyBio.get()), QSsl::Ec, QSsl::Pem);
    return identity;
}

void trustCertificate(const QSslCertificate& certificate)
{
    // The certificate of an earlier test is trusted no longer.
    static const QList<QSslCertificate> systemAuthorities = QSslConfiguration::defaultConfiguration().caCertificates();
    // Starting from the current default keeps its other settings; just the authority list is
    // replaced, with the system's list plus this one certificate.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = systemAuthorities;
    authorities << certificate;
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TlsTestServer::TlsTestServer(const LoopbackCertificate& identity, QObject* parent)
    : QObject(parent)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(configuration);
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (server.hasPendingConnections())
            serve(qobject_cast<QSslSocket*>(server.nextPendingConnection()));
    });
    // Port 0 lets the system choose a free port, so url() is meaningful only once this has run.
    server.listen(QHostAddress::LocalHost, 0);
}

QString TlsTestServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TlsTestServer::serve(QSslSocket* socket)
{
    if (!socket)
        return;
    socket->setParent(this);
    // A request may arrive in several pieces, so the bytes are kept between readyRead signals
    // until the header is complete.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, received] {
        received->append(socket->readAll());
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
        // For "GET /a HTTP/1.1" this is "/a"; value() gives an empty string when the line has no
        // second word.
        requested << QString::fromLatin1(requestLine.value(1));
        received->clear();
        answer(socket);
    });
}

void TlsTestServer::answer(QSslSocket* socket)
{
    // A copy, so a later setReply() cannot change an answer that is already being sent.
    const Reply current = reply;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(current.status) + " Status\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (current.sendLength)
        head += "Content-Length: " + QByteArray::number(current.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // The length announced above stays that of the full body: with 100 bytes and cutAfter 40 the
    // client is promised 100 and receives 40.
    const QByteArray body = current.cutAfter >= 0 ? current.body.left(current.cutAfter) : current.body;
    auto offset = std::make_shared<qsizetype>(0);
    // As a child of the socket the timer disappears with it and cannot write to a deleted one.
    auto* pump = new QTimer(socket);
    pump->setInterval(30);
    // A 40000-byte body in chunks of 16384 goes out as 16384, 16384 and 7232 bytes, and the fourth
    // tick ends the reply. chunkSize must be positive, or the offset would never reach the end.
    connect(pump, &QTimer::timeout, socket, [socket, pump, body, offset, chunk = current.chunkSize, stall = current.stall] {
        if (*offset < body.size()) {
            socket->write(body.mid(*offset, chunk));
            *offset += chunk;
            return;
        }
        pump->stop();
        socket->flush();
        if (!stall)
            socket->disconnectFromHost();
    });
    pump->start();
}

}  // namespace app::test
