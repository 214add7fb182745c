// The data module's HTTP client.
#include "datamodule/dbsp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

QNetworkAccessManager* Tdbs::make_http_client()
{
    auto* m = new QNetworkAccessManager(this);
    m->setObjectName(QStringLiteral("HTTPpost"));
    connect(m, &QNetworkAccessManager::sslErrors, this, [this](QNetworkReply* reply, const QList<QSslError>& errors) {
        // Qt's validation found these errors; the request fails unless someone ignores them, which we never do.
        bool accepted = errors.isEmpty();
        HTTPpostValidateServerCertificate(reply, errors, accepted);
    });
    return m;
}

void Tdbs::HTTPpostValidateServerCertificate(QNetworkReply*, const QList<QSslError>& errors, bool& Accepted)
{
    // The platform's validation (chain, dates, host name) decides; nothing here overrides it.
    Accepted = Accepted && errors.isEmpty();
    last_certificate_accepted = Accepted;
}
