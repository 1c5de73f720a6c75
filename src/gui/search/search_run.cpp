/*
 * Runs one search on the background pool and reports its outcome through signals. start() takes a
 * fresh ticket from the preload guard and submits a job that preloads every result page,
 * forwarding status text and partial snapshots back to the window's thread. The job's outcome then
 * goes to finished, to failed, or to the session recovery path. A 401 from the store is caught
 * inside the job and returned as a SessionLost value, so it reaches on_session_lost instead of the
 * generic error handler.
 */
#include "gui/search/search_run.h"

#include <QPointer>

#include <utility>
#include <variant>

#include "errors.h"

namespace veltrano {

namespace {

// A search the store refused for its session (401 after the token refresh).
struct SessionLost {
    QString message;
};

}  // namespace

SearchRun::SearchRun(SearchRunServices services, QString query, int page_size, bool after_sign_in, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      query_(std::move(query)),
      page_size_(page_size),
      after_sign_in_(after_sign_in) {}

SearchRun::~SearchRun() { preload_.drop_all(); }

void SearchRun::start() {
    BackgroundWork* work = services_.work;
    // Without a pool or a page fetcher, start returns at once and emits no signal at all.
    if (!work || !services_.source.fetch_page) return;
    const LatestOnly::Ticket ticket = preload_.next();
    // Only the receiver, made here on the window's thread, travels with the job.
    const Receiver to(this, ticket);
    PreloadSinks sinks{
        [work](const QString& text) { work->post_status(text); },
        [work, to, run = QPointer<SearchRun>(this)](SearchSnapshot snapshot) {
            work->post_result(to, std::move(snapshot),
                              [run](const SearchSnapshot& partial) { emit run->results_arrived(partial); });
        },
    };
    using Outcome = std::variant<SharedRows, SessionLost>;
    work->submit_typed(
        to,
        [source = services_.source, q = query_.toStdString(), page_size = page_size_, sinks, ticket]() -> Outcome {
            try {
                return _preload_all_search_results(source, q, page_size, sinks, ticket);
            } catch (const ApiError& error) {
                // Only a 401 becomes a value. Any other error is rethrown and left to the error
                // path passed last to submit_typed, which emits failed.
                if (error.status() != 401) throw;
                return SessionLost{QString::fromUtf8(error.what())};
            }
        },
        [this](const Outcome& outcome) {
            if (const auto* lost = std::get_if<SessionLost>(&outcome)) on_session_lost(lost->message);
            else emit finished(std::get<SharedRows>(outcome));
        },
        QStringLiteral("Error"), [this](const QString& error) { emit failed(error); });
}

void SearchRun::on_session_lost(const QString& error_text) {
    // One fresh sign-in per search: a store that refuses again fails it.
    if (after_sign_in_ || !services_.recover_session) {
        emit failed(error_text);
        return;
    }
    emit signing_in_again();
    services_.recover_session([run = QPointer<SearchRun>(this)](bool signed_in) {
        // The sign-in callback can arrive after the run is deleted, and the guarded pointer keeps
        // it from emitting on a dead object.
        if (run.isNull()) return;
        if (signed_in) emit run->search_again_requested();
        else emit run->failed(QStringLiteral("not signed in to the store"));
    });
}

}  // namespace veltrano
