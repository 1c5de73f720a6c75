// The store client's Slovenian errors as the English window shows them.
#include <gtest/gtest.h>

#include "gui/foundation/store_error_text.h"

namespace {

TEST(StoreErrorText, TheWindowSaysTheClientsErrorsInEnglish) {
    const struct {
        const char* client;
        const char* shown;
    } cases[] = {
        // The store's own "detail" is shown, not the JSON around it.
        {R"(API napaka 404 na /catalog/tracks/9/: {"detail": "Not found."})",
         "Store error 404 at /catalog/tracks/9/: Not found."},
        {R"(API napaka 500 na /catalog/search/: {"detail": "Demo fault"})", "Store error 500 at /catalog/search/: Demo fault"},
        // A body of other JSON, or not JSON at all, stays as the client rendered it.
        {R"(API napaka 400 na /x/: {"errors": ["a"]})", R"(Store error 400 at /x/: {"errors": ["a"]})"},
        {"API napaka 502 na /catalog/search/: <html>Bad gateway</html>",
         "Store error 502 at /catalog/search/: <html>Bad gateway</html>"},
        {"Prijava ni uspela.", "The store did not accept the sign-in. Check the user name and password."},
        {"Zamenjava \u017eetona ni uspela.", "The store did not exchange the authorization code for a token."},
        // Anything else is the window's or the transport's own text already.
        {"Connection refused", "Connection refused"},
        {"no store client", "no store client"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(veltrano::store_error_text(QString::fromUtf8(c.client)), QString::fromUtf8(c.shown)) << c.client;
}

}  // namespace
