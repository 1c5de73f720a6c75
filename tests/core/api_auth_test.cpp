// Sign-in, token refresh, ensure_token and the request primitive's errors.
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "api_test_fixture.h"
#include "errors.h"

namespace veltrano::api_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

// Adds one token route, registered in the constructor before any start(), whose answer each test
// swaps through on_token; by default it answers acc-1 and ref-1 with 200.
class AuthTest : public ApiTest {
protected:
    using Handler = httplib::Server::Handler;

    AuthTest() {
        // One token endpoint whose answer each test may swap.
        srv().Post("/v4/auth/o/token/", logged([this](const httplib::Request& req, httplib::Response& res) {
            // The handler is copied under the lock and run after it, so a request in flight
            // neither races with nor holds up an on_token call from the test body.
            Handler handler;
            {
                std::lock_guard lock(token_mutex_);
                handler = token_handler_;
            }
            handler(req, res);
        }));
        answer_tokens({{"access_token", "acc-1"}, {"refresh_token", "ref-1"}});
    }

    void on_token(Handler handler) {
        std::lock_guard lock(token_mutex_);
        token_handler_ = std::move(handler);
    }
    // answer and status are captured by value, so the handler stays valid after the caller's json
    // is gone.
    void answer_tokens(const json& answer, int status = 200) {
        on_token([answer, status](const httplib::Request&, httplib::Response& res) {
            reply_json(res, answer, status);
        });
    }

    // A store whose login sets a cookie that the authorisation step insists on.
    void script_sign_in() {
        srv().Post("/v4/auth/login/", logged([](const httplib::Request&, httplib::Response& res) {
            // The login answer sets the session cookie; the authorize route below gives 403 to any
            // request that does not send it back.
            res.set_header("Set-Cookie", "sessionid=s3cr3t; Path=/");
            reply_json(res, {{"ok", true}});
        }));
        srv().Get("/v4/auth/o/authorize/", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Cookie").find("sessionid=s3cr3t") == std::string::npos) {
                res.status = 403;
                return;
            }
            res.status = 302;
            // An absolute redirect onto this same server; the sign-in test checks that /callback
            // is never asked, so the client must read the code out of the Location header.
            res.set_header("Location", store.base_url() + "/callback?state=x&code=the-code");
        });
        srv().Get("/callback", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("landing", "text/plain");
        });
    }

    // /v4/my/account/ accepts only the given token.
    void script_account(const std::string& good_token) {
        // good_token is captured by value; any other bearer token, or none, gets 401.
        srv().Get("/v4/my/account/", [good_token](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") == "Bearer " + good_token)
                reply_json(res, {{"username", "dj"}});
            else
                reply_json(res, {{"detail", "Authentication credentials were not provided."}}, 401);
        });
    }

private:
    // Shared by the test body (on_token) and the token route's handler, so every read and write of
    // token_handler_ takes it.
    std::mutex token_mutex_;
    Handler token_handler_;
};

// Runs the whole sign-in: login, then authorize with the login cookie, then the code exchange,
// then an account check with the new token.
TEST_F(AuthTest, SignInRunsLoginAuthorizeAndExchangeWithTheLoginCookie) {
    script_sign_in();
    script_account("acc-1");
    start();

    // A non-ASCII password checks that it reaches the login body unchanged through JSON.
    ASSERT_TRUE(api().auth("dj", "pässword"));
    EXPECT_TRUE(api().has_token());

    const auto login = bodies("/v4/auth/login/");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(json::parse(login[0]), (json{{"username", "dj"}, {"password", "pässword"}}));

    const auto authorize = store.requests_to("/v4/auth/o/authorize/");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0].param("response_type"), "code");
    EXPECT_EQ(authorize[0].param("client_id"), "test-client");
    EXPECT_THAT(authorize[0].header("Cookie"), HasSubstr("sessionid=s3cr3t"));
    // /callback is never asked: the redirect is read, not followed.
    EXPECT_TRUE(store.requests_to("/callback").empty()) << "the authorisation redirect was followed";

    const auto token = bodies("/v4/auth/o/token/");
    ASSERT_EQ(token.size(), 1u);
    // The exchange is form-encoded, with its fields in exactly this order: code, grant_type,
    // client_id.
    EXPECT_EQ(token[0], "code=the-code&grant_type=authorization_code&client_id=test-client");

    // Later calls carry the default headers and the new token.
    EXPECT_TRUE(api().ensure_token());
    const auto account = store.requests_to("/v4/my/account/");
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].header("Authorization"), "Bearer acc-1");
    EXPECT_EQ(account[0].header("Origin"), "https://127.0.0.1:" + std::to_string(store.port()));
    EXPECT_EQ(account[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)");
}

TEST_F(AuthTest, LoginRefusedStopsBeforeAuthorisation) {
    std::atomic<int> status{0};
    srv().Post("/v4/auth/login/", [&status](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"detail", "bad"}}, status.load());
    });
    start();
    // 400, 401, 403 and 500 all end in the same fixed message; none of them reaches authorize or
    // leaves a token behind.
    for (int refused : {400, 401, 403, 500}) {
        SCOPED_TRACE(refused);
        status = refused;
        try {
            api().auth("dj", "wrong");
            ADD_FAILURE() << "sign-in succeeded";
        } catch (const VeltranoError& e) {
            EXPECT_STREQ(e.what(), "Prijava ni uspela.");
        }
        EXPECT_TRUE(store.requests_to("/v4/auth/o/authorize/").empty());
        EXPECT_FALSE(api().has_token());
    }
}

// One row for each way the authorize or token step can fail; message is the exact what() text
// expected.
struct AuthFailureCase {
    const char* name;
    std::string location;    // authorisation redirect; empty = no Location header
    // token_status and token_body are sent by the token route as given, including invalid JSON.
    int token_status;
    std::string token_body;
    const char* message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AuthFailureCase& c, std::ostream* os) { *os << c.name; }

// Combines AuthTest's swappable token route with gtest's value parameters.
class AuthFailureTest : public AuthTest, public ::testing::WithParamInterface<AuthFailureCase> {};

TEST_P(AuthFailureTest, RaisesItsMessageAndKeepsNoToken) {
    const AuthFailureCase c = GetParam();
    // Login always succeeds, so each failure can only come from the authorize or token step.
    srv().Post("/v4/auth/login/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, json::object());
    });
    srv().Get("/v4/auth/o/authorize/", [c](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        // An empty location means the 302 carries no Location header at all.
        if (!c.location.empty()) res.set_header("Location", c.location);
    });
    on_token([c](const httplib::Request&, httplib::Response& res) {
        res.status = c.token_status;
        res.set_content(c.token_body, "application/json");
    });
    start();
    try {
        api().auth("dj", "pw");
        FAIL() << "sign-in succeeded";
    } catch (const VeltranoError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(api().has_token());
}

// A missing Location, a Location without code and an empty code= all count as no code; a 400
// exchange fails on its own message; a missing, empty or CR LF-holding access token all get the
// same message, so a token that would split a header line is refused like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthFailureTest,
    ::testing::Values(
        AuthFailureCase{"NoLocation", "", 200, "{}", "OAuth authorization code ni bil vrnjen."},
        AuthFailureCase{"LocationWithoutCode", "http://127.0.0.1:9/cb?state=1", 200, "{}",
                        "OAuth authorization code ni bil vrnjen."},
        AuthFailureCase{"EmptyCode", "http://127.0.0.1:9/cb?code=", 200, "{}",
                        "OAuth authorization code ni bil vrnjen."},
        AuthFailureCase{"ExchangeRefused", "http://127.0.0.1:9/cb?code=c", 400,
                        R"({"error":"invalid_grant"})", "Zamenjava žetona ni uspela."},
        AuthFailureCase{"NoAccessToken", "http://127.0.0.1:9/cb?code=c", 200,
                        R"({"refresh_token":"r"})", "Access token manjka v odgovoru API-ja."},
        AuthFailureCase{"EmptyAccessToken", "http://127.0.0.1:9/cb?code=c", 200,
                        R"({"access_token":""})", "Access token manjka v odgovoru API-ja."},
        AuthFailureCase{"HeaderBreakInAccessToken", "http://127.0.0.1:9/cb?code=c", 200,
                        R"({"access_token":"a\r\nX-Injected: 1"})", "Access token manjka v odgovoru API-ja."}),
    [](const ::testing::TestParamInfo<AuthFailureCase>& case_info) {
        // Uses the case's name field as the test name.
        return std::string(case_info.param.name);
    });

// The raw 0x01 byte inside the string makes the token answer invalid JSON; the error must name the
// token path yet hold no part of the token text.
TEST_F(AuthTest, ABrokenTokenAnswerFailsWithoutQuotingIt) {
    script_sign_in();
    // The parser would quote the string it stopped in: the token itself.
    on_token([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("{\"access_token\": \"acc-SECRET\x01\"}"), "application/json");
    });
    start();
    try {
        api().auth("dj", "pw");
        FAIL() << "sign-in succeeded";
    } catch (const VeltranoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/auth/o/token/"));
        EXPECT_THAT(e.what(), Not(HasSubstr("SECRET")));
    }
    EXPECT_FALSE(api().has_token());
}

// The first sign-in gives ref-first; the second gives only acc-2 with no refresh token, and
// ref-first must survive it.
TEST_F(AuthTest, TokenAnswerWithoutRefreshTokenKeepsTheEarlierOne) {
    int exchanges = 0;
    srv().Post("/v4/auth/login/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, json::object());
    });
    srv().Get("/v4/auth/o/authorize/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/cb?code=c");
    });
    on_token([&exchanges](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("grant_type") == "refresh_token") {
            reply_json(res, {{"access_token", "acc-refreshed"}});
            return;
        }
        // Counts only authorization_code exchanges; refresh grants return earlier.
        ++exchanges;
        if (exchanges == 1)
            reply_json(res, {{"access_token", "acc-1"}, {"refresh_token", "ref-first"}});
        else
            reply_json(res, {{"access_token", "acc-2"}});
    });
    // Only acc-refreshed is accepted, so ensure_token must refresh to succeed.
    script_account("acc-refreshed");
    start();

    ASSERT_TRUE(api().auth("dj", "pw"));
    ASSERT_TRUE(api().auth("dj", "pw"));
    // acc-2 is refused, so ensure_token refreshes with the first refresh token.
    EXPECT_TRUE(api().ensure_token());
    const auto token_calls = bodies("/v4/auth/o/token/");
    // Three token calls: the two exchanges, then the refresh with ref-first.
    ASSERT_EQ(token_calls.size(), 3u);
    EXPECT_EQ(token_calls[2], "grant_type=refresh_token&refresh_token=ref-first&client_id=test-client");
}

// With client_id gone from the config, authorize and the exchange leave it out, and
// _refresh_access_token returns false without any token request.
TEST_F(AuthTest, WithoutClientIdTheIdIsLeftOutAndRefreshSendsNothing) {
    script_sign_in();
    script_account("never");
    config().remove("client_id");
    start();

    ASSERT_TRUE(api().auth("dj", "pw"));
    const auto authorize = store.requests_to("/v4/auth/o/authorize/");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0].params.count("client_id"), 0u);
    EXPECT_EQ(bodies("/v4/auth/o/token/").at(0), "code=the-code&grant_type=authorization_code");

    store.clear_requests();
    EXPECT_FALSE(api()._refresh_access_token());
    EXPECT_TRUE(store.requests_to("/v4/auth/o/token/").empty());
}

// --- 401 handling in the request primitive ---

class RefreshTest : public AuthTest {
protected:
    // Signs in with acc-1/ref-1; the refresh hands out acc-2.
    void sign_in_then(std::function<void(const httplib::Request&, httplib::Response&)> data_handler) {
        // Signs in with acc-1 and ref-1, then clears the log, so the test sees only requests made
        // after sign-in; a refresh grant answers acc-2 and ref-2.
        script_sign_in();
        on_token([](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("grant_type") == "refresh_token")
                reply_json(res, {{"access_token", "acc-2"}, {"refresh_token", "ref-2"}});
            else
                reply_json(res, {{"access_token", "acc-1"}, {"refresh_token", "ref-1"}});
        });
        srv().Get("/v4/my/data/", std::move(data_handler));
        start();
        ASSERT_TRUE(api().auth("dj", "pw"));
        store.clear_requests();
    }
};

TEST_F(RefreshTest, A401IsRefreshedOnceAndRepeatedWithTheNewToken) {
    sign_in_then([](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Bearer acc-2")
            reply_json(res, {{"answer", 42}});
        else
            reply_json(res, {{"detail", "expired"}}, 401);
    });
    // A parameter whose value is std::nullopt is left out of the query, and the retry sends the
    // same parameters as the first try.
    const HttpResponse response = api()._request("GET", "/my/data/", {{"x", "1"}, {"absent", std::nullopt}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json::parse(response.body)["answer"], 42);

    const auto calls = store.requests();
    // In order: the refused data call, the refresh, the repeated data call.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, "/v4/my/data/");
    EXPECT_EQ(calls[1].path, "/v4/auth/o/token/");
    EXPECT_EQ(bodies("/v4/auth/o/token/").back(),
              "grant_type=refresh_token&refresh_token=ref-1&client_id=test-client");
    EXPECT_EQ(calls[2].path, "/v4/my/data/");
    EXPECT_EQ(calls[2].header("Authorization"), "Bearer acc-2");
    EXPECT_EQ(api().access_token(), "acc-2");
    EXPECT_EQ(calls[2].param("x"), "1");
    EXPECT_EQ(calls[2].params.count("absent"), 0u);
}

// The repeated call is refused too; its 401 becomes the ApiError, and the message holds status,
// path without /v4, and body.
TEST_F(RefreshTest, A401AfterTheRefreshIsTheApiError) {
    sign_in_then([](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"detail", "no"}}, 401);
    });
    try {
        api()._request("GET", "/my/data/");
        FAIL() << "no error";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_STREQ(e.what(), R"(API napaka 401 na /my/data/: {"detail": "no"})");
    }
    // Exactly one refresh and one retry, so a token that keeps failing cannot cause a loop.
    EXPECT_EQ(store.requests_to("/v4/my/data/").size(), 2u);
    EXPECT_EQ(store.requests_to("/v4/auth/o/token/").size(), 1u);
}

// Sign-in uses the default token answer; the refresh refusal is set only after it.
TEST_F(RefreshTest, ARefusedRefreshLeavesTheTokensAndRaisesTheFirstStatus) {
    script_sign_in();
    srv().Get("/v4/my/data/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, json::object(), 401);
    });
    start();
    ASSERT_TRUE(api().auth("dj", "pw"));
    answer_tokens({{"error", "invalid_grant"}}, 400);
    EXPECT_THROW(api()._request("GET", "/my/data/"), ApiError);
    // The refresh fails, so the data request is not repeated and the first 401 is raised.
    EXPECT_EQ(store.requests_to("/v4/my/data/").size(), 1u);
}

// --- ensure_token ---

TEST_F(AuthTest, EnsureTokenWithoutTokensAsksOnceAndAnswersFalse) {
    // With no sign-in, ensure_token still asks /my/account/ once, with no Authorization header;
    // 401 and 403 both give false with nothing else asked.
    std::atomic<int> status{401};
    srv().Get("/v4/my/account/", [&status](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"detail", "nope"}}, status.load());
    });
    start();
    for (int answer : {401, 403}) {
        SCOPED_TRACE(answer);
        status = answer;
        store.clear_requests();
        EXPECT_FALSE(api().ensure_token());
        const auto calls = store.requests();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].path, "/v4/my/account/");
        EXPECT_EQ(calls[0].header("Authorization"), "");
    }
}

// A 500 is not a refusal: ensure_token raises instead of answering false.
TEST_F(AuthTest, EnsureTokenRaisesOnAServerError) {
    json_get("/v4/my/account/", {{"detail", "boom"}}, 500);
    start();
    EXPECT_THROW(api().ensure_token(), ApiError);
}

// The account route takes only acc-2, so sign-in's acc-1 is refused and the refresh must hand out
// acc-2.
TEST_F(AuthTest, EnsureTokenRefreshesARefusedToken) {
    script_sign_in();
    script_account("acc-2");
    start();
    ASSERT_TRUE(api().auth("dj", "pw"));
    answer_tokens({{"access_token", "acc-2"}});
    store.clear_requests();
    // True on one account check and one refresh, with no second account check.
    EXPECT_TRUE(api().ensure_token());
    // A successful refresh counts without a second check.
    EXPECT_EQ(store.requests_to("/v4/my/account/").size(), 1u);
    EXPECT_EQ(store.requests_to("/v4/auth/o/token/").size(), 1u);
}

// --- error text ---

TEST_F(AuthTest, ApiErrorShowsTextValuesUnchangedOrTheFirst200Characters) {
    // A JSON error body keeps its text unchanged, quotes and non-ASCII included; other bodies are
    // cut to their first 200 characters.
    srv().Get("/v4/json/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res,
                   {{"detail", "Result window is too large, from + size must be <= 10000 \"deep\" ž"},
                    {"code", 7}},
                   400);
    });
    srv().Get("/v4/html/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 502;
        res.set_content(std::string(150, 'a') + std::string(100, 'b'), "text/html");
    });
    srv().Get("/v4/utf8/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        std::string body;
        for (int i = 0; i < 250; ++i) body += "č";
        res.set_content(body, "text/plain");
    });
    start();

    try {
        api()._request("GET", "/json/", {{"page", "500"}});
        FAIL();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.path(), "/json/");
        EXPECT_THAT(e.what(), ::testing::StartsWith("API napaka 400 na /json/: {"));
        EXPECT_THAT(e.what(), HasSubstr("Result window is too large, from + size must be <= 10000 \"deep\" ž"));
    }
    try {
        api()._request("GET", "/html/");
        FAIL();
    } catch (const ApiError& e) {
        // 150 'a' plus 100 'b' is cut after 200 characters, leaving 150 'a' and 50 'b'.
        EXPECT_EQ(std::string(e.what()),
                  "API napaka 502 na /html/: " + std::string(150, 'a') + std::string(50, 'b'));
    }
    try {
        api()._request("GET", "/utf8/");
        FAIL();
    } catch (const ApiError& e) {
        // The cut counts characters, not bytes: 200 "č" are kept whole, where a 200-byte cut would
        // keep only 100 of these two-byte letters.
        std::string expected = "API napaka 500 na /utf8/: ";
        for (int i = 0; i < 200; ++i) expected += "č";
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST_F(AuthTest, ExpectedStatusesAreAcceptedAndBodiesAreSent) {
    // Echoes the received Content-Type and body, so the test sees exactly what was sent.
    srv().Patch("/v4/thing/", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 202;
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    start();
    // With {200, 202} as accepted statuses, 202 returns normally; the JSON body is sent compact,
    // as application/json, with "Ž" unescaped.
    const HttpResponse r =
        api()._request("PATCH", "/thing/", {}, json{{"name", "Ž"}}, {}, true, {200, 202});
    EXPECT_EQ(r.status, 202);
    EXPECT_EQ(r.body, "application/json|{\"name\":\"Ž\"}");
}

}  // namespace
}  // namespace veltrano::api_test
