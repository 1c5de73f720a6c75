/*
 * Rewrites the store client's error texts for the window. The four sign-in messages are matched
 * exactly. API errors are matched by a pattern whose status, path and details are reworded, with a
 * JSON body reduced to its "detail" string.
 */
#include "gui/foundation/store_error_text.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <utility>

namespace veltrano {

namespace {

QString readable_details(const QString& details) {
    // Parsing with exceptions turned off yields a discarded value on bad JSON, which is not an
    // object, so non-JSON details come back as they are.
    const nlohmann::json body = nlohmann::json::parse(details.toStdString(), nullptr, false);
    if (body.is_object()) {
        const auto detail = body.find("detail");
        if (detail != body.end() && detail->is_string()) return QString::fromStdString(detail->get<std::string>());
    }
    return details;
}

}  // namespace

QString store_error_text(const QString& client_text) {
    static const std::pair<const char*, const char*> sign_in[] = {
        {"Prijava ni uspela.", "The store did not accept the sign-in. Check the user name and password."},
        {"OAuth authorization code ni bil vrnjen.", "The store sent no authorization code."},
        {"Zamenjava \u017eetona ni uspela.", "The store did not exchange the authorization code for a token."},
        {"Access token manjka v odgovoru API-ja.", "The store's answer carried no access token."},
    };
    for (const auto& [client, shown] : sign_in)
        if (client_text == QString::fromUtf8(client)) return QString::fromUtf8(shown);
    // DotMatchesEverythingOption lets the details span several lines. For example, "API napaka 404
    // na /x: {"detail":"Gone"}" becomes "Store error 404 at /x: Gone".
    static const QRegularExpression api_error(QStringLiteral("^API napaka (\\d+) na (\\S*): (.*)$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = api_error.match(client_text);
    if (!match.hasMatch()) return client_text;
    return QStringLiteral("Store error %1 at %2: %3")
        .arg(match.captured(1), match.captured(2), readable_details(match.captured(3)));
}

}  // namespace veltrano
